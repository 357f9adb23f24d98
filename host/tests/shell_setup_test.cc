/*
 * Pins down the fixed data the host hands to the shell: the three window definitions and the
 * source that answers page requests. Window definitions are read by position, so their order is
 * part of what is checked. Page lookups go through the path rules (appended extension, fallback to
 * the main page), and the script is requested twice from a fresh source because its first answer
 * may take a different route.
 */
#include <gtest/gtest.h>

#include "main/shell_setup.h"
#include "manifest/manifest.h"

namespace lorvex {
namespace {

TEST(ShellSetup, WindowDefinitions) {
  // An assertion, not an expectation: the indexing below would run past the end of a shorter list.
  ASSERT_EQ(window_specs().size(), 3u);
  const auto& main = window_specs()[0];
  EXPECT_EQ(main.def.label, "main");
  EXPECT_EQ(main.def.page, "index.html");
  EXPECT_EQ(main.def.width, 1344);
  EXPECT_EQ(main.def.height, 972);
  EXPECT_TRUE(main.create_at_start);
  // Native file drop is off for the main window but on for the overlay.
  EXPECT_FALSE(main.def.native_file_drop);
  EXPECT_FALSE(main.def.in_owner_process);
  const auto& overlay = window_specs()[1];
  EXPECT_EQ(overlay.def.label, "overlay");
  EXPECT_TRUE(overlay.def.transparent);
  EXPECT_TRUE(overlay.def.skip_taskbar);
  EXPECT_FALSE(overlay.def.shadow);
  EXPECT_FALSE(overlay.def.resizable);
  EXPECT_TRUE(overlay.def.native_file_drop);
  // The overlay names `main` as its owner and shares that window's process, while the other two
  // are not in an owner's process.
  EXPECT_EQ(overlay.def.owner, std::optional<std::string>("main"));
  EXPECT_TRUE(overlay.def.in_owner_process);
  const auto& settings = window_specs()[2];
  EXPECT_EQ(settings.def.title, "Lorvex Settings");
  EXPECT_EQ(settings.def.width, 969);
  EXPECT_FALSE(settings.create_at_start);
  EXPECT_FALSE(settings.def.in_owner_process);
  // An unknown label gives an empty result, not a default window.
  EXPECT_FALSE(window_def("nope").has_value());
}

TEST(ShellSetup, PageSourceServesTheEmbeddedPages) {
  const shell::PageSource pages = page_source();
  struct Row {
    const char* path;
    const char* type;
    const char* starts;  // the page's first bytes
  };
  // The type follows the page that is served, not the requested name: `/missing.js` comes back as
  // text/html. The empty prefix for the script matches any bytes, so for that row only the type
  // and a non-empty body are checked.
  const Row rows[] = {
      {"/", "text/html", "<!"},
      {"/settings", "text/html", "<!"},   // ".html" appended
      {"/missing.js", "text/html", "<!"},  // unknown names answer the main page
      {"/bundle.js", "text/javascript", ""},
  };
  for (const Row& r : rows) {
    const auto page = pages.find(r.path);
    // Stops before the dereferences below if the path has no answer.
    ASSERT_TRUE(page.has_value()) << r.path;
    EXPECT_EQ(page->content_type, r.type) << r.path;
    EXPECT_TRUE(page->bytes.starts_with(r.starts)) << r.path;
    EXPECT_FALSE(page->bytes.empty()) << r.path;
  }
  EXPECT_EQ(pages.find("/index.html")->bytes, pages.find("/")->bytes);
  // The script's first answer may come from the early decoding: a later request must get the same bytes again.
  const shell::PageSource fresh = page_source();
  // `pages` has already served this path in the loop, so only a new source can show what the very
  // first request returns.
  const auto first = fresh.find("/bundle.js");
  const auto again = fresh.find("/bundle.js");
  ASSERT_TRUE(first && again);
  // Rules out that the comparison passes on two equally empty or cut-off answers.
  EXPECT_GT(first->bytes.size(), 1000u);
  EXPECT_EQ(first->bytes, again->bytes);
  EXPECT_EQ(pages.security_policy, manifest::content_security_policy());
  EXPECT_EQ(pages.icon.width, 32);
  EXPECT_EQ(pages.icon.rgba, manifest::default_icon().rgba);
  EXPECT_EQ(pages.version, "1.0.12");
}

}  // namespace
}  // namespace lorvex

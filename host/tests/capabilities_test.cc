/*
 * Checks which operations a window may call, decided by its label, and which URLs it may open.
 * Patterns are tested first, since labels such as "main-7" and URL scopes are both written as
 * globs. The built-in table is then asked in two steps: admit gives the grants for an operation
 * and a window, and url_in_scope judges a URL against those grants. The last test builds a small
 * table of its own to reach deny entries and unknown permission sets.
 */
#include <gtest/gtest.h>

#include "manifest/capabilities.h"

namespace lorvex::manifest {
namespace {

TEST(Glob, WholeTextMatch) {
  struct Row {
    const char* pattern;
    const char* text;
    bool slash_sep;
    bool match;
  };
  // The pattern must cover the text from end to end, and a star may stand for nothing: "main-*"
  // takes "main-" but not "main", which lacks the hyphen. With slash_sep set, only a double star
  // crosses a slash.
  const Row rows[] = {
      {"main", "main", false, true},       {"main", "main-2", false, false},   {"main-*", "main-2", false, true},
      {"main-*", "main-", false, true},    {"main-*", "main", false, false},   {"main-*", "xmain-2", false, false},
      {"*", "", false, true},              {"https://**", "https://a/b?c", true, true},
      {"https://**", "http://a", true, false}, {"https://**", "HTTPS://a", true, false},
      {"https://*", "https://a/b", true, false},  // one star stops at a slash
      {"https://*", "https://a", true, true},
  };
  for (const Row& r : rows) EXPECT_EQ(glob_match(r.pattern, r.text, r.slash_sep), r.match) << r.pattern << " " << r.text;
}

TEST(AccessTable, GrantsPerWindowKind) {
  const AccessTable& t = AccessTable::builtin();
  // The three expected sets are nested: settings starts as a copy of core, and main as a copy of
  // settings. An operation added to core here is thus expected for every window kind below.
  const std::set<std::string> core{"app.version",        "event.listen",        "event.unlisten",
                                   "event.emit",         "event.emit_to",       "window.inner_rect",
                                   "window.outer_rect",  "window.scale_factor", "window.is_maximized",
                                   "window.is_minimized", "window.is_focused",  "window.is_visible",
                                   "path.home_dir"};
  std::set<std::string> settings = core;
  settings.insert({"dialog.message", "dialog.ask", "dialog.open", "dialog.save", "opener.open_url", "window.close",
                   "window.destroy", "window.set_focus", "window.set_size", "window.start_dragging"});
  std::set<std::string> main = settings;
  main.insert({"window.maximize", "window.minimize", "window.set_position", "window.show", "window.toggle_maximize"});

  EXPECT_EQ(t.operations_for("main"), main);
  EXPECT_EQ(t.operations_for("main-7"), main);
  EXPECT_EQ(t.operations_for("overlay"), core);
  EXPECT_EQ(t.operations_for("overlay-7"), core);
  EXPECT_EQ(t.operations_for("settings"), settings);
  // Near misses get an empty set, not a reduced one. Numbered labels work for "main" and "overlay"
  // only, so "settings-2" has no operations.
  for (const char* nobody : {"", "Main", "main2", "settings-2", "overlayx", "other"})
    EXPECT_TRUE(t.operations_for(nobody).empty()) << nobody;
}

TEST(AccessTable, AdmissionEdgeCases) {
  const AccessTable& t = AccessTable::builtin();
  struct Row {
    const char* op;
    const char* window;
    bool admitted;
  };
  const Row rows[] = {
      {"window.show", "main", true},           {"window.show", "settings", false},
      {"window.show", "overlay", false},       {"window.set_position", "settings", false},
      {"window.set_size", "settings", true},   {"window.close", "overlay", false},
      {"window.hide", "main", false},          // outside the table everywhere
      {"window.unminimize", "main", false},    {"window.create", "main", false},
      {"opener.open_path", "main", false},     {"updater.check", "main", false},
      {"dialog.open", "overlay", false},       {"dialog.open", "settings", true},
      {"event.emit", "overlay-3", true},       {"Window.show", "main", false},
      {"window.show ", "main", false},         {"test.dialog_push", "main", false},
  };
  // An empty list of grants is the refusal; admit gives no separate error for an unknown operation
  // or window.
  for (const Row& r : rows) EXPECT_EQ(!t.admit(r.op, r.window).empty(), r.admitted) << r.op << " @ " << r.window;
}

TEST(AccessTable, OpenUrlScope) {
  const AccessTable& t = AccessTable::builtin();
  const auto main = t.admit("opener.open_url", "main");
  const auto settings = t.admit("opener.open_url", "settings");
  ASSERT_FALSE(main.empty());
  ASSERT_FALSE(settings.empty());
  EXPECT_TRUE(t.admit("opener.open_url", "overlay").empty());
  struct Row {
    const char* url;
    bool allowed;
  };
  const Row rows[] = {
      {"https://example.com/a?b#c", true}, {"http://example.com", true}, {"https://", true},
      {"mailto:a@b.c", false},             {"tel:123", false},           {"file:///etc/passwd", false},
      {"ms-settings:defaultapps", false},  {"javascript:alert(1)", false}, {" https://x", false},
      {"HTTPS://x", false},                {"httpx://x", false},         {"", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(url_in_scope(main, r.url), r.allowed) << r.url;
    EXPECT_EQ(url_in_scope(settings, r.url), r.allowed) << r.url;
  }
  // No grants means no URL, so a refused admit can be passed on without opening anything up.
  EXPECT_FALSE(url_in_scope({}, "https://x"));
}

TEST(AccessTable, DenyEntriesWinAndUnknownSetsAreRejected) {
  const nlohmann::json sets = {{"core:default", {"app.version"}}};
  const AccessTable t = AccessTable::build(
      sets, {{{"identifier", "x"},
              {"windows", {"w"}},
              {"permissions",
               {"core:default",
                {{"identifier", "opener.open_url"},
                 {"allow", {{{"url", "https://**"}}}},
                 {"deny", {{{"url", "https://bad.example/**"}}}}}}}}});
  const auto grants = t.admit("opener.open_url", "w");
  EXPECT_TRUE(url_in_scope(grants, "https://good.example/"));
  EXPECT_FALSE(url_in_scope(grants, "https://bad.example/x"));
  EXPECT_FALSE(t.admit("app.version", "w").empty());
  // A set name that is not in sets stops the build with an exception, so a misspelt permission
  // cannot quietly turn into a missing grant.
  EXPECT_THROW(AccessTable::build(sets, {{{"identifier", "x"}, {"windows", {"w"}}, {"permissions", {"nope:default"}}}}),
               std::exception);
}

}  // namespace
}  // namespace lorvex::manifest

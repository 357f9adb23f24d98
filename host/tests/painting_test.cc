/*
 * Checks how the presence of a render node in a device folder decides between CPU and GPU
 * painting, and whether pages are composited. Each row builds its own folder of plain files, sets
 * or clears one WebKit environment variable, calls the function and compares the result. An
 * existing value of that variable takes precedence over what the folder holds. The environment is
 * shared by the whole process, so a row sets or clears its variable before the call and unsets it
 * afterwards.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/painting.h"

namespace lorvex::shell {
namespace {

namespace fs = std::filesystem;

struct PaintingCase {
  // Used for the folder and for the gtest case name, so it must be unique and hold only letters,
  // digits and underscores.
  const char* name;
  std::vector<std::string> nodes;  // files made in the folder; empty with `exists` false: no folder at all
  bool exists;
  const char* preset;  // the variable's value before, or null when unset
  const char* after;   // its value after, or null when unset
};

class Painting : public ::testing::TestWithParam<PaintingCase> {};

TEST_P(Painting, PaintsOnTheCpuOnlyWithoutARenderNode) {
  const PaintingCase& c = GetParam();
  const fs::path dir = fs::temp_directory_path() / ("lorvex-dri-" + std::string(c.name));
  // Nodes left by an interrupted run would otherwise count as part of this case.
  fs::remove_all(dir);
  if (c.exists) fs::create_directories(dir);
  // An ordinary file is enough to pass for a node, so detection cannot depend on it being a real
  // device.
  for (const std::string& node : c.nodes) std::ofstream(dir / node).put('x');
  if (c.preset) ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", c.preset, 1);
  else ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");

  choose_page_painting(dir.string());
  const char* value = std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  // EXPECT_STREQ compares the characters; the null case is a separate check that the variable was
  // not set at all.
  if (c.after) EXPECT_STREQ(value, c.after);
  else EXPECT_EQ(value, nullptr);

  ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  fs::remove_all(dir);
}

// A `card0` alone does not count as a render node, so it ends in "1" just like an empty or absent
// folder. The last row has no folder either, yet its preset "0" survives.
INSTANTIATE_TEST_SUITE_P(
    Machines, Painting,
    ::testing::Values(PaintingCase{"gpu", {"card0", "renderD128"}, true, nullptr, nullptr},
                      PaintingCase{"card_only", {"card0"}, true, nullptr, "1"},
                      PaintingCase{"empty_folder", {}, true, nullptr, "1"},
                      PaintingCase{"no_folder", {}, false, nullptr, "1"},
                      PaintingCase{"user_choice_kept", {}, false, "0", "0"}),
    [](const ::testing::TestParamInfo<PaintingCase>& info) { return std::string(info.param.name); });

// Opaque pages are composited only with a render node, unless the user's own WEBKIT_DISABLE_COMPOSITING_MODE
// leaves the choice to WebKit.
TEST(Painting, CompositesOnlyWithARenderNodeOrTheUsersChoice) {
  struct Row {
    const char* name;
    std::vector<std::string> nodes;
    const char* user;  // WEBKIT_DISABLE_COMPOSITING_MODE before, or null
    bool composite;
  };
  // Both user rows have an empty folder and expect true, for "1" as well as for "0": that the
  // variable is set matters, not its value. Without it, the same empty folder gives false in the
  // row `none`.
  const std::vector<Row> rows{
      {"gpu", {"card0", "renderD128"}, nullptr, true},
      {"card_only", {"card0"}, nullptr, false},
      {"none", {}, nullptr, false},
      {"user_off", {}, "1", true},
      {"user_on", {}, "0", true},
  };
  for (const Row& r : rows) {
    const fs::path dir = fs::temp_directory_path() / ("lorvex-dri-composite-" + std::string(r.name));
    fs::remove_all(dir);
    // Unlike in the cases above, the folder exists in every row, so `none` means an empty folder.
    fs::create_directories(dir);
    for (const std::string& node : r.nodes) std::ofstream(dir / node).put('x');
    if (r.user) ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", r.user, 1);
    else ::unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    EXPECT_EQ(composite_pages(dir.string()), r.composite) << r.name;
    ::unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace lorvex::shell

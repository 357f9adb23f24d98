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
  fs::remove_all(dir);
  if (c.exists) fs::create_directories(dir);
  for (const std::string& node : c.nodes) std::ofstream(dir / node).put('x');
  if (c.preset) ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", c.preset, 1);
  else ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");

  choose_page_painting(dir.string());
  const char* value = std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  if (c.after) EXPECT_STREQ(value, c.after);
  else EXPECT_EQ(value, nullptr);

  ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, Painting,
    ::testing::Values(PaintingCase{"gpu", {"card0", "renderD128"}, true, nullptr, nullptr},
                      PaintingCase{"card_only", {"card0"}, true, nullptr, "1"},
                      PaintingCase{"empty_folder", {}, true, nullptr, "1"},
                      PaintingCase{"no_folder", {}, false, nullptr, "1"},
                      PaintingCase{"user_choice_kept", {}, false, "0", "0"}),
    [](const ::testing::TestParamInfo<PaintingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lorvex::shell

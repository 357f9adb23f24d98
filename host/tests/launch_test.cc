#include "main/launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lorvex {
namespace {

namespace fs = std::filesystem;

TEST(CheckExtension, FinalComponentRules) {
  struct Case {
    const char* path;
    std::optional<std::string> ext;
  };
  const Case cases[] = {
      {"a.md", "md"},
      {"README.Markdown", "markdown"},
      {"/x/y/NOTES.MD", "md"},
      {"dir\\sub\\a.md", "md"},
      {"a.md/", "md"},
      {"a.md/.", "md"},
      {"a.md//./", "md"},
      {"archive.tar.gz", "gz"},
      {"name.", ""},
      {".md", std::nullopt},
      {"dir/.md", std::nullopt},
      {"..", std::nullopt},
      {"a.md/..", std::nullopt},
      {"noext", std::nullopt},
      {"", std::nullopt},
      {"/", std::nullopt},
      {".", std::nullopt},
      {"dir.md/file", std::nullopt},
      {"x.\xC3\x89", "\xC3\x89"},  // only ASCII letters are lowered
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_extension(c.path), c.ext) << c.path;
  }
}

TEST(CheckExtension, Lists) {
  struct Case {
    const char* path;
    const ExtensionList* list;
    bool ok;
  };
  const Case cases[] = {
      {"a.MD", &launch_extensions, true},   {"a.markdown", &launch_extensions, true},
      {"a.mmd", &launch_extensions, false}, {"a.mmd", &read_extensions, true},
      {"a.Mermaid", &read_extensions, true}, {"a.json", &read_extensions, false},
      {"a.JSON", &write_extensions, true},  {"a.mermaid", &write_extensions, false},
      {"f.WOFF2", &font_extensions, true},  {"f.woff3", &font_extensions, false},
      {"name.", &launch_extensions, false}, {".md", &launch_extensions, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_extension(c.path, *c.list), c.ok) << c.path;
  }
}

class LaunchFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lorvex-launch-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    touch("a.md");
    touch("README.Markdown");
    touch("notes.txt");
    touch(".md");
    touch("-x.md");
    touch("--help");
    touch("a|b.md");
    fs::create_directory(dir_ / "x.md");
    fs::create_directory(dir_ / "docs");
    touch("docs/b.md");
    fs::create_symlink(dir_ / "a.md", dir_ / "link.md");
    fs::create_symlink(dir_ / "gone.md", dir_ / "dangling.md");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void touch(const std::string& name) { std::ofstream(dir_ / name) << "# x\n"; }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(LaunchFilesTest, FilterTable) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> want;  // names joined onto the base directory
  };
  const Case cases[] = {
      {"case differs, exact duplicates go", {"a.md", "A.MD", "a.md"}, {"a.md"}},
      {"dashes and empty", {"-x.md", "--help", "-", ""}, {}},
      {"wrong type, dot file, folder", {"notes.txt", ".md", "x.md", "README.Markdown"}, {"README.Markdown"}},
      {"relative path kept as written", {"docs/../a.md", "docs/b.md"}, {"docs/../a.md", "docs/b.md"}},
      {"link to a file kept under its own name, dangling dropped", {"link.md", "dangling.md"}, {"link.md"}},
      {"missing skipped, rest kept in order", {"missing.md", "docs/b.md", "a.md"}, {"docs/b.md", "a.md"}},
      {"a bar is part of a name", {"a|b.md"}, {"a|b.md"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> want;
    for (const std::string& name : c.want) want.push_back(at(name));
    EXPECT_EQ(collect_launch_files(c.args, dir_.string()), want) << c.name;
  }
}

TEST_F(LaunchFilesTest, AbsolutePathsIgnoreTheBase) {
  EXPECT_EQ(collect_launch_files({at("a.md"), "a.md"}, "/nonexistent"), std::vector<std::string>{at("a.md")});
}

TEST_F(LaunchFilesTest, BaseWithTrailingSlashJoinsOnce) {
  EXPECT_EQ(collect_launch_files({"a.md"}, dir_.string() + "/"), std::vector<std::string>{at("a.md")});
}

TEST_F(LaunchFilesTest, EmptyBaseLeavesRelativePathsRelative) {
  fs::path old = fs::current_path();
  fs::current_path(dir_);
  std::vector<std::string> got = collect_launch_files({"a.md", "docs/b.md"}, "");
  fs::current_path(old);
  EXPECT_EQ(got, (std::vector<std::string>{"a.md", "docs/b.md"}));
}

TEST_F(LaunchFilesTest, NonUtf8NameBecomesReplacementCharacter) {
  touch("caf\xE9.md");
  EXPECT_EQ(collect_launch_files({"caf\xE9.md"}, dir_.string()), std::vector<std::string>{at("caf\xEF\xBF\xBD.md")});
}

TEST(LossyUtf8, ReplacesEachBrokenSequence) {
  struct Case {
    std::string in, out;
  };
  const std::string R = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + R + "b"},
      {"\xC0\xAF", R + R},                      // overlong lead
      {"\xE0\x80\x80", R + R + R},              // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},              // surrogate
      {"\xE2\x82", R},                          // truncated at the end
      {"\xE2\x82" "x", R + "x"},                // truncated before ASCII
      {"\xF4\x90\x80\x80", R + R + R + R},      // above U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out);
  }
}

}  // namespace
}  // namespace lorvex

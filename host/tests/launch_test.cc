/*
 * Checks which command-line arguments are taken as files to open at launch, using real files,
 * folders and links in a temporary directory. The fixture builds that directory for each test and
 * removes it afterwards.
 */
#include "main/launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lorvex {
namespace {

namespace fs = std::filesystem;

class LaunchFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/lorvex-launch-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    touch("a.md");
    touch("README.Markdown");
    touch("notes.txt");
    touch("chart.mmd");
    touch(".md");
    touch("-x.md");
    touch("--help");
    touch("a|b.md");
    fs::create_directory(dir_ / "x.md");
    fs::create_directory(dir_ / "docs");
    // The docs folder has to exist by now, as opening a stream does not create folders.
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
  // A.MD is dropped because no such file exists on a case-sensitive file system; README.Markdown
  // shows that the extension itself may differ in case.
  const Case cases[] = {
      {"case differs, exact duplicates go", {"a.md", "A.MD", "a.md"}, {"a.md"}},
      {"dashes and empty", {"-x.md", "--help", "-", ""}, {}},
      {"wrong type, dot file, folder", {"notes.txt", "chart.mmd", ".md", "x.md", "README.Markdown"}, {"README.Markdown"}},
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
  // The relative a.md is looked up under the missing base and dropped, so only the absolute path
  // remains.
  EXPECT_EQ(collect_launch_files({at("a.md"), "a.md"}, "/nonexistent"), std::vector<std::string>{at("a.md")});
}

TEST_F(LaunchFilesTest, BaseWithTrailingSlashJoinsOnce) {
  EXPECT_EQ(collect_launch_files({"a.md"}, dir_.string() + "/"), std::vector<std::string>{at("a.md")});
}

TEST_F(LaunchFilesTest, EmptyBaseLeavesRelativePathsRelative) {
  fs::path old = fs::current_path();
  // The working directory belongs to the whole process, so it is put back before the check.
  fs::current_path(dir_);
  std::vector<std::string> got = collect_launch_files({"a.md", "docs/b.md"}, "");
  fs::current_path(old);
  EXPECT_EQ(got, (std::vector<std::string>{"a.md", "docs/b.md"}));
}

TEST_F(LaunchFilesTest, NonUtf8NameBecomesReplacementCharacter) {
  touch("caf\xE9.md");
  // The lookup has to use the raw bytes; the name is made valid UTF-8 only for the result.
  EXPECT_EQ(collect_launch_files({"caf\xE9.md"}, dir_.string()), std::vector<std::string>{at("caf\xEF\xBF\xBD.md")});
}

}  // namespace
}  // namespace lorvex

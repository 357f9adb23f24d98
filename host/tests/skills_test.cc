/*
 * Covers writing and removing one skill file, the path check that guards both, and the request
 * that opens the system's default-apps page. The file tests work on a real temporary tree and read
 * the disk after each call, since a reply alone does not show what was left behind. Replies are
 * reduced to one string, so success values and errors are compared in the same way.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fs_fixtures.h"
#include "main/skills.h"

namespace lorvex {
namespace {

using testing::TempDir;

// A success without a value reads "null", a removal "true" or "false", and a failure carries the
// prefix "error: ".
std::string answer(const Reply& r) { return r.ok ? r.value.dump() : "error: " + r.error; }

TEST(Skills, CheckSkillPath) {
  // A path passes when it starts with a slash, ends in exactly `/lorvex-md/SKILL.md` and has no
  // `..` part, not even between backslashes; `.` and `...` are ordinary. The two rows with
  // explicit length 22 hold a zero byte that a plain literal would cut off, one at the end and one
  // in the middle.
  const std::pair<std::string, bool> rows[] = {
      {"/home/u/.claude/skills/lorvex-md/SKILL.md", true},
      {"/x/.../lorvex-md/SKILL.md", true},
      {"/x/./lorvex-md/SKILL.md", true},
      {"//server/share/lorvex-md/SKILL.md", true},
      {"/lorvex-md/SKILL.md", true},  // 19 bytes, absolute here
      {"/x/lorvex-md/skill.md", false},
      {"/x/LORVEX-md/SKILL.md", false},
      {"/x/lorvex-md/SKILL.md.bak", false},
      {"/x/other-lorvex-md/SKILL.md", false},
      {"/x/../lorvex-md/SKILL.md", false},
      {"/x\\..\\y/lorvex-md/SKILL.md", false},
      {"/x/..", false},
      {"lorvex-md/SKILL.md", false},  // 18 bytes
      {"x/lorvex-md/SKILL.md", false},
      {"C:/x/lorvex-md/SKILL.md", false},  // not absolute on this system
      {"/x\\lorvex-md\\SKILL.md", false},  // a backslash is a name byte here: the file would not be SKILL.md
      {std::string("/x/lorvex-md/SKILL.md\0", 22), false},
      {std::string("/x\0/lorvex-md/SKILL.md", 22), false},
      {"", false},
  };
  for (const auto& [path, ok] : rows) EXPECT_EQ(check_skill_path(path), ok) << path;
}

class SkillFiles : public ::testing::Test {
 protected:
  // None of these folders exists at first; a test or the write itself has to create them.
  std::string skill() const { return home / ".claude/skills/lorvex-md/SKILL.md"; }
  std::string folder() const { return home / ".claude/skills/lorvex-md"; }
  TempDir home;
};

TEST_F(SkillFiles, WriteCreatesTheTreeAndReplaces) {
  EXPECT_EQ(answer(skill_write(skill(), "v1\r\n")), "null");
  // Line endings are stored as given, without conversion.
  EXPECT_EQ(testing::read_bytes(skill()), "v1\r\n");
  EXPECT_EQ(answer(skill_write(skill(), "v2")), "null");
  EXPECT_EQ(testing::read_bytes(skill()), "v2");
  // Empty content produces an empty file and does not count as a removal.
  EXPECT_EQ(answer(skill_write(skill(), "")), "null");
  EXPECT_EQ(testing::read_bytes(skill()), "");
  // No temporary file may remain beside the skill after three writes.
  EXPECT_EQ(testing::list_dir(folder()), std::set<std::string>{"SKILL.md"});
}

TEST_F(SkillFiles, WriteRefusesAndFails) {
  EXPECT_EQ(answer(skill_write(home / "lorvex-md/skill.md", "x")), "error: invalid_path");
  EXPECT_EQ(answer(skill_write(home / "a/../lorvex-md/SKILL.md", "x")), "error: invalid_path");
  // A refused path must fail before any folder is created.
  EXPECT_TRUE(testing::list_dir(home.path()).empty());

  // Puts a plain file where the skill's folder would have to be, so creating the folder fails with
  // the system's own error text.
  testing::write_bytes(home / "lorvex-md", "a file");
  EXPECT_EQ(answer(skill_write(home / "lorvex-md/SKILL.md", "x")), "error: File exists (os error 17)");
  ::mkdir((home / "b").c_str(), 0755);
  ::mkdir((home / "b/lorvex-md").c_str(), 0755);
  ::mkdir((home / "b/lorvex-md/SKILL.md").c_str(), 0755);
  // Here the target name itself is taken by a folder, which a write must not replace.
  EXPECT_EQ(answer(skill_write(home / "b/lorvex-md/SKILL.md", "x")), "error: Is a directory (os error 21)");
}

TEST_F(SkillFiles, WriteReplacesALinkInsteadOfWritingThroughIt) {
  ::mkdir((home / "s").c_str(), 0755);
  ::mkdir((home / "s/lorvex-md").c_str(), 0755);
  testing::write_bytes(home / "victim.txt", "keep");
  ::symlink((home / "victim.txt").c_str(), (home / "s/lorvex-md/SKILL.md").c_str());
  EXPECT_EQ(answer(skill_write(home / "s/lorvex-md/SKILL.md", "skill")), "null");
  // The link is swapped for a new file, so its former target keeps its content while the skill
  // path reads the new text.
  EXPECT_EQ(testing::read_bytes(home / "victim.txt"), "keep");
  EXPECT_EQ(testing::read_bytes(home / "s/lorvex-md/SKILL.md"), "skill");
}

TEST_F(SkillFiles, Remove) {
  EXPECT_EQ(answer(skill_remove(skill())), "false");  // nothing there at all
  std::filesystem::create_directories(folder());
  // The folder now exists but the file does not, which is still "nothing removed" and no error.
  EXPECT_EQ(answer(skill_remove(skill())), "false");
  EXPECT_TRUE(std::filesystem::is_directory(folder()));  // an empty folder stays when no file was deleted

  testing::write_bytes(skill(), "x");
  EXPECT_EQ(answer(skill_remove(skill())), "true");
  // Deleting the file left the folder empty, so the folder goes as well.
  EXPECT_FALSE(testing::exists_no_follow(folder()));
  EXPECT_TRUE(std::filesystem::is_directory(home / ".claude/skills"));  // never above lorvex-md

  std::filesystem::create_directories(folder());
  testing::write_bytes(skill(), "x");
  testing::write_bytes(folder() + "/notes.txt", "mine");
  EXPECT_EQ(answer(skill_remove(skill())), "true");
  // Another file in the folder keeps it alive: only SKILL.md is deleted.
  EXPECT_EQ(testing::list_dir(folder()), std::set<std::string>{"notes.txt"});

  ::mkdir(skill().c_str(), 0755);
  // A folder named SKILL.md is reported as an error, not as false, and is not removed.
  EXPECT_EQ(answer(skill_remove(skill())), "error: Is a directory (os error 21)");
  EXPECT_EQ(answer(skill_remove(home / "x/lorvex-md/SKILL.MD")), "error: invalid_path");
}

TEST(DefaultApps, HandsItsUriToTheOpener) {
  testing::WatchingShell shell;
  App app(shell);
  EXPECT_EQ(answer(testing::dispatch(app, shell, "settings", "open_default_apps", json::object())), "null");
  // From here on the opener fails, and its text must come back as the error of the reply.
  shell.open_error = "Operation not supported";
  EXPECT_EQ(answer(testing::dispatch(app, shell, "settings", "open_default_apps", json::object())),
            "error: Operation not supported");
  // Two identical entries, one per request: the failed one reached the opener too.
  EXPECT_EQ(shell.opened, (std::vector<std::string>(2, "ms-settings:defaultapps?registeredAppUser=Lorvex")));
}

}  // namespace
}  // namespace lorvex

/*
 * Checks how the folders of open files are watched and how renames inside them reach the pages.
 * Each window's list is stored in MultiWin, collect_parent_dirs reduces all lists to one set of
 * folders, and sync_watches passes the watcher only the difference from the set in WatchState.
 * Those tests use a fake watcher and a clock stepped by hand, so the quiet time is checked to the
 * millisecond. The last test uses real GIO monitors on a temp folder, and nothing arrives there
 * unless the default main context is run.
 */
#include <glib.h>

#include <chrono>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/fs_fixtures.h"
#include "main/fsutil.h"
#include "main/watch.h"
#include "shell/watcher.h"

namespace lorvex {
namespace {

// Puts the error text into the compared string, so a failed command shows its reason. A string
// result keeps its JSON quotes, hence "\"main\"" in the checks.
std::string answer(const Reply& r) { return r.ok ? r.value.dump() : "error: " + r.error; }

// Works on the text alone: repeated and trailing slashes go, the root keeps its one, a relative
// path stays relative and a backslash is an ordinary character.
TEST(Watch, NormaliseDir) {
  const std::pair<std::string, std::string> rows[] = {
      {"/a/b", "/a/b"}, {"/a//b/", "/a/b"}, {"/", "/"}, {"//", "/"}, {"a/b//", "a/b"}, {"a\\b", "a\\b"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(normalise_dir(in), out) << in;
}

TEST(Watch, CollectParentDirs) {
  // /top.md gives the root, while bare.md and / have no parent folder to give. The path with a NUL
  // is left out, and /docs appears once although three spellings and two windows lead to it.
  const std::map<std::string, std::vector<std::string>> open = {
      {"main", {"/docs/a.md", "/docs/b.md", "/docs//c.md", "/top.md", "bare.md", "/"}},
      {"main-2", {"/docs/a.md", "/other/x/y.md", "rel/z.md", std::string("/nul\0/q.md", 10)}},
      {"main-3", {}},
  };
  EXPECT_EQ(collect_parent_dirs(open), (std::set<std::string>{"/", "/docs", "/other/x", "rel"}));
}

class Registry : public ::testing::Test {
 protected:
  void set(const std::string& window, std::vector<std::string> paths) {
    set_open_files(mw, &ws, window, std::move(paths), err);
  }
  MultiWin mw;
  WatchState ws;
  // Borrowed from ws.watcher, which owns the object; it dangles once that is reset.
  testing::FakeWatcher* watcher = nullptr;
  std::ostringstream err;

  void SetUp() override {
    auto w = std::make_unique<testing::FakeWatcher>();
    watcher = w.get();
    ws.watcher = std::move(w);
  }
};

TEST_F(Registry, ListsAreKeptAsSentAndOwnersFound) {
  set("main", {"/d/a.md", "/d/a.md", "/e/B.md"});
  set("main-2", {"/d/a.md"});
  set("main-3", {});
  EXPECT_EQ(mw.open_files["main"], (std::vector<std::string>{"/d/a.md", "/d/a.md", "/e/B.md"}));
  EXPECT_TRUE(mw.open_files.count("main-3"));

  const auto owner = file_owner(mw, "/d/a.md");
  ASSERT_TRUE(owner);
  // Two windows hold the file, and which of them is named is left open.
  EXPECT_TRUE(*owner == "main" || *owner == "main-2");
  EXPECT_EQ(file_owner(mw, "/e/B.md"), "main");
  // Paths are compared byte for byte. The slash folding used for watched folders does not apply to
  // ownership, so /e//B.md has no owner.
  for (const char* other : {"/e/b.md", "/e//B.md", "\\e\\B.md", "/e/B.md/", ""}) EXPECT_EQ(file_owner(mw, other), std::nullopt) << other;
}

TEST_F(Registry, WatchesFollowTheOpenFiles) {
  set("main", {"/d/a.md", "/d/b.md"});
  set("main-2", {"/d//c.md", "/e/x.md"});
  EXPECT_EQ(watcher->calls, (std::vector<std::string>{"watch /d", "watch /e"}));  // one watch per folder
  watcher->calls.clear();

  set("main-2", {});  // /e goes; /d stays for main
  EXPECT_EQ(watcher->calls, (std::vector<std::string>{"unwatch /e"}));
  EXPECT_EQ(ws.watched, (std::set<std::string>{"/d"}));
  watcher->calls.clear();

  // Erasing the list does not itself release the watch; the sync after it finds that no list needs
  // /d any more.
  mw.open_files.erase("main");  // a destroyed window
  sync_watches(mw, &ws, err);
  EXPECT_EQ(watcher->calls, (std::vector<std::string>{"unwatch /d"}));
  EXPECT_TRUE(ws.watched.empty());
  EXPECT_EQ(err.str(), "");
}

TEST_F(Registry, FailedWatchIsReportedAndRetried) {
  watcher->failing["/gone"] = "No such file or directory (os error 2)";
  set("main", {"/gone/a.md", "/d/a.md"});
  EXPECT_EQ(err.str(), "file watch failed: /gone (No such file or directory (os error 2))\n");
  // A folder that failed stays out of the watched set, so the next sync sees it as new and tries
  // again, while /d is not watched a second time.
  EXPECT_EQ(ws.watched, (std::set<std::string>{"/d"}));

  watcher->failing.clear();
  watcher->calls.clear();
  set("main", {"/gone/a.md", "/d/a.md", "/d/b.md"});
  EXPECT_EQ(watcher->calls, (std::vector<std::string>{"watch /gone"}));
  EXPECT_EQ(ws.watched, (std::set<std::string>{"/d", "/gone"}));
}

TEST_F(Registry, WithoutAWatcherListsStillWork) {
  ws.watcher.reset();
  set("main", {"/d/a.md"});
  EXPECT_EQ(file_owner(mw, "/d/a.md"), "main");
  EXPECT_TRUE(ws.watched.empty());
  // A null state is allowed: the list is stored, and nothing is watched or reported.
  set_open_files(mw, nullptr, "main-2", {"/x/y.md"}, err);  // not registered yet
  EXPECT_EQ(file_owner(mw, "/x/y.md"), "main-2");
  EXPECT_EQ(err.str(), "");
}

TEST(Watch, RenamePayload) {
  EXPECT_EQ(rename_payload("/d/a.md", "/d/b.md"), json::array({"/d/a.md", "/d/b.md"}));
  EXPECT_EQ(rename_payload("/d/\xFF.md", "/d/b.md"), json::array({"/d/\uFFFD.md", "/d/b.md"}));
  EXPECT_EQ(rename_payload("/d/.lorvex-x1Y2z3.tmp", "/d/b.md"), std::nullopt);
  EXPECT_EQ(rename_payload("/d/a.md", "/d/.lorvex-x1Y2z3.tmp"), std::nullopt);
  // Dumping JSON throws on invalid UTF-8, so a sequence cut off at the end of a path has to be
  // replaced before the payload is built.
  EXPECT_NO_THROW(rename_payload("/d/\xC3", "/d/b")->dump());
}

class WatchApp : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.labels = {"main", "overlay", "main-2", "overlay-2", "settings"};
    // All the labels listen, so a page that is passed over shows up as a missing label.
    for (const std::string& label : shell.labels) app.events.listen(label, "file-renamed");
  }
  // Declared before app, which is built on it and must be destroyed first.
  testing::WatchingShell shell;
  App app{shell};
};

TEST_F(WatchApp, RenameReachesEveryPage) {
  init_file_watch(app);
  ASSERT_TRUE(app.watch && shell.watcher);
  EXPECT_EQ(answer(testing::dispatch(app, shell, "main", "set_open_files", {{"paths", {"/d/a.md", "/d/b.md"}}})),
            "null");
  EXPECT_EQ(shell.watcher->calls, (std::vector<std::string>{"watch /d"}));
  EXPECT_EQ(answer(testing::dispatch(app, shell, "main-2", "file_owner", {{"path", "/d/b.md"}})), "\"main\"");
  EXPECT_EQ(answer(testing::dispatch(app, shell, "main-2", "file_owner", {{"path", "/d/c.md"}})), "null");

  // Renames are paired and handed on once quiet for 300 ms, checked every 75 ms on the main loop.
  shell.rename("/d/a.md", "/d/y.md");
  shell.rename("/d/.lorvex-Ab12Cd.tmp", "/d/b.md");  // our own save
  shell.advance(150);
  shell.rename("/d/y.md", "/d/z.md");  // continues the first: one rename a -> z
  // The quiet time runs from the latest rename: at 150 + 299 = 449 ms nothing is out, although the
  // first rename is already older than 300 ms. The check at 450 ms, the sixth, delivers.
  shell.advance(299);
  EXPECT_TRUE(shell.delivered.empty());
  shell.advance(1);
  std::set<std::string> reached;
  for (const auto& d : shell.delivered) {
    EXPECT_EQ(d.event, "file-renamed");
    EXPECT_EQ(d.payload, json::array({"/d/a.md", "/d/z.md"}));
    reached.insert(d.label);
  }
  EXPECT_EQ(reached, shell.labels);
  EXPECT_EQ(shell.timer_count(), 0u);  // nothing pending: the loop is left alone
}

TEST_F(WatchApp, WithoutAWatcher) {
  shell.watcher_error = "inotify limit reached";
  ::testing::internal::CaptureStderr();
  init_file_watch(app);
  EXPECT_EQ(answer(testing::dispatch(app, shell, "main", "set_open_files", {{"paths", {"/d/a.md"}}})), "null");
  // This is the whole of stderr for both calls, so set_open_files adds no message of its own when
  // there is no watcher.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "file watch unavailable: inotify limit reached\n");
  ASSERT_TRUE(app.watch);
  EXPECT_FALSE(app.watch->watcher);
  EXPECT_EQ(answer(testing::dispatch(app, shell, "main-2", "file_owner", {{"path", "/d/a.md"}})), "\"main\"");
}

// Runs the default main context (where the monitors deliver) until `done` or the time is up.
void pump(std::chrono::milliseconds limit, const std::function<bool()>& done = [] { return false; }) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    // The iteration must not block, or an idle context would hold the loop past its limit; the
    // short sleep keeps it from spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(GioWatcher, ReportsRenamesInsideTheWatchedFolderOnly) {
  testing::TempDir root;
  for (const char* d : {"w", "w/sub", "other"}) ::mkdir((root / d).c_str(), 0755);
  for (const char* f : {"w/a.md", "w/m.md", "w/sub/s.md", "w/c1.md", "w/doc.md"}) testing::write_bytes(root / f, "x");

  std::vector<std::pair<std::string, std::string>> seen;
  std::string error;
  // The watcher's calls return an empty string on success and the system's error text otherwise.
  auto watcher = shell::make_gio_watcher([&](std::string f, std::string t) { seen.emplace_back(f, t); }, error);
  ASSERT_TRUE(watcher) << error;
  EXPECT_EQ(watcher->watch(root / "w"), "");
  EXPECT_EQ(watcher->watch(root / "missing"), "No such file or directory (os error 2)");
  EXPECT_EQ(watcher->watch(root / "w/a.md"), "Not a directory (os error 20)");
  pump(std::chrono::milliseconds(50));

  // ASSERT_EQ leaves only this lambda; after a failed move the test itself goes on.
  const auto mv = [&](const char* from, const char* to) { ASSERT_EQ(::rename((root / from).c_str(), (root / to).c_str()), 0); };
  mv("w/a.md", "w/b.md");
  mv("w/m.md", "other/m.md");      // one-sided: out of the folder
  mv("w/sub/s.md", "w/sub/t.md");  // not watched: below the folder
  mv("w/c1.md", "w/c2.md");        // a chain arrives as one rename
  mv("w/c2.md", "w/c3.md");
  ASSERT_EQ(fsutil::atomic_write(root / "w/doc.md", "saved"), "");  // our own save
  // Each rename as it happens: pairing chains and dropping our own saves is the host's work.
  pump(std::chrono::seconds(5), [&] { return seen.size() >= 4; });
  // The first pump stops at the fourth rename. This one goes on listening, so that a fifth would
  // still be caught by the size check.
  pump(std::chrono::milliseconds(300));
  ASSERT_EQ(seen.size(), 4u);
  // Four of the six operations are reported, and the two steps of the c chain come as separate
  // renames.
  EXPECT_EQ(std::vector(seen.begin(), seen.begin() + 3),
            (std::vector<std::pair<std::string, std::string>>{{root / "w/a.md", root / "w/b.md"},
                                                              {root / "w/c1.md", root / "w/c2.md"},
                                                              {root / "w/c2.md", root / "w/c3.md"}}));
  // atomic_write ends by renaming a temporary file over the target. Its name is not known
  // beforehand, so only its form is checked.
  EXPECT_TRUE(fsutil::is_temp_path(seen[3].first)) << seen[3].first;
  EXPECT_EQ(seen[3].second, root / "w/doc.md");

  watcher->unwatch(root / "w");
  seen.clear();
  mv("w/b.md", "w/z.md");
  // An event that must not come cannot be waited for, so the full time is used.
  pump(std::chrono::milliseconds(500));
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace lorvex

/*
 * Feeds window events and second starts into the app through a FakeWindowShell, then compares the
 * calls, sent events and quit code that the fake recorded. The base fixture seeds two main
 * windows, their overlays and one open file per main window; the derived one adds a temporary
 * folder with real files, because launch arguments are checked against the disk. For a destroyed
 * window the tests first change the fake's window list and then report the event. The last two
 * tests run a real instance server, first joined to the app by attach_process and then created by
 * start_process.
 */
#include "main/lifecycle.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_shell_windows.h"
#include "main/app.h"

namespace lorvex {
namespace {

namespace fs = std::filesystem;
using shell::WindowEvent;
using testing::FakeWindowShell;
using Sent = FakeWindowShell::Sent;

class LifecycleTest : public ::testing::Test {
 protected:
  LifecycleTest() : app(shell) {
    // The label suffix pairs the windows: `main` goes with `overlay`, `main-3` with `overlay-3`.
    for (const char* label : {"main", "overlay", "main-3", "overlay-3"}) shell.add(label);
    // Files are keyed by main window label, so an overlay has no entry of its own.
    app.mw.open_files = {{"main", {"/d/a.md"}}, {"main-3", {"/e/b.md"}}};
  }
  // Copies the label while holding the lock, so the result stays valid after the lock is released.
  std::string focused() {
    std::lock_guard lock(app.mw.focused_mu);
    return app.mw.focused;
  }

  // Declared before `app`, which is constructed from it and is therefore destroyed first.
  FakeWindowShell shell;
  App app;
};

TEST_F(LifecycleTest, FocusMarksTheMainWindowAndHidesItsOverlay) {
  // Set explicitly so that the check for false below proves a change.
  shell.windows["overlay-3"].visible = true;
  window_lifecycle(app, "main-3", WindowEvent::FocusIn);
  EXPECT_EQ(focused(), "main-3");
  EXPECT_FALSE(shell.windows["overlay-3"].visible);
  EXPECT_EQ(shell.log, std::vector<std::string>{"hide overlay-3"});

  shell.add("settings");
  shell.log.clear();
  // None of these four may move the mark: settings and overlay are not main windows, and losing
  // focus or moving is not gaining focus. The mark outlives a blur, so a later second start still
  // has a target.
  for (auto [label, event] : {std::pair{"settings", WindowEvent::FocusIn}, {"overlay", WindowEvent::FocusIn},
                              {"main", WindowEvent::FocusOut}, {"main", WindowEvent::Moved}}) {
    window_lifecycle(app, label, event);
  }
  EXPECT_EQ(focused(), "main-3");
  EXPECT_TRUE(shell.log.empty());
}

TEST_F(LifecycleTest, SettingsGoneIsToldToEveryMainWindow) {
  // The overlay listens too, so its absence from the sent list shows that the event is addressed
  // to main windows, not that nobody was there to hear it.
  for (const char* label : {"main", "main-3", "overlay"}) app.events.listen(label, "settings-closed");
  window_lifecycle(app, "settings", WindowEvent::Destroyed);
  EXPECT_EQ(shell.sent, (std::vector<Sent>{{"main", "settings-closed", nullptr}, {"main-3", "settings-closed", nullptr}}));
  EXPECT_TRUE(shell.log.empty());
  EXPECT_FALSE(shell.quit_code);
}

TEST_F(LifecycleTest, OverlayGoneChangesNothing) {
  shell.destroy("overlay");
  // Clearing after the fake's own destroy leaves in the log only what window_lifecycle does.
  shell.log.clear();
  window_lifecycle(app, "overlay", WindowEvent::Destroyed);
  EXPECT_TRUE(shell.log.empty());
  EXPECT_EQ(app.mw.open_files.size(), 2u);
  EXPECT_FALSE(shell.quit_code);
}

TEST_F(LifecycleTest, MainWindowGoneTakesItsOverlayAndFilesWithIt) {
  shell.destroy("main");
  shell.log.clear();
  window_lifecycle(app, "main", WindowEvent::Destroyed);
  // Only the overlay with the matching suffix goes; `overlay-3` stays because `main-3` is still
  // there, which is also why no quit follows.
  EXPECT_EQ(shell.log, std::vector<std::string>{"destroy overlay"});
  EXPECT_EQ(app.mw.open_files.count("main"), 0u);
  EXPECT_EQ(app.mw.open_files.count("main-3"), 1u);
  EXPECT_FALSE(shell.quit_code);
}

TEST_F(LifecycleTest, LastMainWindowEndsTheProcessEvenWithSettingsOpen) {
  shell.add("settings");
  shell.destroy("main-3");
  window_lifecycle(app, "main-3", WindowEvent::Destroyed);
  // `main` is still open at this point, so losing `main-3` is not the end.
  EXPECT_FALSE(shell.quit_code);
  shell.destroy("main");
  window_lifecycle(app, "main", WindowEvent::Destroyed);
  // The settings window is still listed here, but only main windows count towards keeping the
  // process.
  EXPECT_EQ(shell.quit_code, 0);
  EXPECT_TRUE(app.mw.open_files.empty());
}

TEST_F(LifecycleTest, DestroyedWindowStillListedDoesNotKeepTheProcess) {
  // `main-3` leaves the list without an event of its own, so `main` is the sole main window the
  // fake still lists when its own destruction is reported.
  shell.destroy("main-3");
  // The shell may still list the window whose destruction it reports.
  window_lifecycle(app, "main", WindowEvent::Destroyed);
  EXPECT_EQ(shell.quit_code, 0);
}

// Adds files on disk to the four windows of the base fixture, for starts whose arguments are
// resolved against a folder.
class SecondStartTest : public LifecycleTest {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the template must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/lorvex-second-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // notes.txt exists but is no Markdown file, and missing.md is deliberately not made; the tests
    // use the two to tell the reasons for dropping an argument apart.
    for (const char* name : {"a.md", "b.md", "notes.txt"}) std::ofstream(dir / name) << "x";
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string at(const char* name) { return (dir / name).string(); }

  fs::path dir;
};

TEST_F(SecondStartTest, FilesGoToTheLastFocusedMainWindow) {
  window_lifecycle(app, "main-3", WindowEvent::FocusIn);
  shell.windows["main-3"].minimized = true;
  shell.log.clear();
  // Listening before the start means the event is sent at once instead of waiting.
  app.events.listen("main-3", "open-files");
  // Traced: index 0 is the program and is skipped, `a.md` is resolved against the sender's folder,
  // missing.md is not on disk, notes.txt has the wrong type, the second `a.md` is a duplicate, the
  // absolute b.md is kept and --flag is no file. Two paths remain, in argument order.
  handle_second_instance(app, {dir.string(), {"/usr/bin/lorvex", "a.md", "missing.md", "notes.txt", "a.md",
                                              at("b.md"), "--flag"}});
  // The order counts: the window is brought out of its minimized state before it is shown and
  // focused.
  EXPECT_EQ(shell.log, (std::vector<std::string>{"unminimize main-3", "show main-3 focus", "focus main-3"}));
  EXPECT_EQ(shell.sent, (std::vector<Sent>{{"main-3", "open-files", json({at("a.md"), at("b.md")})}}));
}

TEST_F(SecondStartTest, NoFilesStillBringsTheWindowForward) {
  handle_second_instance(app, {dir.string(), {"/usr/bin/lorvex", "notes.txt", "missing.md"}});
  // No window has reported focus in this test, so the choice falls on `main`.
  EXPECT_EQ(shell.log, (std::vector<std::string>{"unminimize main", "show main focus", "focus main"}));
  EXPECT_TRUE(shell.sent.empty());
  // An event held back for `main` would be sent the moment its page listens, so this second check
  // shows that no empty file list was queued.
  app.events.listen("main", "open-files");
  EXPECT_TRUE(shell.sent.empty());
}

TEST_F(SecondStartTest, ProgramPathIsNeverALaunchFile) {
  app.events.listen("main", "open-files");
  // a.md exists and would qualify anywhere else in the list; it is left out purely because it
  // stands at index 0.
  handle_second_instance(app, {dir.string(), {at("a.md")}});
  EXPECT_TRUE(shell.sent.empty());
}

TEST_F(SecondStartTest, FocusedWindowGoneFallsBackToAnotherMainWindow) {
  window_lifecycle(app, "main-3", WindowEvent::FocusIn);
  shell.destroy("main-3");
  // After this event the focus mark must no longer decide the target, or the files would go to a
  // window that is gone.
  window_lifecycle(app, "main-3", WindowEvent::Destroyed);
  app.events.listen("main", "open-files");
  handle_second_instance(app, {dir.string(), {"lorvex", "a.md"}});
  EXPECT_EQ(shell.sent, (std::vector<Sent>{{"main", "open-files", json({at("a.md")})}}));
}

TEST_F(SecondStartTest, WhileBootingTheFilesWaitUntilThePageListens) {
  // No window built yet: nothing to show, and the event waits for `main`'s page.
  shell.windows.clear();
  handle_second_instance(app, {dir.string(), {"lorvex", "a.md"}});
  EXPECT_TRUE(shell.log.empty());
  EXPECT_TRUE(shell.sent.empty());

  shell.add("main");
  // Listening for another event name does not release the waiting one; it needs a listener for
  // `open-files` itself.
  app.events.listen("main", "win-ready");
  EXPECT_TRUE(shell.sent.empty());
  app.events.listen("main", "open-files");
  EXPECT_EQ(shell.sent, (std::vector<Sent>{{"main", "open-files", json({at("a.md")})}}));
}

TEST_F(SecondStartTest, StartsReceivedBeforeAttachingAreRunOnTheMainLoop) {
  char tmpl[] = "/tmp/lorvex-run-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string run = tmpl;
  InstanceStart first = start_single_instance(run, {"/", {"lorvex"}});
  ASSERT_EQ(first.role, InstanceRole::First) << first.error;
  // Handed over while no handler is set, so the server has to keep this start until
  // attach_process.
  ASSERT_EQ(start_single_instance(run, {dir.string(), {"lorvex", "a.md"}}).role, InstanceRole::HandedOver);

  // Makes the fake hold posted work until run_posted, which separates posting from running.
  shell.inline_posts = false;
  ProcessStart ps;
  ps.launch_files = {at("b.md")};
  ps.server = std::move(first.server);
  attach_process(app, ps);
  // The process's own launch files are stored in the app, while those of the second start travel
  // as an event.
  EXPECT_EQ(app.lf.files, std::vector<std::string>{at("b.md")});
  app.events.listen("main", "open-files");
  EXPECT_TRUE(shell.sent.empty());  // posted, not run on the server's thread
  shell.run_posted();
  EXPECT_EQ(shell.sent, (std::vector<Sent>{{"main", "open-files", json({at("a.md")})}}));
  // The server is ended before the folder it works in is removed.
  ps.server.reset();
  fs::remove_all(run);
}

TEST_F(SecondStartTest, StartProcessTakesTheLockOrHandsOver) {
  char tmpl[] = "/tmp/lorvex-run-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string run = tmpl;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate the pointer getenv returned; afterwards `old` serves only
  // to tell unset from set.
  const std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  const fs::path cwd = fs::current_path();
  // start_process takes no folder argument, so the relative `a.md` is found through the current
  // directory.
  fs::current_path(dir);

  // argv needs writable characters, which these strings own; the closing null is not part of the
  // count of 4.
  std::string a = "lorvex", b = "a.md", c = "-x", d = "missing.md";
  char* argv[] = {a.data(), b.data(), c.data(), d.data(), nullptr};
  ProcessStart first = start_process(4, argv);
  EXPECT_FALSE(first.handed_over);
  ASSERT_NE(first.server, nullptr);
  EXPECT_EQ(first.launch_files, std::vector<std::string>{at("a.md")});

  std::mutex mu;
  std::vector<SecondStart> got;
  first.server->set_handler([&](SecondStart s) {
    // The server may call the handler from its own thread, hence the lock around the list.
    std::lock_guard lock(mu);
    got.push_back(std::move(s));
  });
  // The arguments are the same as before; the outcome differs because `first` still holds the
  // lock.
  ProcessStart second = start_process(4, argv);
  EXPECT_TRUE(second.handed_over);
  EXPECT_TRUE(second.launch_files.empty());
  std::lock_guard lock(mu);
  // The arguments arrive unfiltered, with -x and missing.md still in them: choosing the files is
  // left to the receiver, and the sender's own launch_files stays empty.
  EXPECT_EQ(got, (std::vector<SecondStart>{{dir.string(), {"lorvex", "a.md", "-x", "missing.md"}}}));

  // The current directory and the environment belong to the whole process, so both are put back
  // for the tests that follow.
  fs::current_path(cwd);
  first.server.reset();
  if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1); else ::unsetenv("XDG_RUNTIME_DIR");
  fs::remove_all(run);
}

}  // namespace
}  // namespace lorvex

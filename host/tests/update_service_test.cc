// The update service in the host: the restart request closing the main windows one after another, and the
// installation when the last one has gone.
#include <gtest/gtest.h>

#include "main/app.h"
#include "main/dispatcher.h"
#include "main/lifecycle.h"
#include "support/fake_shell_windows.h"
#include "support/fs_fixtures.h"
#include "updater/updater.h"

namespace lorvex {
namespace {

using shell::WindowEvent;
using testing::FakeWindowShell;
using testing::TempDir;

// Three main windows, three overlays and a pending package stand ready. A test starts the chain
// with update_restart, reads the shell's log to see who was asked to close, and plays the page
// with page_closes until the last main window has gone.
class RestartChainTest : public ::testing::Test {
 protected:
  RestartChainTest() : app(shell) {
    for (const char* label : {"main", "overlay", "main-2", "overlay-2", "main-3", "overlay-3"}) shell.add(label);
    st = init_updater_in(app, dir.path(), false);
    st->temp_dir = dir.path();
    st->current_args = [] { return std::vector<std::string>{"/d/a.md"}; };
    // Only the arguments are recorded and no process starts; the empty string reports a successful
    // launch.
    st->launch = [this](const InstallCommand& cmd) {
      launched.push_back(cmd.args);
      return std::string();
    };
    // The bytes begin with "#!" because the installer sniffing accepts that start as a program
    // outside Windows.
    st->pending = PendingUpdate{UpdateRelease{"9.9.9", "", "", "", ""}, "#!/bin/sh\n"};
  }
  // The page's answer to a close request: it destroys its window.
  void page_closes(const std::string& label) {
    // The window leaves the shell before the event is delivered, so the handler already finds it
    // gone.
    shell.destroy(label);
    window_lifecycle(app, label, WindowEvent::Destroyed);
  }
  std::vector<std::string> close_requests() {
    std::vector<std::string> out;
    // The log is never cleared, so the result holds the requests since the fixture was built,
    // oldest first. The 14 is the length of "request_close " with its space.
    for (const std::string& line : shell.log)
      if (line.starts_with("request_close ")) out.push_back(line.substr(14));
    return out;
  }

  TempDir dir;
  // app is constructed from shell, and members are built in declaration order, so shell must stay
  // above app.
  FakeWindowShell shell;
  App app;
  UpdateState* st = nullptr;
  std::vector<std::vector<std::string>> launched;
};

TEST_F(RestartChainTest, EveryMainWindowClosesThenTheInstallerRestarts) {
  update_restart(app, "main-2", true);
  // The window that asked goes first, then the others in the order they were added; the overlays
  // are not asked.
  EXPECT_EQ(close_requests(), std::vector<std::string>{"main-2"});
  page_closes("main-2");
  EXPECT_EQ(close_requests(), (std::vector<std::string>{"main-2", "main"}));
  page_closes("main");
  EXPECT_EQ(close_requests(), (std::vector<std::string>{"main-2", "main", "main-3"}));
  EXPECT_TRUE(launched.empty());
  page_closes("main-3");
  EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{{"/S", "/UPDATE", "/R", "/ARGS", "/d/a.md"}}));
  EXPECT_EQ(shell.quit_code, 0);
  EXPECT_FALSE(st->pending.has_value());
}

TEST_F(RestartChainTest, AWindowThatKeepsItsEditsStopsTheChain) {
  update_restart(app, "main", true);
  page_closes("main");
  EXPECT_EQ(close_requests(), (std::vector<std::string>{"main", "main-2"}));
  // main-2's user keeps the unsaved edits: its page withdraws the request.
  update_restart(app, "main-2", false);
  EXPECT_EQ(close_requests().size(), 2u);
  EXPECT_FALSE(shell.quit_code.has_value());

  // Closed later by hand: nobody else is asked, and the last one installs without restarting.
  page_closes("main-3");
  EXPECT_EQ(close_requests().size(), 2u);
  page_closes("main-2");
  // The withdrawal also dropped the restart wish, so /R and /ARGS are missing although the chain
  // began with a restart.
  EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{{"/S", "/UPDATE"}}));
  EXPECT_EQ(shell.quit_code, 0);
}

TEST_F(RestartChainTest, WithoutAPackageOrAStateTheLastWindowJustEnds) {
  st->pending.reset();
  for (const char* label : {"main", "main-2", "main-3"}) page_closes(label);
  EXPECT_TRUE(launched.empty());
  EXPECT_EQ(shell.quit_code, 0);
  EXPECT_TRUE(st->stopping);

  // Without an update state both calls must return quietly, and the installation reports that it
  // did nothing.
  app.st = nullptr;
  close_other_main_windows(app, "main");
  EXPECT_FALSE(install_pending_update(app));
}

TEST_F(RestartChainTest, CommandsThroughTheTable) {
  CommandTable table;
  register_misc_commands(table);
  auto call = [&](const char* name, json args, const char* window = "main-3") {
    Call c;
    c.name = name;
    // Calls come from main-3 unless a test names another window, which is why main-3 is the first
    // one asked to close below.
    c.window = window;
    c.args = std::move(args);
    std::optional<Reply> out;
    invoke_dispatch(app, table, c, [&](Reply r) { out = std::move(r); });
    return out;
  };
  auto status = call("update_status", json::object());
  ASSERT_TRUE(status && status->ok);
  EXPECT_EQ(status->value, (json{{"phase", "idle"}, {"version", nullptr}}));

  auto restart = call("update_restart", {{"restart", true}});
  ASSERT_TRUE(restart && restart->ok);
  EXPECT_EQ(restart->value, nullptr);
  EXPECT_EQ(close_requests(), std::vector<std::string>{"main-3"});
  EXPECT_TRUE(st->restart);
}

}  // namespace
}  // namespace lorvex

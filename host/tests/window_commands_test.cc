/*
 * Checks the commands that build, place, show and focus windows against a fake shell, which keeps
 * its window calls in log and the delivered events in sent. Definitions come through a lookup by
 * label and give sizes in logical pixels, while the shell reports geometry in physical ones, so
 * most placement checks turn on dividing or multiplying by a scale. open_new_window builds a
 * numbered main window and then its overlay; open_settings builds the single settings window or
 * moves the existing one, then tells the main windows. The log is compared as a sequence, so the
 * order of shell calls is part of what is fixed here.
 */
#include "main/window_commands.h"

#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_shell_windows.h"
#include "main/app.h"

namespace lorvex {
namespace {

using shell::Monitor;
using shell::Rect;
using shell::WindowDef;
using testing::FakeWindowShell;
using Sent = FakeWindowShell::Sent;

WindowDef def(const std::string& label, const std::string& page, double w, double h) {
  WindowDef d;
  d.label = label;
  d.page = page;
  d.width = w;
  d.height = h;
  return d;
}

/// The manifest's three definitions, with a switch to leave one out.
struct Defs {
  std::set<std::string> missing;
  DefLookup lookup() {
    // Captures this, so the function reads missing when it is called and must not outlive the Defs
    // it came from.
    return [this](std::string_view label) -> std::optional<WindowDef> {
      if (missing.count(std::string(label))) return std::nullopt;
      if (label == "main") return def("main", "index.html", 1344, 972);
      if (label == "overlay") {
        WindowDef d = def("overlay", "overlay.html", 800, 600);
        d.transparent = true;
        // Only the default; open_new_window replaces it with the label of the new main window.
        d.owner = "main";
        return d;
      }
      if (label == "settings") return def("settings", "settings.html", 969, 600);
      return std::nullopt;
    };
  }
};

class WindowCommandsTest : public ::testing::Test {
 protected:
  WindowCommandsTest() : app(shell) {
    FakeWindowShell::Win& main = shell.add("main");
    // At scale 1 physical and logical pixels agree, so tests that do not deal with scaling can use
    // the plain numbers.
    main.scale = 1;
    main.outer = Rect{0, 0, 1344, 972};
    main.inner = Rect{0, 0, 1344, 972};
    shell.add("overlay");
  }
  // Registers the windows that exist at this moment, so tests add theirs first.
  void listen_everywhere(const std::string& event) {
    for (const std::string& label : shell.window_labels()) app.events.listen(label, event);
  }

  FakeWindowShell shell;
  App app;
  Defs defs;
};

TEST(CenterIn, Table) {
  struct Case {
    const char* name;
    double s;
    // The rows leave the size of outer and the corner of inner at 0: the caller's position is
    // taken from the one and its size from the other.
    std::optional<Rect> outer, inner;
    std::optional<Monitor> monitor;
    double w, h;
    double x, y;
  };
  // First row: (1344 - 969) / 2 = 187.5 becomes 188, and (972 - 600) / 2 = 186. Second row, at
  // scale 1.25: x is 1600 + 187.5, rounded to 1788; y would be 80 + 186 = 266, but the work area
  // ends at 1040 / 1.25 = 832, so it is held at 832 - 600 = 232. The fourth row shows that the
  // work area is divided by the monitor's own scale, 1.5, and not by the window's. Without a
  // monitor nothing is clamped.
  const Case cases[] = {
      {"halves round away from zero", 1.0, Rect{0, 0, 0, 0}, Rect{0, 0, 1344, 972}, std::nullopt, 969, 600, 188, 186},
      {"clamped to the work area's bottom", 1.25, Rect{2000, 100, 0, 0}, Rect{0, 0, 1680, 1215},
       Monitor{1.25, Rect{1920, 0, 1920, 1040}}, 969, 600, 1788, 232},
      {"wider than the work area: left edge", 1.0, Rect{0, 0, 0, 0}, Rect{0, 0, 500, 400},
       Monitor{1.0, Rect{100, 50, 800, 600}}, 969, 300, 100, 50},
      {"clamped values are not rounded", 1.0, Rect{5000, 0, 0, 0}, Rect{0, 0, 1000, 800},
       Monitor{1.5, Rect{0, 0, 1001, 900}}, 300, 200, 1001 / 1.5 - 300, 300},
      {"outer position unknown", 1.0, std::nullopt, Rect{0, 0, 1344, 972}, std::nullopt, 969, 600, 0, 0},
      {"inner size unknown", 1.0, Rect{10, 10, 0, 0}, std::nullopt, std::nullopt, 969, 600, 0, 0},
      {"a bad scale counts as 1", std::nan(""), Rect{0, 0, 0, 0}, Rect{0, 0, 1344, 972}, std::nullopt, 969, 600, 188,
       186},
      {"a zero scale counts as 1", 0.0, Rect{0, 0, 0, 0}, Rect{0, 0, 1344, 972}, std::nullopt, 969, 600, 188, 186},
  };
  for (const Case& c : cases) {
    auto [x, y] = center_in(c.s, c.outer, c.inner, c.monitor, c.w, c.h);
    EXPECT_DOUBLE_EQ(x, c.x) << c.name;
    EXPECT_DOUBLE_EQ(y, c.y) << c.name;
  }
}

// An accepted category becomes the fragment of the settings page's address, so separators, blanks,
// non-ASCII bytes and the empty string are refused.
TEST(SettingsCategory, OnlyAsciiLettersAndDigits) {
  struct Case {
    const char* category;
    bool ok;
  };
  const Case cases[] = {{"fonts", true},      {"Skill2", true},   {"", false},          {"font-size", false},
                        {"caf\xC3\xA9", false}, {"a b", false},   {"x#y", false},       {"../x", false}};
  for (const Case& c : cases) EXPECT_EQ(is_settings_category(c.category), c.ok) << c.category;
}

TEST_F(WindowCommandsTest, NewWindowPlacedFromTheCallerInLogicalPixels) {
  FakeWindowShell::Win& main = shell.windows["main"];
  main.scale = 1.5;
  // The outer and inner rectangles differ in corner and size, so mixing them up fails: the
  // position comes from outer, the size from inner, 1500 / 1.5 = 1000 by 900 / 1.5 = 600. The
  // offset of 40 is added after the division and is therefore logical.
  main.outer = Rect{100, 50, 1510, 920};
  main.inner = Rect{105, 70, 1500, 900};
  WindowDef d = new_main_window_def(shell, *defs.lookup()("main"), "main-2", "main");
  EXPECT_EQ(d.label, "main-2");
  ASSERT_TRUE(d.position);
  EXPECT_DOUBLE_EQ(d.position->first, 100 / 1.5 + 40);
  EXPECT_DOUBLE_EQ(d.position->second, 50 / 1.5 + 40);
  EXPECT_DOUBLE_EQ(d.width, 1000);
  EXPECT_DOUBLE_EQ(d.height, 600);
  EXPECT_FALSE(d.maximized);
}

// The maximised state is passed on instead of a position taken from the caller.
TEST_F(WindowCommandsTest, NewWindowOfAMaximisedCallerIsMaximisedAtTheDefinedSize) {
  shell.windows["main"].maximized = true;
  WindowDef d = new_main_window_def(shell, *defs.lookup()("main"), "main-2", "main");
  EXPECT_TRUE(d.maximized);
  EXPECT_FALSE(d.position);
  EXPECT_EQ(d.width, 1344);
  EXPECT_EQ(d.height, 972);
}

TEST_F(WindowCommandsTest, NewWindowWithoutCallerGeometryKeepsTheDefinition) {
  // One missing rectangle is enough to leave the position unset, though inner is still known.
  shell.windows["main"].outer.reset();
  WindowDef d = new_main_window_def(shell, *defs.lookup()("main"), "main-2", "main");
  EXPECT_FALSE(d.position);
  EXPECT_EQ(d.width, 1344);
}

TEST_F(WindowCommandsTest, NewWindowLabelsAreNeverReused) {
  Reply r = open_new_window(app, "main", defs.lookup());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, "main-2");
  // Each overlay belongs to the main window with the same number, not to the owner in its
  // definition.
  EXPECT_EQ(shell.windows["overlay-2"].def.owner, "main-2");
  EXPECT_TRUE(shell.windows["overlay-2"].def.transparent);
  // The main window comes first because the overlay names it as its owner.
  EXPECT_EQ(shell.log, (std::vector<std::string>{"create main-2", "create overlay-2"}));

  EXPECT_EQ(open_new_window(app, "main-2", defs.lookup()).value, "main-3");
  shell.destroy("main-2");
  shell.destroy("overlay-2");
  // Destroying main-2 does not free its number: the counter moves on to 4.
  EXPECT_EQ(open_new_window(app, "main", defs.lookup()).value, "main-4");
}

// Each call takes its number before anything can fail, so the four calls use up 2, 3, 4 and 5. A
// failure at the overlay is returned as an error but does not undo the main window already built.
TEST_F(WindowCommandsTest, NewWindowFailures) {
  defs.missing = {"main"};
  EXPECT_EQ(open_new_window(app, "main", defs.lookup()).error, "main config");
  EXPECT_FALSE(shell.has_window("main-2"));

  // The failed call used up number 2; without an overlay definition the new main window stays.
  defs.missing = {"overlay"};
  Reply r = open_new_window(app, "main", defs.lookup());
  EXPECT_EQ(r.error, "overlay config");
  EXPECT_TRUE(shell.has_window("main-3"));
  EXPECT_FALSE(shell.has_window("overlay-3"));

  defs.missing.clear();
  shell.refuse["main-4"] = "window build refused";
  EXPECT_EQ(open_new_window(app, "main", defs.lookup()).error, "window build refused");
  // Assigning a new map also lifts the refusal of main-4.
  shell.refuse = {{"overlay-5", "overlay refused"}};
  EXPECT_EQ(open_new_window(app, "main", defs.lookup()).error, "overlay refused");
  EXPECT_TRUE(shell.has_window("main-5"));
}

TEST_F(WindowCommandsTest, AsyncCommandsBuildWindowsOnTheMainLoop) {
  // Posted work now waits for run_posted, so a window built directly on the worker would show up
  // by its thread id.
  shell.inline_posts = false;
  const std::thread::id main_thread = std::this_thread::get_id();
  // Written by the worker and read only after the join, so they need no lock.
  Reply window, settings;
  std::thread worker([&] {
    window = open_new_window(app, "main", defs.lookup());
    settings = open_settings(app, "main", "fonts", defs.lookup());
  });
  // Play the main loop until the worker is done.
  while (!shell.has_window("settings")) {
    shell.run_posted();
    std::this_thread::yield();
  }
  worker.join();
  EXPECT_EQ(window.value, "main-2");
  EXPECT_TRUE(settings.ok) << settings.error;
  for (const char* label : {"main-2", "overlay-2", "settings"}) {
    EXPECT_EQ(shell.windows[label].built_on, main_thread) << label;
  }
}

TEST_F(WindowCommandsTest, SettingsBuiltCentredOverTheCaller) {
  shell.add("main-2");
  listen_everywhere("settings-opened");
  Reply r = open_settings(app, "main", "fonts", defs.lookup());
  ASSERT_TRUE(r.ok) << r.error;
  const FakeWindowShell::Win& s = shell.windows["settings"];
  EXPECT_EQ(s.def.page, "settings.html#fonts");
  EXPECT_EQ(s.def.owner, "main");
  ASSERT_TRUE(s.def.position);
  // The caller is 1344 by 972 at the origin, so this is the first row of the CenterIn table: 187.5
  // rounded to 188, and 186.
  EXPECT_EQ(*s.def.position, std::make_pair(188.0, 186.0));
  EXPECT_EQ(shell.log, (std::vector<std::string>{"create settings", "show settings focus", "focus settings"}));
  // The overlay listens too but gets nothing; the event goes to main windows, with a null payload.
  EXPECT_EQ(shell.sent, (std::vector<Sent>{{"main", "settings-opened", nullptr}, {"main-2", "settings-opened", nullptr}}));
}

// A category that is refused is no error: the window opens on the plain page.
TEST_F(WindowCommandsTest, SettingsPageFragmentOnlyForPlainCategories) {
  for (std::optional<std::string> category : {std::optional<std::string>(), std::optional<std::string>(""),
                                              std::optional<std::string>("font-size"),
                                              std::optional<std::string>("f\xC3\xB6nts")}) {
    ASSERT_TRUE(open_settings(app, "main", category, defs.lookup()).ok);
    EXPECT_EQ(shell.windows["settings"].def.page, "settings.html") << category.value_or("(none)");
    // Without this the next round would find the window open and leave its page alone, so the
    // category would not be tested.
    shell.destroy("settings");
  }
}

TEST_F(WindowCommandsTest, OpenSettingsAgainMovesTheWindowOverTheNewCaller) {
  FakeWindowShell::Win& main2 = shell.add("main-2");
  main2.outer = Rect{1000, 200, 0, 0};
  main2.inner = Rect{0, 0, 1344, 972};
  FakeWindowShell::Win& settings = shell.add("settings");
  settings.def = def("settings", "settings.html#skill", 969, 600);
  settings.def.owner = "main";
  settings.scale = 2;
  settings.minimized = true;
  listen_everywhere("settings-opened");

  ASSERT_TRUE(open_settings(app, "main-2", "fonts", defs.lookup()).ok);
  // Centred at logical (1188, 386); the existing window is moved in its own physical pixels.
  EXPECT_EQ(shell.log, (std::vector<std::string>{"position 2376,772 settings", "unminimize settings",
                                                 "show settings focus", "focus settings"}));
  // An open window keeps its page and its owner, even when the category and the caller are new.
  EXPECT_EQ(settings.def.page, "settings.html#skill");
  EXPECT_EQ(settings.def.owner, "main");
  // Four windows listen, and the overlay and the settings window are not told.
  EXPECT_EQ(shell.sent.size(), 2u);
}

// The event goes out only once there is a window to speak of: a missing definition and a refused
// build both return before it.
TEST_F(WindowCommandsTest, FailedOpenSettingsSendsNothing) {
  listen_everywhere("settings-opened");
  defs.missing = {"settings"};
  EXPECT_EQ(open_settings(app, "main", std::nullopt, defs.lookup()).error, "settings config");
  defs.missing.clear();
  shell.refuse["settings"] = "settings refused";
  EXPECT_EQ(open_settings(app, "main", std::nullopt, defs.lookup()).error, "settings refused");
  EXPECT_TRUE(shell.sent.empty());
  EXPECT_TRUE(shell.log.empty());
}

TEST_F(WindowCommandsTest, DropOverlayCoversTheCallerInPhysicalPixelsWithoutFocus) {
  FakeWindowShell::Win& main = shell.windows["main"];
  main.scale = 1.5;
  main.inner = Rect{13, 47, 2016, 1458};
  ASSERT_TRUE(show_drop_overlay(app, "main").ok);
  // The caller's inner rectangle is passed on unchanged. Both sides are physical pixels, so the
  // scale of 1.5 must not enter.
  EXPECT_EQ(shell.log, (std::vector<std::string>{"position 13,47 overlay", "size 2016x1458 overlay",
                                                 "show overlay nofocus"}));
  EXPECT_FALSE(shell.windows["overlay"].focused);

  shell.log.clear();
  // Called here from the overlay itself, which hides itself.
  ASSERT_TRUE(hide_drop_overlay(app, "overlay").ok);
  EXPECT_EQ(shell.log, std::vector<std::string>{"hide overlay"});
}

TEST_F(WindowCommandsTest, DropOverlayLeftAloneWhenItCannotBePlaced) {
  shell.add("main-2").inner = Rect{0, 0, 10, 10};  // no overlay-2
  shell.add("settings").inner = Rect{0, 0, 10, 10};
  shell.windows["main"].inner.reset();
  // Each caller lacks something else: main its inner size, main-2 an overlay, and the last two are
  // not main windows. All still get a success reply, and the shell is not touched.
  for (const char* caller : {"main", "main-2", "settings", "overlay"}) {
    EXPECT_TRUE(show_drop_overlay(app, caller).ok);
  }
  EXPECT_TRUE(shell.log.empty());
}

TEST_F(WindowCommandsTest, ActivateInWindow) {
  FakeWindowShell::Win& main2 = shell.add("main-2");
  main2.minimized = true;
  // Only listeners are sent events, so without this line sent would stay empty.
  app.events.listen("main-2", "activate-file");
  ASSERT_TRUE(activate_in_window(app, "main-2", "/d/a.md").ok);
  EXPECT_EQ(shell.log, (std::vector<std::string>{"unminimize main-2", "focus main-2"}));
  EXPECT_FALSE(main2.visible);  // not shown by this command
  EXPECT_EQ(shell.sent, (std::vector<Sent>{{"main-2", "activate-file", "/d/a.md"}}));

  shell.log.clear();
  shell.sent.clear();
  // A label with no window behind it is accepted and does nothing.
  ASSERT_TRUE(activate_in_window(app, "main-9", "/d/a.md").ok);
  EXPECT_TRUE(shell.log.empty());
  EXPECT_TRUE(shell.sent.empty());
}

TEST_F(WindowCommandsTest, LaunchFilesAreHandedOutOnce) {
  app.lf.files = {"/d/a.md", "/d/b.md"};
  EXPECT_EQ(take_launch_files(app.lf).value, json({"/d/a.md", "/d/b.md"}));
  // The first call empties the list; a later one gets an empty array, not null or an error.
  EXPECT_EQ(take_launch_files(app.lf).value, json::array());
}

TEST_F(WindowCommandsTest, CommandTableTakesArgumentsByKey) {
  CommandTable table;
  register_window_commands(table);
  struct Case {
    const char* name;
    json args;
    std::string error;  // "" when the call succeeds
  };
  const Case cases[] = {
      {"activate_in_window", {{"label", "main"}}, "missing required key path"},
      {"activate_in_window", {{"label", 3}, {"path", "/a.md"}}, "expected a string"},
      {"activate_in_window", {{"label", "main"}, {"path", "/a.md"}}, ""},
      {"take_launch_files", json::object(), ""},
      {"show_drop_overlay", json::object(), ""},
      {"open_settings", {{"category", 5}}, "expected a string"},
  };
  // Goes through the table as a page's call would, with the calling window set apart from the
  // arguments. Errors are matched by a part of their text, so wording around it may vary.
  for (const Case& c : cases) {
    Call call;
    call.name = c.name;
    call.window = "main";
    call.args = c.args;
    Reply r = table.at(c.name).run(app, call);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok) << c.name << ": " << r.error;
    } else {
      EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
    }
  }
  // The two commands that build windows run off the main loop, which does the building for them;
  // showing the overlay builds nothing and runs directly.
  EXPECT_TRUE(table.at("open_new_window").async);
  EXPECT_TRUE(table.at("open_settings").async);
  EXPECT_FALSE(table.at("show_drop_overlay").async);
}

}  // namespace
}  // namespace lorvex

/*
 * Runs page calls through invoke_dispatch against a fake shell and checks the replies. Two tests
 * inspect the real command table: its names, and the match between its shell rows and the
 * capability files. The others fill a small table of their own with bodies that echo what Args
 * took out of the call, and compare the exact error texts. Synchronous commands have answered by
 * the time the shell is drained, while asynchronous ones run on a worker and need wait_and_drain
 * before their reply can be read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "main/app.h"
#include "main/dispatcher.h"
#include "main/startup.h"
#include "manifest/capabilities.h"
#include "support/fake_shell.h"

namespace lorvex {
namespace {

// The dispatcher with a table that echoes what a command's Args took, or its error.
struct DispatchFixture : ::testing::Test {
  // Must stay above app, whose initializer uses it: members are built in the order of their
  // declaration.
  FakeShell shell;
  App app{shell};
  CommandTable table;

  // Sends one call as window "main". An empty result means that the table has no such name, while
  // a known command that fails still gives a Reply with its error. The callback writes to a local
  // variable, so this helper suits commands that answer before drain returns. Asynchronous ones
  // are called by hand in their tests.
  std::optional<Reply> call(const std::string& name, json args, bool raw = false) {
    Call c;
    c.name = name;
    c.window = "main";
    c.args = std::move(args);
    c.raw = raw;
    std::optional<Reply> out;
    if (!invoke_dispatch(app, table, std::move(c), [&](Reply r) { out = std::move(r); })) return std::nullopt;
    shell.drain();
    return out;
  }
};

// The command rows of the real table: the 34 names the pages call, reachable by any page of ours.
TEST(CommandTable, ThirtyFourCommandsOfEightToEighteenCharacters) {
  const std::set<std::string> expected{
      "read_text_file",   "stat_mtime",      "write_text_file",    "skill_write",       "skill_remove",
      "config_read",      "config_write",    "default_pict_dir",   "fonts_dir",         "font_add",
      "font_remove",      "fonts_installed", "save_image",         "set_open_files",    "file_owner",
      "activate_in_window", "take_launch_files", "open_default_apps", "show_drop_overlay", "hide_drop_overlay",
      "open_new_window",  "open_settings",   "privacy_url",        "os_string",         "update_check",
      "update_download",  "update_status",   "update_restart",     "crash_take",        "usage_defaults",
      "usage_clear",      "usage_hit",       "feedback_send",      "error_send",
  };
  // Shell rows share the table with the page commands, so they are skipped here and compared in
  // the next test. Comparing whole sets makes a forgotten command fail as well as an extra one.
  const CommandTable table = build_command_table();
  std::set<std::string> commands;
  for (const auto& [name, cmd] : table) {
    if (name.starts_with(kShellPrefix)) continue;
    commands.insert(name);
    EXPECT_EQ(cmd.access, Access::page) << name;
    EXPECT_TRUE(cmd.run) << name;
    // The bounds are tight: font_add has 8 characters and activate_in_window has 18.
    EXPECT_GE(name.size(), 8u) << name;
    EXPECT_LE(name.size(), 18u) << name;
  }
  EXPECT_EQ(commands, expected);
}

// Every operation a capability file grants has a row the capability admits; the test hooks need automation.
TEST(CommandTable, ShellOperationsMatchTheCapabilities) {
  const CommandTable table = build_command_table();
  std::set<std::string> granted;
  // The grants of the four windows are merged, because an operation needs its row even if a single
  // kind of window may use it.
  for (const char* window : {"main", "main-2", "overlay", "settings"})
    for (const std::string& op : manifest::AccessTable::builtin().operations_for(window)) granted.insert(op);
  std::set<std::string> rows;
  for (const auto& [name, cmd] : table) {
    if (!name.starts_with(kShellPrefix)) continue;
    // Capability files name operations without the prefix, so it is cut off before the comparison.
    const std::string op = name.substr(kShellPrefix.size());
    // A shell operation may have either kind of body, unlike the page commands above, which must
    // have run.
    EXPECT_TRUE(cmd.run || cmd.run_later) << name;
    // Test hooks stay out of the compared set. Were one granted by a capability file, the final
    // comparison would fail, as it would then be missing from rows.
    if (op.starts_with("test.")) {
      EXPECT_EQ(cmd.access, Access::automation) << name;
    } else {
      EXPECT_EQ(cmd.access, Access::capability) << name;
      rows.insert(op);
    }
  }
  // Works in both directions: a granted operation without a row fails, and so does a capability
  // row that none of these windows is granted.
  EXPECT_EQ(rows, granted);
}

TEST_F(DispatchFixture, RowsWithoutABodyAnswerAndVariantsAreNotFound) {
  // A default Command has no body. The name is still known, so the caller gets an error reply and
  // not the "no such command" result that the variants below get.
  table["read_text_file"] = Command{};
  auto r = call("read_text_file", json::object());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->error, "command read_text_file is not available yet");
  // Names are matched exactly, with no trimming, case folding or prefix search. The shell name is
  // unknown too, since this test's table holds a single row.
  for (const char* n : {"Read_text_file", "read_text_file ", " read_text_file", "READ_TEXT_FILE", "", "read",
                        "read_text_file_x", "shell/window.show"})
    EXPECT_FALSE(call(n, json::object()).has_value()) << n;
}

// Table rows: one command body taking arguments, the JSON given, the expected failure ("" = accepted).
struct ArgCase {
  const char* name;
  json args;
  // True when the call carried bytes in place of a JSON object, so that no key can be looked up
  // and the error says so.
  bool raw;
  const char* error;
};

TEST_F(DispatchFixture, ArgumentTexts) {
  // The bodies below share one pattern: each Args getter returns false on a bad value and leaves
  // the text in error(), which the body passes on unchanged.
  table["read_text_file"] = Command{false, [](App&, const Call& c) {
                                      Args a(c);
                                      std::string path;
                                      if (!a.text("path", path)) return Reply::fail(a.error());
                                      return Reply::of(path);
                                    }};
  table["config_write"] = Command{false, [](App&, const Call& c) {
                                    Args a(c);
                                    std::string name, content;
                                    std::optional<std::string> expect;
                                    // The || chain stops at the first getter that fails, so
                                    // error() speaks about that argument. With no arguments at
                                    // all, the reply names `name` and says nothing of `content`.
                                    if (!a.text("name", name) || !a.text("content", content) ||
                                        !a.opt_text("expect", expect))
                                      return Reply::fail(a.error());
                                    return Reply::of(expect ? json(*expect) : json(nullptr));
                                  }};
  table["set_open_files"] = Command{false, [](App&, const Call& c) {
                                      Args a(c);
                                      std::vector<std::string> paths;
                                      if (!a.texts("paths", paths)) return Reply::fail(a.error());
                                      return Reply::of(paths);
                                    }};
  table["update_restart"] = Command{false, [](App&, const Call& c) {
                                      Args a(c);
                                      bool restart = false;
                                      if (!a.boolean("restart", restart)) return Reply::fail(a.error());
                                      return Reply::of(restart);
                                    }};
  table["error_send"] = Command{false, [](App&, const Call& c) {
                                  Args a(c);
                                  // Stays empty when the key is absent or null; both are accepted
                                  // for optional arguments.
                                  std::optional<std::uint64_t> count;
                                  if (!a.opt_u64("count", count)) return Reply::fail(a.error());
                                  return Reply::of(count ? json(*count) : json(nullptr));
                                }};

  // The texts are compared word for word. Null is a type error for a required argument but counts
  // as absent for an optional one. For count, 18446744073709551615 is the largest 64-bit value and
  // passes. -1 is an integer out of range and therefore an "invalid value", whereas 2.0 is refused
  // as a floating point number although it is whole. A wrong element in a list is reported by
  // itself, without its position.
  const std::vector<ArgCase> cases{
      {"read_text_file", json::object(), false,
       "invalid args `path` for command `read_text_file`: command read_text_file missing required key path"},
      {"read_text_file", {{"path", 5}}, false,
       "invalid args `path` for command `read_text_file`: invalid type: integer `5`, expected a string"},
      {"read_text_file", {{"path", -5}}, false,
       "invalid args `path` for command `read_text_file`: invalid type: integer `-5`, expected a string"},
      {"read_text_file", {{"path", 1.5}}, false,
       "invalid args `path` for command `read_text_file`: invalid type: floating point `1.5`, expected a string"},
      {"read_text_file", {{"path", true}}, false,
       "invalid args `path` for command `read_text_file`: invalid type: boolean `true`, expected a string"},
      {"read_text_file", {{"path", nullptr}}, false,
       "invalid args `path` for command `read_text_file`: invalid type: null, expected a string"},
      {"read_text_file", {{"path", json::array()}}, false,
       "invalid args `path` for command `read_text_file`: invalid type: sequence, expected a string"},
      {"read_text_file", {{"path", json::object()}}, false,
       "invalid args `path` for command `read_text_file`: invalid type: map, expected a string"},
      {"read_text_file", {{"Path", "a.md"}}, false,
       "invalid args `path` for command `read_text_file`: command read_text_file missing required key path"},
      {"read_text_file", json::object(), true,
       "invalid args `path` for command `read_text_file`: command read_text_file expected a value for key path but "
       "the IPC call used a bytes payload"},
      {"read_text_file", {{"path", "a.md"}}, false, ""},
      // The first failing argument decides.
      {"config_write", json::object(), false,
       "invalid args `name` for command `config_write`: command config_write missing required key name"},
      {"config_write", {{"name", "a"}, {"content", "b"}}, false, ""},
      {"config_write", {{"name", "a"}, {"content", "b"}, {"expect", nullptr}}, false, ""},
      {"config_write", {{"name", "a"}, {"content", "b"}, {"expect", 3}}, false,
       "invalid args `expect` for command `config_write`: invalid type: integer `3`, expected a string"},
      {"set_open_files", {{"paths", {"a", 2}}}, false,
       "invalid args `paths` for command `set_open_files`: invalid type: integer `2`, expected a string"},
      {"set_open_files", {{"paths", "a"}}, false,
       "invalid args `paths` for command `set_open_files`: invalid type: string \"a\", expected a sequence"},
      {"update_restart", json::object(), false,
       "invalid args `restart` for command `update_restart`: command update_restart missing required key restart"},
      {"update_restart", {{"restart", 1}}, false,
       "invalid args `restart` for command `update_restart`: invalid type: integer `1`, expected a boolean"},
      {"error_send", json::object(), false, ""},
      {"error_send", {{"count", nullptr}}, false, ""},
      {"error_send", {{"count", 18446744073709551615ull}}, false, ""},
      {"error_send", {{"count", -1}}, false,
       "invalid args `count` for command `error_send`: invalid value: integer `-1`, expected u64"},
      {"error_send", {{"count", 2.5}}, false,
       "invalid args `count` for command `error_send`: invalid type: floating point `2.5`, expected u64"},
      {"error_send", {{"count", 2.0}}, false,
       "invalid args `count` for command `error_send`: invalid type: floating point `2.0`, expected u64"},
  };
  for (const ArgCase& c : cases) {
    auto r = call(c.name, c.args, c.raw);
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_EQ(r->error, c.error) << c.name << " " << c.args.dump();
    // An empty expected text stands for success, so ok and error have to agree in every row.
    EXPECT_EQ(r->ok, std::string(c.error).empty()) << c.name << " " << c.args.dump();
  }
}

TEST_F(DispatchFixture, AsyncCommandsAnswerFromTheMainLoop) {
  // Atomic because the worker thread writes it and the test's thread reads it.
  std::atomic<bool> on_worker{false};
  const auto main_thread = std::this_thread::get_id();
  // The leading true makes the command asynchronous: its body runs off the main thread, and the
  // reply is handed back through the shell's loop.
  table["open_new_window"] = Command{true, [&](App&, const Call&) {
                                       on_worker = std::this_thread::get_id() != main_thread;
                                       return Reply::of("main-2");
                                     }};
  Call c;
  c.name = "open_new_window";
  std::optional<Reply> out;
  std::thread::id answered_on;
  // These two variables are not atomic. That works because the callback runs on this thread,
  // inside wait_and_drain, which is what the last check proves.
  ASSERT_TRUE(invoke_dispatch(app, table, c, [&](Reply r) {
    answered_on = std::this_thread::get_id();
    out = std::move(r);
  }));
  // Waits up to five seconds for the worker's reply. A plain drain could run before the worker has
  // posted anything.
  ASSERT_TRUE(shell.wait_and_drain(std::chrono::seconds(5)));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->value, "main-2");
  EXPECT_TRUE(on_worker);
  EXPECT_EQ(answered_on, main_thread);
}

TEST_F(DispatchFixture, ABodyThatThrowsBecomesAFailure) {
  // The exception must not leave invoke_dispatch: one bad command would otherwise take the caller
  // down with it. The reply is built from the command's name and the exception's text.
  table["fonts_dir"] = Command{false, [](App&, const Call&) -> Reply { throw std::runtime_error("boom"); }};
  auto r = call("fonts_dir", json::object());
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->ok);
  EXPECT_EQ(r->error, "fonts_dir failed: boom");
}

TEST_F(DispatchFixture, MiscCommandsWithoutStates) {
  // The commands are registered, but this test sets up none of the states they work on, so each
  // row must answer with the missing-state text and not crash.
  register_misc_commands(table);
  struct Row {
    const char* name;
    json args;
    const char* error;
  };
  const std::vector<Row> rows{
      {"update_status", json::object(), nullptr},
      {"update_restart", {{"restart", true}}, nullptr},
      {"os_string", json::object(), nullptr},
      {"crash_take", json::object(), nullptr},
      {"usage_defaults", {{"defaults", json::object()}}, nullptr},
      {"usage_clear", json::object(), nullptr},
      {"usage_hit", {{"name", "x"}}, nullptr},
  };
  for (const Row& row : rows) {
    auto r = call(row.name, row.args);
    ASSERT_TRUE(r.has_value());
    // The text names the state by its key: update_status and update_restart expect "st", and the
    // other rows expect "t".
    const std::string key = std::string(row.name).starts_with("update") ? "st" : "t";
    EXPECT_EQ(r->error, state_missing_text(key, row.name)) << row.name;
  }
  // The loop above compares against the same function that builds the text, so its content is
  // checked here: both names appear between backquotes.
  EXPECT_NE(state_missing_text("st", "update_status").find("`st`"), std::string::npos);
  EXPECT_NE(state_missing_text("st", "update_status").find("`update_status`"), std::string::npos);

  // Needs no state, so it succeeds even here. The address is checked by its scheme and its ending,
  // which leaves the host free to change.
  auto privacy = call("privacy_url", json::object());
  ASSERT_TRUE(privacy && privacy->ok);
  EXPECT_TRUE(privacy->value.get<std::string>().starts_with("https://"));
  EXPECT_TRUE(privacy->value.get<std::string>().ends_with("/privacy/"));

  // These two answer later, through the main loop, so the call helper would return before their
  // reply is there.
  for (const char* name : {"update_check", "update_download"}) {
    Call c;
    c.name = name;
    std::optional<Reply> out;
    ASSERT_TRUE(invoke_dispatch(app, table, c, [&](Reply r) { out = std::move(r); }));
    ASSERT_TRUE(shell.wait_and_drain(std::chrono::seconds(5)));
    ASSERT_TRUE(out.has_value());
    EXPECT_FALSE(out->ok);
    EXPECT_NE(out->error.find("update service is not available"), std::string::npos);
  }
  // Each call carries a full set of arguments, with occurredAt in camel case, so that the reply
  // comes from the failed background work and not from the argument check.
  for (auto [name, args] : std::vector<std::pair<const char*, json>>{
           {"feedback_send", {{"kind", "idea"}, {"body", "hi"}}},
           {"error_send",
            {{"kind", "k"}, {"message", "m"}, {"location", "l"}, {"occurredAt", "o"}, {"fingerprint", "f"}}}}) {
    Call c;
    c.name = name;
    c.args = args;
    std::optional<Reply> out;
    ASSERT_TRUE(invoke_dispatch(app, table, c, [&](Reply r) { out = std::move(r); }));
    ASSERT_TRUE(shell.wait_and_drain(std::chrono::seconds(5)));
    ASSERT_TRUE(out.has_value());
    EXPECT_NE(out->error.find("background task failed"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace lorvex

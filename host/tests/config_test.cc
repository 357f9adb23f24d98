/*
 * Checks the store for the pages' configuration files: safe names, reads, writes guarded by an
 * expected old text, and the merge of setup.json into settings.json. The first tests call
 * config_read and config_write directly on a temporary folder reached through XDG_CONFIG_HOME.
 * Later ones go through an App with a fake shell, to see which windows are told of a change, that
 * queued calls keep their order, and that written settings reach the native look. Most cases are
 * table rows, and in some tables a row builds on the file left by the one before.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "support/fs_fixtures.h"
#include "main/config.h"
#include "main/fsutil.h"

namespace lorvex {
namespace {

using testing::TempDir;

// Flattens a reply to one string so that tables can compare success and failure alike. Values
// appear as JSON: a finished write gives null, and an empty text gives two quote marks.
std::string answer(const Reply& r) { return r.ok ? r.value.dump() : "error: " + r.error; }

// Only "." and ".." are refused among names made of dots, so "..." passes. The row with a zero
// byte gives its length, as the string would otherwise end after "a" and be a valid name.
TEST(Config, SafeNames) {
  const std::pair<std::string, bool> rows[] = {
      {"settings.json", true}, {"a-b_c.9", true}, {"...", true}, {"x", true},
      {"", false}, {".", false}, {"..", false}, {"a/b", false}, {"a\\b", false}, {"a b", false},
      {"\xC3\xA9.json", false}, {std::string("a\0b", 3), false}, {"a:b", false},
  };
  for (const auto& [name, ok] : rows) EXPECT_EQ(is_safe_name(name), ok) << name;
}

// GoogleTest builds a new fixture for each test, so folder, lock state and counter start afresh.
// root must stay declared before xdg, whose value is taken from root.path() during construction.
class ConfigStore : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const { return root / ("LorvexMD/" + name); }
  std::string dir() const { return root / "LorvexMD"; }
  // Leaving out expect writes without a condition, while an empty expect demands that the old text
  // be empty or absent. The callback counts the change notices.
  Reply write(const std::string& name, const std::string& content, std::optional<std::string> expect = std::nullopt) {
    return config_write(mw, name, content, expect, [&] { ++changes; });
  }

  TempDir root;
  testing::EnvGuard xdg{"XDG_CONFIG_HOME", root.path()};
  MultiWin mw;
  int changes = 0;
};

TEST_F(ConfigStore, ReadMissingCreatesNothing) {
  EXPECT_EQ(answer(config_read(mw, "documents.json")), "\"\"");
  EXPECT_EQ(answer(config_read(mw, "settings.json")), "\"\"");
  EXPECT_FALSE(testing::exists_no_follow(dir()));
}

TEST_F(ConfigStore, BadNamesTouchNothing) {
  for (const std::string name : {"", ".", "..", "a/b", "../x.json", "a\\b", "a b", "\xC3\xA9.json"}) {
    EXPECT_EQ(answer(config_read(mw, name)), "error: invalid_name") << name;
    EXPECT_EQ(answer(write(name, "x")), "error: invalid_name") << name;
    EXPECT_EQ(answer(write(name, "x", "")), "error: invalid_name") << name;
  }
  EXPECT_FALSE(testing::exists_no_follow(dir()));
  // The whole root is listed, not just the store's folder, because "../x.json" would land one
  // level above it.
  EXPECT_EQ(testing::list_dir(root.path()).size(), 0u);
  EXPECT_EQ(changes, 0);
}

TEST_F(ConfigStore, UnknownFolder) {
  if (!testing::is_root()) GTEST_SKIP() << "needs a user without a home folder";
  // With both variables gone, and a user id that has no home folder on record, there is nothing
  // left to derive the folder from. The child hands its answers back as text, so that they are
  // compared in the test process. The last of the three shows that the name is checked before the
  // folder is looked for.
  testing::EnvGuard no_xdg("XDG_CONFIG_HOME", std::nullopt);
  testing::EnvGuard no_home("HOME", std::nullopt);
  const std::string got = testing::in_child(
      [&] {
        return answer(config_read(mw, "settings.json")) + "|" + answer(write("settings.json", "{}")) + "|" +
               answer(config_read(mw, ".."));
      },
      testing::kNoSuchUser);
  EXPECT_EQ(got, "error: unknown path|error: unknown path|error: invalid_name");
}

TEST_F(ConfigStore, ExpectRule) {
  struct Row {
    const char* what;
    std::optional<std::string> before;  // nullopt: no file
    std::optional<std::string> expect;
    std::string result;
  };
  // The old text is compared byte for byte, with a missing file counting as empty. A file that is
  // not UTF-8 counts as empty too, so expecting "" overwrites it, while expecting its own bytes is
  // a conflict.
  const Row rows[] = {
      {"no file, empty expect", std::nullopt, "", "null"},
      {"no file, object expect", std::nullopt, "{}", "error: conflict"},
      {"no expect overwrites", "{\"a\":1}", std::nullopt, "null"},
      {"equal text", "{\"a\":1}", "{\"a\":1}", "null"},
      {"no trimming", "{}\n", "{}", "error: conflict"},
      {"no line-ending normalisation", "{}\r\n", "{}\n", "error: conflict"},
      {"not UTF-8 counts as empty", "\xFF\xFE", "", "null"},
      {"not UTF-8 is not its bytes", "\xFF\xFE", "\xFF\xFE", "error: conflict"},
  };
  for (const Row& r : rows) {
    // Each row needs its own starting state; a file left by the row before would turn "no file"
    // into something else.
    std::filesystem::remove_all(dir());
    if (r.before) {
      ::mkdir(dir().c_str(), 0755);
      testing::write_bytes(file("documents.json"), *r.before);
    }
    changes = 0;
    EXPECT_EQ(answer(write("documents.json", "new", r.expect)), r.result) << r.what;
    const bool written = r.result == "null";
    // A refused write must leave what was there before, and where there was no file it must not
    // create one.
    EXPECT_EQ(testing::read_bytes(file("documents.json")), written ? std::optional<std::string>("new") : r.before)
        << r.what;
    EXPECT_EQ(changes, written ? 1 : 0) << r.what;
  }
}

TEST_F(ConfigStore, ReadFailuresAnswerTheirText) {
  ::mkdir(dir().c_str(), 0755);
  ::mkdir(file("folder.json").c_str(), 0755);
  // In UTF-8 the byte E9 opens a sequence of three bytes, and here nothing follows it. A plain
  // read reports this as an error, whereas the comparison with expect treats such a file as empty.
  testing::write_bytes(file("latin1.json"), "caf\xE9");
  EXPECT_EQ(answer(config_read(mw, "folder.json")), "error: Is a directory (os error 21)");
  EXPECT_EQ(answer(write("folder.json", "x", "")), "error: Is a directory (os error 21)");
  EXPECT_EQ(answer(write("folder.json", "x")), "error: Is a directory (os error 21)");
  EXPECT_EQ(answer(config_read(mw, "latin1.json")), "error: stream did not contain valid UTF-8");
  EXPECT_EQ(changes, 0);

  // The root is opened to other users so that the unprivileged one can get as far as the file,
  // whose mode 0600 is then the obstacle. The expected text equals the content, so the answer
  // cannot be a conflict.
  testing::write_bytes(file("secret.json"), "{}");
  ::chmod(root.path().c_str(), 0755);
  ::chmod(file("secret.json").c_str(), 0600);
  EXPECT_EQ(testing::as_nobody([&] { return answer(write("secret.json", "x", "{}")); }),
            "error: Permission denied (os error 13)");
  EXPECT_EQ(testing::read_bytes(file("secret.json")), "{}");
}

TEST_F(ConfigStore, WriteCreatesFolderAndReadsBack) {
  EXPECT_EQ(answer(write("session.json", "{\"w\":[]}\n")), "null");
  // The reply holds the file's text as a JSON string, not the parsed document, so the final line
  // break has to survive.
  EXPECT_EQ(answer(config_read(mw, "session.json")), json("{\"w\":[]}\n").dump());
  EXPECT_EQ(changes, 1);
}

TEST_F(ConfigStore, ConcurrentClientsLoseNoUpdate) {
  // Each client reads, adds one and writes with `expect`, retrying on conflict, as the pages' client does.
  constexpr int kClients = 4, kEach = 25;
  ASSERT_EQ(answer(write("count.json", "0")), "null");
  std::vector<std::thread> clients;
  // Every success adds exactly one, so 4 clients with 25 rounds must end at 100. If two clients
  // could both replace the same old number, one step would be lost and the total would fall short.
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        for (;;) {
          const Reply current = config_read(mw, "count.json");
          const std::string text = current.value.get<std::string>();
          // Called directly and without a callback, because the fixture's helper raises a plain
          // int that these threads would change at the same time.
          const Reply r = config_write(mw, "count.json", std::to_string(std::stoi(text) + 1), text, nullptr);
          if (r.ok) break;
          // Only a conflict is worth another try. On any other error the assertion leaves this
          // lambda, which ends the one client instead of looping for ever.
          ASSERT_EQ(r.error, "conflict");
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(testing::read_bytes(file("count.json")), std::to_string(kClients * kEach));
}

// The installer's setup.json merge, as seen through a read of settings.json.
TEST_F(ConfigStore, SetupMerge) {
  // These two markers stand for states that no file content can express: settings.json missing, or
  // a folder in its place.
  const std::string kAbsent = "<absent>", kFolder = "<folder>";
  struct Row {
    const char* what;
    std::string setup;
    std::string settings;
    std::string settings_after;  // also the answer of the read
    bool setup_kept;
  };
  // Spaces are dropped from the setup text before the flag is looked for, so "t r u e" still
  // counts as true, but a tab or line break stays and makes it false. With the flag false, an
  // existing privacy entry leaves the settings text untouched to the byte; otherwise the object is
  // written out again with its keys sorted, which puts "b" before "lang".
  const Row rows[] = {
      {"flag true, no settings", "{\"privacyUsage\": true}", kAbsent,
       R"({"privacy":{"autoError":false,"usage":true}})", false},
      {"spaces anywhere are removed", "{ \" privacyUsage \" : t r u e }", kAbsent,
       R"({"privacy":{"autoError":false,"usage":true}})", false},
      {"a tab hides the sequence", "{\"privacyUsage\":\ttrue}", kAbsent,
       R"({"privacy":{"autoError":false,"usage":false}})", false},
      {"a line break hides the sequence", "{\"privacyUsage\":\ntrue}", kAbsent,
       R"({"privacy":{"autoError":false,"usage":false}})", false},
      {"flag false keeps an existing privacy", "{\"privacyUsage\":false}",
       "{\n  \"privacy\": {\"usage\": true}\n}\n", "{\n  \"privacy\": {\"usage\": true}\n}\n", false},
      {"flag false keeps even a null privacy", "{}", "{\"privacy\":null}", "{\"privacy\":null}", false},
      {"flag false adds privacy, others kept", "{}", "{\"lang\": \"fr\", \"b\": [1, 2]}",
       R"({"b":[1,2],"lang":"fr","privacy":{"autoError":false,"usage":false}})", false},
      {"flag true changes usage only", "{\"privacyUsage\":true}",
       R"({"privacy":{"usage":false,"autoError":true,"x":1}})", R"({"privacy":{"autoError":true,"usage":true,"x":1}})",
       false},
      {"privacy text is replaced", "{\"privacyUsage\":true}", R"({"privacy":"yes"})",
       R"({"privacy":{"autoError":false,"usage":true}})", false},
      {"autoError not boolean", "{\"privacyUsage\":true}", R"({"privacy":{"autoError":"yes"}})",
       R"({"privacy":{"autoError":false,"usage":true}})", false},
      {"settings not JSON counts as empty", "{\"privacyUsage\":true}", "not json",
       R"({"privacy":{"autoError":false,"usage":true}})", false},
      {"settings not an object counts as empty", "{}", "[1]", R"({"privacy":{"autoError":false,"usage":false}})",
       false},
      {"setup not UTF-8 is kept, nothing changes", "{\"privacyUsage\":true}\xFF", "{}", "{}", true},
      {"unreadable settings: merge skipped, setup kept", "{\"privacyUsage\":true}", kFolder,
       "error: Is a directory (os error 21)", true},
  };
  for (const Row& r : rows) {
    std::filesystem::remove_all(dir());
    ::mkdir(dir().c_str(), 0755);
    testing::write_bytes(file("setup.json"), r.setup);
    if (r.settings == kFolder) {
      ::mkdir(file("settings.json").c_str(), 0755);
    } else if (r.settings != kAbsent) {
      testing::write_bytes(file("settings.json"), r.settings);
    }
    // The read itself sets off the merge, so its answer must already show the merged settings and
    // agree with the file on disk.
    const Reply got = config_read(mw, "settings.json");
    if (r.settings == kFolder) {
      EXPECT_EQ(answer(got), r.settings_after) << r.what;
    } else {
      EXPECT_EQ(answer(got), json(r.settings_after).dump()) << r.what;
      EXPECT_EQ(testing::read_bytes(file("settings.json")), r.settings_after) << r.what;
    }
    // A finished merge removes setup.json, so that it cannot override a choice the user makes
    // later. It stays when it could not be decoded or when the settings could not be read.
    EXPECT_EQ(testing::exists_no_follow(file("setup.json")), r.setup_kept) << r.what;
  }
}

TEST_F(ConfigStore, SetupMergeOnlyForTheExactName) {
  ::mkdir(dir().c_str(), 0755);
  testing::write_bytes(file("setup.json"), "{\"privacyUsage\":true}");
  // The differently cased name is just another missing file: it reads as empty and leaves the
  // waiting setup alone.
  EXPECT_EQ(answer(config_read(mw, "Settings.json")), "\"\"");
  EXPECT_TRUE(testing::exists_no_follow(file("setup.json")));
  EXPECT_FALSE(testing::exists_no_follow(file("settings.json")));
}

TEST_F(ConfigStore, SetupKeptWhenSettingsCannotBeWritten) {
  ::mkdir(dir().c_str(), 0755);
  testing::write_bytes(file("setup.json"), "{\"privacyUsage\":true}");
  ::chmod(root.path().c_str(), 0755);
  ::chmod(dir().c_str(), 0555);  // nobody may read setup.json but create nothing
  // A merge that cannot be stored does not fail the read, which answers as for a missing file. The
  // setup file has to stay, as the user's choice is recorded nowhere else.
  EXPECT_EQ(testing::as_nobody([&] { return answer(config_read(mw, "settings.json")); }), "\"\"");
  EXPECT_TRUE(testing::exists_no_follow(file("setup.json")));
  EXPECT_FALSE(testing::exists_no_follow(file("settings.json")));
}

TEST(ConfigChanged, GoesToTheOtherMainWindows) {
  TempDir root;
  testing::EnvGuard xdg("XDG_CONFIG_HOME", root.path());
  FakeShell shell;
  App app(shell);
  shell.labels = {"main", "main-2", "main-3", "overlay", "overlay-2", "settings"};
  // The overlay and settings windows listen as well, so their absence from the expected targets
  // shows that the label decides, not a missing subscription.
  for (const std::string& label : shell.labels) app.events.listen(label, "config-changed");
  // Collects the labels told since the last call and empties the record, so that each row sees
  // only its own notices.
  const auto targets = [&] {
    std::set<std::string> got;
    for (const auto& d : shell.delivered) {
      EXPECT_EQ(d.event, "config-changed");
      EXPECT_EQ(d.payload, "fonts.json");
      got.insert(d.label);
    }
    shell.delivered.clear();
    return got;
  };
  struct Row {
    std::string window;
    json args;
    std::string result;
    std::set<std::string> targets;
  };
  // The rows share one file and depend on their order: it holds "[]", then "[1]", then "[2]", so
  // the fourth row's expected "[1]" is out of date and conflicts. A null expect counts as none.
  // The settings window is not a main window, so its write is told to all three of them, while a
  // main window is left out of its own notice.
  const Row rows[] = {
      {"main-2", {{"name", "fonts.json"}, {"content", "[]"}}, "null", {"main", "main-3"}},
      {"settings", {{"name", "fonts.json"}, {"content", "[1]"}, {"expect", "[]"}}, "null", {"main", "main-2", "main-3"}},
      {"main", {{"name", "fonts.json"}, {"content", "[2]"}, {"expect", nullptr}}, "null", {"main-2", "main-3"}},
      {"main", {{"name", "fonts.json"}, {"content", "[3]"}, {"expect", "[1]"}}, "error: conflict", {}},
      {"main", {{"name", "../fonts.json"}, {"content", "x"}}, "error: invalid_name", {}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(answer(testing::dispatch(app, shell, r.window, "config_write", r.args)), r.result) << r.args.dump();
    EXPECT_EQ(targets(), r.targets) << r.args.dump();
  }
  EXPECT_EQ(answer(testing::dispatch(app, shell, "main", "config_read", {{"name", "fonts.json"}})), json("[2]").dump());
  EXPECT_TRUE(targets().empty());  // reading notifies nobody
}

// The writes go to disk away from the main loop; the pages still see them in the order they asked.
TEST(ConfigIo, WritesAndReadsKeepCallOrderAndLandAtExit) {
  TempDir root;
  testing::EnvGuard xdg("XDG_CONFIG_HOME", root.path());
  // The shell and the list of answers are declared outside the block because the App refers to the
  // shell and its callbacks write to the list; both must outlive it.
  FakeShell shell;
  shell.labels = {"main", "main-2"};
  std::vector<std::string> answered;
  {
    App app(shell);
    app.events.listen("main-2", "config-changed");
    const auto send = [&](const std::string& name, json args) {
      Call call;
      call.name = name;
      call.window = "main";
      call.args = std::move(args);
      // The tag is taken before the call is moved away and is captured by value, because the
      // answer arrives after this lambda has returned. A read has no content and is tagged "read".
      const std::string tag = call.args.value("content", std::string("read"));
      ASSERT_TRUE(invoke_dispatch(app, testing::file_table(), std::move(call),
                                  [&, tag](Reply r) { answered.push_back(tag + " " + answer(r)); }));
    };
    // Asked one after another without waiting, as a page does: nothing is answered before the main loop runs.
    for (int i = 0; i < 20; ++i) send("config_write", {{"name", "session.json"}, {"content", std::to_string(i)}});
    // Placed behind twenty writes, the read must see "19", the last of them. The write after it
    // expects that same text, so it succeeds only if everything before it has already been
    // applied.
    send("config_read", {{"name", "session.json"}});
    send("config_write", {{"name", "session.json"}, {"content", "20"}, {"expect", "19"}});
    EXPECT_TRUE(answered.empty());
    // 20 writes, one read and one guarded write make 22 answers. The number of rounds is bounded,
    // so a lost answer fails the next assertion instead of hanging the test.
    for (int i = 0; answered.size() < 22 && i < 100; ++i) shell.wait_and_drain(std::chrono::milliseconds(100));
    ASSERT_EQ(answered.size(), 22u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(answered[i], std::to_string(i) + " null");
    EXPECT_EQ(answered[20], "read " + json("19").dump());
    EXPECT_EQ(answered[21], "20 null");
    ASSERT_EQ(shell.delivered.size(), 21u);  // one notice per write, in order
    // A write asked just before the window goes still lands.
    send("config_write", {{"name", "fonts.json"}, {"content", "[9]"}});
  }
  // The App is gone by now, and nothing waited for the write of fonts.json, so finding it on disk
  // shows that leaving the block finished the queue. read_file returns an error text, which is
  // empty on success.
  std::string text;
  ASSERT_TRUE(fsutil::read_file(root.path() + "/LorvexMD/fonts.json", text).empty());
  EXPECT_EQ(text, "[9]");
  ASSERT_TRUE(fsutil::read_file(root.path() + "/LorvexMD/session.json", text).empty());
  EXPECT_EQ(text, "20");
}

TEST(Config, AppearanceFromStoredPreferences) {
  // Only the theme "light" gives the light look; a missing or unknown theme gives the dark one.
  // The background comes from the colours of the chosen theme alone: without a theme, "#101010" is
  // taken and the light "#faf0e6" ignored. A valid colour keeps its letter case, and a dropped one
  // is replaced by the theme's default.
  const std::tuple<std::string, bool, std::string> rows[] = {
      {"", true, "#2e2e2e"},  // no file yet: the pages' default theme
      {"not json", true, "#2e2e2e"},
      {R"({"theme":"light"})", false, "#ededed"},
      {R"({"theme":"dark"})", true, "#2e2e2e"},
      {R"({"theme":"sepia"})", true, "#2e2e2e"},
      {R"({"theme":"light","colors":{"light":{"appBg":"#FAF0E6"},"dark":{"appBg":"#101010"}}})", false, "#FAF0E6"},
      {R"({"colors":{"light":{"appBg":"#faf0e6"},"dark":{"appBg":"#101010"}}})", true, "#101010"},
      // the colour ends up in a style sheet: anything but "#rrggbb" is dropped
      {R"({"colors":{"dark":{"appBg":"red; } * { color: red"}}})", true, "#2e2e2e"},
      {R"({"colors":{"dark":{"appBg":"#12345"}}})", true, "#2e2e2e"},
      {R"({"colors":{"dark":{"appBg":7}}})", true, "#2e2e2e"},
  };
  for (const auto& [text, dark, background] : rows) {
    const shell::Appearance got = appearance_from_settings(text);
    EXPECT_EQ(got.dark, dark) << text;
    EXPECT_EQ(got.background, background) << text;
  }
}

TEST(ConfigChanged, WrittenSettingsSetTheNativeLook) {
  TempDir root;
  testing::EnvGuard xdg("XDG_CONFIG_HOME", root.path());
  FakeShell shell;
  App app(shell);
  shell.labels = {"main", "settings"};
  EXPECT_EQ(answer(testing::dispatch(app, shell, "settings", "config_write",
                                     {{"name", "settings.json"}, {"content", R"({"theme":"light"})"}})),
            "null");
  EXPECT_EQ(answer(testing::dispatch(app, shell, "settings", "config_write",
                                     {{"name", "fonts.json"}, {"content", R"({"theme":"dark"})"}})),
            "null");
  // Two writes but one change of look: the theme inside fonts.json has no effect, because only
  // settings.json is read for it.
  ASSERT_EQ(shell.appearances.size(), 1u);
  EXPECT_FALSE(shell.appearances[0].dark);
  EXPECT_EQ(shell.appearances[0].background, "#ededed");
  // Asked without the shell, the stored look must agree with what the window was given.
  EXPECT_FALSE(stored_appearance().dark);
}

}  // namespace
}  // namespace lorvex

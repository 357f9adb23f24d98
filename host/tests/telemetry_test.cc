// Telemetry state and start-up: the time functions, the loading and cleaning of the `telemetry` folder's files,
// counting the start, and registration.
#include "telemetry/telemetry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_shell.h"
#include "support/fs_fixtures.h"
#include "main/app.h"

namespace lorvex {
namespace {

using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// The fixed "now" for loads in this file, so ages and fallback times can be compared exactly; the
// dates in later rows are chosen around it.
constexpr std::uint64_t kNow = 1797033600;  // 2026-12-12T00:00:00Z

// The rows fix the rules of the parser: at least 20 bytes, exact separators, a capital Z at the
// end, and whatever stands between the seconds and that Z skipped. The day is only held to 1 to
// 31, not to the length of its month, so 31 February 2024 lands two days after the 29th, on 2
// March. Seconds may be 60 but not 61, and a time before 1970 has no value.
TEST(TelemetryTime, ParseIso8601) {
  struct Row {
    const char* text;
    std::optional<std::uint64_t> seconds;
  };
  const std::vector<Row> rows{
      {"1970-01-01T00:00:00Z", 0},
      {"2024-01-01T00:00:00Z", 1704067200},
      {"2024-01-01T00:00:00.123Z", 1704067200},   // a fraction is ignored
      {"2024-01-01T00:00:00+anythingZ", 1704067200},
      {"2024-02-31T00:00:00Z", 1709337600},       // runs on to 2024-03-02
      {"2016-12-31T23:59:60Z", 1483228800},       // a leap second is the next minute
      {"2024-+1-01T00:00:00Z", 1704067200},       // a signed field is still a number
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-00-01T00:00:00Z", std::nullopt},
      {"2024-01-32T00:00:00Z", std::nullopt},
      {"2024-01-00T00:00:00Z", std::nullopt},
      {"2024-01-01T24:00:00Z", std::nullopt},
      {"2024-01-01T00:60:00Z", std::nullopt},
      {"2024-01-01T00:00:61Z", std::nullopt},
      {"2024-01-01T00:-1:00Z", std::nullopt},
      {"1969-12-31T23:59:59Z", std::nullopt},
      {"2024-01-01T00:00:00", std::nullopt},      // 19 bytes
      {"2024-01-01T00:00:00z", std::nullopt},
      {"2024-01-01 00:00:00Z", std::nullopt},
      {"2024/01/01T00:00:00Z", std::nullopt},
      {"2024-01-01T00:00:0aZ", std::nullopt},
      {"2024-01-01T00:00: 1Z", std::nullopt},
      {"", std::nullopt},
  };
  // The text is streamed into the message because a failure in the loop would otherwise not show
  // which row it came from.
  for (const Row& row : rows) EXPECT_EQ(parse_iso8601(row.text), row.seconds) << row.text;
}

// The window of `width` bytes from `start` must be a number from end to end. A sign counts towards
// the width, so "+5" with width 2 gives 5, while a lone sign, two signs or a space give nothing. A
// window that runs past the text, such as width 2 from index 1 of "12", is refused instead of
// shortened, and so is an empty one. `{}` in the last column is the empty optional.
TEST(TelemetryTime, ParseFixedDigits) {
  struct Row {
    const char* text;
    std::size_t start, width;
    std::optional<std::int64_t> value;
  };
  const std::vector<Row> rows{
      {"+5", 0, 2, 5},  {"-1", 0, 2, -1},        {"05", 0, 2, 5},           {"x2024", 1, 4, 2024},
      {"5 ", 0, 2, {}}, {" 5", 0, 2, {}},        {"+", 0, 1, {}},           {"--1", 0, 3, {}},
      {"12", 1, 2, {}}, {"12", 3, 1, {}},        {"", 0, 0, {}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(parse_fixed_digits(row.text, row.start, row.width), row.value)
        << row.text << " at " << row.start << " width " << row.width;
}

// The result is unsigned, so a time before 1970 must become 0; wrapped round, it would be an
// enormous date far in the future.
TEST(TelemetryTime, FormatsUtcSecondsAndClampsAClockBefore1970) {
  using std::chrono::system_clock;
  EXPECT_EQ(unix_seconds(system_clock::time_point{}), 0u);
  EXPECT_EQ(unix_seconds(system_clock::time_point{} - std::chrono::hours(24)), 0u);
  // 1999 ms gives 1: part seconds are cut off, not rounded.
  EXPECT_EQ(unix_seconds(system_clock::time_point{} + std::chrono::milliseconds(1999)), 1u);
  EXPECT_EQ(iso8601(unix_seconds(system_clock::time_point{} - std::chrono::seconds(5))), "1970-01-01T00:00:00Z");
  EXPECT_EQ(iso8601(1797050802), "2026-12-12T04:46:42Z");
  EXPECT_EQ(iso8601(1709337600), "2024-03-02T00:00:00Z");
  const std::string now = now_iso8601();
  // 20 bytes is the form YYYY-MM-DDTHH:MM:SSZ without a fraction. The clock is real here, so only
  // the shape and the parser's acceptance can be checked.
  ASSERT_EQ(now.size(), 20u);
  EXPECT_TRUE(parse_iso8601(now).has_value()) << now;
  // Formatting and parsing must undo each other, at the epoch, on the leap day of a century year,
  // and in the last second of 2099, which no longer fits a signed 32-bit number.
  for (std::uint64_t s : {0ull, 951782400ull /* 2000-02-29 */, 4102444799ull})
    EXPECT_EQ(parse_iso8601(iso8601(s)), s);
}

TEST(TelemetryOs, WindowsFormAndTheSameLinuxTextEveryTime) {
  EXPECT_EQ(windows_version_text(WindowsVersion{10, 0, 19045}), "windows 10.0.19045");
  // Without a version the text is the bare word, with no trailing space.
  EXPECT_EQ(windows_version_text(std::nullopt), "windows");
  Telemetry t;
  const std::string first = t.os();
  EXPECT_TRUE(first.starts_with("linux ")) << first;
  // The same address twice shows that the text is kept in the object and handed out by reference.
  // `first` is a copy, so the next check would also notice the kept text being changed in place.
  EXPECT_EQ(&t.os(), &t.os());
  EXPECT_EQ(t.os(), first);
}

// A configuration folder in a temp folder and the state loaded from it at kNow.
class TelemetryStart : public ::testing::Test {
 protected:
  // Path of a file in the telemetry folder; it creates nothing.
  std::string file(const std::string& name) const { return tdir + "/" + name; }
  // Puts a file in place before a load. It makes the folder first, because no test has one until
  // it plants a file or loads.
  void plant(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(tdir);
    write_bytes(file(name), text);
  }
  std::unique_ptr<Telemetry> load() { return load_telemetry(config, kNow); }
  // The marker keeps an absent file apart from an empty one in a failure message.
  std::string queue_file() const { return read_bytes(file("queue.json")).value_or("<missing>"); }

  // The order of these three matters: members are initialised as declared, and each path is built
  // from the one before it.
  TempDir tmp;
  std::string config = tmp / "LorvexMD";
  std::string tdir = config + "/telemetry";
};

// Builds an item that passes the queue's checks unless its age rules it out. The time is stored as
// text, as the loader expects.
json queue_item(const std::string& kind, std::uint64_t created, json body = json::object()) {
  return json{{"body", std::move(body)}, {"created_at", iso8601(created)}, {"kind", kind}};
}

// Nothing exists under the temp folder yet, so the load has to make the configuration folder as
// well as the telemetry folder inside it.
TEST_F(TelemetryStart, AFirstStartCreatesThePrivateFolderWithAnEmptyQueue) {
  auto t = load();
  struct stat st;
  ASSERT_EQ(::stat(tdir.c_str(), &st), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so the mode must be exactly
  // 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(queue_file(), "[]");
  // There is no usage_state.json: this start has no settings giving consent, so it isn't counted
  // and no state is saved.
  EXPECT_EQ(testing::list_dir(tdir), std::set<std::string>{"queue.json"});
  EXPECT_TRUE(t->queue.empty());
  EXPECT_EQ(t->usage.since, kNow);
  EXPECT_TRUE(t->usage.features.empty());
  EXPECT_FALSE(t->usage.settings);
  EXPECT_FALSE(t->defaults);
  EXPECT_EQ(t->telemetry_dir, tdir);
  EXPECT_EQ(t->config_dir, config);
}

TEST_F(TelemetryStart, QueueKeepsTheLast200ValidItemsOfThe30Days) {
  json items = json::array();
  // All 250 items are valid and less than 1000 seconds old, so only the limit of 200 can remove
  // any: 0 to 49 go, 50 to 249 stay in order.
  for (int i = 0; i < 250; ++i) items.push_back(queue_item("errors", kNow - 1000 + i, json{{"n", i}}));
  plant("queue.json", items.dump());
  auto t = load();
  const json expected(std::vector<json>(items.begin() + 50, items.end()));
  EXPECT_EQ(json(t->queue), expected);
  // The load writes the shortened queue back, so the file and the memory agree from the start.
  EXPECT_EQ(queue_file(), expected.dump());

  struct Row {
    const char* what;
    json item;
    bool kept;
  };
  // The age limit includes its last second. A body has to be present but may be null, and `kind`
  // must be text but may be empty.
  const std::vector<Row> rows{
      {"exactly 30 days old", queue_item("usage", kNow - kQueueMaxAge), true},
      {"a second older", queue_item("usage", kNow - kQueueMaxAge - 1), false},
      {"null body", queue_item("feedback", kNow, nullptr), true},
      {"any kind text", queue_item("", kNow), true},
      {"no body", json{{"created_at", iso8601(kNow)}, {"kind", "errors"}}, false},
      {"kind 5", json{{"body", 1}, {"created_at", iso8601(kNow)}, {"kind", 5}}, false},
      {"no kind", json{{"body", 1}, {"created_at", iso8601(kNow)}}, false},
      {"created_at a number", json{{"body", 1}, {"created_at", kNow}, {"kind", "errors"}}, false},
      {"created_at unparsable", json{{"body", 1}, {"created_at", "yesterday"}, {"kind", "errors"}}, false},
      {"not an object", json::array({1, 2}), false},
  };
  // Each item is judged twice, by the check alone and by a whole load, so the loader can't drift
  // from the check.
  for (const Row& row : rows) {
    EXPECT_EQ(is_valid_queue_item(row.item, kNow - kQueueMaxAge), row.kept) << row.what;
    plant("queue.json", json::array({row.item}).dump());
    EXPECT_EQ(load()->queue.size(), row.kept ? 1u : 0u) << row.what;
  }
}

TEST_F(TelemetryStart, UnusableQueueFilesGiveAnEmptyQueueRewrittenAsAnArray) {
  struct Row {
    const char* what;
    std::string text;
  };
  const std::vector<Row> rows{
      {"an object", R"({"body":1,"created_at":"2026-12-12T00:00:00Z","kind":"errors"})"},
      {"not JSON", "[{"},
      {"not UTF-8", "[\"\xff\xfe\"]"},
      {"nested deeper than any item", std::string(5000000, '[') + std::string(5000000, ']')},
      {"empty", ""},
  };
  for (const Row& row : rows) {
    plant("queue.json", row.text);
    auto t = load();
    EXPECT_TRUE(t->queue.empty()) << row.what;
    EXPECT_EQ(queue_file(), "[]") << row.what;
  }
  // Valid, but larger than any queue of ours.
  plant("queue.json", json::array({queue_item("errors", kNow)}).dump() + std::string(9 << 20, ' '));
  // Spaces after a JSON value are legal, so the one good item would load if the size, a little
  // over 9 MiB, were not refused.
  EXPECT_TRUE(load()->queue.empty());
  EXPECT_EQ(queue_file(), "[]");
  // A folder in its place: nothing is read or written, the start goes on.
  std::filesystem::remove(file("queue.json"));
  // The file had to be removed first, since a folder can't be created where a regular file stands.
  std::filesystem::create_directories(file("queue.json"));
  EXPECT_TRUE(load()->queue.empty());
}

TEST_F(TelemetryStart, UsageStateMembersFallBackOneByOne) {
  // A state in which every known member is usable; the extra member "x" must not spoil the load.
  const json good = json::parse(
      R"({"due_days":7,"features":{"copy_text":3,"zoom":1},"settings":{"a.b":true},"since":"2026-12-01T00:00:00Z","x":1})");
  const std::uint64_t good_since = 1796083200;  // 2026-12-01T00:00:00Z

  plant("usage_state.json", good.dump());
  {
    auto t = load();
    EXPECT_EQ(t->usage.due_days, 7u);
    EXPECT_EQ(t->usage.features, (std::map<std::string, std::uint64_t>{{"copy_text", 3}, {"zoom", 1}}));
    EXPECT_EQ(t->usage.settings, (SettingsMap{{"a.b", true}}));
    EXPECT_EQ(t->usage.since, good_since);
  }

  // One member changed at a time: only that member takes its fresh value.
  struct Row {
    const char* member;
    json value;
  };
  // `since` must be text: the right moment given as a number is refused like an unreadable word.
  const std::vector<Row> rows{
      {"since", "2027-01-01T00:00:00Z"},  // in the future: now
      {"since", "soon"},
      {"since", 1796083200},
      {"features", json::array({"copy_text"})},
      {"settings", nullptr},
      {"settings", json::array()},
  };
  // Each row starts again from a copy of `good`, so faults never add up and the other members must
  // keep their loaded values.
  for (const Row& row : rows) {
    json changed = good;
    changed[row.member] = row.value;
    plant("usage_state.json", changed.dump());
    auto t = load();
    const std::string what = std::string(row.member) + " = " + row.value.dump();
    EXPECT_EQ(t->usage.since, std::string(row.member) == "since" ? kNow : good_since) << what;
    EXPECT_EQ(t->usage.features.size(), std::string(row.member) == "features" ? 0u : 2u) << what;
    EXPECT_EQ(t->usage.settings.has_value(), std::string(row.member) != "settings") << what;
    EXPECT_EQ(t->usage.due_days, 7u) << what;
  }

  json empty_settings = good;
  empty_settings["settings"] = json::object();
  plant("usage_state.json", empty_settings.dump());
  // An empty object is a stored, empty settings map, which is different from the missing value
  // that null gives.
  EXPECT_EQ(load()->usage.settings, SettingsMap{});

  // A period length that is no integer 5 to 7 is drawn anew: the draws cannot all be the written value.
  for (const json& bad : {json(8), json("6"), json::parse("6.0"), json(-6), json::parse("6e0")}) {
    json changed = good;
    changed["due_days"] = bad;
    std::set<std::uint64_t> seen;
    // The file is planted again for each draw so that every load meets the bad value. If 6.0 were
    // taken as 6, all 40 loads would give 6 and `seen` would hold one value.
    for (int i = 0; i < 40; ++i) {
      plant("usage_state.json", changed.dump());
      auto t = load();
      seen.insert(t->usage.due_days);
      EXPECT_EQ(t->usage.features.size(), 2u);
    }
    EXPECT_TRUE(std::includes(std::set<std::uint64_t>{5, 6, 7}.begin(), std::set<std::uint64_t>{5, 6, 7}.end(),
                              seen.begin(), seen.end()))
        << bad.dump();
    EXPECT_GT(seen.size(), 1u) << bad.dump();
  }
}

TEST_F(TelemetryStart, UnusableUsageStateGivesAFreshState) {
  for (const std::string& text : {std::string("not json"), std::string("[1,2]"), std::string("\"x\""),
                                  std::string("{\"features\":\"\xff\"}"),
                                  std::string(100000, '[') + std::string(100000, ']')}) {
    plant("usage_state.json", text);
    auto t = load();
    EXPECT_EQ(t->usage.since, kNow);
    EXPECT_TRUE(t->usage.features.empty());
    EXPECT_FALSE(t->usage.settings);
    // The period is drawn at random for a fresh state, so only its range can be checked.
    EXPECT_GE(t->usage.due_days, 5u);
    EXPECT_LE(t->usage.due_days, 7u);
  }
  // Valid, but larger than any state of ours; then a folder in its place.
  plant("usage_state.json", R"({"features":{"zoom":1}})" + std::string(2 << 20, ' '));
  // The text is good JSON followed by 2 MiB of spaces, so `zoom` would be there if the size were
  // accepted.
  EXPECT_TRUE(load()->usage.features.empty());
  std::filesystem::remove(file("usage_state.json"));
  std::filesystem::create_directories(file("usage_state.json"));
  EXPECT_TRUE(load()->usage.features.empty());
}

TEST_F(TelemetryStart, RemovesTheOldCurrentUsageFile) {
  plant("usage_current.json", "{}");
  // The returned state is dropped at once; only the effect on the folder matters here.
  load();
  EXPECT_FALSE(std::filesystem::exists(file("usage_current.json")));
}

TEST_F(TelemetryStart, CountsTheStartOnlyWhenUsageConsentIsLiterallyTrue) {
  struct Row {
    const char* settings;
    bool counted;
  };
  const std::vector<Row> rows{
      {R"({"privacy":{"usage":true}})", true},
      {R"({"privacy":{"usage":"true"}})", false},
      {R"({"privacy":{"usage":1}})", false},
      {R"({"privacy":{"usage":false}})", false},
      {R"({"privacy":true})", false},
      {R"([{"privacy":{"usage":true}}])", false},
      {"not json", false},
  };
  for (const Row& row : rows) {
    // Without this, the state saved by the first, counted row would be loaded by the next ones,
    // and they would seem counted too.
    std::filesystem::remove_all(tdir);
    std::filesystem::create_directories(config);
    write_bytes(config + "/settings.json", row.settings);
    auto t = load();
    EXPECT_EQ(t->usage.features.count("app_start"), row.counted ? 1u : 0u) << row.settings;
    // A counted start is already on disk when the load returns, so no later save is left waiting.
    EXPECT_FALSE(t->save_scheduled) << row.settings;
    EXPECT_EQ(std::filesystem::exists(file("usage_state.json")), row.counted) << row.settings;
    if (row.counted) {
      // The whole text is compared: members in alphabetical order, no spaces, and null for
      // settings never stored. Only `due_days` is filled in from the state, as it is drawn.
      EXPECT_EQ(read_bytes(file("usage_state.json")),
                R"({"due_days":)" + std::to_string(t->usage.due_days) +
                    R"(,"features":{"app_start":1},"settings":null,"since":"2026-12-12T00:00:00Z"})");
    }
  }
  // A second start adds to the loaded count.
  EXPECT_EQ(load()->usage.features.size(), 0u);
  write_bytes(config + "/settings.json", R"({"privacy":{"usage":true}})");
  // This load counts 1 and saves it; the next one reads that 1 back and makes it 2.
  load();
  EXPECT_EQ(load()->usage.features.at("app_start"), 2u);
}

// A missing or broken file reads as an empty object, but valid JSON of another type comes back
// unchanged, so a caller can't assume it has an object.
TEST(TelemetrySettings, ReadsWhateverJsonTheFileHolds) {
  TempDir tmp;
  EXPECT_EQ(read_settings_file(tmp.path()), json::object());
  write_bytes(tmp / "settings.json", "[1]");
  EXPECT_EQ(read_settings_file(tmp.path()), json::array({1}));
  write_bytes(tmp / "settings.json", "{oops");
  EXPECT_EQ(read_settings_file(tmp.path()), json::object());
}

TEST(TelemetryInit, NoConfigurationFolderRegistersNothingAndTouchesNoFile) {
  TempDir tmp;
  // A relative path built from the empty folder name would end up in the working directory, so
  // that is an empty temp folder whose listing would show any stray file.
  testing::CwdGuard cwd(tmp.path());
  FakeShell shell;
  App app(shell);
  init_telemetry_in(app, "");
  EXPECT_EQ(app.t, nullptr);
  EXPECT_TRUE(testing::list_dir(tmp.path()).empty());
}

TEST(TelemetryInit, RegistersTheLoadedState) {
  TempDir tmp;
  FakeShell shell;
  App app(shell);
  init_telemetry_in(app, tmp / "LorvexMD");
  // An assertion that stops the test, because the next line follows the pointer.
  ASSERT_NE(app.t, nullptr);
  EXPECT_EQ(app.t->telemetry_dir, tmp / "LorvexMD/telemetry");
  EXPECT_EQ(read_bytes(tmp / "LorvexMD/telemetry/queue.json"), "[]");
  install_crash_hook("");  // the hook is process-wide: leave no path into a removed folder
}

TEST(TelemetryInit, CommandsReachTheRegisteredState) {
  TempDir tmp;
  FakeShell shell;
  App app(shell);
  Telemetry t;
  t.telemetry_dir = tmp / "telemetry";
  std::vector<std::function<void()>> jobs;
  // Jobs are collected and never run, so the test can count what was started without threads or
  // file writes.
  t.spawn = [&](std::function<void()> fn) { jobs.push_back(std::move(fn)); };
  app.t = &t;
  CommandTable table;
  register_misc_commands(table);
  // Sends one command through the real dispatch. The reply lands in a local variable, so it must
  // come before the dispatch returns; otherwise the caller gets the "no answer" failure.
  const auto call = [&](const char* name, json args) {
    Call c;
    c.name = name;
    c.args = std::move(args);
    std::optional<Reply> out;
    invoke_dispatch(app, table, c, [&](Reply r) { out = std::move(r); });
    return out.value_or(Reply::fail("no answer"));
  };
  EXPECT_EQ(call("usage_defaults", {{"defaults", {{"lang", "en"}, {"tts", {{"rate", 1}}}}}}).value, nullptr);
  // Nested objects are flattened into dotted keys: `rate` inside `tts` becomes "tts.rate".
  EXPECT_EQ(t.defaults, (SettingsMap{{"lang", "en"}, {"tts.rate", 1}}));
  EXPECT_EQ(call("usage_hit", {{"name", "zoom"}}).value, nullptr);
  // A name that isn't allowed is answered like a good one but not counted, as the next check of
  // the map shows.
  EXPECT_EQ(call("usage_hit", {{"name", "Bad Name"}}).value, nullptr);
  EXPECT_EQ(t.usage.features, (std::map<std::string, std::uint64_t>{{"zoom", 1}}));
  // Only one job came from all the calls so far, though three commands were answered.
  EXPECT_EQ(jobs.size(), 1u);
  // Leaving the name out altogether is an error, unlike sending a bad one.
  EXPECT_FALSE(call("usage_hit", json::object()).ok);
  EXPECT_EQ(call("usage_clear", json::object()).value, nullptr);
  EXPECT_TRUE(t.usage.features.empty());
  EXPECT_EQ(call("crash_take", json::object()).value, nullptr);
  const Reply os = call("os_string", json::object());
  ASSERT_TRUE(os.ok);
  EXPECT_EQ(os.value, t.os());
}

}  // namespace
}  // namespace lorvex

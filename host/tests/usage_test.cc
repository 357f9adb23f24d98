// Usage counting: the name rule, the delayed save of a burst, the 200-name cap, withdrawal of consent, the
// flattening of settings and the counters read back from the file.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fs_fixtures.h"
#include "telemetry/telemetry.h"

namespace lorvex {
namespace {

using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

using Pairs = std::vector<std::pair<std::string, json>>;

// A state over a temp folder whose threads and sleeps the test runs itself.
class Usage : public ::testing::Test {
 protected:
  Usage() {
    t.telemetry_dir = tmp / "LorvexMD/telemetry";
    t.config_dir = tmp / "LorvexMD";
    t.usage = new_usage_state(1797033600);  // 2026-12-12T00:00:00Z
    // Jobs are collected instead of started, so a test can look at the state between a use and its
    // delayed save, and then run the save on its own thread with run_jobs.
    t.spawn = [this](std::function<void()> fn) { jobs.push_back(std::move(fn)); };
    t.sleep = [this](std::chrono::seconds s) { slept.push_back(s); };
  }
  std::string file(const std::string& name) const { return t.telemetry_dir + "/" + name; }
  std::optional<std::string> state_file() const { return read_bytes(file("usage_state.json")); }
  // The due_days value is taken from the live state, so no test depends on what new_usage_state
  // chose. The keys stand in byte order because the comparison is on the file's exact text.
  std::string expected_file(const std::string& features, const std::string& settings = "null") const {
    return R"({"due_days":)" + std::to_string(t.usage.due_days) + R"(,"features":)" + features +
           R"(,"settings":)" + settings + R"(,"since":"2026-12-12T00:00:00Z"})";
  }
  // The list is moved out before the jobs run: a job that calls spawn then appends to the emptied
  // member and not to the vector being walked, and its own job waits for the next call.
  void run_jobs() {
    auto due = std::move(jobs);
    jobs.clear();
    for (auto& job : due) job();
  }

  // Declared before t, so the folder outlives the state that points into it.
  TempDir tmp;
  Telemetry t;
  std::vector<std::function<void()>> jobs;
  std::vector<std::chrono::seconds> slept;
};

TEST(UsageName, Rule) {
  struct Row {
    std::string name;
    bool valid;
  };
  // The rows fix the rule as a lowercase ASCII letter followed by lowercase letters, digits or
  // underscores, 1 to 64 bytes in all. The row with a NUL passes its length, otherwise the string
  // would end at the valid name "a".
  const std::vector<Row> rows{
      {"a_1", true},
      {"copy_text", true},
      {"z", true},
      {std::string(64, 'a'), true},
      {"Copy", false},
      {"2col", false},
      {"_a", false},
      {"", false},
      {std::string(65, 'a'), false},
      {"a-b", false},
      {"a b", false},
      {std::string("a\0b", 3), false},
      {"caf\xc3\xa9", false},
  };
  for (const Row& row : rows) EXPECT_EQ(is_usage_name(row.name), row.valid) << row.name;
}

// The name is checked before anything else changes: a rejected one leaves the map, the job list
// and the flag as they were.
TEST_F(Usage, RejectedNamesCountNothingAndStartNoThread) {
  for (const std::string& name : {std::string("Copy"), std::string("2col"), std::string(""), std::string(65, 'a'),
                                  std::string("a\0b", 3)}) {
    usage_hit(t, name);
    EXPECT_TRUE(t.usage.features.empty()) << name;
    EXPECT_TRUE(jobs.empty()) << name;
    EXPECT_FALSE(t.save_scheduled) << name;
  }
  usage_hit(t, "a_1");
  EXPECT_EQ(t.usage.features.at("a_1"), 1u);
  EXPECT_EQ(jobs.size(), 1u);
}

// Counting is immediate and only the save is delayed. The first use spawns the job, the other nine
// find save_scheduled set, and the job writes the counts as they are when it wakes, hence 10.
TEST_F(Usage, ABurstIsSavedOnceThreeSecondsAfterItsFirstUse) {
  for (int i = 0; i < 10; ++i) usage_hit(t, "copy_text");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_FALSE(state_file());
  run_jobs();
  EXPECT_EQ(slept, std::vector<std::chrono::seconds>{std::chrono::seconds(3)});
  EXPECT_EQ(state_file(), expected_file(R"({"copy_text":10})"));
  EXPECT_FALSE(t.save_scheduled);

  // A later use starts the next burst.
  usage_hit(t, "copy_text");
  ASSERT_EQ(jobs.size(), 1u);
  run_jobs();
  EXPECT_EQ(state_file(), expected_file(R"({"copy_text":11})"));
}

TEST_F(Usage, AUseDuringTheSaveSchedulesItsOwn) {
  usage_hit(t, "zoom");
  ASSERT_EQ(jobs.size(), 1u);
  // The save clears the flag before it writes: a use arriving then is not left unsaved.
  save_usage_state(t);
  usage_hit(t, "zoom");
  // The first job has still not run, so a second one shows that the flag decides about spawning,
  // not whether an earlier job is outstanding.
  EXPECT_EQ(jobs.size(), 2u);
}

TEST_F(Usage, At200NamesANewNameIsDroppedAndCountedNamesStillCount) {
  for (int i = 0; i < 200; ++i) record_usage_hit(t, "n" + std::to_string(i));
  // Clears save_scheduled, so that finding it unset below says something about the dropped name.
  save_usage_state(t);
  EXPECT_FALSE(record_usage_hit(t, "another"));
  EXPECT_FALSE(t.save_scheduled);
  EXPECT_EQ(t.usage.features.count("another"), 0u);
  // The cap is on distinct names, not on uses: n7 goes from 1 to 2 while the map stays at 200.
  EXPECT_TRUE(record_usage_hit(t, "n7"));
  EXPECT_EQ(t.usage.features.at("n7"), 2u);
  EXPECT_EQ(t.usage.features.size(), 200u);
}

TEST_F(Usage, SaveWritesTheFileInByteOrderOrNothingWhenEmpty) {
  make_private_dir(t.telemetry_dir);
  write_bytes(file("usage_state.json"), "old");
  save_usage_state(t);
  // With no counts and no settings the save returns without touching the file, so even unreadable
  // old content survives.
  EXPECT_EQ(state_file(), "old");

  for (const char* name : {"copy_text", "app_start", "copy_file_path", "copy_text"}) record_usage_hit(t, name);
  save_usage_state(t);
  EXPECT_EQ(state_file(), expected_file(R"({"app_start":1,"copy_file_path":1,"copy_text":2})"));

  // Settings alone are enough for a file to be written, with an empty features object beside them.
  t.usage.features.clear();
  t.usage.settings = SettingsMap{{"tts.rate", 1.5}, {"lang", "en"}, {"a", 6}};
  save_usage_state(t);
  EXPECT_EQ(state_file(), expected_file("{}", R"({"a":6,"lang":"en","tts.rate":1.5})"));
}

TEST_F(Usage, CountingAndSavingFromManyThreads) {
  // Real threads for the saves, no waiting: the counts and the file must agree once everything has run.
  std::mutex threads_mu;
  std::vector<std::thread> threads;
  // Called from all four hitters at once, so the vector needs its own lock.
  t.spawn = [&](std::function<void()> fn) {
    std::lock_guard lock(threads_mu);
    threads.emplace_back(std::move(fn));
  };
  t.sleep = [](std::chrono::seconds) {};
  std::vector<std::thread> hitters;
  for (int h = 0; h < 4; ++h) {
    hitters.emplace_back([&, h] {
      for (int i = 0; i < 300; ++i) {
        usage_hit(t, i % 2 ? "copy_text" : "n" + std::to_string(h));
        // Six direct saves per hitter (i = 0, 50 up to 250) compete with the spawned ones for the
        // same file.
        if (i % 50 == 0) save_usage_state(t);
      }
    });
  }
  for (auto& h : hitters) h.join();
  for (;;) {
    std::vector<std::thread> due;
    {
      // The threads are taken out under the lock and joined outside it; a job that spawned another
      // while the lock was held during a join would block for good. The rounds go on until one
      // finds no thread.
      std::lock_guard lock(threads_mu);
      due.swap(threads);
    }
    if (due.empty()) break;
    for (auto& th : due) th.join();
  }
  save_usage_state(t);
  // Each hitter has 150 odd and 150 even values of i: 4 x 150 = 600 for the shared name and 150
  // for each of its own.
  EXPECT_EQ(state_file(), expected_file(R"({"copy_text":600,"n0":150,"n1":150,"n2":150,"n3":150})"));
}

TEST_F(Usage, ClearForgetsCountsAndQueuedUsageReports) {
  const json usage_item{{"body", 1}, {"created_at", "2026-12-12T00:00:00Z"}, {"kind", "usage"}};
  const json errors_item{{"body", 2}, {"created_at", "2026-12-12T00:00:00Z"}, {"kind", "errors"}};
  const json feedback_item{{"body", 3}, {"created_at", "2026-12-12T00:00:00Z"}, {"kind", "feedback"}};
  record_usage_hit(t, "zoom");
  t.usage.settings = SettingsMap{{"a", 1}};
  save_usage_state(t);
  // Two usage reports with another item between them, so removing just the first, or disturbing
  // the order of the rest, fails.
  t.queue = {usage_item, errors_item, usage_item, feedback_item};
  usage_clear(t);
  EXPECT_TRUE(t.usage.features.empty());
  EXPECT_FALSE(t.usage.settings);
  EXPECT_FALSE(state_file());
  EXPECT_EQ(json(t.queue), json::array({errors_item, feedback_item}));
  EXPECT_EQ(read_bytes(file("queue.json")), json::array({errors_item, feedback_item}).dump());

  // No usage report queued: the queue file is left alone.
  write_bytes(file("queue.json"), "untouched");
  usage_clear(t);
  EXPECT_EQ(read_bytes(file("queue.json")), "untouched");
  // A save still pending from before writes nothing now.
  save_usage_state(t);
  EXPECT_FALSE(state_file());

  // Only an object whose kind is exactly the string "usage" is removed. A non-object, a missing
  // kind or a kind of another type is kept and must not throw.
  for (const json& item : {json(1), json::object(), json{{"kind", 5}}, json{{"kind", "Usage"}}})
    EXPECT_TRUE(is_not_usage_item(item)) << item.dump();
  EXPECT_FALSE(is_not_usage_item(json{{"kind", "usage"}}));
}

TEST(FlattenSettings, KeepsReportableLeavesOnly) {
  const auto flat = [](const json& v) {
    Pairs out;
    flatten_settings("", v, out);
    return out;
  };
  // Keys and array positions are joined with dots, so the 1 at the head of c becomes a.c.0. The
  // null, the string with a slash, and the whole of imageRules and skill.dirs give no pair.
  EXPECT_EQ(flat(json::parse(R"({"a":{"b":true,"c":[1,null,"x/y"]},"imageRules":[{"dir":"d"}],
                                 "skill":{"dirs":["p"],"auto":true}})")),
            (Pairs{{"a.b", true}, {"a.c.0", 1}, {"skill.auto", true}}));

  const std::string e200 = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "\xc3\xa9";  // 400 bytes, 200 characters
    return s;
  }();
  // The limit is on the full dotted path: 2 + 62 = 64 bytes is kept, 2 + 63 = 65 is not.
  const std::string p64 = std::string(62, 'k'), p65 = std::string(63, 'k');  // "a." + key
  struct Row {
    const char* what;
    json value;
    Pairs pairs;
  };
  // Pairs come in key order, so f precedes n though it is written second. The excluded settings
  // are matched by their exact path from the top: imageDirs and x.skill.dirs both stay.
  const std::vector<Row> rows{
      {"200 characters", {{"s", e200}}, {{"s", e200}}},
      {"201 characters", {{"s", e200 + "x"}}, {}},
      {"backslash", {{"s", "a\\b"}}, {}},
      {"64-byte path", {{"a", {{p64, 1}}}}, {{"a." + p64, 1}}},
      {"65-byte path", {{"a", {{p65, 1}}}}, {}},
      {"65-byte container path is skipped whole", {{"a", {{p65, {{"b", 1}}}}}}, {}},
      {"imageDir", {{"imageDir", "pict"}, {"imageDirs", 1}}, {{"imageDirs", 1}}},
      {"nested skill.dirs only", {{"x", {{"skill", {{"dirs", 1}}}}}}, {{"x.skill.dirs", 1}}},
      {"numbers and booleans", {{"n", 1.5}, {"f", false}, {"z", nullptr}}, {{"f", false}, {"n", 1.5}}},
      {"empty containers", {{"a", json::array()}, {"o", json::object()}}, {}},
      {"a bare scalar has no path", 5, {}},
      {"an empty key at the top", {{"", {{"a", 1}}}}, {{"a", 1}}},
  };
  for (const Row& row : rows) EXPECT_EQ(flat(row.value), row.pairs) << row.what;

  Pairs prefixed;
  flatten_settings("tts", json{{"rate", 1}}, prefixed);
  EXPECT_EQ(prefixed, (Pairs{{"tts.rate", 1}}));
}

TEST(FlattenSettings, DeepAndLargeValuesEndWithoutExhaustingTheStack) {
  json deep = 1;
  // An empty key does not lengthen an empty path, so the 64-byte limit cannot cut the descent
  // short. The chain is moved each round; copying it would cost more with every level.
  for (int i = 0; i < 200000; ++i) deep = json{{"", std::move(deep)}};
  Pairs out;
  flatten_settings("", deep, out);
  EXPECT_TRUE(out.empty());
  json wide = json::object();
  for (int i = 0; i < 100000; ++i) wide["k" + std::to_string(i)] = i;
  out.clear();
  flatten_settings("", wide, out);
  // The number of pairs has no cap here, unlike the 200 counted names.
  EXPECT_EQ(out.size(), 100000u);
}

TEST_F(Usage, DefaultsKeepTheFlattenedMapInMemory) {
  usage_defaults(t, json{{"lang", "en"}, {"tts", {{"rate", 1}}}, {"imageDir", "/home/x"}});
  EXPECT_EQ(t.defaults, (SettingsMap{{"lang", "en"}, {"tts.rate", 1}}));
  usage_defaults(t, json::array({true}));
  // The second call replaces the map and does not merge into it. An array position gets its dot
  // even at the top, where an object key gets none.
  EXPECT_EQ(t.defaults, (SettingsMap{{".0", true}}));
  EXPECT_FALSE(std::filesystem::exists(t.telemetry_dir));
}

TEST(LoadUsageCounters, KeepsValidCountsUpTo200) {
  json many = json::object();
  // Starting at 1000 keeps all the names the same length, so their byte order is also their
  // numeric order.
  for (int i = 0; i < 250; ++i) many["n" + std::to_string(1000 + i)] = i;
  many["Bad"] = 1;       // not a name: skipped, not counted towards the 200
  many["a_zero"] = 0;
  const auto kept = load_usage_counters(many);
  ASSERT_EQ(kept.size(), 200u);
  EXPECT_EQ(kept.begin()->first, "a_zero");
  // a_zero takes one of the 200 places, since a count of 0 is valid, which leaves 199 for n1000 to
  // n1198.
  EXPECT_EQ(kept.rbegin()->first, "n1198");
  EXPECT_EQ(kept.at("n1198"), 198u);

  // The value of d is 2^64 - 1, the most the counter holds. One more no longer fits an integer and
  // parses as floating point, like 3.0 and 3e0, and those are dropped along with negative, string
  // and null values.
  const json mixed = json::parse(
      R"({"a":3.0,"b":-1,"c":"3","d":18446744073709551615,"e":18446744073709551616,"f":3,"g":null,"h":3e0})");
  EXPECT_EQ(load_usage_counters(mixed),
            (std::map<std::string, std::uint64_t>{{"d", 18446744073709551615ull}, {"f", 3}}));
}

}  // namespace
}  // namespace lorvex

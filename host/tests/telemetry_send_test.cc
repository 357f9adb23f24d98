// Error reports, feedback, path scrubbing and the send queue against a collector on 127.0.0.1, and the report
// cycle with a fake sleeper, clock and random draw.
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "main/ipc.h"
#include "support/fs_fixtures.h"
#include "support/loopback_server.h"
#include "telemetry/telemetry.h"

namespace lorvex {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::read_all;
using testing::TempDir;
using testing::write_all_to;
using Clock = std::chrono::steady_clock;

// Sends reports through the telemetry code to an HTTP collector in the test process, then compares
// the outcome, the post received and the queue left in memory and on disk. `fresh` sets up a case:
// it clears the telemetry folder, writes the settings, loads the state and aims it at the
// collector. `cycle_state` adds a fixed clock, scripted draws and a sleeper that only records.
// Posts pile up for a whole test, so loops that look for a new post compare with the count taken
// before the row. Scrubbing and vector tests call the functions directly.
constexpr std::uint64_t kNow = 1797033600;  // 2026-12-12T00:00:00Z

json vectors(const std::string& name) {
  return json::parse(read_all(std::string(LORVEX_VECTORS_DIR) + "/" + name));
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(TelemetryScrub, SharedRows) {
  for (const json& row : vectors("scrub-paths.json").at("rows"))
    EXPECT_EQ(scrub_paths(row.at("text").get<std::string>()), row.at("host").get<std::string>()) << row.dump();
}

TEST(TelemetryScrub, HostileTextEndsBounded) {
  // Each text is built to make a careless pattern backtrack or to run long; the answer must come, and harmless
  // text must not be blanked by a match limit.
  struct Row {
    std::string text;
    std::optional<std::string> expected;  // none: only bounded
  };
  // The rows with an expected text pin where a path ends. In the first, 20000 spaced pieces ending
  // in a letter still belong to one path and become a single `<path>`. The last two hold no path
  // and must come back unchanged at 3 MiB and 2 MiB.
  const std::vector<Row> rows{
      {"C:\\a" + repeat(" b.c.d.e.f.g.h.i.j.k.l", 20000), "<path>"},
      {"C:\\a" + repeat(" b.c.d.e.f.g.h.i.j.k.9", 20000) + " end", std::nullopt},
      {repeat("C:\\", 100000), std::nullopt},
      {"\\\\s\\" + repeat("x ", 200000), std::nullopt},
      {repeat("/a", 300000) + ":", "<path>:"},
      {"/home/a" + repeat(" x\\", 100000), "<path>"},
      {repeat("file:// ", 100000), "<path> "},
      {std::string(3 << 20, 'a'), std::string(3 << 20, 'a')},
      {repeat("a.", 1 << 20), repeat("a.", 1 << 20)},
  };
  for (const Row& row : rows) {
    const std::string out = scrub_paths(row.text);
    // Six is the length of `<path>`, and doubling covers a text of bare `C:\` pieces: 100000 of
    // them are 300000 bytes, and 600000 if each were replaced.
    EXPECT_LE(out.size(), row.text.size() * 2 + 6) << row.text.substr(0, 40);
    if (row.expected) EXPECT_EQ(out, *row.expected) << row.text.substr(0, 40);
  }
}

TEST(TelemetryErrors, FingerprintVectors) {
  for (const json& row : vectors("fingerprints.json").at("rows"))
    EXPECT_EQ(error_fingerprint(row.at("kind").get<std::string>(), row.at("message").get<std::string>(),
                                row.at("location").get<std::string>()),
              row.at("fingerprint").get<std::string>())
        << row.at("note");
}

TEST(TelemetryErrors, OccurredAtVectors) {
  for (const json& row : vectors("occurred-at.json").at("rows")) {
    const std::optional<std::string> got = normalised_time(row.at("text").get<std::string>());
    if (row.at("sent").is_null()) EXPECT_EQ(got, std::nullopt) << row.dump();
    else EXPECT_EQ(got, row.at("sent").get<std::string>()) << row.dump();
  }
}

// One post as the collector saw it.
struct Post {
  std::string path, content_type;
  json body;
  Clock::time_point at;
};

// The collector: records each post and answers `status`, or the status named by the body's member "answer".
class Collector {
 public:
  Collector() {
    server.routes().Post(R"(/r8vnj2ke/v1/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
      // Parsing without exceptions turns a malformed body into a discarded value, which is no
      // object, so the lookup of `answer` below is skipped and the post is still recorded.
      Post p{req.path, req.get_header_value("Content-Type"), json::parse(req.body, nullptr, false), Clock::now()};
      int answer = status.load();
      if (p.body.is_object() && p.body.contains("answer")) answer = p.body["answer"].get<int>();
      {
        // Recorded before the answer goes out, so a test whose send has returned finds its post in
        // `taken`.
        std::lock_guard lock(mu);
        posts.push_back(p);
      }
      // Called after the lock is released, so the callback can itself call `taken`.
      if (on_post) on_post(p);
      if (answer == 301) res.set_redirect(server.url("/elsewhere"), 301);
      // Twelve seconds outlasts the 10 second wait that the timeout test expects; a sender that
      // waited longer would get its 200 and report `sent`.
      if (hang.load()) std::this_thread::sleep_for(12s);
      res.status = answer;
      if (huge_answer.load()) res.set_content(std::string(8 << 20, 'x'), "text/plain");
    });
  }
  std::string base() const { return server.url("/r8vnj2ke/v1"); }
  std::vector<Post> taken() {
    std::lock_guard lock(mu);
    return posts;
  }

  std::function<void(const Post&)> on_post;  // runs while the sender waits for the answer
  std::atomic<int> status{200};
  std::atomic<bool> hang{false}, huge_answer{false};
  LoopbackServer server;

 private:
  std::mutex mu;
  std::vector<Post> posts;
};

class TelemetrySend : public ::testing::Test {
 protected:
  // A fresh state per case: no post recorded yet, so no spacing wait.
  std::unique_ptr<Telemetry> fresh(const json& settings = json::object()) {
    // Queue and usage state live in this folder; removing it before the load keeps one row's
    // leftovers out of the next.
    std::filesystem::remove_all(dir.path() + "/telemetry");
    write_all_to(dir.path() + "/settings.json", settings.dump());
    auto t = load_telemetry(dir.path(), kNow);
    t->collector = collector.base();
    return t;
  }
  // Throws when the file is missing or not JSON, so a test that calls it also requires that an
  // emptied queue is written as an array, not removed.
  json queue_file() { return json::parse(read_all(dir.path() + "/telemetry/queue.json")); }

  TempDir dir;
  Collector collector;
};

struct ErrorCall {
  std::string kind = "TypeError", message = "x is undefined", location = "at f (app.js:1:2)",
              occurred_at = "2024-05-01T10:00:00Z", fingerprint = "ABCDEF0123456789";
  std::uint64_t count = 1;
};

TEST_F(TelemetrySend, ErrorReportChecksAndCuts) {
  struct Row {
    const char* name;
    ErrorCall call;
    SendOutcome outcome;
    json expect;  // members the posted payload must hold
  };
  // Built from the 64 characters that remain of the 70, since the fingerprint is computed from the
  // kind as sent, not as passed in.
  const std::string fp_of_cut = error_fingerprint(std::string(64, 'k'), "m", "l");
  // Message row: scrubbing leaves `<path>`, a space and 2500 letters, 2507 characters, and the cut
  // to 2000 keeps 1993 b; cutting first would leave nothing but the path. Location row: `at
  // <path>:1` and the line break take 12 of the 4000 characters, so 3988 x remain. Fingerprints of
  // 16 and 64 hex digits are kept as written; 3 or 65 digits, or a letter past f, have one
  // computed instead. Counts are forced into 1 to 10000.
  const std::vector<Row> rows{
      {"empty kind", {.kind = ""}, SendOutcome::dropped, nullptr},
      {"empty message", {.message = ""}, SendOutcome::dropped, nullptr},
      {"message that scrubs to text is kept", {.message = "C:\\a"}, SendOutcome::sent, {{"message", "<path>"}}},
      {"plain text byte for byte",
       {.kind = "Ärger\t", .message = "a  b\u00a0c \"q\" <x>", .location = "at f (app.js:1:2)\r\nat g"},
       SendOutcome::sent,
       {{"kind", "Ärger\t"}, {"message", "a  b\u00a0c \"q\" <x>"}, {"location", "at f (app.js:1:2)\r\nat g"}}},
      {"kind cut to 64", {.kind = std::string(70, 'k'), .message = "m", .location = "l", .fingerprint = "abc"},
       SendOutcome::sent, {{"kind", std::string(64, 'k')}, {"fingerprint", fp_of_cut}}},
      {"message cut after scrubbing", {.message = "C:\\" + std::string(3000, 'a') + " " + std::string(2500, 'b')},
       SendOutcome::sent, {{"message", first_chars("<path> " + std::string(2500, 'b'), 2000)}}},
      {"cut counts characters", {.message = repeat("é", 2500)}, SendOutcome::sent, {{"message", repeat("é", 2000)}}},
      {"location scrubbed and cut", {.location = "at /home/me/a.js:1\n" + std::string(5000, 'x')},
       SendOutcome::sent, {{"location", "at <path>:1\n" + std::string(4000 - 12, 'x')}}},
      {"paths with spaces", {.message = "open C:\\My Docs\\my plan.md failed", .location = "\\\\srv\\share\\a b\\c.md"},
       SendOutcome::sent, {{"message", "open <path> failed"}, {"location", "<path>"}}},
      {"U+0085 ends a path", {.message = "at /usr/lib\u0085next"}, SendOutcome::sent,
       {{"message", "at <path>\u0085next"}}},
      {"U+FEFF does not", {.message = "at /usr/lib\ufeffnext"}, SendOutcome::sent, {{"message", "at <path>"}}},
      {"upper-case fingerprint kept", {.fingerprint = "ABCDEF0123456789"}, SendOutcome::sent,
       {{"fingerprint", "ABCDEF0123456789"}}},
      {"short fingerprint computed", {.fingerprint = "abc"}, SendOutcome::sent,
       {{"fingerprint", error_fingerprint("TypeError", "x is undefined", "at f (app.js:1:2)")}}},
      {"fingerprint with g computed", {.fingerprint = "0123456789abcdeg"}, SendOutcome::sent,
       {{"fingerprint", error_fingerprint("TypeError", "x is undefined", "at f (app.js:1:2)")}}},
      {"65 digits computed", {.fingerprint = std::string(65, 'a')}, SendOutcome::sent,
       {{"fingerprint", error_fingerprint("TypeError", "x is undefined", "at f (app.js:1:2)")}}},
      {"64 digits kept", {.fingerprint = std::string(64, 'a')}, SendOutcome::sent,
       {{"fingerprint", std::string(64, 'a')}}},
      {"count 0", {.count = 0}, SendOutcome::sent, {{"count", 1}}},
      {"count 25000", {.count = 25000}, SendOutcome::sent, {{"count", 10000}}},
      {"count 2^64-1", {.count = UINT64_MAX}, SendOutcome::sent, {{"count", 10000}}},
      {"count 10000", {.count = 10000}, SendOutcome::sent, {{"count", 10000}}},
      {"fraction dropped from the time", {.occurred_at = "2024-05-01T10:00:00.123Z"}, SendOutcome::sent,
       {{"occurred_at", "2024-05-01T10:00:00Z"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto t = fresh();
    const std::size_t before = collector.taken().size();
    const ErrorCall& c = row.call;
    EXPECT_EQ(send_error_report(*t, c.kind, c.message, c.location, c.occurred_at, c.fingerprint, c.count), row.outcome);
    const auto posts = collector.taken();
    if (row.outcome == SendOutcome::dropped) {
      EXPECT_EQ(posts.size(), before);
      continue;
    }
    ASSERT_EQ(posts.size(), before + 1);
    const Post& p = posts.back();
    EXPECT_EQ(p.path, "/r8vnj2ke/v1/errors");
    EXPECT_EQ(p.content_type, "application/json");
    std::vector<std::string> keys;
    for (auto& [k, v] : p.body.items()) keys.push_back(k);
    // JSON objects list their members in key order, so the expected names are alphabetical; the
    // exact comparison also catches a member that should not be sent.
    EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "count", "fingerprint", "kind", "language", "location",
                                              "message", "occurred_at", "os"}));
    for (auto& [k, v] : row.expect.items()) EXPECT_EQ(p.body[k], v) << k;
  }
}

TEST_F(TelemetrySend, ErrorReportBaseContextAndTimeOfCall) {
  struct Row {
    json settings;
    std::string language;
  };
  // A usable `lang` is passed on, cut to 16 characters; an empty one, a number, or settings that
  // are not an object fall back to `en`.
  const std::vector<Row> rows{{{{"lang", "fr"}}, "fr"},
                              {{{"lang", ""}}, "en"},
                              {{{"lang", 5}}, "en"},
                              {json::array(), "en"},
                              {{{"lang", std::string(20, 'q')}}, std::string(16, 'q')}};
  for (const Row& row : rows) {
    auto t = fresh(row.settings);
    const std::uint64_t before = unix_now();
    // `yesterday` is no readable time, so the report takes the time of the call. An empty location
    // and fingerprint do not drop it.
    ASSERT_EQ(send_error_report(*t, "k", "m", "", "yesterday", "", 1), SendOutcome::sent);
    const json body = collector.taken().back().body;
    EXPECT_EQ(body["language"], row.language) << row.settings;
    EXPECT_EQ(body["app_version"], LORVEX_VERSION);
    EXPECT_EQ(body["os"], first_chars(t->os(), 64));
    const auto at = parse_iso8601(body["occurred_at"].get<std::string>());
    ASSERT_TRUE(at);
    EXPECT_GE(*at, before);
    EXPECT_EQ(body["occurred_at"].get<std::string>().size(), 20u);
  }
}

TEST_F(TelemetrySend, FeedbackChecks) {
  struct Row {
    const char* name;
    std::string kind, body;
    std::optional<std::string> contact;
    SendOutcome outcome;
    // None means the posted body must have no `contact` member at all, rather than an empty or
    // null one.
    std::optional<std::string> sent_contact;
  };
  // Lengths count characters: 4000 of `é` are 8000 bytes and pass. The body is not trimmed, so one
  // space is enough, while the contact is trimmed of Unicode spaces before its limit of 200
  // applies. Kinds are compared with case. Unlike error messages, the body keeps its paths.
  const std::vector<Row> rows{
      {"4000 characters", "bug", repeat("é", 4000), std::nullopt, SendOutcome::sent, std::nullopt},
      {"4001 characters", "bug", repeat("é", 4001), std::nullopt, SendOutcome::dropped, std::nullopt},
      {"empty body", "bug", "", std::nullopt, SendOutcome::dropped, std::nullopt},
      {"one space", "other", " ", std::nullopt, SendOutcome::sent, std::nullopt},
      {"kind Bug", "Bug", "b", std::nullopt, SendOutcome::dropped, std::nullopt},
      {"kind request", "request", "b", std::nullopt, SendOutcome::sent, std::nullopt},
      {"contact of spaces", "bug", "b", " \u3000\t", SendOutcome::sent, std::nullopt},
      {"contact trimmed", "bug", "b", "\u00a0 a@b.example \u2003", SendOutcome::sent, "a@b.example"},
      {"contact of 200 after trimming", "bug", "b", "  " + std::string(200, 'c') + "  ", SendOutcome::sent,
       std::string(200, 'c')},
      {"contact of 201 after trimming", "bug", "b", " " + std::string(201, 'c'), SendOutcome::dropped, std::nullopt},
      {"body with a path goes as written", "bug", "see C:\\Users\\me", std::nullopt, SendOutcome::sent, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto t = fresh();
    const std::size_t before = collector.taken().size();
    EXPECT_EQ(send_feedback(*t, row.kind, row.body, row.contact), row.outcome);
    const auto posts = collector.taken();
    if (row.outcome == SendOutcome::dropped) {
      EXPECT_EQ(posts.size(), before);
      continue;
    }
    ASSERT_EQ(posts.size(), before + 1);
    const Post& p = posts.back();
    EXPECT_EQ(p.path, "/r8vnj2ke/v1/feedback");
    EXPECT_EQ(p.body["body"], row.body);
    EXPECT_EQ(p.body["kind"], row.kind);
    if (row.sent_contact) EXPECT_EQ(p.body["contact"], *row.sent_contact);
    else EXPECT_FALSE(p.body.contains("contact"));
  }
}

TEST_F(TelemetrySend, StatusClassesAndTheirQueueEffect) {
  struct Row {
    int status;
    SendOutcome outcome;
  };
  // The 2xx rows count as sent, and 429 and the 5xx rows ask for a retry. The rest is dropped for
  // good, including 408 and 600, which lies just past the 5xx range.
  const std::vector<Row> rows{{200, SendOutcome::sent},    {204, SendOutcome::sent},    {301, SendOutcome::dropped},
                              {400, SendOutcome::dropped}, {404, SendOutcome::dropped}, {408, SendOutcome::dropped},
                              {429, SendOutcome::retry},   {500, SendOutcome::retry},   {503, SendOutcome::retry},
                              {600, SendOutcome::dropped}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    auto t = fresh();
    collector.status = row.status;
    const std::size_t before = collector.taken().size();
    EXPECT_EQ(send_error_report(*t, "k", "m", "", "", "", 1), row.outcome);
    // One post per call whatever the status: a retry means the item waits in the queue, not that
    // it is posted again at once.
    EXPECT_EQ(collector.taken().size(), before + 1);
    const std::size_t queued = row.outcome == SendOutcome::retry ? 1 : 0;
    EXPECT_EQ(t->queue.size(), queued);
    EXPECT_EQ(queue_file().size(), queued);
    if (queued) EXPECT_EQ(t->queue[0]["kind"], "errors");
  }
  // A 301 is not followed.
  for (const auto& s : collector.server.seen()) EXPECT_NE(s.path, "/elsewhere");
  collector.status = 200;
}

TEST_F(TelemetrySend, NoAnswerIsARetry) {
  {
    SCOPED_TRACE("refused");
    auto t = fresh();
    LoopbackServer closed;
    t->collector = closed.url("/r8vnj2ke/v1");
    // Stopping a bound server leaves a port with no listener, so the connection is refused instead
    // of running into the timeout.
    closed.routes().stop();
    EXPECT_EQ(send_telemetry(*t, "errors", json{{"a", 1}}), SendOutcome::retry);
  }
  {
    SCOPED_TRACE("no answer within the timeout");
    auto t = fresh();
    collector.hang = true;
    const auto start = Clock::now();
    EXPECT_EQ(send_error_report(*t, "k", "m", "", "", "", 1), SendOutcome::retry);
    collector.hang = false;
    EXPECT_GE(Clock::now() - start, 10s);
    // The collector has recorded this report, yet without an answer it is queued as well, so the
    // same report can arrive twice.
    EXPECT_EQ(t->queue.size(), 1u);
  }
  {
    SCOPED_TRACE("a huge answer is not read");
    auto t = fresh();
    collector.huge_answer = true;
    EXPECT_EQ(send_telemetry(*t, "errors", json{{"a", 1}}), SendOutcome::sent);
    collector.huge_answer = false;
  }
  {
    SCOPED_TRACE("plain http only to loopback");
    auto t = fresh();
    t->collector = "http://192.0.2.1/r8vnj2ke/v1";
    EXPECT_EQ(send_telemetry(*t, "errors", json{{"a", 1}}), SendOutcome::retry);
  }
}

TEST_F(TelemetrySend, KindAndSizeChecks) {
  // The compact JSON of a string of n letters is n + 2 bytes.
  struct Row {
    std::string kind;
    std::size_t letters;
    SendOutcome outcome;
  };
  // The limit is 16384 bytes with the quotes: 16382 letters make exactly that and pass, one more
  // makes 16385 and is dropped. Kinds must match in case and be known.
  const std::vector<Row> rows{{"Usage", 1, SendOutcome::dropped},
                              {"crash", 1, SendOutcome::dropped},
                              {"usage", 16382, SendOutcome::sent},
                              {"errors", 16383, SendOutcome::dropped}};
  for (const Row& row : rows) {
    auto t = fresh();
    const std::size_t before = collector.taken().size();
    EXPECT_EQ(send_telemetry(*t, row.kind, json(std::string(row.letters, 'a'))), row.outcome) << row.kind;
    EXPECT_EQ(collector.taken().size(), before + (row.outcome == SendOutcome::sent)) << row.kind;
  }
}

TEST_F(TelemetrySend, PostsAreSpacedThreeSeconds) {
  auto t = fresh();
  ASSERT_EQ(send_error_report(*t, "k", "one", "", "", "", 1), SendOutcome::sent);
  // Feedback after an error report: the spacing holds across endpoints, not for each one
  // separately.
  ASSERT_EQ(send_feedback(*t, "bug", "two", std::nullopt), SendOutcome::sent);
  const auto posts = collector.taken();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_GE(posts[1].at - posts[0].at, 3s);
}

TEST_F(TelemetrySend, ClientThatCannotBeBuiltHoldsEverything) {
  auto t = fresh();
  int builds = 0;
  t->build_client = [&builds] {
    ++builds;
    return false;
  };
  EXPECT_EQ(send_error_report(*t, "k", "m", "", "", "", 1), SendOutcome::retry);
  EXPECT_EQ(send_feedback(*t, "bug", "b", std::nullopt), SendOutcome::retry);
  // True tells the caller that items are left for a later pass; false, as in the consent tests
  // below, that the queue was worked through.
  EXPECT_TRUE(flush_queue(*t));
  // A failed build is remembered: two sends and a flush make a single attempt.
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(t->queue.size(), 2u);
  EXPECT_TRUE(collector.taken().empty());
}

TEST_F(TelemetrySend, CommandsWaitFifteenSecondsForTheSendLockThenHold) {
  auto t = fresh();
  std::unique_lock busy(t->send_mu);
  const auto start = Clock::now();
  EXPECT_EQ(send_error_report(*t, "k", "m", "", "", "", 1), SendOutcome::retry);
  // The wait has an end, so a command does not hang behind a long send; when it runs out the
  // report is queued without a post.
  EXPECT_GE(Clock::now() - start, 15s);
  busy.unlock();
  EXPECT_TRUE(collector.taken().empty());
  ASSERT_EQ(queue_file().size(), 1u);
  EXPECT_EQ(queue_file()[0]["body"]["message"], "m");
}

TEST_F(TelemetrySend, FlushStopsAtTheFirstRetry) {
  auto t = fresh();
  // A is refused for good and leaves the queue, so the flush goes on; B asks for a retry and stops
  // it, leaving C unposted although it would be accepted.
  enqueue_item(*t, "errors", json{{"answer", 400}, {"n", "A"}});
  enqueue_item(*t, "errors", json{{"answer", 503}, {"n", "B"}});
  enqueue_item(*t, "feedback", json{{"n", "C"}});
  const std::vector<json> rest{t->queue[1], t->queue[2]};
  EXPECT_TRUE(flush_queue(*t));
  std::vector<std::string> posted;
  for (const Post& p : collector.taken()) posted.push_back(p.body["n"]);
  EXPECT_EQ(posted, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(t->queue, rest);
  EXPECT_EQ(queue_file(), json(rest));
}

TEST_F(TelemetrySend, FlushDropsUsageItemsWithoutConsentAndBadItems) {
  auto t = fresh(json{{"privacy", {{"usage", false}}}});
  enqueue_item(*t, "usage", json{{"n", "U"}});
  // Pushed directly because `enqueue_item` takes the kind as text. The numeric kind makes the item
  // unusable, and it must not hold up E behind it.
  t->queue.push_back(json{{"body", {{"n", "K"}}}, {"created_at", "2026-12-12T00:00:00Z"}, {"kind", 7}});
  enqueue_item(*t, "errors", json{{"n", "E"}});
  EXPECT_FALSE(flush_queue(*t));
  ASSERT_EQ(collector.taken().size(), 1u);
  EXPECT_EQ(collector.taken()[0].body["n"], "E");
  EXPECT_TRUE(t->queue.empty());
  EXPECT_EQ(queue_file(), json::array());
}

TEST_F(TelemetrySend, FlushRemovesThePostedItemOnlyWhenItIsStillQueued) {
  auto t = fresh(json{{"privacy", {{"usage", true}}}});
  enqueue_item(*t, "usage", json{{"n", "U"}});
  enqueue_item(*t, "errors", json{{"n", "E"}});
  // Consent withdrawn while the usage report is on its way: the report leaves the queue meanwhile.
  collector.on_post = [&t](const Post& p) {
    // Runs on the server's thread while the flush waits for this answer; a flush that held a lock
    // needed by `usage_clear` during the post would hang here.
    if (p.path.ends_with("/usage")) usage_clear(*t);
  };
  // When the answer for U comes back, E is at the front. Removing the front item blindly would
  // lose E unposted; the list below shows that it was sent.
  EXPECT_FALSE(flush_queue(*t));
  // The callback refers to `t`, which is destroyed before the collector.
  collector.on_post = nullptr;
  std::vector<std::string> posted;
  for (const Post& p : collector.taken()) posted.push_back(p.body["n"]);
  EXPECT_EQ(posted, (std::vector<std::string>{"U", "E"}));
  EXPECT_TRUE(t->queue.empty());
}

TEST_F(TelemetrySend, QueueKeepsTheNewest200) {
  auto t = fresh();
  for (int i = 0; i < 201; ++i) t->queue.push_back(json{{"body", i}, {"created_at", "x"}, {"kind", "errors"}});
  // Leaves bodies 0 to 198, 199 items. Adding 199 fills the queue to 200, and adding 200 pushes
  // out body 0, so the file runs from 1 to 200.
  t->queue.erase(t->queue.begin() + 199, t->queue.end());
  enqueue_item(*t, "errors", 199);
  enqueue_item(*t, "errors", 200);
  const json file = queue_file();
  ASSERT_EQ(file.size(), 200u);
  EXPECT_EQ(file.front()["body"], 1);
  EXPECT_EQ(file.back()["body"], 200);
}

TEST_F(TelemetrySend, QueueFileThatIsAFolderLeavesTheMemoryQueue) {
  auto t = fresh();
  std::filesystem::remove(dir.path() + "/telemetry/queue.json");
  // A folder in the file's place makes the write fail even for root, where removed permissions
  // would not.
  std::filesystem::create_directories(dir.path() + "/telemetry/queue.json");
  collector.status = 503;
  EXPECT_EQ(send_error_report(*t, "k", "m", "", "", "", 1), SendOutcome::retry);
  collector.status = 200;
  EXPECT_EQ(t->queue.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/telemetry/queue.json"));
}

// --- the report cycle ---------------------------------------------------------------------------------------------

class TelemetryCycle : public TelemetrySend {
 protected:
  std::unique_ptr<Telemetry> cycle_state(const json& settings) {
    auto t = fresh(settings);
    t->now = [] { return kNow; };
    // Hands out `draws` from the front and 0 once they run out, so a test scripts just the draws
    // it cares about.
    t->draw = [this] { return draws.empty() ? 0 : std::exchange(draws, {draws.begin() + 1, draws.end()})[0]; };
    t->sleep = [this](std::chrono::seconds s) { slept.push_back(s.count()); };
    return t;
  }
  std::vector<json> usage_posts() {
    std::vector<json> out;
    for (const Post& p : collector.taken())
      if (p.path == "/r8vnj2ke/v1/usage") out.push_back(p.body);
    return out;
  }

  std::vector<std::uint64_t> draws;
  std::vector<std::int64_t> slept;
};

// Consent is the boolean true; the text `true` does not count, as `ConsentOffStillSendsTheQueue`
// shows.
const json kConsent = {{"privacy", {{"usage", true}}}};

TEST_F(TelemetryCycle, DueRuleAndFeatures) {
  struct Row {
    const char* name;
    std::map<std::string, std::uint64_t> features;
    std::uint64_t age_days, due_days;
    bool report;
  };
  // Ten uses make a report due whatever the age, added up over names (4 + 6), but `app_start` is
  // left out of the sum: 40 starts and 9 copies are not enough. Otherwise the period decides, and
  // it is over when the age equals `due_days`: 6 of 6 reports, 5 of 6 does not.
  const std::vector<Row> rows{
      {"nine uses, one day", {{"app_start", 40}, {"copy_text", 9}}, 1, 5, false},
      {"ten uses", {{"app_start", 40}, {"copy_text", 10}}, 1, 5, true},
      {"ten uses over two names", {{"export_html", 4}, {"copy_text", 6}}, 0, 7, true},
      {"huge counts", {{"a", UINT64_MAX}, {"b", UINT64_MAX}}, 0, 7, true},
      {"period over", {}, 6, 6, true},
      {"period not over", {}, 5, 6, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::size_t before = usage_posts().size();
    auto t = cycle_state(kConsent);
    t->usage.features = row.features;
    t->usage.since = kNow - row.age_days * 86400;
    t->usage.due_days = row.due_days;
    const UsageState kept = t->usage;
    // The draw is reduced modulo 7201, giving a first pause of 0 to 7200 seconds: 7206 becomes 5.
    draws = {7201 + 5};
    slept.clear();
    run_telemetry_cycle(*t);
    EXPECT_EQ(slept, std::vector<std::int64_t>{5});
    const auto posts = usage_posts();
    if (!row.report) {
      EXPECT_EQ(posts.size(), before);
      EXPECT_EQ(t->usage.features, kept.features);
      EXPECT_EQ(t->usage.since, kept.since);
      continue;
    }
    ASSERT_EQ(posts.size(), before + 1);
    json features = json::object();
    for (auto& [k, v] : row.features) features[k] = v;
    // `app_start` is reported although it does not count towards the ten uses.
    EXPECT_EQ(posts.back()["features"], features);
    EXPECT_TRUE(t->usage.features.empty());
    // A sent report starts a new period at the present time with empty counts; the file below must
    // say the same, with a length of 5 to 7 days.
    EXPECT_EQ(t->usage.since, kNow);
    const json file = json::parse(read_all(dir.path() + "/telemetry/usage_state.json"));
    EXPECT_EQ(file["features"], json::object());
    EXPECT_EQ(file["since"], iso8601(kNow));
    EXPECT_GE(file["due_days"], 5);
    EXPECT_LE(file["due_days"], 7);
    EXPECT_TRUE(t->queue.empty());
  }
}

TEST_F(TelemetryCycle, ConsentOffStillSendsTheQueue) {
  for (const json& settings : {json::object(), json{{"privacy", {{"usage", "true"}}}}}) {
    auto t = cycle_state(settings);
    t->usage.features = {{"copy_text", 50}};
    enqueue_item(*t, "errors", json{{"n", "E"}});
    const std::size_t before = collector.taken().size();
    run_telemetry_cycle(*t);
    const auto posts = collector.taken();
    ASSERT_EQ(posts.size(), before + 1);
    EXPECT_EQ(posts.back().body["n"], "E");
    // The counts are neither sent nor cleared, so the 50 uses remain.
    EXPECT_EQ(t->usage.features.at("copy_text"), 50u);
  }
}

TEST_F(TelemetryCycle, ChangedSettingsAgainstDefaultsThenTheLastReport) {
  json settings = kConsent;
  settings["a"] = {{"same", 1}, {"changed", 2}, {"float", 1.0}};
  settings["b"] = true;
  auto t = cycle_state(settings);
  usage_defaults(*t, json{{"a", {{"same", 1}, {"changed", 1}, {"float", 1}, {"only_default", "x"}}},
                          {"privacy", {{"usage", true}}}});
  // Seven days is the longest period, so a report is due whatever length was drawn.
  t->usage.since = kNow - 7 * 86400;
  run_telemetry_cycle(*t);
  ASSERT_EQ(usage_posts().size(), 1u);
  // 1 and 1.0 differ; b has no default; only_default and same are not reported.
  EXPECT_EQ(usage_posts()[0]["settings"].dump(), R"({"a.changed":2,"a.float":1.0,"b":true})");
  EXPECT_EQ(usage_posts()[0]["language"], "en");
  // The new period's snapshot is the whole merged map: defaults overridden by the current settings.
  EXPECT_EQ(json::parse(read_all(dir.path() + "/telemetry/usage_state.json"))["settings"].dump(),
            R"({"a.changed":2,"a.float":1.0,"a.only_default":"x","a.same":1,"b":true,"privacy.usage":true})");

  // The next report compares with the merged map of the first: a setting back at its default is a change.
  settings["a"]["changed"] = 1;
  // The state is not loaded again, so the next cycle has to read the changed file itself.
  write_all_to(dir.path() + "/settings.json", settings.dump());
  // The first report moved the start to now, so it is set back to make a second one due.
  t->usage.since = kNow - 7 * 86400;
  run_telemetry_cycle(*t);
  ASSERT_EQ(usage_posts().size(), 2u);
  // The snapshot holds 2 for `a.changed`, so 1 is a change although it equals the default;
  // `a.float` and `b` match the snapshot and are left out.
  EXPECT_EQ(usage_posts()[1]["settings"].dump(), R"({"a.changed":1})");
}

TEST_F(TelemetryCycle, WithoutDefaultsOrSnapshotTheFirst100SettingsCount) {
  json settings = kConsent;
  // Four-digit names keep text order and number order the same, which the limit below depends on.
  for (int i = 0; i < 150; ++i) settings["s"][std::to_string(1000 + i)] = i;
  auto t = cycle_state(settings);
  t->usage.since = kNow - 7 * 86400;
  run_telemetry_cycle(*t);
  ASSERT_EQ(usage_posts().size(), 1u);
  const json changed = usage_posts()[0]["settings"];
  ASSERT_EQ(changed.size(), 100u);
  // In key order `privacy.usage` comes first and takes one of the 100 places, leaving 99 for
  // `s.1000` to `s.1098`; `s.1099` is the first cut off.
  EXPECT_EQ(changed.begin().key(), "privacy.usage");
  EXPECT_TRUE(changed.contains("s.1098"));
  EXPECT_FALSE(changed.contains("s.1099"));
}

TEST_F(TelemetryCycle, OneRetryPassAndNoThird) {
  auto t = cycle_state(json::object());
  enqueue_item(*t, "errors", json{{"n", "E"}});
  collector.status = 503;
  // The first pause is 12. The second is 3600 plus the draw modulo 7201: 21703 leaves 100, which
  // gives 3700.
  draws = {12, 7201 * 3 + 100};
  run_telemetry_cycle(*t);
  collector.status = 200;
  EXPECT_EQ(slept, (std::vector<std::int64_t>{12, 3700}));
  EXPECT_EQ(collector.taken().size(), 2u);
  // After the second failure the item stays queued for a later cycle; there is no third post in
  // this one.
  EXPECT_EQ(t->queue.size(), 1u);
}

}  // namespace
}  // namespace lorvex

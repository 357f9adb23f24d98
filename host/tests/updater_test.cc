// The update service against a server on 127.0.0.1: the state file, checks, the background rule, the signed
// download, the verifier and the installer's command lines.
#include "updater/updater.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "main/http.h"
#include "support/fs_fixtures.h"
#include "support/loopback_server.h"

namespace lorvex {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::MinisignKey;
using testing::TempDir;
using testing::read_all;
using testing::write_all_to;
using Events = std::vector<std::pair<std::string, json>>;

// The fake clock's start, in seconds since 1970. The expected state files below spell it out as
// 1800000000, so both must change together.
constexpr std::int64_t kNow = 1'800'000'000;

// The key pair is made on the first call and then shared by the whole run, so signatures made in
// one place match the public key the fixture puts into the state.
const MinisignKey& own_key() {
  static const MinisignKey key;
  return key;
}
// A second pair whose signatures are well formed but must be refused, because the state holds
// own_key's public key.
const MinisignKey& other_key() {
  static const MinisignKey key;
  return key;
}

// The entry sits under linux-x86_64, the one key own_platform_keys answers here; under another key
// the check would fail before it compared versions.
json manifest_for(const std::string& version, const std::string& url, const std::string& signature) {
  return json{{"version", version},
              {"notes", "n"},
              {"pub_date", "2026-01-01T00:00:00Z"},
              {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
}

// The fixture wires an UpdateState to a loopback server, a temporary folder, a settable clock and
// an event recorder. Tests register routes, call the updater directly, and then compare the
// answer, the phase, the state file and the events. The phase lives in st and the file on disk, so
// table tests reset both between rows.
class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    st.dir = dir / "update";
    st.current_version = "1.0.12";
    st.manifest_url = server.url("/hx3ub9wq/lorvex/latest.json");
    st.pubkey = own_key().pubkey();
    // Two seconds lies between the 300 ms gaps of the slow but steady download, which must pass,
    // and the 5 s stall, which must fail.
    st.stall_timeout = 2s;
    // The limit is 65,536 bytes: the 4,011-byte test package fits, while the 70,000-byte body and
    // the claimed 100,000 bytes do not.
    st.max_package_bytes = 64 * 1024;
    st.temp_dir = dir.path();
    // The clock is read at each call, so a test moves time just by assigning to it.
    st.now = [this] { return clock.load(); };
    st.emit = [this](const std::string& event, const json& payload) {
      // Two downloads may run on different threads in one test, so the event list is guarded here
      // and in take_events.
      std::lock_guard lock(mu);
      events.emplace_back(event, payload);
    };
  }

  Events take_events() {
    std::lock_guard lock(mu);
    // Taking the events also empties the list, so a table row sees only what it caused itself.
    return std::exchange(events, {});
  }
  void write_state(const std::string& text) {
    std::filesystem::create_directories(st.dir);
    write_all_to(st.dir + "/state.json", text);
  }
  std::string state_text() { return read_all(st.dir + "/state.json"); }
  void serve(const std::string& path, int status, const std::string& body) {
    // Status and body are captured by value because the route answers long after this call has
    // returned.
    server.routes().Get(path, [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      if (!body.empty()) res.set_content(body, "application/json");
    });
  }
  std::size_t requests_to(const std::string& path) {
    std::size_t n = 0;
    for (const auto& s : server.seen()) n += s.path == path;
    return n;
  }

  TempDir dir;
  LoopbackServer server;
  UpdateState st;
  std::atomic<std::int64_t> clock{kNow};
  std::mutex mu;
  Events events;
};

// --- state file -------------------------------------------------------------------------------------------------

TEST_F(UpdaterTest, StateFileReadsOnlyWellFormedValues) {
  struct Row {
    const char* content;  // nullptr: no file
    UpdateStateFile want;
  };
  // The fields are judged one by one: a last_check of 12.5 is dropped while the version beside it
  // is kept. An empty version, a negative number or a value of the wrong type reads as absent, and
  // so does the whole content when it is not a JSON object. The largest unsigned 64-bit number
  // must survive unchanged.
  const Row rows[] = {
      {nullptr, {}},
      {R"({"available":"1.0.13","last_check":42})", {"1.0.13", 42}},
      {R"({"available":"","last_check":-5})", {}},
      {R"({"available":"1.0.13","last_check":12.5})", {"1.0.13", std::nullopt}},
      {R"({"available":7,"last_check":"42"})", {}},
      {R"({"available":null,"last_check":18446744073709551615})", {std::nullopt, 18446744073709551615ull}},
      {R"({"last_check":42,"other":true})", {std::nullopt, 42}},
      {R"(["1.0.13",42])", {}},
      {"{not json", {}},
      {"", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.content ? row.content : "(no file)");
    // Removing the folder gives the "no file" case its meaning and keeps one row's file from
    // reaching the next.
    std::filesystem::remove_all(st.dir);
    if (row.content) write_state(row.content);
    EXPECT_EQ(load_update_state_file(st), row.want);
  }
}

TEST_F(UpdaterTest, StateFileIsWrittenCompactInSortedOrderCreatingItsFolder) {
  // The update folder does not exist yet at this point, so the save has to create it.
  save_update_state_file(st, UpdateStateFile{std::nullopt, 1234});
  EXPECT_EQ(state_text(), R"({"available":null,"last_check":1234})");
  save_update_state_file(st, UpdateStateFile{"9.9.9", std::nullopt});
  EXPECT_EQ(state_text(), R"({"available":"9.9.9","last_check":null})");

  // A folder that cannot be made is ignored; the phase still changes.
  write_all_to(dir / "blocker", "x");
  // "blocker" is a regular file, so no folder can be created beneath it and the state file cannot
  // be written.
  st.dir = dir / "blocker/update";
  serve("/hx3ub9wq/lorvex/latest.json", 204, "");
  // Starting from Available makes the move to Idle visible; from Idle the test would pass even if
  // the phase were never set.
  set_update_phase(st, UpdatePhase{Phase::Available, "1.0.13"});
  EXPECT_EQ(run_update_check(st), "latest");
  EXPECT_EQ(get_update_phase(st), (UpdatePhase{Phase::Idle, ""}));
}

TEST_F(UpdaterTest, StatusAnswersPhaseAndVersion) {
  // Idle answers null for the version, whereas Downloading with no version known answers an empty
  // string. The two must stay distinct.
  EXPECT_EQ(update_status(st), (json{{"phase", "idle"}, {"version", nullptr}}));
  set_update_phase(st, UpdatePhase{Phase::Downloading, ""});
  EXPECT_EQ(update_status(st), (json{{"phase", "downloading"}, {"version", ""}}));
  set_update_phase(st, UpdatePhase{Phase::Ready, "9.9.9"});
  EXPECT_EQ(update_status(st), (json{{"phase", "ready"}, {"version", "9.9.9"}}));
}

// --- versions and the manifest ----------------------------------------------------------------------------------

TEST(UpdateVersions, SemanticOrder) {
  struct Row {
    const char *a, *b;
    std::optional<int> want;
  };
  // The wanted value is the sign of the comparison, or nothing when a side is not a strict
  // semantic version. Numbers compare as numbers, so 1.10.0 is above 1.9.99. A pre-release is
  // below its release, numeric identifiers are below words, and build data does not count. Missing
  // parts, a leading "v" or zero, a trailing space and a number too large for 64 bits give no
  // answer.
  const Row rows[] = {
      {"1.0.13", "1.0.12", 1},        {"1.0.12", "1.0.12", 0},        {"1.0.11", "1.0.12", -1},
      {"1.10.0", "1.9.99", 1},        {"2.0.0", "10.0.0", -1},        {"1.0.13-beta.1", "1.0.12", 1},
      {"1.0.12-rc.1", "1.0.12", -1},  {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},                       {"1.0.0-beta.11", "1.0.0-beta.2", 1},
      {"1.0.12+build.5", "1.0.12", 0},
      {"1.0", "1.0.12", std::nullopt}, {"v1.0.13", "1.0.12", std::nullopt}, {"01.0.13", "1.0.12", std::nullopt},
      {"1.0.13-", "1.0.12", std::nullopt}, {"1.0.13-01", "1.0.12", std::nullopt}, {"", "1.0.12", std::nullopt},
      {"1.0.99999999999999999999", "1.0.12", std::nullopt}, {"1.0.13 ", "1.0.12", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
    EXPECT_EQ(compare_versions(row.a, row.b), row.want);
  }
}

TEST(UpdateManifest, RequestAddressAndPlatformKeys) {
  // The version is added with "?" when the address has no query and with "&" when it has one, so a
  // channel parameter is kept.
  EXPECT_EQ(manifest_request_url("https://u.invalid/t/lorvex/latest.json", "1.0.12"),
            "https://u.invalid/t/lorvex/latest.json?v=1.0.12");
  EXPECT_EQ(manifest_request_url("https://u.invalid/latest.json?ch=beta", "1.0.12"),
            "https://u.invalid/latest.json?ch=beta&v=1.0.12");
  // The key that names the installer kind comes first and the general one is the fallback; with an
  // empty kind only the general one remains.
  EXPECT_EQ(platform_keys("windows", "x86_64", "nsis"),
            (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  EXPECT_EQ(platform_keys("windows", "x86_64", ""), (std::vector<std::string>{"windows-x86_64"}));
  EXPECT_EQ(own_platform_keys(), (std::vector<std::string>{"linux-x86_64"}));
}

TEST(UpdateManifest, PlatformEntryIsChosenInPreferenceOrderBeforeVersionsAreCompared) {
  const std::vector<std::string> keys = platform_keys("windows", "x86_64", "nsis");
  auto entry = [](const char* url) { return json{{"url", url}, {"signature", "s"}}; };
  struct Row {
    const char* name;
    json manifest;
    Found want;
    const char* url;
  };
  // In "kind first" both keys are present and the nsis entry must win. "no entry, older" offers
  // 0.1.0, which is below 1.0.12, and is still an error rather than "no update", because the
  // platform is looked up before the versions are compared. An entry without a signature counts as
  // unusable, and errors leave the url empty.
  const Row rows[] = {
      {"kind first", {{"version", "9.9.9"}, {"platforms", {{"windows-x86_64", entry("plain")},
                                                             {"windows-x86_64-nsis", entry("nsis")}}}},
       Found::Release, "nsis"},
      {"plain key", {{"version", "9.9.9"}, {"platforms", {{"windows-x86_64", entry("plain")}}}}, Found::Release,
       "plain"},
      {"single package", {{"version", "9.9.9"}, {"url", "top"}, {"signature", "s"}}, Found::Release, "top"},
      {"no entry, older", {{"version", "0.1.0"}, {"platforms", {{"linux-x86_64", entry("l")}}}}, Found::Error, ""},
      {"entry without signature", {{"version", "9.9.9"}, {"platforms", {{"windows-x86_64", {{"url", "u"}}}}}},
       Found::Error, ""},
      {"no version", {{"platforms", {{"windows-x86_64", entry("plain")}}}}, Found::Error, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CheckAnswer a = evaluate_manifest(200, row.manifest.dump(), "1.0.12", keys);
    EXPECT_EQ(a.found, row.want);
    EXPECT_EQ(a.release.url, row.url);
  }
}

// --- checks -------------------------------------------------------------------------------------------------------

TEST_F(UpdaterTest, CheckOutcomesSetPhaseFileAndEvents) {
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const std::string huge = json{{"version", "9.9.9"}, {"pad", std::string(2 << 20, 'x')}}.dump();
  // The platform entry is added so that the row is decided by its version; without it the answer
  // would be "failed" whatever the version.
  auto with_platform = [](json m) {
    m["platforms"] = {{"linux-x86_64", {{"url", "https://p.invalid/p"}, {"signature", "s"}}}};
    return m.dump();
  };
  // last_check is 5, far from the clock's value, so a check that wrongly stamped the file would
  // show.
  const std::string before = R"({"available":"1.0.13","last_check":5})";
  const std::string latest_file = R"({"available":null,"last_check":1800000000})";
  const Events none;
  struct Row {
    const char* name;
    int status;
    std::string body;
    const char* answer;
    UpdatePhase phase;
    std::string file;
    Events events;
  };
  // There are three patterns. A failure keeps the remembered version, the phase and the file as
  // they were and sends nothing. "latest" goes to Idle, clears the remembered version and stamps
  // the time. "available" stores the new version with the time and sends one event.
  const std::vector<Row> rows = {
      {"204", 204, "", "latest", {Phase::Idle, ""}, latest_file, none},
      {"404", 404, "", "failed", {Phase::Available, "1.0.13"}, before, none},
      {"500", 500, "", "failed", {Phase::Available, "1.0.13"}, before, none},
      {"invalid JSON", 200, "{\"version\":", "failed", {Phase::Available, "1.0.13"}, before, none},
      {"deeply nested", 200, deep, "failed", {Phase::Available, "1.0.13"}, before, none},
      {"huge", 200, huge, "failed", {Phase::Available, "1.0.13"}, before, none},
      {"no platform key", 200,
       json{{"version", "9.9.9"}, {"platforms", {{"windows-x86_64", {{"url", "u"}, {"signature", "s"}}}}}}.dump(),
       "failed", {Phase::Available, "1.0.13"}, before, none},
      {"not a semantic version", 200, with_platform({{"version", "9.9"}}), "failed", {Phase::Available, "1.0.13"},
       before, none},
      {"equal", 200, with_platform({{"version", "1.0.12"}}), "latest", {Phase::Idle, ""}, latest_file, none},
      {"older", 200, with_platform({{"version", "1.0.3"}}), "latest", {Phase::Idle, ""}, latest_file, none},
      {"pre-release of the running version", 200, with_platform({{"version", "1.0.12-rc.1"}}), "latest",
       {Phase::Idle, ""}, latest_file, none},
      {"newer", 200, with_platform({{"version", "9.9.9"}}), "available", {Phase::Available, "9.9.9"},
       R"({"available":"9.9.9","last_check":1800000000})", {{"update-available", {{"version", "9.9.9"}}}}},
      {"newer pre-release", 200, with_platform({{"version", "1.0.13-beta.1"}}), "available",
       {Phase::Available, "1.0.13-beta.1"}, R"({"available":"1.0.13-beta.1","last_check":1800000000})",
       {{"update-available", {{"version", "1.0.13-beta.1"}}}}},
      {"single-package form", 200, R"({"version":"9.9.9","url":"https://p.invalid/p","signature":"s"})",
       "available", {Phase::Available, "9.9.9"}, R"({"available":"9.9.9","last_check":1800000000})",
       {{"update-available", {{"version", "9.9.9"}}}}},
  };
  int i = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Routes stay registered on the running server, so each row needs a path of its own to get its
    // own answer.
    const std::string path = "/row" + std::to_string(i++) + "/latest.json";
    serve(path, row.status, row.body);
    st.manifest_url = server.url(path);
    write_state(before);
    // 1.0.13 is remembered both here and in the file, so that keeping it after a failure and
    // clearing it after "latest" look different.
    set_update_phase(st, UpdatePhase{Phase::Available, "1.0.13"});
    EXPECT_EQ(update_check(st), row.answer);
    EXPECT_EQ(get_update_phase(st), row.phase);
    EXPECT_EQ(state_text(), row.file);
    EXPECT_EQ(take_events(), row.events);
  }
}

TEST_F(UpdaterTest, CheckRequestCarriesVersionAndAccept) {
  serve("/q/latest.json", 204, "");
  // The second address already has a query, and the version must be appended to it in the request
  // that is really sent.
  for (const std::string& url : {server.url("/q/latest.json"), server.url("/q/latest.json?ch=beta")}) {
    st.manifest_url = url;
    EXPECT_EQ(run_update_check(st), "latest");
  }
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].query, "v=1.0.12");
  EXPECT_EQ(seen[1].query, "ch=beta&v=1.0.12");
  EXPECT_EQ(seen[0].accept, "application/json");
  EXPECT_EQ(seen[0].user_agent, "Lorvex/1.0.12");
}

TEST_F(UpdaterTest, CheckInReadyOrDownloadingAsksNothing) {
  serve("/hx3ub9wq/lorvex/latest.json", 204, "");
  // The route would answer "latest" if it were asked, so these answers can only come from the
  // phase: Downloading still reports "available" and Ready reports "ready".
  set_update_phase(st, UpdatePhase{Phase::Downloading, "9.9.9"});
  EXPECT_EQ(update_check(st), "available");
  set_update_phase(st, UpdatePhase{Phase::Ready, "9.9.9"});
  EXPECT_EQ(update_check(st), "ready");
  EXPECT_TRUE(server.seen().empty());
}

TEST_F(UpdaterTest, RedirectsAreFollowedFiveTimesAndCheckedEachHop) {
  serve("/final.json", 204, "");
  auto redirect = [this](const std::string& from, const std::string& to) {
    server.routes().Get(from, [to](const httplib::Request&, httplib::Response& res) { res.set_redirect(to); });
  };
  // The chain runs /r0, /r1 and so on to /r5 and then /final.json. From /r1 that is five
  // redirects, which is the limit; from /r0 it is six and fails.
  for (int i = 0; i < 5; ++i) redirect("/r" + std::to_string(i), server.url("/r" + std::to_string(i + 1)));
  redirect("/r5", server.url("/final.json"));
  redirect("/loop", server.url("/loop"));
  // The first address is allowed and only the target is not, since it is plain http away from
  // loopback. This shows that the rule is applied to redirect targets too.
  redirect("/off", "http://example.invalid/final.json");
  struct Row {
    const char* path;
    const char* answer;
  };
  for (const Row& row : {Row{"/r1", "latest"}, Row{"/r0", "failed"}, Row{"/loop", "failed"}, Row{"/off", "failed"}}) {
    SCOPED_TRACE(row.path);
    st.manifest_url = server.url(row.path);
    EXPECT_EQ(run_update_check(st), row.answer);
  }
}

TEST(UpdateHttp, PlainHttpOnlyForLoopback) {
  struct Row {
    const char* url;
    bool allowed;
  };
  const Row rows[] = {
      {"https://updates.lorvex.invalid/x", true}, {"http://127.0.0.1:9/x", true}, {"http://127.8.9.10/x", true},
      {"http://[::1]:80/x", true},                {"http://LocalHost/x", true},   {"http://128.0.0.1/x", false},
      {"http://example.invalid/x", false},        {"http://127.0.0.1.example.invalid/x", false},
      {"ftp://127.0.0.1/x", false},               {"file:///etc/passwd", false},  {"https://a b.invalid/x", false},
      {"not an address", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(http::allowed_url(row.url), row.allowed);
  }
}

TEST_F(UpdaterTest, HttpsVerifiesThePeer) {
  const std::string cert = dir / "cert.pem", key = dir / "key.pem";
  // The certificate is self-signed and names the IP address as an alternative name, because the
  // client connects by address and checks the host against it.
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                          "subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  LoopbackServer tls(cert, key);
  tls.routes().Get("/latest.json", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  st.manifest_url = tls.url("/latest.json", "https");
  struct Row {
    std::string ca_file;
    const char* answer;
  };
  // The same server is asked twice. Without a CA file the self-signed certificate is unknown and
  // the check fails; with the certificate itself as the CA it passes, so the first failure comes
  // from the peer check and not from the route.
  for (const Row& row : {Row{"", "failed"}, Row{cert, "latest"}}) {
    SCOPED_TRACE(row.ca_file);
    st.ca_file = row.ca_file;
    EXPECT_EQ(run_update_check(st), row.answer);
  }
}

// --- the background rule --------------------------------------------------------------------------------------------

TEST_F(UpdaterTest, BackgroundCheckKeepsTheIntervalAndAnnouncesOnlyNewerVersions) {
  serve("/hx3ub9wq/lorvex/latest.json", 204, "");
  // This gives the same compact, sorted text that the updater writes, so a file can be compared as
  // a string whether it was rewritten or left alone.
  auto file = [](const char* available, std::optional<std::int64_t> last) {
    return json{{"available", available ? json(available) : json(nullptr)},
                {"last_check", last ? json(*last) : json(nullptr)}}.dump();
  };
  const std::string checked = file(nullptr, kNow);
  struct Row {
    const char* name;
    std::optional<std::string> content;
    std::int64_t now;
    std::size_t requests;
    UpdatePhase phase;
    std::string after;
    Events events;
  };
  // The interval is 259,200 s, three days: a check exactly that old is due, one a second younger
  // is not. A last check in the future, or a clock before 1970, gives a negative age and is not
  // due. A remembered newer version is announced from the file without a request, even when a
  // check is due. One that is equal, older or unreadable is cleared first, and then the interval
  // decides.
  const std::vector<Row> rows = {
      {"no file", std::nullopt, kNow, 1, {}, checked, {}},
      {"no last check", file(nullptr, std::nullopt), kNow, 1, {}, checked, {}},
      {"259,199 s ago", file(nullptr, kNow - 259'199), kNow, 0, {}, file(nullptr, kNow - 259'199), {}},
      {"259,200 s ago", file(nullptr, kNow - 259'200), kNow, 1, {}, checked, {}},
      {"in the future", file(nullptr, kNow + 3600), kNow, 0, {}, file(nullptr, kNow + 3600), {}},
      {"clock before 1970", file(nullptr, 0), -10, 0, {}, file(nullptr, 0), {}},
      {"remembered newer", file("9.9.9", 0), kNow, 0, {Phase::Available, "9.9.9"}, file("9.9.9", 0),
       {{"update-available", {{"version", "9.9.9"}}}}},
      {"remembered equal", file("1.0.12", kNow - 10), kNow, 0, {}, file(nullptr, kNow - 10), {}},
      {"remembered equal, due", file("1.0.12", kNow - 300'000), kNow, 1, {}, checked, {}},
      {"remembered older", file("1.0.3", kNow - 10), kNow, 0, {}, file(nullptr, kNow - 10), {}},
      {"remembered garbage", file("banana", std::nullopt), kNow, 1, {}, checked, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(st.dir);
    if (row.content) write_state(*row.content);
    // The row before may have left Available behind, which would hide whether this one set the
    // phase.
    set_update_phase(st, UpdatePhase{});
    clock = row.now;
    // The server's list grows over the whole test, so the requests of a row are the difference
    // between two counts.
    const std::size_t before = server.seen().size();
    background_update_check(st);
    EXPECT_EQ(server.seen().size() - before, row.requests);
    EXPECT_EQ(get_update_phase(st), row.phase);
    EXPECT_EQ(state_text(), row.after);
    EXPECT_EQ(take_events(), row.events);
  }
}

// --- the verifier -------------------------------------------------------------------------------------------------

// The signature file's lines (Base64 decoded), edited and encoded again.
std::string edit_signature(const std::string& sig_b64, const std::function<void(std::vector<std::string>&)>& edit,
                           const std::string& eol = "\n") {
  // Decoded data is never longer than its Base64 text, so a buffer of that size is enough; it is
  // cut to the real length afterwards.
  std::string file(sig_b64.size(), '\0');
  size_t len = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), sig_b64.data(), sig_b64.size(),
                    nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
  file.resize(len);
  std::vector<std::string> lines;
  std::stringstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  edit(lines);
  std::string out;
  // The line end is put back after every line, the last one included, so passing "\r\n" turns the
  // whole file into CRLF form without touching the signed content.
  for (const std::string& line : lines) out += line + eol;
  return testing::base64(out);
}

// It decodes a single line of the signature file, so that a test can change raw bytes and encode
// them again.
std::string decoded(const std::string& b64) {
  std::string out(b64.size(), '\0');
  size_t len = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b64.data(), b64.size(), nullptr, &len,
                    nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(len);
  return out;
}

TEST(UpdateVerifier, MinisignSignaturesTable) {
  const std::string package = "#!/bin/sh\necho update\n";
  const MinisignKey& key = own_key();
  const std::string hashed = key.sign(package), legacy = key.sign(package, true);
  const std::string empty_sig = key.sign("");
  std::string flipped = package;
  // One bit changes in the fourth byte, turning the "b" of "/bin" into "c"; the length stays the
  // same.
  flipped[3] ^= 1;
  // The second line holds the signature itself, and its first two raw bytes name the algorithm.
  // Changing the second of them from "D" to "X" leaves the length and the Base64 valid, so only
  // the algorithm check can object.
  const std::string other_algorithm = edit_signature(hashed, [](auto& l) {
    std::string raw = decoded(l[1]);
    raw[1] = 'X';
    l[1] = testing::base64(raw);
  });
  struct Row {
    const char* name;
    std::string bytes, signature, pubkey, want;
  };
  // An empty wanted text means the signature is accepted; otherwise the exact message is compared.
  // The empty package appears twice to show that emptiness is not an error in itself, only a wrong
  // signature is. For the edited comment the package signature still matches, and the refusal
  // comes from the second signature, which covers the comment.
  const std::vector<Row> rows = {
      {"hashed (ED)", package, hashed, key.pubkey(), ""},
      {"legacy (Ed)", package, legacy, key.pubkey(), ""},
      {"CRLF line ends", package, edit_signature(hashed, [](auto&) {}, "\r\n"), key.pubkey(), ""},
      {"empty package, its own signature", "", empty_sig, key.pubkey(), ""},
      {"empty package", "", hashed, key.pubkey(), "the signature does not match the package"},
      {"other key", package, other_key().sign(package), key.pubkey(), "the signature was made with another key"},
      {"flipped byte", flipped, hashed, key.pubkey(), "the signature does not match the package"},
      {"flipped byte, legacy", flipped, legacy, key.pubkey(), "the signature does not match the package"},
      {"edited trusted comment", package,
       edit_signature(hashed, [](auto& l) { l[2] = "trusted comment: lorvex 0.0.1"; }), key.pubkey(),
       "the trusted comment's signature does not match"},
      {"unknown algorithm", package, other_algorithm, key.pubkey(), "unknown signature algorithm"},
      {"bad Base64", package, "not base64!", key.pubkey(), "the signature is not Base64"},
      {"truncated", package, edit_signature(hashed, [](auto& l) { l.resize(2); }), key.pubkey(),
       "the signature is malformed"},
      {"garbage key", package, hashed, testing::base64("junk\njunk\n"), "the public key is malformed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(verify_signature(row.bytes, row.signature, row.pubkey), row.want);
  }
}

// --- the download -------------------------------------------------------------------------------------------------

// How the package route answers.
struct Pkg {
  // The defaults describe a good answer: status 200, a correct length and the whole body at once.
  // A row of the table names only what differs.
  int status = 200;
  bool length = true;            // send Content-Length (of `claimed` when set); otherwise chunked
  // The header may promise another size than the body has, which lets a small body pose as an
  // oversize one or end too soon.
  std::optional<size_t> claimed;
  size_t chunk = 0;              // 0: all at once
  std::chrono::milliseconds gap{0};    // between chunks
  std::chrono::milliseconds stall{0};  // after the first chunk
  // The number of body bytes after which the server breaks off; npos means never.
  size_t close_after = std::string::npos;
};

// It adds a package route that can be slow, stalled, cut short or wrongly sized, and counts how
// often the route is fetched. The manifest is served separately, so a test can let the check
// succeed and the transfer fail.
class DownloadTest : public UpdaterTest {
 protected:
  // 10 + 4,000 + 1 = 4,011 bytes, beginning with "#!" as a script does. At 500 bytes a chunk it
  // takes nine chunks, the last of 11 bytes.
  static inline const std::string kPackage = "#!/bin/sh\n" + std::string(4000, '#') + "\n";

  void route_package(const std::string& path, const Pkg& pkg, const std::string& bytes) {
    server.routes().Get(path, [this, pkg, bytes](const httplib::Request&, httplib::Response& res) {
      // The hit is counted before the status is looked at, so a 404 counts as one fetch too.
      ++package_hits;
      res.status = pkg.status;
      if (pkg.status != 200) return;
      auto provide = [pkg, bytes](size_t offset, httplib::DataSink& sink) {
        // Returning false makes the server drop the connection. That happens when the header
        // claimed more bytes than the body has, or when close_after is reached.
        if (offset >= bytes.size() || offset >= pkg.close_after) return false;
        size_t n = pkg.chunk ? std::min(pkg.chunk, bytes.size() - offset) : bytes.size() - offset;
        // The last chunk is trimmed to end exactly at the cut: with chunks of 500 and a cut at
        // 1,000, two chunks go out and the third call ends the answer.
        if (pkg.close_after != std::string::npos) n = std::min(n, pkg.close_after - offset);
        if (offset > 0) std::this_thread::sleep_for(pkg.gap);
        // The offset equals the chunk size only on the second call, so the stall happens once,
        // after some progress has been made.
        if (offset > 0 && offset == pkg.chunk) std::this_thread::sleep_for(pkg.stall);
        if (!sink.write(bytes.data() + offset, n)) return false;
        // Only a chunked answer needs an explicit end; with a length the server stops once the
        // promised bytes are written.
        if (offset + n >= bytes.size() && !pkg.length) sink.done();
        return true;
      };
      if (pkg.length) {
        res.set_content_provider(pkg.claimed.value_or(bytes.size()), "application/octet-stream",
                                 [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                   return provide(offset, sink);
                                 });
      } else {
        res.set_chunked_content_provider("application/octet-stream",
                                 [provide](size_t offset, httplib::DataSink& sink) { return provide(offset, sink); });
      }
    });
  }

  // The route's handler runs on the server's threads while the test reads the count, so it must be
  // atomic.
  std::atomic<int> package_hits{0};
};

TEST_F(DownloadTest, DownloadOutcomesTable) {
  // Steps: several events ending at 100 (the chunks arrive apart); Full: ending at 100, chunks may arrive together.
  enum class Progress { None, Partial, Full, Steps };
  enum class Signer { Own, Other };
  const std::string big(70'000, '#');
  struct Row {
    const char* name;
    UpdatePhase start;
    int manifest_status;
    Pkg pkg;
    std::string bytes;
    Signer signer;
    bool off_loopback;
    UpdatePhase phase;
    bool ready;
    Progress progress;
    int hits;
  };
  const UpdatePhase avail_old{Phase::Available, "1.0.13"}, avail_new{Phase::Available, "9.9.9"};
  const UpdatePhase ready{Phase::Ready, "9.9.9"};
  // "slow but steady" has eleven chunks with ten gaps of 300 ms, about 3 s in all; it passes
  // because the 2 s limit is for silence, not for the whole transfer. Without a length there is no
  // percentage, so no progress is sent. After a failed transfer the phase offers 9.9.9, which the
  // check had just found; after a failed check it stays where it was. With the other key progress
  // reaches 100 and the update still fails, since the signature is checked after the transfer.
  const std::vector<Row> rows = {
      {"progress", avail_old, 200, {.chunk = 500, .gap = 100ms}, kPackage, Signer::Own, false, ready, true,
       Progress::Steps, 1},
      {"no Content-Length", avail_old, 200, {.length = false, .chunk = 500}, kPackage, Signer::Own, false, ready,
       true, Progress::None, 1},
      {"slow but steady", avail_old, 200, {.chunk = 400, .gap = 300ms}, kPackage, Signer::Own, false, ready, true,
       Progress::Steps, 1},
      {"404", avail_old, 200, {.status = 404}, kPackage, Signer::Own, false, avail_new, false, Progress::None, 1},
      {"stall", avail_old, 200, {.chunk = 1000, .stall = 5s}, kPackage, Signer::Own, false, avail_new, false,
       Progress::Partial, 1},
      {"oversize Content-Length", avail_old, 200, {.claimed = 100'000}, kPackage, Signer::Own, false, avail_new,
       false, Progress::None, 1},
      {"oversize body", avail_old, 200, {.length = false, .chunk = 10'000}, big, Signer::Own, false, avail_new, false,
       Progress::None, 1},
      {"Content-Length longer than the body", avail_old, 200, {.claimed = kPackage.size() + 1000}, kPackage,
       Signer::Own, false, avail_new, false, Progress::Partial, 1},
      {"early close", avail_old, 200, {.chunk = 500, .close_after = 1000}, kPackage, Signer::Own, false, avail_new,
       false, Progress::Partial, 1},
      {"other key", avail_old, 200, {.chunk = 500}, kPackage, Signer::Other, false, avail_new, false, Progress::Full, 1},
      {"http off loopback", avail_old, 200, {}, kPackage, Signer::Own, true, avail_new, false, Progress::None, 0},
      {"check error from Idle", {}, 500, {}, kPackage, Signer::Own, false, {}, false, Progress::None, 0},
      {"check error from Available", avail_old, 500, {}, kPackage, Signer::Own, false, avail_old, false,
       Progress::None, 0},
  };
  int i = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string base = "/d" + std::to_string(i++);
    route_package(base + "/pkg", row.pkg, row.bytes);
    const std::string url = row.off_loopback ? "http://example.invalid/pkg" : server.url(base + "/pkg");
    // The signature always fits the bytes that are served, so apart from the row with the other
    // key a failure has its cause in the transfer or the check.
    const std::string sig = (row.signer == Signer::Own ? own_key() : other_key()).sign(row.bytes);
    serve(base + "/latest.json", row.manifest_status, manifest_for("9.9.9", url, sig).dump());
    st.manifest_url = server.url(base + "/latest.json");
    set_update_phase(st, row.start);
    // A successful row leaves its package behind, which would make a later failure look ready.
    st.pending.reset();
    package_hits = 0;

    update_download(st);

    EXPECT_EQ(get_update_phase(st), row.phase);
    EXPECT_EQ(package_hits, row.hits);
    ASSERT_EQ(st.pending.has_value(), row.ready);
    if (row.ready) EXPECT_EQ(st.pending->bytes, row.bytes);
    Events got = take_events();
    // The download must end with exactly one closing event, ready or failed. It is taken off here,
    // and what remains may only be progress.
    ASSERT_FALSE(got.empty());
    const auto last = got.back();
    got.pop_back();
    const Events::value_type want_last = row.ready ? Events::value_type{"update-ready", {{"version", "9.9.9"}}}
                                                   : Events::value_type{"update-failed", nullptr};
    EXPECT_EQ(last, want_last);
    std::vector<int> percents;
    for (const auto& [event, payload] : got) {
      EXPECT_EQ(event, "update-progress");
      percents.push_back(payload.at("percent").get<int>());
    }
    for (size_t k = 1; k < percents.size(); ++k) EXPECT_LT(percents[k - 1], percents[k]);  // no repeats
    switch (row.progress) {
      case Progress::None: EXPECT_TRUE(percents.empty()); break;
      case Progress::Partial: EXPECT_FALSE(percents.empty()); if (!percents.empty()) EXPECT_LT(percents.back(), 100); break;
      // Steps asks for at least two events and then falls through, so it must end at 100 like
      // Full.
      case Progress::Steps: EXPECT_GE(percents.size(), 2u); [[fallthrough]];
      case Progress::Full: EXPECT_FALSE(percents.empty()); if (!percents.empty()) EXPECT_EQ(percents.back(), 100); break;
    }
  }
}

TEST_F(DownloadTest, NoUpdateClearsTheRememberedVersion) {
  serve("/hx3ub9wq/lorvex/latest.json", 204, "");
  write_state(R"({"available":"1.0.13","last_check":5})");
  set_update_phase(st, UpdatePhase{Phase::Available, "1.0.13"});
  update_download(st);
  EXPECT_EQ(get_update_phase(st), (UpdatePhase{Phase::Idle, ""}));
  // The remembered version is cleared but last_check stays 5: unlike update_check, the check
  // inside a download does not stamp the time.
  EXPECT_EQ(state_text(), R"({"available":null,"last_check":5})");
  EXPECT_EQ(take_events(), (Events{{"update-failed", nullptr}}));
}

TEST_F(DownloadTest, OneTransferForConcurrentCallsAndNoneOnceReady) {
  // Nine chunks with 50 ms between them keep the transfer open for about 400 ms, so the second
  // thread's call arrives while the first is still at work.
  route_package("/pkg", {.chunk = 500, .gap = 50ms}, kPackage);
  serve("/hx3ub9wq/lorvex/latest.json", 200, manifest_for("9.9.9", server.url("/pkg"), own_key().sign(kPackage)).dump());
  set_update_phase(st, UpdatePhase{Phase::Available, "9.9.9"});
  std::thread a([this] { update_download(st); }), b([this] { update_download(st); });
  a.join();
  b.join();
  // Both calls return normally, yet the package is fetched once and one "update-ready" is sent.
  EXPECT_EQ(package_hits, 1);
  Events got = take_events();
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const auto& e) { return e.first == "update-ready"; }), 1);

  // Once the package is ready, neither another download nor a check may reach the server or send
  // an event.
  const std::size_t requests = server.seen().size();
  update_download(st);
  EXPECT_EQ(update_check(st), "ready");
  EXPECT_EQ(server.seen().size(), requests);
  EXPECT_TRUE(take_events().empty());
}

// --- the installer ------------------------------------------------------------------------------------------------

// The Windows argument splitter's rules, to read back what the builder wrote.
std::vector<std::string> split_windows(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string tok;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '\\') {
        // Backslashes are special only in front of a quote. There each pair stands for one
        // backslash, and an odd one left over makes the quote literal: three and a quote give one
        // backslash and a quote character. After an even run the quote is left for the next pass,
        // which opens or closes the quoting.
        size_t k = 0;
        while (i < line.size() && line[i] == '\\') ++k, ++i;
        if (i < line.size() && line[i] == '"') {
          tok.append(k / 2, '\\');
          if (k % 2) tok += '"', ++i;
        } else {
          tok.append(k, '\\');
        }
      } else if (line[i] == '"') {
        // Inside quotes a doubled quote stands for one quote character, and the quoting stays
        // open.
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          tok += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        tok += line[i++];
      }
    }
    // The token is added even when it is empty, so a pair of quotes alone reads back as an empty
    // argument.
    out.push_back(tok);
  }
  return out;
}

TEST(UpdateInstaller, KindsAreSniffedFromTheFirstBytes) {
  struct Row {
    std::string bytes;
    bool windows;
    InstallerKind want;
  };
  // The same bytes mean different things per platform: a script is a program here and unknown on
  // Windows, and "MZ" is the other way round. The Msi start must be there in full, so four of its
  // eight bytes are not enough, and neither is "#" without "!". The explicit lengths count the
  // bytes, and "ELF" is a separate literal because its E would otherwise be read as part of the
  // hex escape.
  const Row rows[] = {
      {"MZ\x90\x00", true, InstallerKind::Nsis},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", 12), true, InstallerKind::Msi},
      {std::string("\xD0\xCF\x11\xE0", 4), true, InstallerKind::Unknown},
      {"#!/bin/sh\n", true, InstallerKind::Unknown},
      {"", true, InstallerKind::Unknown},
      {"\x7f" "ELF\x02", false, InstallerKind::Program},
      {"#!/bin/sh\n", false, InstallerKind::Program},
      {"MZ", false, InstallerKind::Unknown},
      {"#", false, InstallerKind::Unknown},
  };
  for (const Row& row : rows) EXPECT_EQ(sniff_installer(row.bytes, row.windows), row.want) << row.bytes;
}

TEST(UpdateInstaller, WindowsQuotingRoundTrips) {
  struct Row {
    const char* arg;
    const char* quoted;
  };
  const Row rows[] = {
      {"plain", "plain"},          {"", "\"\""},
      {"a b", "\"a b\""},          {"C:\\dir\\", "C:\\dir\\"},
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arg);
    EXPECT_EQ(windows_quote(row.arg), row.quoted);
    // Comparing the text alone would accept a wrong expectation, so the result is also split again
    // and must give back the one original argument.
    EXPECT_EQ(split_windows(windows_quote(row.arg)), std::vector<std::string>{row.arg});
  }
}

TEST(UpdateInstaller, CommandLinesKeepTheCurrentArgumentsInside) {
  // Arguments that try to end the quoting and pass installer options of their own.
  const std::vector<std::string> current = {"C:\\docs\\my notes.md", "x\" /D=C:\\evil \"", "tail\\", "a\"\"b"};
  const std::string pkg = "C:\\Temp\\lorvex setup.exe";

  // Without a restart the current arguments are left out altogether, however they look.
  const InstallCommand plain = installer_command(InstallerKind::Nsis, pkg, false, current, "");
  EXPECT_EQ(plain.program, pkg);
  EXPECT_EQ(plain.line, "/S /UPDATE");

  const InstallCommand nsis = installer_command(InstallerKind::Nsis, pkg, true, current, "");
  const std::vector<std::string> nsis_argv = split_windows(nsis.line);
  // All current arguments travel as one value after /ARGS. A sixth entry would mean that one of
  // them had broken out of the quoting.
  ASSERT_EQ(nsis_argv.size(), 5u) << nsis.line;
  EXPECT_EQ(std::vector<std::string>(nsis_argv.begin(), nsis_argv.begin() + 4),
            (std::vector<std::string>{"/S", "/UPDATE", "/R", "/ARGS"}));
  // The value is itself a command line, quoted a second time for the outer one, so it takes a
  // second split to get the arguments back.
  EXPECT_EQ(split_windows(nsis_argv[4]), current);

  const InstallCommand msi = installer_command(InstallerKind::Msi, "C:\\Temp\\p.msi", false, current, "C:\\Windows");
  EXPECT_EQ(msi.program, "C:\\Windows\\System32\\msiexec.exe");
  EXPECT_EQ(msi.line, "/i C:\\Temp\\p.msi /quiet /promptrestart");
  // With no Windows folder known, the bare program name is used instead of a path under System32.
  EXPECT_EQ(installer_command(InstallerKind::Msi, "p.msi", false, {}, "").program, "msiexec.exe");

  const InstallCommand msi_r = installer_command(InstallerKind::Msi, "C:\\Temp\\p.msi", true, current, "C:\\Windows");
  const std::string prefix = "/i C:\\Temp\\p.msi /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"";
  ASSERT_EQ(msi_r.line.substr(0, prefix.size()), prefix);
  ASSERT_EQ(msi_r.line.back(), '"');
  // Inside the property value every quote is doubled, so the value cannot end early.
  const std::string value = msi_r.line.substr(prefix.size(), msi_r.line.size() - prefix.size() - 1);
  std::string unescaped;
  for (size_t k = 0; k < value.size(); ++k) {
    // A quote must be followed directly by another one. A single quote would end the property
    // value and let the rest be read as further options.
    ASSERT_FALSE(value[k] == '"' && (k + 1 >= value.size() || value[k + 1] != '"')) << value;
    unescaped += value[k];
    if (value[k] == '"') ++k;
  }
  // With the doubling undone, the value is an ordinary command line and must give the same
  // arguments as the Nsis form.
  EXPECT_EQ(split_windows(unescaped), current);

  // A program gets a list instead of a line, so each current argument is its own entry after /ARGS
  // and needs no quoting.
  const InstallCommand program = installer_command(InstallerKind::Program, "/tmp/x/lorvex-setup", true, current, "");
  std::vector<std::string> want = {"/S", "/UPDATE", "/R", "/ARGS"};
  want.insert(want.end(), current.begin(), current.end());
  EXPECT_EQ(program.args, want);
}

TEST_F(UpdaterTest, PackageRunsFromAFreshPrivateFolder) {
  std::vector<InstallCommand> launched;
  std::string seen_bytes;
  mode_t dir_mode = 0;
  st.current_args = [] { return std::vector<std::string>{"/home/u/a b.md"}; };
  st.launch = [&](const InstallCommand& cmd) {
    launched.push_back(cmd);
    // The file and the folder's mode are read inside the launch callback, while the package is
    // certain to be on disk.
    seen_bytes = read_all(cmd.program);
    struct stat sb {};
    ::stat(std::filesystem::path(cmd.program).parent_path().c_str(), &sb);
    // The mask drops the file type and keeps the permission bits, which must be 0700: access for
    // the owner alone.
    dir_mode = sb.st_mode & 07777;
    return std::string();
  };
  const PendingUpdate update{UpdateRelease{"9.9.9", "", "", "", ""}, "#!/bin/sh\nexit 0\n"};
  EXPECT_EQ(install_package(st, update, false), "");
  EXPECT_EQ(install_package(st, update, true), "");
  ASSERT_EQ(launched.size(), 2u);
  EXPECT_NE(launched[0].program, launched[1].program);  // a fresh folder each time
  // rfind with position 0 can only match at the start, so this checks that the program lies under
  // temp_dir.
  EXPECT_EQ(launched[0].program.rfind(dir.path(), 0), 0u);
  EXPECT_EQ(seen_bytes, update.bytes);
  EXPECT_EQ(dir_mode, 0700u);
  EXPECT_EQ(launched[0].args, (std::vector<std::string>{"/S", "/UPDATE"}));
  EXPECT_EQ(launched[1].args, (std::vector<std::string>{"/S", "/UPDATE", "/R", "/ARGS", "/home/u/a b.md"}));

  // "MZ" is not a program on this platform, so the package is refused before launch is called and
  // the count stays at two.
  EXPECT_EQ(install_package(st, PendingUpdate{{}, "MZ not for here"}, false), "the package is not a program");
  EXPECT_EQ(launched.size(), 2u);

  // A package that could not be started leaves no folder behind.
  std::string tried;
  // A text that is not empty means the launch failed, and install_package must hand it back
  // unchanged.
  st.launch = [&](const InstallCommand& cmd) {
    tried = cmd.program;
    return std::string("No such file or directory");
  };
  EXPECT_EQ(install_package(st, update, false), "No such file or directory");
  // This makes sure the launch was reached; with an empty path the check for the removed folder
  // would say nothing.
  ASSERT_FALSE(tried.empty());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(tried).parent_path()));
}

}  // namespace
}  // namespace lorvex

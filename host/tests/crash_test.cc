// The crash record: written by a fatal error, an uncaught exception or a throwing command, and handed out once.
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_shell.h"
#include "support/fs_fixtures.h"
#include "main/app.h"
#include "main/dispatcher.h"
#include "telemetry/telemetry.h"

namespace lorvex {
namespace {

using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// The count is in copies, not bytes: the two bytes c3 a9 are one character, so 3000 copies make
// 3000 characters in 6000 bytes.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class Crash : public ::testing::Test {
 protected:
  ~Crash() override { install_crash_hook(""); }  // the hook is process-wide
  std::string record_path() const { return tmp / "LorvexMD/telemetry/crash_pending.json"; }
  // Neither failure throws here. A missing file gives a null value, and text that is not JSON
  // gives a discarded one, because parse runs with exceptions off. Tests that index the result
  // need a written record.
  json record() const {
    const auto text = read_bytes(record_path());
    return text ? json::parse(*text, nullptr, false) : json();
  }

  TempDir tmp;
};

TEST(CrashRecord, TextKeepsKeyOrderAndCutsByCharacters) {
  EXPECT_EQ(crash_record_text("boom", "src/a.cc:1:2", "2026-12-12T00:00:00Z"),
            R"({"kind":"host_panic","location":"src/a.cc:1:2","message":"boom","occurred_at":"2026-12-12T00:00:00Z"})");
  // The limits differ: 2000 characters for the message, 4000 for the location. The message keeps
  // 2000 two-byte characters, which is 4000 bytes, so a cut counted in bytes would fail here.
  const json cut = json::parse(crash_record_text(repeat("\xc3\xa9", 3000), repeat("l", 5000), "t"));
  EXPECT_EQ(cut["message"], repeat("\xc3\xa9", 2000));
  EXPECT_EQ(cut["location"], repeat("l", 4000));
  // JSON text must be UTF-8, so the stray byte ff has to become U+FFFD (ef bf bd) before the
  // record is written.
  EXPECT_EQ(json::parse(crash_record_text("a\xff", "", "t"))["message"], "a\xef\xbf\xbd");
}

TEST_F(Crash, AFatalErrorWritesTheRecordThenSaysSoAndAborts) {
  const std::string path = record_path();
  // The death test runs its block in a child process. The hook and the abort stay there, and the
  // parent sees the result through the file on disk.
  EXPECT_DEATH(
      {
        install_crash_hook(path);
        host_panic("the table is gone");
      },
      "lorvex panicked at .*crash_test\\.cc:[0-9]+:[0-9]+:\nthe table is gone");
  const json r = record();
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["kind"], "host_panic");
  EXPECT_EQ(r["message"], "the table is gone");
  EXPECT_NE(r["location"].get<std::string>().find("crash_test.cc:"), std::string::npos);
  EXPECT_TRUE(parse_iso8601(r["occurred_at"].get<std::string>()));
  // Looks at the raw bytes, since the order of the keys in the file is part of what is promised.
  EXPECT_TRUE(read_bytes(record_path())->starts_with(R"({"kind":"host_panic","location":")"));
}

TEST_F(Crash, AnUncaughtExceptionWritesItsMessageOrPanic) {
  const std::string path = record_path();
  struct Row {
    const char* what;
    std::function<void()> raise;
    std::string stderr_pattern;
    std::string message;
  };
  // The first row is cut by the message limit: "lost " takes 5 characters, which leaves room for
  // 1995 of the 2999 that follow. A thrown value that carries no text is recorded as "panic".
  const std::vector<Row> rows{
      {"runtime_error", [] { throw std::runtime_error("lost " + repeat("\xc3\xa9", 2999)); },
       "lorvex panicked: lost ", "lost " + repeat("\xc3\xa9", 1995)},
      {"a number", [] { throw 42; }, "lorvex panicked: panic", "panic"},
      {"a text", [] { throw std::string("by text"); }, "lorvex panicked: by text", "by text"},
  };
  for (const Row& row : rows) {
    // A record left by the previous row would otherwise hide that this row wrote none.
    std::filesystem::remove(path);
    // The exception has to leave a thread's function, which ends in std::terminate. Thrown
    // directly in the block, it would be caught by the test framework and reported as a failed
    // death test.
    EXPECT_DEATH(
        {
          install_crash_hook(path);
          std::thread(row.raise).join();
        },
        row.stderr_pattern)
        << row.what;
    EXPECT_EQ(record()["message"], row.message) << row.what;
  }
}

TEST_F(Crash, AThrowingCommandFailsTheCallAndLeavesARecord) {
  install_crash_hook(record_path());
  FakeShell shell;
  App app(shell);
  CommandTable table;
  // The return type must be spelled out, because a body that only throws would be deduced as void
  // and not fit the table.
  table["fonts_dir"] = Command{false, [](App&, const Call&) -> Reply { throw std::runtime_error("boom"); }};
  Call call;
  call.name = "fonts_dir";
  std::optional<Reply> out;
  ASSERT_TRUE(invoke_dispatch(app, table, call, [&](Reply r) { out = std::move(r); }));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->error, "fonts_dir failed: boom");
  EXPECT_EQ(record()["message"], "boom");
  EXPECT_EQ(record()["kind"], "host_panic");
}

TEST_F(Crash, NoHookNoRecord) {
  install_crash_hook("");
  write_crash_record("nothing");
  // Looks for the topmost folder, so that creating empty directories for an unwanted record fails
  // too.
  EXPECT_FALSE(std::filesystem::exists(tmp / "LorvexMD"));
}

TEST_F(Crash, TakeHandsTheRecordOutOnce) {
  Telemetry t;
  t.telemetry_dir = tmp / "LorvexMD/telemetry";
  std::filesystem::create_directories(t.telemetry_dir);
  const std::string path = record_path();
  struct Row {
    const char* what;
    std::optional<std::string> content;  // nullopt: no file
    json answer;
    bool kept;
  };
  const std::string valid = crash_record_text("boom", "a.cc:1:1", "2026-12-12T00:00:00Z");
  // A record is answered as a JSON string holding the file's text, not as a parsed object, hence
  // "5" and not the number 5. Text that does not parse is answered null and removed, while bytes
  // that are not UTF-8 are answered null and stay.
  const std::vector<Row> rows{
      {"no file", std::nullopt, nullptr, false},
      {"a record", valid, valid, false},
      {"not JSON", "{\"kind\":", nullptr, false},
      {"the JSON text 5", "5", "5", false},
      {"not UTF-8", "\"\xff\"", nullptr, true},
  };
  for (const Row& row : rows) {
    std::filesystem::remove(path);
    if (row.content) write_bytes(path, *row.content);
    EXPECT_EQ(crash_take(t), row.answer) << row.what;
    EXPECT_EQ(std::filesystem::exists(path), row.kept) << row.what;
    if (!row.kept) EXPECT_EQ(crash_take(t), json(nullptr)) << row.what << ", second call";
  }
  // Unreadable: answered null and kept for a later try.
  std::filesystem::remove(path);
  // A directory in the file's place makes the read fail for root as well, which permission bits
  // would not do.
  std::filesystem::create_directories(path);
  EXPECT_EQ(crash_take(t), json(nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

}  // namespace
}  // namespace lorvex

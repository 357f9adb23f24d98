/*
 * Checks the host's JSON text and the command channel that carries it. The first tests cover the
 * repair of invalid UTF-8 and the printing of values. The fixture tests then send whole requests
 * through an IpcRouter into an App and read both the answer and what a fake shell recorded. Each
 * fixture test gets a new shell, app and router, but requests inside one test share them, so
 * listeners, queued events and recorded calls add up and the order of sends matters. The last test
 * drives the dialog script directly, without the channel.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/fake_shell.h"
#include "main/app.h"
#include "main/fsutil.h"
#include "main/ipc.h"
#include "main/startup.h"
#include "manifest/manifest.h"
#include "shell/dialog_script.h"

namespace lorvex {
namespace {

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
  // U+FFFD, the replacement character, written as its three UTF-8 bytes.
  const std::string R = "\xEF\xBF\xBD";
  struct Row {
    std::string in, out;
  };
  // The number of replacements is part of the rule. A cut-off but so far valid prefix counts once:
  // E2 82 before x gives one. Bytes that cannot belong to a valid sequence count one each: A0 may
  // not follow ED, so ED A0 80 gives three.
  const Row rows[] = {
      {"plain /home/a.md", "plain /home/a.md"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},             // 4-byte sequence
      {"a\xFF" "b", "a" + R + "b"},                         // stray byte
      {"\xC3", R},                                          // truncated at the end
      {"\xE2\x82" "x", R + "x"},                            // truncated 3-byte: one U+FFFD for the subpart
      {"\xC0\xAF", R + R},                                  // overlong
      {"\xED\xA0\x80", R + R + R},                          // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},                  // above U+10FFFF
      {"\x80\x80", R + R},                                  // lone continuation bytes
      {std::string("a\0b", 3), std::string("a\0b", 3)},     // NUL is valid UTF-8
  };
  for (const Row& r : rows) EXPECT_EQ(fsutil::lossy_utf8(r.in), r.out) << r.in;
}

TEST(Utf8, DumpNeverThrows) {
  // The JSON library's own dump() throws on invalid UTF-8 by default, and a file name on disk may
  // hold such bytes, so dump_json has to replace them instead.
  const json v = {{"path", "/tmp/\xFF\xFE.md"}, {"ok", "caf\xC3\xA9"}};
  std::string text;
  ASSERT_NO_THROW(text = dump_json(v));
  // Keys are printed in sorted order, so ok comes before path although it was given second. FF and
  // FE become one replacement character each.
  EXPECT_EQ(text, "{\"ok\":\"caf\xC3\xA9\",\"path\":\"/tmp/\xEF\xBF\xBD\xEF\xBF\xBD.md\"}");
  EXPECT_EQ(dump_json(json("\x80")), "\"\xEF\xBF\xBD\"");
}

TEST(Utf8, TextsDumpAsTheLibraryWritesThem) {
  // Holds the 128 ASCII characters, NUL and DEL included, so the escape of each control character
  // is compared with the library's.
  std::string every;
  for (int c = 0; c < 0x80; ++c) every.push_back(static_cast<char>(c));
  // The long text joins 70000 characters that need no escape to 5000 backslashes that double in
  // the output, so both long plain runs and growth by escaping are covered.
  const std::string texts[] = {
      "",
      "plain",
      every,
      "\"quoted\" \\back\\ \b\f\n\r\t end",
      "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8 \x7F",
      std::string(70000, 'x') + "\n\"" + std::string(5000, '\\'),
      "a\xFF" "b \xC3",  // invalid: U+FFFD, as before
  };
  for (const std::string& text : texts) {
    // The library is the reference here: -1 asks for no indentation, false leaves valid non-ASCII
    // text unescaped, and the replace handler stands in for the throwing default.
    EXPECT_EQ(dump_json(json(text)), json(text).dump(-1, ' ', false, json::error_handler_t::replace)) << text.substr(0, 40);
  }
}

// The command channel end to end on a fake shell.
struct IpcFixture : ::testing::Test {
  // Members are built in the order they are declared. The app takes the shell, and the router
  // takes the app and the table, so each must stay below what it is built from.
  FakeShell shell;
  App app{shell};
  CommandTable table = build_command_table();
  IpcRouter router{app, table};

  // A status still at 0 after send() means that no answer came.
  struct Answer {
    int status = 0;
    std::string body;
  };

  // The defaults describe a JSON request from the application's own page in the main window, so a
  // test names just the part it is about. Passing headers replaces the whole default map, the
  // content type included.
  Answer send(const std::string& path, std::string body, const std::string& window = "main",
              const std::string& origin = "lorvex://localhost/index.html",
              std::map<std::string, std::string> headers = {{"content-type", "application/json"}}) {
    shell::IpcRequest req;
    req.window = window;
    req.origin = origin;
    req.path = path;
    req.body = std::move(body);
    req.headers = std::move(headers);
    Answer a;
    // The callback writes into the local answer by reference, so it must not run after send() has
    // returned.
    router.handle(std::move(req), [&](int status, std::string text) {
      a.status = status;
      a.body = std::move(text);
    });
    // An answer that handle() does not give at once has to arrive during this call, before the
    // local answer is returned.
    shell.drain();
    return a;
  }

  void SetUp() override {
    shell.labels = {"main", "overlay", "main-2"};
    // Argument handling is the dispatcher's; any body taking `path` shows it (the real one when registered).
    table.try_emplace("read_text_file", Command{false, [](App&, const Call& c) {
                                                  // When the key is missing or has the wrong form,
                                                  // text() returns false and error() holds the reason.
                                                  // Reply::fail turns that into the 500 answers
                                                  // expected further down.
                                                  Args a(c);
                                                  std::string path;
                                                  if (!a.text("path", path)) return Reply::fail(a.error());
                                                  return Reply::of(path);
                                                }});
  }
};

TEST_F(IpcFixture, EventPayloadIsPassedAsDataNotAsScript) {
  // A payload that would break out of a pasted script reaches the page unchanged, as a value.
  const json payload = {{"s", "</script><script>alert(1)</script>\"');window.x=1;//`${x}`\u2028\xC3\xA9"},
                        {"n", {1, 2.5, nullptr, true}}};
  // The sending window becomes the listener, here main by default. This has to come before the
  // emit, as delivery goes to a window that listens.
  ASSERT_EQ(send("shell/event.listen", R"({"event":"ping"})").status, 200);
  ASSERT_EQ(send("shell/event.emit", json{{"event", "ping"}, {"payload", payload}}.dump()).status, 200);
  // The emit names no target, yet one delivery is expected: overlay and main-2 exist but do not
  // listen to ping.
  ASSERT_EQ(shell.delivered.size(), 1u);
  EXPECT_EQ(shell.delivered[0].label, "main");
  EXPECT_EQ(shell.delivered[0].event, "ping");
  // Values are compared, not text, so the number types, the null and the nesting must survive
  // along with the awkward characters.
  EXPECT_EQ(shell.delivered[0].payload, payload);
}

TEST_F(IpcFixture, QueuedEventsWaitForTheListener) {
  // The last argument asks for the event to be kept while the window has no listener for it.
  app.events.emit_to("main-2", "open-files", json{"/a.md"}, true);
  app.events.emit_to("main-2", "other", 1, false);  // not queued: nobody listens
  EXPECT_TRUE(shell.delivered.empty());
  // Listening hands over what waits under that window and event name. The count below is one
  // because the event named other was dropped when it was sent.
  ASSERT_EQ(send("shell/event.listen", R"({"event":"open-files"})", "main-2").status, 200);
  ASSERT_EQ(shell.delivered.size(), 1u);
  EXPECT_EQ(shell.delivered[0].payload, json{"/a.md"});
  // A reload forgets the listeners but keeps nothing else queued; a destroyed window drops its queue.
  app.events.forget("main-2", false);
  EXPECT_FALSE(app.events.listens("main-2", "open-files"));
  // Queued after the reload, when main-2 no longer listens, so the destruction in the next step
  // has something to drop.
  app.events.emit_to("main-2", "open-files", json{"/b.md"}, true);
  app.events.forget("main-2", true);
  send("shell/event.listen", R"({"event":"open-files"})", "main-2");
  EXPECT_EQ(shell.delivered.size(), 1u);
}

TEST_F(IpcFixture, RequestsAndTheirAnswers) {
  struct Row {
    std::string path, body, window, origin;
    int status;
    std::string answer;  // JSON text of the answer
  };
  const std::string own = "lorvex://localhost/index.html";
  // Answers are compared as exact JSON text, so an error keeps its quotes. The status tells the
  // kind of failure: 404 for an unknown name, 400 for a malformed body or bad shell arguments, 403
  // for a refused caller or operation, 500 for a command that failed itself. An empty body counts
  // as an empty object, names are case-sensitive, and the host must match in full: localhostx is
  // refused although it begins with localhost.
  const std::vector<Row> rows{
      {"privacy_url", "{}", "main", own, 200, dump_json(manifest::setting("LORVEX_PRIVACY_URL"))},
      {"privacy_url", "", "main", own, 200, dump_json(manifest::setting("LORVEX_PRIVACY_URL"))},
      {"nope", "{}", "main", own, 404, "\"Command nope not found\""},
      {"Read_text_file", "{}", "main", own, 404, "\"Command Read_text_file not found\""},
      {"read_text_file", "{}", "main", own, 500,
       "\"invalid args `path` for command `read_text_file`: command read_text_file missing required key path\""},
      {"privacy_url", "{", "main", own, 400, "\"invalid JSON body for `privacy_url`\""},
      {"privacy_url", "[1]", "main", own, 400, "\"the arguments of `privacy_url` must be a JSON object\""},
      {"privacy_url", "{}", "main", "https://evil.example/", 403,
       "\"ipc call refused: it does not come from a page of this application\""},
      {"privacy_url", "{}", "main", "lorvex://localhostx/", 403,
       "\"ipc call refused: it does not come from a page of this application\""},
      {"privacy_url", "{}", "", own, 403, "\"ipc call refused: it does not come from a page of this application\""},
      {"shell/app.version", "{}", "overlay", own, 200, "\"1.0.12\""},
      {"shell/window.show", "{}", "overlay", own, 403,
       "\"shell operation `window.show` is not allowed for window `overlay`\""},
      {"shell/window.hide", "{}", "main", own, 403,
       "\"shell operation `window.hide` is not allowed for window `main`\""},
      {"shell/test.dialog_push", "{}", "main", own, 403,
       "\"shell operation `test.dialog_push` is only available under automation\""},
      {"shell/opener.open_url", R"({"url":"mailto:a@b.c"})", "main", own, 403,
       "\"opener.open_url: the address is outside the allowed scope (http and https only)\""},
      {"shell/opener.open_url", R"({"url":"https://example.com/"})", "main", own, 200, "null"},
      {"shell/window.inner_rect", "{}", "main", own, 200, R"({"height":972,"width":1344,"x":10,"y":20})"},
      {"shell/window.set_size", R"({"width":800,"height":"x"})", "main", own, 400,
       "\"invalid args for `window.set_size`: `width` and `height` must be numbers\""},
  };
  for (const Row& r : rows) {
    Answer a = send(r.path, r.body, r.window, r.origin);
    EXPECT_EQ(a.status, r.status) << r.path << " " << r.body << " " << r.window;
    EXPECT_EQ(a.body, r.answer) << r.path << " " << r.body;
  }
  // A refusal must also have no effect: the mailto address never reached the shell, and neither
  // did the overlay's window.show checked below.
  EXPECT_EQ(shell.opened, std::vector<std::string>{"https://example.com/"});
  EXPECT_TRUE(std::find(shell.calls.begin(), shell.calls.end(), "show overlay") == shell.calls.end());
}

// Several page commands in one request: each answered as it would be alone, in order; only commands answered at
// once on the main thread travel together.
TEST_F(IpcFixture, BatchesAnswerEachCallAsItWouldBeAnsweredAlone) {
  // Wraps the list as the batch operation expects it and sends it as one ordinary request, so the
  // answer has one status for the whole and one entry per call.
  const auto batch = [&](const json& calls, const std::string& window = "main") {
    return send(std::string(kBatchPath), json{{"calls", calls}}.dump(), window);
  };
  // The process id keeps test runs at the same time out of each other's folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lorvex-batch-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "a.md").string();
  // A text the reply must escape: quotes, a backslash, control characters, and UTF-8 beyond ASCII.
  const std::string text = "# a \"q\" \\ \t\x01\r\n\xc3\xa9 \xe2\x80\xa8\n";
  // The temporary stream is closed at the end of this statement, so the text is on file before a
  // command reads it.
  std::ofstream(file) << text;
  // What each of these calls answers when sent alone.
  json expected = json::array();
  const json alone = json::array({
      {{"name", "stat_mtime"}, {"args", {{"path", file}}}},
      {{"name", "stat_mtime"}, {"args", {{"path", (dir / "missing.md").string()}}}},
      {{"name", "read_text_file"}, {"args", {{"path", file}}}},
      {{"name", "read_text_file"}, {"args", json::object()}},
      {{"name", "nope"}, {"args", json::object()}},
  });
  // The expectation is taken from real single answers, so a batch cannot drift from them. A 200
  // becomes ok with a value; anything else keeps its status and error. The unknown command nope,
  // answered 404 alone, becomes ok false, status 404 and the same message.
  for (const json& call : alone) {
    Answer one = send(call["name"].get<std::string>(), call["args"].dump());
    const json body = json::parse(one.body);
    expected.push_back(one.status == 200 ? json{{"ok", true}, {"value", body}}
                                         : json{{"ok", false}, {"status", one.status}, {"error", body}});
  }
  // These three checks keep the comparison from passing merely because every call failed: the file
  // has a time, the missing one gives an error, and the text comes back whole.
  ASSERT_EQ(expected[0]["ok"], true);
  ASSERT_EQ(expected[1]["ok"], false);
  ASSERT_EQ(expected[2]["value"], text);
  const json misshapen = {
      {"ok", false}, {"status", 400}, {"error", "a batch call is {name, args}: a command name and a JSON object"}};
  json calls = alone;
  // Calls with a fixed expectation, in the order of the entries pushed below: args may be left
  // out, a shell operation is not found among batch commands, a command not answered at once is
  // refused, and a list as args or a bare string is misshapen.
  for (const json& more : {
           json{{"name", "privacy_url"}},
           json{{"name", "shell/window.show"}, {"args", json::object()}},
           json{{"name", "fonts_installed"}, {"args", json::object()}},
           json{{"name", "read_text_file"}, {"args", json::array()}},
           json("read_text_file"),
       })
    calls.push_back(more);
  expected.push_back({{"ok", true}, {"value", manifest::setting("LORVEX_PRIVACY_URL")}});
  expected.push_back({{"ok", false}, {"status", 404}, {"error", "Command shell/window.show not found"}});
  expected.push_back({{"ok", false}, {"status", 400}, {"error", "Command fonts_installed cannot be batched"}});
  expected.push_back(misshapen);
  expected.push_back(misshapen);
  Answer a = batch(calls);
  // Removed before the next assertions, because a failing ASSERT leaves the test at once and would
  // skip the cleanup.
  std::filesystem::remove_all(dir);
  // The batch as a whole succeeds although seven of its ten calls fail; each failure is reported
  // in its own entry.
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(json::parse(a.body), expected);
  // The window.show inside the batch must not have reached the shell.
  EXPECT_TRUE(shell.calls.empty());

  // The whole request is refused as any request is: from another page, without a list, or too long.
  EXPECT_EQ(send(std::string(kBatchPath), R"({"calls":[]})", "main", "https://evil.example/").status, 403);
  // An empty list is a valid batch with an empty answer, unlike a body without calls, which gets
  // 400 below.
  EXPECT_EQ(batch(json::array()).body, "[]");
  Answer none = send(std::string(kBatchPath), "{}");
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(none.body, "\"a batch takes `calls`: a list of {name, args}\"");
  // The count and value constructor makes one entry more than the limit. The entries are misshapen
  // too, but the length decides, so the answer is 413 for the whole request and not a list of
  // errors.
  EXPECT_EQ(batch(json(json::array_t(kMaxBatchCalls + 1, json::object()))).status, 413);
}

// Copying or printing a value recurses once per level: a deeply nested body must be refused, on every road in,
// before anything copies it.
TEST_F(IpcFixture, DeeplyNestedBodiesAreRefusedOnEveryRoad) {
  const auto nested = [](std::size_t levels, const std::string& open, const std::string& close) {
    std::string s;
    for (std::size_t i = 0; i < levels; ++i) s += open;
    s += "1";
    for (std::size_t i = 0; i < levels; ++i) s += close;
    return s;
  };
  // The outer object adds a level of its own, so this body has 100001.
  const std::string deep = "{\"x\":" + nested(100000, "{\"a\":", "}") + "}";
  ASSERT_EQ(send("shell/event.listen", R"({"event":"ping"})").status, 200);
  struct Row {
    std::string path, body;
    int status;
    std::string answer;
  };
  const std::string too_deep = " nest deeper than 512 levels\"";
  // The limit counts the body's own object: 512 brackets in the payload make 513 levels and are
  // refused, while 511 make 512 and pass.
  const std::vector<Row> rows{
      {"shell/app.version", deep, 400, "\"the arguments of `shell/app.version`" + too_deep},
      {"shell/event.emit", R"({"event":"ping","payload":)" + nested(100000, "[", "]") + "}", 400,
       "\"the arguments of `shell/event.emit`" + too_deep},
      {"shell/event.emit_to", R"({"target":"main","event":"ping","payload":)" + nested(512, "[", "]") + "}", 400,
       "\"the arguments of `shell/event.emit_to`" + too_deep},
      {"privacy_url", deep, 400, "\"the arguments of `privacy_url`" + too_deep},
      // 512 levels in all are accepted; brackets inside strings are text, escaped quotes do not end a string.
      {"shell/event.emit", R"({"event":"ping","payload":)" + nested(511, "[", "]") + "}", 200, "null"},
      {"shell/event.emit", R"({"event":"ping","payload":")" + std::string(5000, '[') + R"(\"{"})", 200, "null"},
  };
  for (const Row& r : rows) {
    Answer a = send(r.path, r.body);
    // Failure messages give the body's size rather than its text, since the deep object alone is
    // about 600 kB.
    EXPECT_EQ(a.status, r.status) << r.path << " " << r.body.size();
    EXPECT_EQ(a.body, r.answer) << r.path << " " << r.body.size();
  }
  // Only the two accepted emits were delivered; the refused ones must not reach a window, even
  // partly.
  ASSERT_EQ(shell.delivered.size(), 2u);
  EXPECT_EQ(shell.delivered[0].payload.dump(), nested(511, "[", "]"));
  EXPECT_EQ(shell.delivered[1].payload, std::string(5000, '[') + "\"{");
}

TEST_F(IpcFixture, RawBodiesAndSizeCap) {
  // The explicit length gives exactly four bytes. An octet-stream body is not parsed as JSON, so
  // the failure comes from the argument reader, with a reason that differs from that of a missing
  // key.
  Answer a = send("read_text_file", std::string("\x89PNG", 4), "main", "lorvex://localhost/",
                  {{"content-type", "application/octet-stream"}});
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.body,
            "\"invalid args `path` for command `read_text_file`: command read_text_file expected a value for key path "
            "but the IPC call used a bytes payload\"");
  // One byte past the cap: the answer must be about the size, not the content.
  Answer big = send("privacy_url", std::string(kMaxIpcBody + 1, ' '));
  EXPECT_EQ(big.status, 413);
}

TEST_F(IpcFixture, FramesOfAnotherOriginInsideOurPageAreRefused) {
  const std::string refused = "\"ipc call refused: it does not come from a page of this application\"";
  // The page address stays our own in each row and only the Origin header changes, so a good
  // address must not outweigh a foreign header.
  const std::vector<std::pair<std::string, int>> rows{
      {"lorvex://localhost", 200},  // our own page
      {"null", 403},                // a sandboxed frame or a data: document inside it
      {"https://evil.example", 403},
      {"lorvex://localhostx", 403},
  };
  for (const auto& [origin, status] : rows) {
    Answer a = send("privacy_url", "{}", "main", "lorvex://localhost/index.html", {{"origin", origin}});
    EXPECT_EQ(a.status, status) << origin;
    if (status == 403) EXPECT_EQ(a.body, refused) << origin;
  }
}

TEST_F(IpcFixture, ScriptedDialogsUnderAutomation) {
  // Without this flag the push is refused with 403, as the request table above shows.
  shell.automation_on = true;
  // The answer is queued before its dialog opens, and a dialog uses up one answer. The ask below
  // takes this one, which leaves the queue empty for the next push.
  ASSERT_EQ(send("shell/test.dialog_push", R"({"confirmed":true})").status, 200);
  Answer ask = send("shell/dialog.ask", R"({"text":"Discard?","title":"Lorvex","kind":"warning"})");
  EXPECT_EQ(ask.status, 200);
  EXPECT_EQ(ask.body, "true");
  ASSERT_EQ(send("shell/test.dialog_push", R"({"paths":["/tmp/a.md","/tmp/\u00e9.md"]})").status, 200);
  Answer open = send("shell/dialog.open", R"({"multiple":true,"filters":[{"name":"Markdown","extensions":["md"]}]})");
  EXPECT_EQ(open.body, "[\"/tmp/a.md\",\"/tmp/\xC3\xA9.md\"]");
  Answer save = send("shell/dialog.save", R"({"defaultPath":"/tmp/x.md"})");  // nothing queued: cancelled
  EXPECT_EQ(save.body, "null");
  // The cancelled save is recorded too, so a test can check what was asked even when no answer was
  // queued.
  ASSERT_EQ(shell.dialogs.size(), 3u);
  EXPECT_EQ(shell.dialogs[0].second.level, "warning");
  EXPECT_EQ(shell.dialogs[1].second.filters.at(0).extensions, std::vector<std::string>{"md"});
  EXPECT_EQ(shell.dialogs[2].second.default_path, "/tmp/x.md");
}

}  // namespace
}  // namespace lorvex

namespace lorvex::shell {
namespace {

TEST(DialogScript, AnswersInOrderAndFailsWhenNothingIsQueued) {
  DialogScript script;
  DialogAnswer yes;
  yes.confirmed = true;
  DialogAnswer picked;
  picked.paths = {"/tmp/a.md"};
  // Answers are used first in, first out: the confirmation goes to the ask dialog and the paths go
  // to the open dialog.
  script.push(yes);
  script.push(picked);

  DialogRequest ask;
  ask.kind = "ask";
  ask.title = "Lorvex";
  ask.text = "Discard?";
  ask.level = "warning";
  ask.buttons = {"Discard", "Keep"};
  EXPECT_TRUE(script.answer(ask).confirmed);

  DialogRequest open;
  open.kind = "open";
  open.default_path = "/tmp";
  EXPECT_EQ(script.answer(open).paths, std::vector<std::string>{"/tmp/a.md"});

  DialogRequest save;
  save.kind = "save";
  save.title = "Save as";
  // Both answers are used up by now. The script reports an error naming the dialog, so that a
  // forgotten answer is not mistaken for a cancel. The text was never set, which is why the
  // message ends in an empty one.
  const DialogAnswer unexpected = script.answer(save);
  EXPECT_EQ(unexpected.error, "unexpected save dialog \"Save as\": no scripted answer was queued (text: )");

  const json log = script.log();
  // The unanswered dialog is logged as well, with answered set to false.
  ASSERT_EQ(log.size(), 3u);
  // An entry carries the fields the request left unset too, here an empty defaultPath and two
  // false flags.
  EXPECT_EQ(log[0], (json{{"kind", "ask"}, {"title", "Lorvex"}, {"text", "Discard?"}, {"level", "warning"},
                         {"buttons", {"Discard", "Keep"}}, {"defaultPath", ""}, {"multiple", false},
                         {"directory", false}, {"answered", true}}));
  EXPECT_EQ(log[1]["defaultPath"], "/tmp");
  EXPECT_EQ(log[2]["answered"], false);
}

}  // namespace
}  // namespace lorvex::shell

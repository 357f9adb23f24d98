// Random and mutated requests through the command channel's host end: body and header parsing, argument reading
// and event payloads. Every request must be answered exactly once with a known status and a JSON text, and the
// host must survive. LORVEX_FUZZ_INPUTS sets the number of requests (default 20,000), LORVEX_FUZZ_SEED the seed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include "main/app.h"
#include "main/ipc.h"
#include "main/startup.h"
#include "support/fake_shell.h"

namespace lorvex {
namespace {

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// Delivers events as the real shell does (the payload printed as JSON text) and keeps no record of them.
class FuzzShell : public FakeShell {
 public:
  void deliver_event(const std::string&, const std::string&, const shell::json& payload) override {
    printed += dump_json(payload).size();
  }
  std::size_t printed = 0;
};

// The real table with every command body replaced by one that reads its arguments with each reader: the bodies
// themselves touch files and windows, the readers are what a request reaches first.
CommandTable fuzz_table() {
  CommandTable table = build_command_table();
  for (auto& [name, cmd] : table) {
    if (cmd.access != Access::page) continue;
    cmd.async = false;
    cmd.run_later = nullptr;
    cmd.run = [](App&, const Call& c) {
      json any;
      std::string text;
      std::optional<std::string> opt;
      std::optional<std::uint64_t> u64;
      std::vector<std::string> texts;
      bool flag = false;
      const json* list = nullptr;
      for (const char* key : {"path", "content", "name", "expect", "paths", "restart", "count", "defaults"}) {
        Args a(c);
        (void)(a.text(key, text) || a.opt_text(key, opt) || a.boolean(key, flag) || a.texts(key, texts) ||
               a.any(key, any) || a.opt_u64(key, u64) || a.opt_any(key, list) || a.opt_flag(key, flag) ||
               a.opt_list(key, list));
      }
      return Reply::of(c.raw ? json(c.body.size()) : any);
    };
  }
  return table;
}

const std::vector<std::string>& seeds() {
  static const std::vector<std::string> list{
      R"({"event":"e0"})",
      R"({"event":"e1","payload":{"a":[1,2.5,null,true,"x"],"b":{"c":"\u00e9\ud83d\ude00"}}})",
      R"({"target":"main","event":"e0","payload":[[[["deep"]]]]})",
      R"({"text":"Discard?","title":"Lorvex","kind":"warning","okLabel":"Yes","cancelLabel":"No"})",
      R"({"multiple":true,"directory":false,"filters":[{"name":"Markdown","extensions":["md","markdown"]}]})",
      R"({"defaultPath":"/tmp/x.md","title":null})",
      R"({"url":"https://example.com/a?b=c"})",
      R"({"width":800,"height":600})",
      R"({"x":-10.5,"y":1e3})",
      R"({"confirmed":true,"paths":["/tmp/a.md"]})",
      R"({"path":"/tmp/a.md","content":"# x\n"})",
      R"({"name":"settings.json","content":"{}","expect":null})",
      R"({"paths":["/a.md","/b.md"],"restart":false,"count":18446744073709551615})",
      R"({"defaults":{"a":1},"count":-1})",
      "{}",
      "",
      "[]",
      "null",
      R"({"a":"\ud800"})",
      "{\"a\":\"\xff\xfe\"}",
      R"({"n":1e999999,"m":-0,"k":18446744073709551616})",
  };
  return list;
}

std::string random_path(std::mt19937_64& rng, const CommandTable& table) {
  std::uniform_int_distribution<std::size_t> pick(0, table.size() - 1);
  auto it = table.begin();
  std::advance(it, static_cast<long>(pick(rng)));
  std::string path = it->first;
  switch (rng() % 8) {
    case 0: path = "shell/" + path; break;                                   // a command under the shell prefix
    case 1: if (!path.empty()) path[rng() % path.size()] ^= 1 << (rng() % 8); break;
    case 2: path += "\xff"; break;
    case 3: path = "shell/test.dialog_" + std::string(1 + rng() % 3, 'x'); break;
    default: break;
  }
  return path;
}

std::string mutate(std::mt19937_64& rng, std::string s) {
  static const std::string alphabet = "{}[]\":,0123456789.eE+-truefalsnl \\/u\xc3\xa9\xff\x00abc";
  const int edits = 1 + static_cast<int>(rng() % 6);
  for (int i = 0; i < edits; ++i) {
    const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 6) {
      case 0: s.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
      case 1: if (at < s.size()) s.erase(at, 1 + rng() % 4); break;
      case 2: if (at < s.size()) s[at] = static_cast<char>(s[at] ^ (1 << (rng() % 8))); break;
      case 3: if (at < s.size()) s.insert(at, s.substr(at, 1 + rng() % 16)); break;  // repeats a piece
      case 4: s.insert(at, seeds()[rng() % seeds().size()]); break;                  // splices another body
      case 5: s = s.substr(0, at); break;                                            // cut short
    }
  }
  return s;
}

// Nesting of a random depth around a seed; now and then far past any limit.
std::string nested(std::mt19937_64& rng) {
  const std::size_t depth = rng() % 4 == 0 ? 1 + rng() % 100000 : 1 + rng() % 1024;
  const bool arrays = rng() % 2;
  std::string s = R"({"event":"e0","payload":)";
  s.reserve(depth * 6 + 64);
  for (std::size_t i = 0; i < depth; ++i) s += arrays ? "[" : "{\"a\":";
  s += "1";
  for (std::size_t i = 0; i < depth; ++i) s += arrays ? "]" : "}";
  s += "}";
  return s;
}

TEST(IpcFuzz, RandomAndMutatedRequestsAreAnsweredOnceAndNeverCrashTheHost) {
  const std::uint64_t inputs = env_number("LORVEX_FUZZ_INPUTS", 20000);
  const std::uint64_t seed = env_number("LORVEX_FUZZ_SEED", 20261213);
  std::mt19937_64 rng(seed);
  FuzzShell shell;
  shell.labels = {"main", "overlay", "main-2", "settings"};
  App app{shell};
  const CommandTable table = fuzz_table();
  IpcRouter router{app, table};
  const std::vector<std::string> windows{"main", "overlay", "main-2", "settings", "", "main-x"};
  std::map<int, std::uint64_t> statuses;

  const auto started = std::chrono::steady_clock::now();
  for (std::uint64_t n = 0; n < inputs; ++n) {
    shell::IpcRequest req;
    req.window = windows[rng() % windows.size()];
    req.origin = rng() % 50 == 0 ? "lorvex://localhostx/" : "lorvex://localhost/index.html";
    // Most requests go to the event operations, whose payloads are printed on delivery.
    req.path = rng() % 3 == 0 ? (rng() % 2 ? "shell/event.emit" : "shell/event.emit_to") : random_path(rng, table);
    switch (rng() % 10) {
      case 0: {
        std::string junk(rng() % 256, '\0');
        for (char& c : junk) c = static_cast<char>(rng());
        req.body = std::move(junk);
        break;
      }
      case 1: req.body = nested(rng); break;
      case 2: case 3: case 4: case 5: req.body = seeds()[rng() % seeds().size()]; break;
      default: req.body = mutate(rng, seeds()[rng() % seeds().size()]); break;
    }
    switch (rng() % 8) {
      case 0: req.headers["content-type"] = "application/octet-stream"; break;
      case 1: req.headers["origin"] = rng() % 2 ? "null" : "lorvex://localhost"; break;
      case 2: break;
      default: req.headers["content-type"] = "application/json"; break;
    }
    shell.automation_on = rng() % 4 == 0;

    int answers = 0, status = 0;
    std::string text;
    router.handle(req, [&](int s, std::string body) {
      ++answers;
      status = s;
      text = std::move(body);
    });
    shell.drain();
    ASSERT_EQ(answers, 1) << "request " << n << " " << req.path;
    ASSERT_TRUE(status == 200 || status == 400 || status == 403 || status == 404 || status == 413 || status == 500)
        << "request " << n << " " << req.path << " answered " << status;
    ASSERT_FALSE(json::parse(text, nullptr, false).is_discarded()) << "request " << n << ": " << text;
    ++statuses[status];

    if (n % 1024 == 0) {  // keep the fake's records small over a long run
      shell.calls.clear();
      shell.dialogs.clear();
      shell.dialog_answers.clear();
      shell.opened.clear();
      for (const std::string& w : windows) {
        app.events.forget(w, true);
        for (const char* e : {"e0", "e1"}) app.events.listen(w, e);
      }
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::string tally;
  for (const auto& [s, count] : statuses) tally += " " + std::to_string(s) + ":" + std::to_string(count);
  std::printf("ipc fuzz: %llu requests (seed %llu) in %.1f s; statuses%s; %zu bytes of event payloads printed\n",
              static_cast<unsigned long long>(inputs), static_cast<unsigned long long>(seed), seconds, tally.c_str(),
              shell.printed);
}

}  // namespace
}  // namespace lorvex

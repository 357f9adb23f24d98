#include "main/ipc.h"

#include "main/app.h"
#include "main/fsutil.h"
#include "manifest/capabilities.h"

namespace lorvex {

using json = nlohmann::json;

namespace {

// A long text (a document read) is most of a reply: escaped in runs rather than byte by byte, as the library
// writes it (short escapes, \u00XX for the other control characters, everything else as it is).
std::string dump_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text, run, text.size() - run);
  out.push_back('"');
  return out;
}

}  // namespace

std::string dump_json(const json& value) {
  // Invalid UTF-8 is left to the library, which writes U+FFFD for it.
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (fsutil::valid_utf8(text)) return dump_text(text);
  }
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool is_own_page(std::string_view uri) { return uri == "lorvex://localhost" || uri.starts_with("lorvex://localhost/"); }

namespace {

void answer_reply(const shell::IpcResponder& respond, const Reply& reply) {
  if (reply.ok) respond(200, dump_json(reply.value));
  else respond(reply.status, dump_json(reply.error));
}

void fail(const shell::IpcResponder& respond, int status, const std::string& text) { respond(status, dump_json(text)); }

// Whether `text` opens more than `limit` arrays and objects at once. Only the structure counts: brackets inside
// strings are skipped. A broken text is left to the parser.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

void IpcRouter::run_batch(const json& args, const std::string& window, const shell::IpcResponder& respond) {
  const auto calls = args.find("calls");
  if (calls == args.end() || !calls->is_array()) {
    fail(respond, 400, "a batch takes `calls`: a list of {name, args}");
    return;
  }
  if (calls->size() > kMaxBatchCalls) {
    fail(respond, 413, "a batch holds at most " + std::to_string(kMaxBatchCalls) + " calls");
    return;
  }
  // Written answer by answer: a document's text among them is escaped as a lone reply's is (`dump_json`), where
  // the library's writer took 50-65 ms for 5 MB (the lone path 5 ms), and it is not copied into a list first.
  std::string answers = "[";
  const auto add = [&answers](const std::string& answer) {
    if (answers.size() > 1) answers.push_back(',');
    answers += answer;
  };
  for (const json& item : *calls) {
    const auto refuse = [&](int status, const std::string& text) {
      add(dump_json(json{{"ok", false}, {"status", status}, {"error", text}}));
    };
    const auto name = item.is_object() ? item.find("name") : item.end();
    const auto given = item.is_object() ? item.find("args") : item.end();
    if (!item.is_object() || name == item.end() || !name->is_string() ||
        (given != item.end() && !given->is_object())) {
      refuse(400, "a batch call is {name, args}: a command name and a JSON object");
      continue;
    }
    const std::string command = name->get<std::string>();
    auto row = table_.find(command);
    if (row == table_.end() || row->second.access != Access::page) {
      refuse(404, "Command " + fsutil::lossy_utf8(command) + " not found");
      continue;
    }
    // Only calls answered on the spot travel together: one waiting on a dialog or the pool would hold the others.
    if (row->second.async || row->second.run_later || !row->second.run) {
      refuse(400, "Command " + fsutil::lossy_utf8(command) + " cannot be batched");
      continue;
    }
    Call call;
    call.name = command;
    call.window = window;
    if (given != item.end()) call.args = *given;
    Reply reply;
    run_command(app_, row->second, std::move(call), [&reply](Reply r) { reply = std::move(r); });
    if (reply.ok) add("{\"ok\":true,\"value\":" + dump_json(reply.value) + "}");
    else refuse(reply.status, reply.error);
  }
  answers.push_back(']');
  respond(200, std::move(answers));
}

void IpcRouter::handle(shell::IpcRequest req, shell::IpcResponder respond) {
  if (req.window.empty() || !is_own_page(req.origin)) {
    fail(respond, 403, "ipc call refused: it does not come from a page of this application");
    return;
  }
  // A frame inside our page (a sandboxed iframe, a data: document) shares the view's address but not its origin;
  // the browser would only hide the answer from it, so refuse the call itself.
  if (auto origin = req.headers.find("origin"); origin != req.headers.end() && origin->second != "lorvex://localhost") {
    fail(respond, 403, "ipc call refused: it does not come from a page of this application");
    return;
  }
  if (req.body.size() > kMaxIpcBody) {
    fail(respond, 413, "ipc call refused: the request body exceeds " + std::to_string(kMaxIpcBody) + " bytes");
    return;
  }
  const std::string path = req.path;
  const std::string shown = fsutil::lossy_utf8(path);
  auto content_type = req.headers.find("content-type");
  const bool raw = content_type != req.headers.end() && content_type->second.starts_with("application/octet-stream");

  json args = json::object();
  if (!raw && !req.body.empty()) {
    // Copying and printing a value recurse once per level: a bound here keeps every later step on a short stack.
    if (nests_deeper_than(req.body, kMaxJsonDepth)) {
      fail(respond, 400,
           "the arguments of `" + shown + "` nest deeper than " + std::to_string(kMaxJsonDepth) + " levels");
      return;
    }
    args = json::parse(req.body, nullptr, false);
    if (args.is_discarded()) {
      fail(respond, 400, "invalid JSON body for `" + shown + "`");
      return;
    }
    if (!args.is_object()) {
      fail(respond, 400, "the arguments of `" + shown + "` must be a JSON object");
      return;
    }
  }

  if (path == kBatchPath) {
    if (raw) {
      fail(respond, 400, "a batch takes a JSON object body");
      return;
    }
    run_batch(args, req.window, respond);
    return;
  }

  Call call;
  call.name = path;
  call.window = req.window;
  call.raw = raw;
  call.headers = std::move(req.headers);
  if (raw) call.body = std::move(req.body);
  else call.args = std::move(args);
  const auto answer = [respond](Reply reply) { answer_reply(respond, reply); };

  if (!path.starts_with(kShellPrefix)) {
    auto row = table_.find(path);
    if (row == table_.end() || row->second.access != Access::page) {
      fail(respond, 404, "Command " + shown + " not found");
      return;
    }
    run_command(app_, row->second, std::move(call), answer);
    return;
  }

  if (raw) {
    fail(respond, 400, "shell operations take a JSON object body");
    return;
  }
  const std::string op = path.substr(kShellPrefix.size());
  const std::string shown_op = fsutil::lossy_utf8(op);
  auto row = table_.find(path);
  // Rows name who may call them; a name without a row is judged as its family would be.
  const Access access = row != table_.end() ? row->second.access
                        : op.starts_with("test.") ? Access::automation
                                                  : Access::capability;
  if (access == Access::automation) {
    if (!app_.shell.automation()) {
      fail(respond, 403, "shell operation `" + shown_op + "` is only available under automation");
      return;
    }
  } else {
    call.grants = manifest::AccessTable::builtin().admit(op, call.window);
    if (call.grants.empty()) {
      fail(respond, 403, "shell operation `" + shown_op + "` is not allowed for window `" + call.window + "`");
      return;
    }
  }
  if (row == table_.end() || row->second.access == Access::page) {
    fail(respond, 404, "unknown shell operation `" + shown_op + "`");
    return;
  }
  call.name = op;
  run_command(app_, row->second, std::move(call), answer);
}

}  // namespace lorvex

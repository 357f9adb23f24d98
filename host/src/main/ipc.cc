#include "main/ipc.h"

#include "main/app.h"
#include "manifest/capabilities.h"
#include "manifest/manifest.h"

namespace lorvex {

using json = nlohmann::json;

std::string to_utf8_lossy(std::string_view b) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(b.size());
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(b[k]); };
  std::size_t i = 0;
  while (i < b.size()) {
    const unsigned char c = byte(i);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) len = 3;
    else if (c == 0xED) len = 3, hi = 0x9F;  // no surrogates
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) len = 4, hi = 0x8F;  // nothing above U+10FFFF
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // One U+FFFD per maximal ill-formed subpart.
    std::size_t j = i + 1;
    bool ok = j < b.size() && byte(j) >= lo && byte(j) <= hi;
    if (ok) {
      ++j;
      while (j < i + len && j < b.size() && byte(j) >= 0x80 && byte(j) <= 0xBF) ++j;
      ok = j == i + len;
    }
    if (ok) out.append(b.substr(i, len));
    else out += kReplacement;
    i = j;
  }
  return out;
}

std::string dump_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

bool is_own_page(std::string_view uri) { return uri == "lorvex://localhost" || uri.starts_with("lorvex://localhost/"); }

namespace {

void answer_reply(const shell::IpcResponder& respond, const Reply& reply) {
  if (reply.ok) respond(200, dump_json(reply.value));
  else respond(500, dump_json(reply.error));
}

void fail(const shell::IpcResponder& respond, int status, const std::string& text) { respond(status, dump_json(text)); }

json rect_json(const shell::Rect& r) { return json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}}; }

// Optional text that may be absent or null.
bool opt_string(Args& a, const char* key, std::string& out) {
  std::optional<std::string> v;
  if (!a.opt_text(key, v)) return false;
  if (v) out = *v;
  return true;
}

bool opt_bool(const json& args, const char* key, bool& out, std::string& error) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return true;
  if (!it->is_boolean()) {
    error = std::string("invalid args `") + key + "`: expected a boolean";
    return false;
  }
  out = it->get<bool>();
  return true;
}

bool parse_filters(const json& args, std::vector<shell::DialogRequest::Filter>& out, std::string& error) {
  auto it = args.find("filters");
  if (it == args.end() || it->is_null()) return true;
  if (!it->is_array()) {
    error = "invalid args `filters`: expected a sequence";
    return false;
  }
  for (const json& f : *it) {
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
        !f["extensions"].is_array()) {
      error = "invalid args `filters`: each filter needs a name and a list of extensions";
      return false;
    }
    shell::DialogRequest::Filter filter;
    filter.name = f["name"].get<std::string>();
    for (const json& e : f["extensions"]) {
      if (!e.is_string()) {
        error = "invalid args `filters`: extensions must be strings";
        return false;
      }
      filter.extensions.push_back(e.get<std::string>());
    }
    out.push_back(std::move(filter));
  }
  return true;
}

}  // namespace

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
  auto content_type = req.headers.find("content-type");
  const bool raw = content_type != req.headers.end() && content_type->second.starts_with("application/octet-stream");

  json args = json::object();
  if (!raw && !req.body.empty()) {
    args = json::parse(req.body, nullptr, false);
    if (args.is_discarded()) {
      fail(respond, 400, "invalid JSON body for `" + to_utf8_lossy(path) + "`");
      return;
    }
    if (!args.is_object()) {
      fail(respond, 400, "the arguments of `" + to_utf8_lossy(path) + "` must be a JSON object");
      return;
    }
  }

  if (path.starts_with("shell/")) {
    if (raw) {
      fail(respond, 400, "shell operations take a JSON object body");
      return;
    }
    shell_op(path.substr(6), req, args, std::move(respond));
    return;
  }

  Call call;
  call.name = path;
  call.window = req.window;
  call.raw = raw;
  call.headers = std::move(req.headers);
  if (raw) call.body = std::move(req.body);
  else call.args = std::move(args);
  const bool handled = invoke_dispatch(app_, table_, std::move(call),
                                       [respond](Reply reply) { answer_reply(respond, reply); });
  if (!handled) fail(respond, 404, "Command " + to_utf8_lossy(path) + " not found");
}

void IpcRouter::shell_op(const std::string& op, const shell::IpcRequest& req, const json& args,
                         shell::IpcResponder respond) {
  shell::Shell& sh = app_.shell;
  const std::string& w = req.window;

  std::vector<const manifest::Grant*> grants;
  if (op.starts_with("test.")) {
    if (!sh.automation()) {
      fail(respond, 403, "shell operation `" + to_utf8_lossy(op) + "` is only available under automation");
      return;
    }
  } else {
    grants = manifest::AccessTable::builtin().admit(op, w);
    if (grants.empty()) {
      fail(respond, 403, "shell operation `" + to_utf8_lossy(op) + "` is not allowed for window `" + w + "`");
      return;
    }
  }

  Call call;
  call.name = op;
  call.window = w;
  call.args = args;
  Args a(call);
  const auto ok = [&](json v = nullptr) { respond(200, dump_json(v)); };
  const auto bad_args = [&] { fail(respond, 400, a.error()); };

  // --- events ---
  if (op == "event.listen" || op == "event.unlisten") {
    std::string event;
    if (!a.text("event", event)) return bad_args();
    if (op == "event.listen") app_.events.listen(w, event);
    else app_.events.unlisten(w, event);
    return ok();
  }
  if (op == "event.emit" || op == "event.emit_to") {
    std::string event, target;
    if (op == "event.emit_to" && !a.text("target", target)) return bad_args();
    if (!a.text("event", event)) return bad_args();
    const json payload = args.value("payload", json(nullptr));
    if (op == "event.emit") app_.events.emit_all(event, payload);
    else app_.events.emit_to(target, event, payload);
    return ok();
  }
  if (op == "app.version") return ok(std::string(manifest::kVersion));

  // --- the calling window ---
  if (op == "window.show") return sh.show(w, true), ok();
  if (op == "window.set_focus") return sh.focus(w), ok();
  if (op == "window.minimize") return sh.minimize(w), ok();
  if (op == "window.maximize") return sh.maximize(w), ok();
  if (op == "window.toggle_maximize") return sh.toggle_maximize(w), ok();
  if (op == "window.is_maximized") return ok(sh.is_maximized(w));
  if (op == "window.is_minimized") return ok(sh.is_minimized(w));
  if (op == "window.is_focused") return ok(sh.is_focused(w));
  if (op == "window.is_visible") return ok(sh.is_visible(w));
  if (op == "window.close") return sh.request_close(w), ok();
  if (op == "window.destroy") return sh.destroy(w), ok();
  if (op == "window.start_dragging") return sh.start_dragging(w), ok();
  if (op == "window.scale_factor") return ok(sh.scale_factor(w));
  if (op == "window.inner_rect" || op == "window.outer_rect") {
    auto r = op == "window.inner_rect" ? sh.inner_rect(w) : sh.outer_rect(w);
    if (!r) return fail(respond, 500, "window `" + w + "` has no geometry");
    return ok(rect_json(*r));
  }
  if (op == "window.set_size" || op == "window.set_position") {
    const bool size = op == "window.set_size";
    const char* kx = size ? "width" : "x";
    const char* ky = size ? "height" : "y";
    json x, y;
    if (!a.any(kx, x) || !a.any(ky, y)) return bad_args();
    if (!x.is_number() || !y.is_number())
      return fail(respond, 400, std::string("invalid args for `") + op + "`: `" + kx + "` and `" + ky +
                                    "` must be numbers");
    const int ix = static_cast<int>(x.get<double>()), iy = static_cast<int>(y.get<double>());
    if (size) {
      if (ix <= 0 || iy <= 0) return fail(respond, 400, "invalid args for `window.set_size`: sizes must be positive");
      sh.set_size(w, ix, iy);
    } else {
      sh.set_position(w, ix, iy);
    }
    return ok();
  }

  // --- dialogs ---
  if (op.starts_with("dialog.")) {
    shell::DialogRequest d;
    d.kind = op.substr(7);
    std::string error;
    if (d.kind == "message" || d.kind == "ask") {
      if (!a.text("text", d.text) || !opt_string(a, "title", d.title) || !opt_string(a, "kind", d.level))
        return bad_args();
      std::string okl, cancel;
      if (!opt_string(a, "okLabel", okl) || !opt_string(a, "cancelLabel", cancel)) return bad_args();
      if (!okl.empty() || !cancel.empty()) {
        d.buttons.push_back(okl);
        if (d.kind == "ask") d.buttons.push_back(cancel);
      }
      if (d.level.empty()) d.level = "info";
    } else if (d.kind == "open" || d.kind == "save") {
      if (!opt_string(a, "title", d.title) || !opt_string(a, "defaultPath", d.default_path)) return bad_args();
      if (d.kind == "open" && (!opt_bool(args, "multiple", d.multiple, error) ||
                               !opt_bool(args, "directory", d.directory, error)))
        return fail(respond, 400, error);
      if (!parse_filters(args, d.filters, error)) return fail(respond, 400, error);
    } else {
      return fail(respond, 404, "unknown shell operation `" + to_utf8_lossy(op) + "`");
    }
    const std::string kind = d.kind;
    sh.show_dialog(w, d, [respond, kind](shell::DialogAnswer answer) {
      if (!answer.error.empty()) return fail(respond, 500, answer.error);
      json v;
      if (kind == "message") v = nullptr;
      else if (kind == "ask") v = answer.confirmed;
      else if (answer.paths.empty()) v = nullptr;
      else if (kind == "save") v = to_utf8_lossy(answer.paths.front());
      else {
        v = json::array();
        for (const std::string& p : answer.paths) v.push_back(to_utf8_lossy(p));
      }
      respond(200, dump_json(v));
    });
    return;
  }

  // --- URL opener ---
  if (op == "opener.open_url") {
    std::string url;
    if (!a.text("url", url)) return bad_args();
    if (!manifest::url_in_scope(grants, url))
      return fail(respond, 403, "opener.open_url: the address is outside the allowed scope (http and https only)");
    sh.open_uri(url, [respond](std::string error) {
      if (error.empty()) respond(200, "null");
      else fail(respond, 500, error);
    });
    return;
  }

  // --- automation only ---
  if (op == "test.dialog_push") {
    shell::DialogAnswer answer;
    std::string error;
    if (!opt_bool(args, "confirmed", answer.confirmed, error)) return fail(respond, 400, error);
    auto it = args.find("paths");
    if (it != args.end() && !it->is_null()) {
      std::vector<std::string> paths;
      if (!a.texts("paths", paths)) return bad_args();
      answer.paths = std::move(paths);
    }
    sh.test_dialog_push(std::move(answer));
    return ok();
  }
  if (op == "test.dialog_log") return ok(sh.test_dialog_log());

  fail(respond, 404, "unknown shell operation `" + to_utf8_lossy(op) + "`");
}

}  // namespace lorvex

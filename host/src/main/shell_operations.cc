// The shell operations: events between pages, the calling window, dialogs, the URL opener and the automation
// hooks. Pages reach them under "shell/"; each window's capabilities say which it may call.
#include "main/app.h"
#include "main/dispatcher.h"
#include "main/fsutil.h"
#include "manifest/manifest.h"

namespace lorvex {

namespace {

using Body = std::function<Reply(App&, const Call&)>;
using LaterBody = std::function<void(App&, const Call&, Answer)>;

// Rows by who may call them; all run on the main thread.
Command granted(Body run) { return Command{false, std::move(run), Access::capability, {}}; }
// `run` stays empty and `run_later` is set, which also makes the router refuse the row in a batch.
// The body has to call its Answer on each path, failures included, or the page gets no reply.
Command granted_later(LaterBody run) { return Command{false, {}, Access::capability, std::move(run)}; }
// The router answers 403 for these rows unless the shell runs under automation; window
// capabilities are not consulted, so `grants` stays empty.
Command automation_only(Body run) { return Command{false, std::move(run), Access::automation, {}}; }

// Argument failures of a shell operation are the caller's fault: 400.
Reply bad_args(const Args& a) { return Reply::fail(a.error(), 400); }

json rect_json(const shell::Rect& r) { return json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}}; }

// Optional text that may be absent or null.
bool opt_string(Args& a, const char* key, std::string& out) {
  // Absent and null both leave `out` untouched, so a default set beforehand survives; false means
  // a wrong type, with the reason kept in `a`.
  std::optional<std::string> v;
  if (!a.opt_text(key, v)) return false;
  if (v) out = *v;
  return true;
}

// A missing list is fine and leaves `out` as it was. On a malformed filter the reason goes into
// `a` for `bad_args`, and filters read before it are already in `out`, so the caller must drop the
// request.
bool take_filters(Args& a, std::vector<shell::DialogRequest::Filter>& out) {
  const json* list = nullptr;
  if (!a.opt_list("filters", list)) return false;
  if (!list) return true;
  for (const json& f : *list) {
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
        !f["extensions"].is_array())
      return a.reject("invalid args `filters`: each filter needs a name and a list of extensions");
    shell::DialogRequest::Filter filter;
    filter.name = f["name"].get<std::string>();
    for (const json& e : f["extensions"]) {
      if (!e.is_string()) return a.reject("invalid args `filters`: extensions must be strings");
      filter.extensions.push_back(e.get<std::string>());
    }
    out.push_back(std::move(filter));
  }
  return true;
}

// A row over the calling window, answering at once.
using WindowBody = std::function<json(shell::Shell&, const std::string&)>;
// The window is the one the router recorded for the request, not an argument, so a page cannot
// name another window through these rows.
Command on_window(WindowBody body) {
  return granted([body = std::move(body)](App& app, const Call& c) { return Reply::of(body(app.shell, c.window)); });
}
// Takes a pointer to a Shell method that needs only the window label, and answers null because
// such a method returns nothing to report.
Command action(void (shell::Shell::*act)(const std::string&)) {
  return on_window([act](shell::Shell& sh, const std::string& w) {
    (sh.*act)(w);
    return json(nullptr);
  });
}
Command query(bool (shell::Shell::*ask)(const std::string&) const) {
  return on_window([ask](shell::Shell& sh, const std::string& w) { return json((sh.*ask)(w)); });
}

// A window without a rectangle is answered as a failure rather than as zeros, which a page could
// mistake for a real position.
Command rect(std::optional<shell::Rect> (shell::Shell::*get)(const std::string&) const) {
  return granted([get](App& app, const Call& c) {
    auto r = (app.shell.*get)(c.window);
    if (!r) return Reply::fail("window `" + c.window + "` has no geometry");
    return Reply::of(rect_json(*r));
  });
}

// window.set_size and window.set_position: two numbers, physical pixels.
Command place(bool size) {
  return granted([size](App& app, const Call& c) {
    const char* kx = size ? "width" : "x";
    const char* ky = size ? "height" : "y";
    Args a(c);
    json x, y;
    // `any` accepts every JSON type, so the number test below is what keeps `get<double>` from
    // throwing on a string or an object.
    if (!a.any(kx, x) || !a.any(ky, y)) return bad_args(a);
    if (!x.is_number() || !y.is_number())
      return Reply::fail("invalid args for `" + c.name + "`: `" + kx + "` and `" + ky + "` must be numbers", 400);
    // Fractions are cut toward zero: 800.9 becomes 800 and -10.7 becomes -10.
    const int ix = static_cast<int>(x.get<double>()), iy = static_cast<int>(y.get<double>());
    if (size) {
      // Tested after the cut, so a width of 0.5 is already 0 and is refused. Positions skip this
      // test and may be negative.
      if (ix <= 0 || iy <= 0) return Reply::fail("invalid args for `window.set_size`: sizes must be positive", 400);
      app.shell.set_size(c.window, ix, iy);
    } else {
      app.shell.set_position(c.window, ix, iy);
    }
    return Reply::null();
  });
}

// The four dialogs; `kind` is "message", "ask", "open" or "save".
Command dialog(std::string kind) {
  // `kind` is captured by value because the table keeps this body long after `dialog` has
  // returned.
  return granted_later([kind](App& app, const Call& c, Answer answer) {
    shell::DialogRequest d;
    d.kind = kind;
    Args a(c);
    if (kind == "message" || kind == "ask") {
      std::string okl, cancel;
      // The chain stops at the first bad argument, so the 400 text is about that one.
      if (!a.text("text", d.text) || !opt_string(a, "title", d.title) || !opt_string(a, "kind", d.level) ||
          !opt_string(a, "okLabel", okl) || !opt_string(a, "cancelLabel", cancel))
        return answer(bad_args(a));
      // Without labels the list stays empty. With at least one, "ask" pushes both, in the order
      // OK, cancel: an `okLabel` of "Save" alone gives {"Save", ""}. "message" has one button, so
      // a cancel label is read but not passed on.
      if (!okl.empty() || !cancel.empty()) {
        d.buttons.push_back(okl);
        if (kind == "ask") d.buttons.push_back(cancel);
      }
      if (d.level.empty()) d.level = "info";
    } else {
      if (!opt_string(a, "title", d.title) || !opt_string(a, "defaultPath", d.default_path)) return answer(bad_args(a));
      // Read for "open" only; a "save" request carrying these flags ignores them, even with a
      // wrong type.
      if (kind == "open" && (!a.opt_flag("multiple", d.multiple) || !a.opt_flag("directory", d.directory)))
        return answer(bad_args(a));
      if (!take_filters(a, d.filters)) return answer(bad_args(a));
    }
    // The answer comes from this callback, possibly after the row's body has returned, so it holds
    // copies of `answer` and `kind` and no references to locals.
    app.shell.show_dialog(c.window, d, [answer, kind](shell::DialogAnswer picked) {
      if (!picked.error.empty()) return answer(Reply::fail(picked.error));
      json v;
      // The shape depends on the kind: null for "message", a boolean for "ask", one path for
      // "save", and a list for "open" even when a single file was picked. No paths means null, and
      // that test must come before `front()`.
      if (kind == "message") v = nullptr;
      else if (kind == "ask") v = picked.confirmed;
      else if (picked.paths.empty()) v = nullptr;
      else if (kind == "save") v = fsutil::lossy_utf8(picked.paths.front());
      else {
        v = json::array();
        for (const std::string& p : picked.paths) v.push_back(fsutil::lossy_utf8(p));
      }
      answer(Reply::of(std::move(v)));
    });
  });
}

}  // namespace

// Fills the table once per operation. Keys carry the "shell/" prefix because the router looks rows
// up by the full request path, while capabilities are checked against the name without it. A name
// registered twice would silently keep the later row.
void register_shell_operations(CommandTable& table) {
  const auto row = [&table](const char* op, Command cmd) { table[std::string(kShellPrefix) + op] = std::move(cmd); };

  // --- events ---
  for (const bool on : {true, false}) {
    // One body serves both names; `on` is captured by value since the loop variable is gone when
    // the row runs.
    row(on ? "event.listen" : "event.unlisten", granted([on](App& app, const Call& c) {
          Args a(c);
          std::string event;
          if (!a.text("event", event)) return bad_args(a);
          if (on) app.events.listen(c.window, event);
          else app.events.unlisten(c.window, event);
          return Reply::null();
        }));
  }
  for (const bool to_one : {false, true}) {
    row(to_one ? "event.emit_to" : "event.emit", granted([to_one](App& app, const Call& c) {
          Args a(c);
          std::string event, target;
          const json* payload = nullptr;  // passed on in place: a payload may be a whole document
          // `target` is demanded only by `event.emit_to`; the short circuit keeps `event.emit`
          // from failing over it.
          if ((to_one && !a.text("target", target)) || !a.text("event", event) || !a.opt_any("payload", payload))
            return bad_args(a);
          // Stands in for a missing payload, so listeners receive null. Being static, it is built
          // once and not on every event.
          static const json kNone;
          if (to_one) app.events.emit_to(target, event, payload ? *payload : kNone);
          else app.events.emit_all(event, payload ? *payload : kNone);
          return Reply::null();
        }));
  }
  row("app.version", granted([](App&, const Call&) { return Reply::of(std::string(manifest::kVersion)); }));
  row("path.home_dir", granted([](App&, const Call&) {
        const std::string home = shell::home_dir();
        if (home.empty()) return Reply::fail("unknown path");
        return Reply::of(fsutil::lossy_utf8(home));
      }));

  // --- the calling window ---
  row("window.show", on_window([](shell::Shell& sh, const std::string& w) {
        // `show` takes a second argument, so it does not fit the pointer type `action` expects and
        // needs its own body.
        sh.show(w, true);
        return json(nullptr);
      }));
  row("window.set_focus", action(&shell::Shell::focus));
  row("window.minimize", action(&shell::Shell::minimize));
  row("window.maximize", action(&shell::Shell::maximize));
  row("window.toggle_maximize", action(&shell::Shell::toggle_maximize));
  row("window.close", action(&shell::Shell::request_close));
  row("window.destroy", action(&shell::Shell::destroy));
  row("window.start_dragging", action(&shell::Shell::start_dragging));
  row("window.is_maximized", query(&shell::Shell::is_maximized));
  row("window.is_minimized", query(&shell::Shell::is_minimized));
  row("window.is_focused", query(&shell::Shell::is_focused));
  row("window.is_visible", query(&shell::Shell::is_visible));
  row("window.scale_factor",
      on_window([](shell::Shell& sh, const std::string& w) { return json(sh.scale_factor(w)); }));
  row("window.inner_rect", rect(&shell::Shell::inner_rect));
  row("window.outer_rect", rect(&shell::Shell::outer_rect));
  row("window.set_size", place(true));
  row("window.set_position", place(false));

  // --- dialogs ---
  for (const char* kind : {"message", "ask", "open", "save"}) row((std::string("dialog.") + kind).c_str(), dialog(kind));

  // --- URL opener ---
  row("opener.open_url", granted_later([](App& app, const Call& c, Answer answer) {
        Args a(c);
        std::string url;
        if (!a.text("url", url)) return answer(bad_args(a));
        // Being allowed to call the operation is not enough: the grants that admitted this window
        // also have to cover the address itself.
        if (!manifest::url_in_scope(c.grants, url))
          return answer(
              Reply::fail("opener.open_url: the address is outside the allowed scope (http and https only)", 403));
        // An empty error text is the success signal here, answered as null.
        app.shell.open_uri(url, [answer](std::string error) {
          if (error.empty()) answer(Reply::null());
          else answer(Reply::fail(std::move(error)));
        });
      }));

  // --- automation only ---
  row("test.dialog_push", automation_only([](App& app, const Call& c) {
        Args a(c);
        shell::DialogAnswer answer;
        const json* paths = nullptr;
        // `paths` is first only looked up, so leaving it out is valid and keeps the list empty,
        // which the dialog rows read as nothing picked. When given, it must pass `texts`.
        if (!a.opt_flag("confirmed", answer.confirmed) || !a.opt_any("paths", paths)) return bad_args(a);
        if (paths && !a.texts("paths", answer.paths)) return bad_args(a);
        app.shell.test_dialog_push(std::move(answer));
        return Reply::null();
      }));
  row("test.dialog_log", automation_only([](App& app, const Call&) { return Reply::of(app.shell.test_dialog_log()); }));
}

}  // namespace lorvex

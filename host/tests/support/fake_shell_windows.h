// A recording shell for window tests: windows with settable geometry, a log of window requests and events, and a
// main loop that the test drives (posts run inline, or queue up until `run_posted`).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "shell/shell.h"

namespace lorvex::testing {

// Plays the shell from a map of windows keyed by label, turning window requests into changes of
// that map and lines in `log` for the tests to compare. A request to change a window that does not
// exist does nothing and logs nothing, and a query about one answers false, empty or scale 1.
// Tests can also write the public fields directly. The mutex guards the queue of posted jobs
// alone, so the map, the log and the other fields must not be touched from two threads at once.
class FakeWindowShell : public shell::Shell {
 public:
  struct Win {
    shell::WindowDef def;
    bool visible = false, minimized = false, maximized = false, focused = false;
    double scale = 1;
    // Unset until a test fills them, or `set_size` (inner) or `set_position` (outer) does. The two
    // are independent, so moving a window leaves `inner` as it was.
    std::optional<shell::Rect> inner, outer;
    std::optional<shell::Monitor> monitor;
    // Thread that called `create_window`; a window made with `add` keeps the default id, which
    // matches no running thread.
    std::thread::id built_on;
  };
  struct Sent {
    std::string label, event;
    shell::json payload;
    bool operator==(const Sent&) const = default;
  };

  // While true, a posted job runs on the poster's thread before `post` returns. Turning it on does
  // not run jobs queued earlier; those still wait for `run_posted`.
  bool inline_posts = true;
  std::map<std::string, std::string> refuse;  ///< label -> error text answered by create_window
  std::map<std::string, Win> windows;
  std::vector<std::string> log;  ///< window requests in order, e.g. "show overlay nofocus"
  std::vector<Sent> sent;
  std::optional<int> quit_code;

  // Creates the window or returns the one already there, without a log line. The reference stays
  // valid while other windows come and go, because map nodes do not move; it ends with `destroy`.
  Win& add(const std::string& label) {
    Win& w = windows[label];
    w.def.label = label;
    return w;
  }

  /// Runs the jobs posted so far (the test plays the main loop).
  void run_posted() {
    // The queue is read again after each job, so jobs posted by a job run in the same call; one
    // that keeps posting itself would keep this loop going.
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mu_);
        if (posted_.empty()) return;
        fn = std::move(posted_.front());
        posted_.pop_front();
      }
      // Called with the lock released: a job may call `post`, which takes the same non-recursive
      // mutex.
      fn();
    }
  }
  std::size_t posted_count() {
    std::lock_guard lock(mu_);
    return posted_.size();
  }

  int run(shell::ShellHandler&) override { return 0; }
  void post(std::function<void()> fn) override {
    if (inline_posts) {
      fn();
      return;
    }
    std::lock_guard lock(mu_);
    posted_.push_back(std::move(fn));
  }
  void post_after(std::int64_t, std::function<void()>) override {}  // no timers in the window tests
  std::int64_t now_ms() const override { return 0; }
  void quit(int code) override { quit_code = code; }

  std::string create_window(const shell::WindowDef& def) override {
    // Refusal comes first, so a refused label is neither stored nor logged, and its text is
    // returned even if the window exists.
    if (auto it = refuse.find(def.label); it != refuse.end()) return it->second;
    if (windows.count(def.label)) return "a window labelled `" + def.label + "` already exists";
    Win& w = add(def.label);
    w.def = def;
    w.maximized = def.maximized;
    w.built_on = std::this_thread::get_id();
    log.push_back("create " + def.label);
    return "";
  }
  bool has_window(const std::string& label) const override { return windows.count(label) > 0; }
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> out;
    for (const auto& [label, w] : windows) out.push_back(label);
    return out;
  }
  void show(const std::string& label, bool take_focus) override {
    if (Win* w = find(label)) {
      w->visible = true;
      // Focus is not taken from other windows, so several can report it; without `take_focus` an
      // earlier true stays.
      if (take_focus) w->focused = true;
      log.push_back("show " + label + (take_focus ? " focus" : " nofocus"));
    }
  }
  void hide(const std::string& label) override { request(label, "hide", [](Win& w) { w.visible = false; }); }
  void focus(const std::string& label) override { request(label, "focus", [](Win& w) { w.focused = true; }); }
  void unminimize(const std::string& label) override {
    request(label, "unminimize", [](Win& w) { w.minimized = false; });
  }
  void minimize(const std::string& label) override { request(label, "minimize", [](Win& w) { w.minimized = true; }); }
  void maximize(const std::string& label) override { request(label, "maximize", [](Win& w) { w.maximized = true; }); }
  void toggle_maximize(const std::string& label) override {
    request(label, "toggle_maximize", [](Win& w) { w.maximized = !w.maximized; });
  }
  bool is_maximized(const std::string& label) const override { return get(label, &Win::maximized); }
  bool is_minimized(const std::string& label) const override { return get(label, &Win::minimized); }
  bool is_visible(const std::string& label) const override { return get(label, &Win::visible); }
  bool is_focused(const std::string& label) const override { return get(label, &Win::focused); }
  // Leaves only the log line; the window stays in the map until `destroy`.
  void request_close(const std::string& label) override { request(label, "request_close", [](Win&) {}); }
  void destroy(const std::string& label) override {
    if (windows.erase(label)) log.push_back("destroy " + label);
  }
  void start_dragging(const std::string&) override {}
  std::optional<shell::Rect> inner_rect(const std::string& label) const override {
    auto it = windows.find(label);
    return it == windows.end() ? std::nullopt : it->second.inner;
  }
  std::optional<shell::Rect> outer_rect(const std::string& label) const override {
    auto it = windows.find(label);
    return it == windows.end() ? std::nullopt : it->second.outer;
  }
  double scale_factor(const std::string& label) const override {
    auto it = windows.find(label);
    return it == windows.end() ? 1.0 : it->second.scale;
  }
  void set_position(const std::string& label, int x, int y) override {
    // The label follows the request text, so moving `main` to 10, 20 logs `position 10,20 main`.
    request(label, "position " + std::to_string(x) + "," + std::to_string(y), [x, y](Win& w) {
      shell::Rect r = w.outer.value_or(shell::Rect{});
      r.x = x;
      r.y = y;
      w.outer = r;
    });
  }
  void set_size(const std::string& label, int width, int height) override {
    request(label, "size " + std::to_string(width) + "x" + std::to_string(height), [width, height](Win& w) {
      shell::Rect r = w.inner.value_or(shell::Rect{});
      r.width = width;
      r.height = height;
      w.inner = r;
    });
  }
  std::string title(const std::string& label) const override {
    auto it = windows.find(label);
    return it == windows.end() ? "" : it->second.def.title;
  }
  std::optional<shell::Monitor> current_monitor(const std::string& label) const override {
    auto it = windows.find(label);
    return it == windows.end() ? std::nullopt : it->second.monitor;
  }
  void deliver_event(const std::string& label, const std::string& event, const shell::json& payload) override {
    sent.push_back({label, event, payload});
  }
  // The callback runs before this call returns, so callers see the error without the main loop.
  void open_uri(const std::string&, std::function<void(std::string)> done) override { done("not supported"); }
  void show_dialog(const std::string&, const shell::DialogRequest&, std::function<void(shell::DialogAnswer)> done) override {
    done({});
  }
  std::unique_ptr<shell::DirWatcher> create_watcher(std::function<void(std::string, std::string)>,
                                                    std::string& error) override {
    error = "no watcher in tests";
    return nullptr;
  }

 private:
  Win* find(const std::string& label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : &it->second;
  }
  // Applies the change before logging, so a log line means the stored window already has the new
  // state.
  template <typename F>
  void request(const std::string& label, const std::string& what, F change) {
    if (Win* w = find(label)) {
      change(*w);
      log.push_back(what + " " + label);
    }
  }
  // The member pointer picks the flag, so the four state queries share one lookup.
  bool get(const std::string& label, bool Win::*field) const {
    auto it = windows.find(label);
    return it != windows.end() && it->second.*field;
  }

  std::mutex mu_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace lorvex::testing

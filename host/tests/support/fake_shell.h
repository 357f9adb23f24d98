// A recording Shell for unit tests: windows are names with flags, posted work runs when the test drains it,
// delivered events and dialogs are recorded.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "shell/shell.h"

namespace lorvex {

// Only the queue of posted work is locked, so `post` may be called from other threads; the
// recordings, windows and timers are for the test's own thread. Callbacks for dialogs and links
// run before the call that got them returns.
class FakeShell : public shell::Shell {
 public:
  struct Delivered {
    std::string label, event;
    shell::json payload;
  };

  std::vector<Delivered> delivered;
  std::vector<std::string> calls;  ///< "show main", "destroy overlay", ...
  // A set, so window_labels returns the names sorted and not in order of creation.
  std::set<std::string> labels;
  std::vector<std::pair<std::string, shell::DialogRequest>> dialogs;
  // Used up from the front, one per dialog.
  std::deque<shell::DialogAnswer> dialog_answers;
  std::vector<std::string> opened;
  // Stays -1 until quit is called, which keeps "not asked to quit" apart from exit code 0.
  int quit_code = -1;
  bool automation_on = false;
  std::vector<shell::Appearance> appearances;  ///< every set_appearance, in order

  void set_appearance(const shell::Appearance& a) override { appearances.push_back(a); }

  // --- posted work ---
  void post(std::function<void()> fn) override {
    {
      // The lock ends with the inner block, so a woken waiter does not run straight into a held
      // mutex.
      std::lock_guard lock(mu_);
      posted_.push_back(std::move(fn));
    }
    cv_.notify_all();
  }
  /// Runs everything posted so far (and what that posts).
  void drain() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mu_);
        if (posted_.empty()) return;
        // Taken out under the lock but run after it is released: the function may call `post`,
        // which locks the same mutex and would otherwise deadlock. Work that posts itself again
        // without end keeps drain from returning.
        fn = std::move(posted_.front());
        posted_.pop_front();
      }
      fn();
    }
  }
  /// Waits until something is posted, then drains; false on time-out.
  bool wait_and_drain(std::chrono::milliseconds timeout) {
    {
      std::unique_lock lock(mu_);
      // The condition covers false wake-ups and returns at once if work is already queued. The
      // block around it releases the lock before drain takes it.
      if (!cv_.wait_for(lock, timeout, [&] { return !posted_.empty(); })) return false;
    }
    drain();
    return true;
  }

  // --- timers on a clock of the test's own ---
  void post_after(std::int64_t delay_ms, std::function<void()> fn) override {
    // Stored as an absolute time: with the clock at 1000, a delay of 50 is due at 1050.
    timers_.emplace_back(clock_ms + delay_ms, std::move(fn));
  }
  std::int64_t now_ms() const override { return clock_ms; }
  /// Moves the clock on by `ms`, running each timer at its time (and the timers those start).
  void advance(std::int64_t ms) {
    // Fixed before any timer runs, so timers started on the way run too if they fall due by then.
    // With the clock at 1000, advance(100) runs a timer that restarts itself every 30 ms at 1030,
    // 1060 and 1090; the one for 1120 stays, and the clock stops at 1100.
    const std::int64_t end = clock_ms + ms;
    for (;;) {
      // min_element returns the first of equal times, so timers due together run in the order they
      // were added.
      auto next = std::min_element(timers_.begin(), timers_.end(),
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
      if (next == timers_.end() || next->first > end) break;
      // Keeps the clock from running backwards when a timer was added with a negative delay.
      clock_ms = std::max(clock_ms, next->first);
      std::function<void()> fn = std::move(next->second);
      // Moved out and erased before the call, because the function may add a timer and so
      // invalidate `next`.
      timers_.erase(next);
      fn();
    }
    clock_ms = end;
  }
  std::size_t timer_count() const { return timers_.size(); }

  int run(shell::ShellHandler&) override { return 0; }
  void quit(int code) override { quit_code = code; }

  std::string create_window(const shell::WindowDef& def) override {
    // A non-empty string is the error. A duplicate label changes nothing and is not recorded in
    // `calls`.
    if (labels.count(def.label)) return "exists";
    labels.insert(def.label);
    calls.push_back("create " + def.label);
    return "";
  }
  bool has_window(const std::string& l) const override { return labels.count(l) > 0; }
  std::vector<std::string> window_labels() const override { return {labels.begin(), labels.end()}; }
  void show(const std::string& l, bool) override { calls.push_back("show " + l); }
  void hide(const std::string& l) override { calls.push_back("hide " + l); }
  void focus(const std::string& l) override { calls.push_back("focus " + l); }
  void unminimize(const std::string& l) override { calls.push_back("unminimize " + l); }
  void minimize(const std::string& l) override { calls.push_back("minimize " + l); }
  void maximize(const std::string& l) override { calls.push_back("maximize " + l); }
  void toggle_maximize(const std::string& l) override { calls.push_back("toggle_maximize " + l); }
  bool is_maximized(const std::string&) const override { return false; }
  bool is_minimized(const std::string&) const override { return false; }
  bool is_visible(const std::string&) const override { return true; }
  bool is_focused(const std::string&) const override { return false; }
  void request_close(const std::string& l) override { calls.push_back("request_close " + l); }
  void destroy(const std::string& l) override {
    // Recorded even for a label that does not exist; the erase then does nothing.
    calls.push_back("destroy " + l);
    labels.erase(l);
  }
  void start_dragging(const std::string& l) override { calls.push_back("start_dragging " + l); }
  std::optional<shell::Rect> inner_rect(const std::string& l) const override {
    if (!labels.count(l)) return std::nullopt;
    // The same rectangle for any existing window; set_position and set_size are recorded but do
    // not change it.
    return shell::Rect{10, 20, 1344, 972};
  }
  std::optional<shell::Rect> outer_rect(const std::string& l) const override { return inner_rect(l); }
  double scale_factor(const std::string&) const override { return 1.0; }
  void set_position(const std::string& l, int x, int y) override {
    calls.push_back("set_position " + l + " " + std::to_string(x) + "," + std::to_string(y));
  }
  void set_size(const std::string& l, int w, int h) override {
    calls.push_back("set_size " + l + " " + std::to_string(w) + "x" + std::to_string(h));
  }
  std::string title(const std::string&) const override { return "Lorvex"; }

  void deliver_event(const std::string& l, const std::string& e, const shell::json& p) override {
    delivered.push_back({l, e, p});
  }
  void open_uri(const std::string& uri, std::function<void(std::string)> done) override {
    opened.push_back(uri);
    // The empty string reports success.
    done("");
  }
  void show_dialog(const std::string& l, const shell::DialogRequest& r,
                   std::function<void(shell::DialogAnswer)> done) override {
    dialogs.emplace_back(l, r);
    // With no answer queued, the dialog returns a default-constructed one.
    shell::DialogAnswer a;
    if (!dialog_answers.empty()) {
      a = dialog_answers.front();
      // Removed before `done` runs, so a dialog opened from within it gets the next answer.
      dialog_answers.pop_front();
    }
    done(a);
  }
  std::unique_ptr<shell::DirWatcher> create_watcher(std::function<void(std::string, std::string)>,
                                                    std::string& error) override {
    // Watching always fails here, so code under test has to cope with a null watcher and an error
    // text.
    error = "not available";
    return nullptr;
  }
  bool automation() const override { return automation_on; }
  void test_dialog_push(shell::DialogAnswer a) override { dialog_answers.push_back(std::move(a)); }

 private:
  std::int64_t clock_ms = 1000;
  std::vector<std::pair<std::int64_t, std::function<void()>>> timers_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace lorvex

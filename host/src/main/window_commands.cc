/*
 * Carries out the window commands that pages send: further main windows, the settings window, the
 * drop overlay, file activation and the launch files. The commands that build windows look up
 * their definitions first and then hand the shell work to on_main_thread, which blocks the calling
 * worker until the main loop has replied. The others call the shell directly or only touch locked
 * state. Placement is worked out in logical pixels from the caller's physical geometry, while
 * moving or sizing an existing window takes physical pixels.
 */
#include "main/window_commands.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <memory>

#include "main/app.h"
#include "main/shell_setup.h"

namespace lorvex {
namespace {

constexpr const char* kSettings = "settings";
/// A worker gives up waiting for the main loop after this long (the loop has ended or hangs).
constexpr auto kMainThreadTimeout = std::chrono::seconds(10);

int to_physical(double logical, double scale) { return static_cast<int>(std::lround(logical * scale)); }

/// A scale factor that is not a positive finite number counts as 1.
double sane_scale(double s) { return std::isfinite(s) && s > 0 ? s : 1.0; }

}  // namespace

std::pair<double, double> center_in(double s, const std::optional<shell::Rect>& outer,
                                    const std::optional<shell::Rect>& inner,
                                    const std::optional<shell::Monitor>& monitor, double w, double h) {
  if (!outer || !inner) return {0, 0};
  s = sane_scale(s);
  // With scale 2, outer x 200, inner width 1600 and w 600, this is (800 - 600) * 0.5 + 100 = 200.
  double x = std::round((inner->width / s - w) * 0.5 + outer->x / s);
  double y = std::round((inner->height / s - h) * 0.5 + outer->y / s);
  if (monitor) {
    // The work area is converted with the monitor's own scale. For an area 1000 logical pixels
    // wide at 0, a w of 600 limits x to 400; a w of 1200 gives -200 first, which the outer maximum
    // lifts to 0.
    const double ms = sane_scale(monitor->scale);
    const shell::Rect& a = monitor->work_area;
    // The minimum first: a window larger than the work area ends at its left or top edge.
    x = std::max(std::min(x, a.x / ms + a.width / ms - w), a.x / ms);
    y = std::max(std::min(y, a.y / ms + a.height / ms - h), a.y / ms);
  }
  return {x, y};
}

std::pair<double, double> center_over_parent(const shell::Shell& shell, const std::string& parent, double w,
                                             double h) {
  return center_in(shell.scale_factor(parent), shell.outer_rect(parent), shell.inner_rect(parent),
                   shell.current_monitor(parent), w, h);
}

bool is_settings_category(std::string_view category) {
  // Explicit ranges keep the test independent of the locale and turn down bytes above ASCII:
  // "fonts2" passes, "a-b" does not.
  return !category.empty() && std::all_of(category.begin(), category.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

shell::WindowDef new_main_window_def(const shell::Shell& shell, shell::WindowDef def, const std::string& label,
                                     const std::string& caller) {
  def.label = label;
  // Returns before any geometry is copied, so the definition keeps its own size and position
  // beside the maximised flag.
  if (shell.is_maximized(caller)) {
    def.maximized = true;
    return def;
  }
  const double s = sane_scale(shell.scale_factor(caller));
  std::optional<shell::Rect> outer = shell.outer_rect(caller);
  std::optional<shell::Rect> inner = shell.inner_rect(caller);
  if (outer && inner) {
    // The 40 is added after the division and so is logical: outer x 300 at scale 1.5 gives 200 +
    // 40 = 240.
    def.position = std::make_pair(outer->x / s + 40, outer->y / s + 40);
    def.width = inner->width / s;
    def.height = inner->height / s;
  }
  return def;
}

Reply on_main_thread(App& app, std::function<Reply()> fn) {
  // The job answers exactly once: with fn's reply, or, when the loop drops it unrun, with a failure.
  struct Job {
    std::function<Reply()> fn;
    std::promise<Reply> promise;
    bool ran = false;
    ~Job() {
      if (!ran) promise.set_value(Reply::fail("the main loop has ended"));
    }
  };
  // Shared between this call and the posted closure, so the promise outlives whichever side
  // finishes first.
  auto job = std::make_shared<Job>();
  job->fn = std::move(fn);
  std::future<Reply> answer = job->promise.get_future();
  app.post([job] {
    // Set before `fn` runs, so the destructor cannot set the promise a second time, which would
    // throw.
    job->ran = true;
    Reply reply;
    // An exception becomes a failed reply here; it neither escapes into the main loop nor leaves
    // the worker waiting.
    try {
      reply = job->fn();
    } catch (const std::exception& e) {
      reply = Reply::fail(e.what());
    } catch (...) {
      reply = Reply::fail("window request failed");
    }
    job->promise.set_value(std::move(reply));
  });
  // Gives up this side's reference. If the loop then discards the closure, the job is destroyed
  // and its destructor answers at once; with the reference kept, the worker would sit out the
  // whole timeout.
  job.reset();
  // Giving up does not cancel the job, which may still run later. `fn` must therefore own what it
  // uses and not refer to the caller's locals.
  if (answer.wait_for(kMainThreadTimeout) != std::future_status::ready) {
    return Reply::fail("the main loop did not answer");
  }
  return answer.get();
}

Reply take_launch_files(LaunchFiles& lf) {
  std::vector<std::string> files;
  {
    std::lock_guard lock(lf.mu);
    // Swapping empties the shared list under the lock, so two callers cannot both get the same
    // files; the JSON is built after the lock is released.
    files.swap(lf.files);
    lf.taken = true;
  }
  return Reply::of(json(files));
}

Reply open_new_window(App& app, const std::string& caller, const DefLookup& defs) {
  // Every call uses up a number, also one that fails later.
  const std::uint32_t n = app.mw.counter.fetch_add(1) + 2u;
  const std::string label = "main-" + std::to_string(n);
  std::optional<shell::WindowDef> main_def = defs("main");
  if (!main_def) return Reply::fail("main config");
  std::optional<shell::WindowDef> overlay_def = defs("overlay");
  // Everything but `app` is captured by value, because the job can outlive this call after a
  // timeout.
  return on_main_thread(app, [&app, caller, label, main_def = *main_def, overlay_def]() -> Reply {
    std::string error = app.shell.create_window(new_main_window_def(app.shell, main_def, label, caller));
    if (!error.empty()) return Reply::fail(error);
    // From here the new main window stays, whatever happens to its overlay.
    if (!overlay_def) return Reply::fail("overlay config");
    shell::WindowDef overlay = *overlay_def;
    // "main-2" gets "overlay-2", the name show_drop_overlay later derives from its caller.
    overlay.label = overlay_label_for(label);
    overlay.owner = label;
    error = app.shell.create_window(overlay);
    if (!error.empty()) return Reply::fail(error);
    return Reply::of(label);
  });
}

Reply open_settings(App& app, const std::string& caller, const std::optional<std::string>& category,
                    const DefLookup& defs) {
  std::optional<shell::WindowDef> def = defs(kSettings);
  if (!def) return Reply::fail("settings config");
  // Mutable because the job edits its own copy of the definition before creating the window.
  return on_main_thread(app, [&app, caller, category, def = *def]() mutable -> Reply {
    shell::Shell& shell = app.shell;
    auto [x, y] = center_over_parent(shell, caller, def.width, def.height);
    if (shell.has_window(kSettings)) {
      // An open settings window only moves over the caller; its page and owner stay.
      const double s = sane_scale(shell.scale_factor(kSettings));
      // Moving a window takes physical pixels, unlike `def.position` below, so the logical result
      // is scaled by the settings window's own factor: 200 at 1.5 becomes 300.
      shell.set_position(kSettings, to_physical(x, s), to_physical(y, s));
      shell.unminimize(kSettings);
      shell.show(kSettings, true);
      shell.focus(kSettings);
    } else {
      def.label = kSettings;
      def.position = std::make_pair(x, y);
      def.owner = caller;
      // An unsuitable category is dropped without an error, and the window opens on its plain
      // page.
      if (category && is_settings_category(*category)) def.page += "#" + *category;
      std::string error = shell.create_window(def);
      if (!error.empty()) return Reply::fail(error);
      shell.show(kSettings, true);
      shell.focus(kSettings);
    }
    // Sent for a reused window as well as a new one, but not after a failed creation, which has
    // already returned.
    app.events.emit_main_windows("settings-opened", nullptr);
    return Reply::null();
  });
}

Reply show_drop_overlay(App& app, const std::string& caller) {
  // Only a main window has an overlay; any other caller would name itself here.
  if (!is_main_label(caller)) return Reply::null();
  const std::string overlay = overlay_label_for(caller);
  if (!app.shell.has_window(overlay)) return Reply::null();
  std::optional<shell::Rect> inner = app.shell.inner_rect(caller);
  if (!inner) return Reply::null();
  // Physical pixels both ways: the overlay covers the client area exactly at any scale factor.
  app.shell.set_position(overlay, inner->x, inner->y);
  app.shell.set_size(overlay, inner->width, inner->height);
  // Shown only after it is placed and sized, so it does not appear at its former spot first.
  app.shell.show(overlay, false);
  return Reply::null();
}

Reply hide_drop_overlay(App& app, const std::string& caller) {
  // Acts on the calling window itself and derives no label: a call from "overlay-2" hides
  // "overlay-2".
  app.shell.hide(caller);
  return Reply::null();
}

Reply activate_in_window(App& app, const std::string& label, const std::string& path) {
  // A window that has gone in the meantime is not an error; the caller gets the same null reply as
  // on success.
  if (!app.shell.has_window(label)) return Reply::null();
  app.shell.unminimize(label);
  app.shell.focus(label);
  app.events.emit_to(label, "activate-file", path);
  return Reply::null();
}

// The flag is true for the two commands that wait in on_main_thread: they need a worker, since the
// main loop would otherwise be waiting for itself.
void register_window_commands(CommandTable& table) {
  table["take_launch_files"] = {false, [](App& app, const Call&) { return take_launch_files(app.lf); }};
  table["activate_in_window"] = {false, [](App& app, const Call& call) {
                                   Args args(call);
                                   std::string label, path;
                                   if (!args.text("label", label) || !args.text("path", path)) {
                                     return Reply::fail(args.error());
                                   }
                                   return activate_in_window(app, label, path);
                                 }};
  table["show_drop_overlay"] = {false, [](App& app, const Call& call) { return show_drop_overlay(app, call.window); }};
  table["hide_drop_overlay"] = {false, [](App& app, const Call& call) { return hide_drop_overlay(app, call.window); }};
  table["open_new_window"] = {true, [](App& app, const Call& call) {
                                return open_new_window(app, call.window, window_def);
                              }};
  table["open_settings"] = {true, [](App& app, const Call& call) {
                              Args args(call);
                              std::optional<std::string> category;
                              if (!args.opt_text("category", category)) return Reply::fail(args.error());
                              return open_settings(app, call.window, category, window_def);
                            }};
}

}  // namespace lorvex

// Window commands: new main windows, the settings window, the drop overlay, activating a file in a window, and
// the launch files. Geometry from the shell is physical; positions set on new or moved windows are logical.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "main/dispatcher.h"
#include "shell/shell.h"

namespace lorvex {

class App;
struct LaunchFiles;

/// The window definitions to copy from, by label (the manifest's in the running host).
using DefLookup = std::function<std::optional<shell::WindowDef>(std::string_view label)>;

/// Logical (x, y) that centres a `w` × `h` logical window over a parent with scale `s`, outer position `outer`
/// and inner size `inner` (physical), kept inside `monitor`'s work area when known. (0, 0) without geometry.
std::pair<double, double> center_in(double s, const std::optional<shell::Rect>& outer,
                                    const std::optional<shell::Rect>& inner,
                                    const std::optional<shell::Monitor>& monitor, double w, double h);
/// `center_in` over the window `parent` as the shell reports it.
std::pair<double, double> center_over_parent(const shell::Shell& shell, const std::string& parent, double w, double h);

/// A settings category that may go into the page's fragment: non-empty, ASCII letters and digits only.
bool is_settings_category(std::string_view category);

/// The definition of a further main window built from `main_def` under `label`, placed from the calling window
/// (maximised when it is; else 40 logical px right and below it with its inner size; else as defined).
shell::WindowDef new_main_window_def(const shell::Shell& shell, shell::WindowDef main_def, const std::string& label,
                                     const std::string& caller);

/// The current launch files, leaving none behind.
Reply take_launch_files(LaunchFiles& lf);
/// Builds "main-<n>" and its overlay. Runs on a worker: the windows are built on the main loop, waited for.
Reply open_new_window(App& app, const std::string& caller, const DefLookup& defs);
/// Shows the settings window over the caller (built when missing) and tells every main window. Worker thread.
Reply open_settings(App& app, const std::string& caller, const std::optional<std::string>& category,
                    const DefLookup& defs);
/// Covers the calling main window's client area with its overlay, without taking the focus. Main thread.
Reply show_drop_overlay(App& app, const std::string& caller);
Reply hide_drop_overlay(App& app, const std::string& caller);
/// Restores and focuses `label` and sends it `activate-file`. Main thread.
Reply activate_in_window(App& app, const std::string& label, const std::string& path);

/// Runs `fn` on the main loop and waits for its answer; fails when the loop does not run it in time.
Reply on_main_thread(App& app, std::function<Reply()> fn);

}  // namespace lorvex

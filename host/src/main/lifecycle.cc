#include "main/lifecycle.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "main/app.h"
#include "main/launch.h"
#include "main/watch.h"
#include "telemetry/telemetry.h"
#include "updater/updater.h"

namespace lorvex {
namespace {

std::string current_dir() {
  std::string buf(4096, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) return buf.c_str();
    if (errno != ERANGE || buf.size() > (1u << 20)) return "";  // unreadable: relative arguments stay relative
    buf.resize(buf.size() * 2);
  }
}

void on_main_destroyed(App& app, const std::string& label) {
  shell::Shell& shell = app.shell;
  if (const std::string overlay = overlay_label_for(label); shell.has_window(overlay)) shell.destroy(overlay);
  {
    std::lock_guard lock(app.mw.open_mu);
    app.mw.open_files.erase(label);
  }
  // Releases the folders that only this window's files needed (the open-file lock is free again here).
  sync_watches(app);

  for (const std::string& other : main_window_labels(shell.window_labels())) {
    if (other != label) {
      // A requested restart closes the main windows one after another.
      close_other_main_windows(app, label);
      return;
    }
  }
  // The last main window is gone, also while the settings window is still open.
  if (app.t) save_usage_state(*app.t);
  // A downloaded update is installed at every end, restart or not; the process ends with 0 either way.
  install_pending_update(app);
  shell.quit(0);
}

}  // namespace

ProcessStart start_process(int argc, char** argv) {
  ProcessStart out;
  SecondStart me;
  me.cwd = current_dir();
  for (int i = 0; i < argc; ++i) me.args.emplace_back(argv[i] ? argv[i] : "");

  std::string error;
  std::string dir = single_instance_dir(error);
  if (!dir.empty()) {
    InstanceStart si = start_single_instance(dir, me);
    if (si.role == InstanceRole::HandedOver) {
      out.handed_over = true;
      return out;
    }
    out.server = std::move(si.server);
    error = si.error;
  }
  if (!out.server) std::fprintf(stderr, "single instance unavailable: %s\n", error.c_str());
  std::vector<std::string> args(me.args.begin() + (me.args.empty() ? 0 : 1), me.args.end());
  out.launch_files = collect_launch_files(args, me.cwd);
  return out;
}

void attach_process(App& app, ProcessStart& start) {
  {
    std::lock_guard lock(app.lf.mu);
    app.lf.files = start.launch_files;
  }
  if (!start.server) return;
  // The server's thread only posts: the main loop runs the hand-over between commands and window events.
  start.server->set_handler([&app](SecondStart second) {
    app.post([&app, second = std::move(second)] { handle_second_instance(app, second); });
  });
}

void handle_second_instance(App& app, const SecondStart& start) {
  std::vector<std::string> args(start.args.begin() + (start.args.empty() ? 0 : 1), start.args.end());
  std::vector<std::string> files = collect_launch_files(args, start.cwd);

  shell::Shell& shell = app.shell;
  std::string target;
  {
    std::lock_guard lock(app.mw.focused_mu);
    target = app.mw.focused;
  }
  if (!shell.has_window(target)) {
    std::vector<std::string> mains = main_window_labels(shell.window_labels());
    target = mains.empty() ? "main" : mains.front();
  }
  if (shell.has_window(target)) {
    shell.unminimize(target);
    shell.show(target, true);
    shell.focus(target);
  }
  // Queued until the page listens: a start during boot, before the page is ready, still reaches it.
  if (!files.empty()) app.events.emit_to(target, "open-files", json(files), /*queue=*/true);
}

void window_lifecycle(App& app, const std::string& label, shell::WindowEvent event) {
  switch (event) {
    case shell::WindowEvent::FocusIn:
      if (!is_main_label(label)) return;
      {
        std::lock_guard lock(app.mw.focused_mu);
        app.mw.focused = label;
      }
      if (const std::string overlay = overlay_label_for(label); app.shell.has_window(overlay)) {
        app.shell.hide(overlay);
      }
      return;
    case shell::WindowEvent::Destroyed:
      if (is_main_label(label)) {
        on_main_destroyed(app, label);
      } else if (label == "settings") {
        app.events.emit_main_windows("settings-closed", nullptr);
      }
      return;
    default:
      return;
  }
}

}  // namespace lorvex

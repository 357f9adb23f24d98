#include "main/startup.h"

#include <cstdio>

#include "main/config.h"
#include "main/fsutil.h"
#include "main/lifecycle.h"
#include "main/shell_setup.h"
#include "main/watch.h"
#include "telemetry/telemetry.h"
#include "updater/updater.h"

namespace lorvex {

CommandTable build_command_table() {
  CommandTable table;
  register_file_commands(table);
  register_window_commands(table);
  register_misc_commands(table);
  register_shell_operations(table);
  return table;
}

std::string build_startup_windows(App& app) {
  for (const WindowSpec& spec : window_specs()) {
    if (!spec.create_at_start) continue;
    if (std::string error = app.shell.create_window(spec.def); !error.empty()) return error;
  }
  return {};
}

void handle_window_event(App& app, const std::string& label, shell::WindowEvent event) {
  using shell::WindowEvent;
  switch (event) {
    case WindowEvent::CloseRequested:
      // The page decides (it may ask about unsaved work); a page that does not listen lets the window go.
      if (app.events.listens(label, "window:close-requested")) app.events.emit_to(label, "window:close-requested", nullptr);
      else app.shell.destroy(label);
      break;
    case WindowEvent::Destroyed:
      app.events.forget(label, true);
      break;
    case WindowEvent::FocusIn:
      app.events.emit_to(label, "window:focus", nullptr);
      break;
    case WindowEvent::FocusOut:
      app.events.emit_to(label, "window:blur", nullptr);
      break;
    case WindowEvent::Moved:
      app.events.emit_to(label, "window:moved", nullptr);
      break;
    case WindowEvent::Resized:
      app.events.emit_to(label, "window:resized", nullptr);
      break;
  }
  // Focus and destruction: the second-start target, overlays, open files, settings-closed, the process end.
  window_lifecycle(app, label, event);
}

void Host::on_ipc(shell::IpcRequest request, shell::IpcResponder respond) {
  router_.handle(std::move(request), std::move(respond));
}

void Host::on_window_event(const std::string& label, shell::WindowEvent event) {
  handle_window_event(app_, label, event);
}

namespace {

json paths_json(const std::vector<std::string>& paths) {
  json list = json::array();
  for (const std::string& p : paths) list.push_back(fsutil::lossy_utf8(p));
  return list;
}

}  // namespace

// Native file drags reach the page as window events; paths and positions (physical px) travel in the payload.
void Host::on_file_drop(const std::string& label, std::vector<std::string> paths, int x, int y) {
  app_.events.emit_to(label, "window:drag-drop", json{{"paths", paths_json(paths)}, {"position", {{"x", x}, {"y", y}}}});
}

void Host::on_file_drag(const std::string& label, shell::FileDrag phase, const std::vector<std::string>& paths, int x,
                        int y) {
  switch (phase) {
    case shell::FileDrag::Enter:
      app_.events.emit_to(label, "window:drag-enter",
                          json{{"paths", paths_json(paths)}, {"position", {{"x", x}, {"y", y}}}});
      break;
    case shell::FileDrag::Over:
      app_.events.emit_to(label, "window:drag-over", json{{"position", {{"x", x}, {"y", y}}}});
      break;
    case shell::FileDrag::Leave:
      app_.events.emit_to(label, "window:drag-leave", nullptr);
      break;
  }
}

void Host::on_ready() {
  // Before the first window: its first paint and any early question already have the stored theme.
  app_.shell.set_appearance(stored_appearance());
  if (std::string error = build_startup_windows(app_); !error.empty()) {
    std::fprintf(stderr, "Failed to setup app: %s\n", error.c_str());
    app_.shell.quit(101);
    return;
  }
  // The setup step: file watching, telemetry, then the update service (none fails the start).
  init_file_watch(app_);
  init_telemetry(app_);
  init_updater(app_);
}

void Host::on_page_load(const std::string& label) { app_.events.forget(label, false); }

}  // namespace lorvex

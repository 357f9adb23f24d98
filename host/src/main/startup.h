// Start-up: the host's handler of the shell, the command table, the start-up windows and the window events.
#pragma once

#include <string>
#include <vector>

#include "main/app.h"
#include "main/dispatcher.h"
#include "main/ipc.h"
#include "shell/shell.h"

namespace lorvex {

/// The table of every registered command body.
CommandTable build_command_table();

/// Builds the windows that the manifest creates at start (`main`, then `overlay`), hidden.
/// Answers "" or the first error.
std::string build_startup_windows(App& app);

/// Reacts to one window event: page events, close requests, the end after the last main window.
void handle_window_event(App& app, const std::string& label, shell::WindowEvent event);

/// The host's side of the shell.
class Host : public shell::ShellHandler {
 public:
  explicit Host(App& app) : app_(app), table_(build_command_table()), router_(app, table_) {}

  void on_ipc(shell::IpcRequest request, shell::IpcResponder respond) override;
  void on_window_event(const std::string& label, shell::WindowEvent event) override;
  void on_file_drop(const std::string& label, std::vector<std::string> paths, int x, int y) override;
  void on_file_drag(const std::string& label, shell::FileDrag phase, const std::vector<std::string>& paths, int x,
                    int y) override;
  void on_ready() override;
  void on_page_load(const std::string& label) override;

 private:
  App& app_;
  CommandTable table_;
  IpcRouter router_;
};

}  // namespace lorvex

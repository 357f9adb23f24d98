// The process's life: start (launch files, single instance), second starts, window focus and destruction, and
// the end after the last main window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "main/frame.h"
#include "main/single_instance.h"
#include "shell/shell.h"

namespace lorvex {

class App;

/// What the process learnt before any window: its launch files and its single-instance role.
struct ProcessStart {
  bool handed_over = false;  ///< a running instance took this start: exit 0 without a window
  std::vector<std::string> launch_files;
  std::unique_ptr<InstanceServer> server;  ///< set in the first instance; destroy it before the App
};

/// Runs before the shell initialises: collects the launch files and hands them to a running instance when there is
/// one. Reasons for running without the single instance go to standard error.
ProcessStart start_process(int argc, char** argv);

/// Fills `LaunchFiles` and routes second starts (also those that came while booting) to the main loop.
void attach_process(App& app, ProcessStart& start);

/// A second start, on the main thread: brings the target main window forward and queues `open-files` for it.
void handle_second_instance(App& app, const SecondStart& start);

/// The focus and destruction steps of the window-event handler (main thread): marks the focused main window and
/// hides its overlay; after a main window goes, its overlay and open files go and the watches re-sync, and the
/// last one ends the process with code 0; after the settings window goes, every main window hears of it.
void window_lifecycle(App& app, const std::string& label, shell::WindowEvent event);

}  // namespace lorvex

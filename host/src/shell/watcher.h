// The directory watcher's backend factory (GIO on Linux).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/shell.h"

namespace lorvex::shell {

/// Creates the GIO-backed watcher; `on_rename(from, to)` runs on the main thread, once per rename seen.
/// Answers nullptr and sets `error` when no watcher can be had.
std::unique_ptr<DirWatcher> make_gio_watcher(std::function<void(std::string from, std::string to)> on_rename,
                                             std::string& error);

}  // namespace lorvex::shell

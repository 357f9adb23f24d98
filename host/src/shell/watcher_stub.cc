// Placeholder until the GIO watcher lands (watcher_gio.cc replaces this file).
#include "shell/watcher.h"

namespace lorvex::shell {

std::unique_ptr<DirWatcher> make_gio_watcher(std::function<void(std::string, std::string)>, std::string& error) {
  error = "not available";
  return nullptr;
}

}  // namespace lorvex::shell

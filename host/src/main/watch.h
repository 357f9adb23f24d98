// The open-file registry and file watching: each main window reports its open files; the parent folders of all
// of them are watched (not recursively) and renames inside them reach every page as `file-renamed`.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "main/debounce.h"
#include "main/dispatcher.h"
#include "main/state.h"
#include "shell/shell.h"

namespace lorvex {

/// Shared state of file watching. Lock order: `watcher_mu` before `watched_mu`, and `MultiWin::open_mu` is
/// always released before either is taken.
class WatchState {
 public:
  std::mutex watcher_mu;
  std::unique_ptr<shell::DirWatcher> watcher;  ///< null when the watcher could not be created

  std::mutex watched_mu;
  std::set<std::string> watched;  ///< normalised folders whose watch is in place

  /// Renames as the watcher saw them, handed out once quiet (main thread only).
  RenameDebouncer renames;
  bool ticking = false;  ///< a check of `renames` is scheduled
};

/// A folder path for comparison: repeated and trailing "/" removed (the root stays "/").
std::string normalise_dir(std::string_view dir);

/// The parent folders of every listed path; bare names and the root itself have none.
std::set<std::string> collect_parent_dirs(const std::map<std::string, std::vector<std::string>>& open_files);

/// Brings the watched folders into line with `mw.open_files`. A folder whose watch failed is reported on `err`
/// ("file watch failed: <dir> (<error>)") and tried again at the next sync. Does nothing without `ws`.
void sync_watches(MultiWin& mw, WatchState* ws, std::ostream& err);

/// Stores `paths` as the window's open files (exactly as sent) and re-syncs the watches.
void set_open_files(MultiWin& mw, WatchState* ws, const std::string& window, std::vector<std::string> paths,
                    std::ostream& err);

/// A window whose list holds exactly `path`, or nothing.
std::optional<std::string> file_owner(MultiWin& mw, const std::string& path);

/// The `file-renamed` payload [from, to] (as UTF-8 text), or nothing for a rename that is not reported
/// (our own temporary files).
std::optional<json> rename_payload(const std::string& from, const std::string& to);

class App;
/// Creates the watcher ("file watch unavailable: <error>" on stderr when it cannot) and registers WatchState.
/// Renames reach every page as `file-renamed` once quiet for the debouncer's timeout, checked every tick.
void init_file_watch(App& app);
/// `sync_watches` for the application's shared state (stderr for failures).
void sync_watches(App& app);

}  // namespace lorvex

/*
 * Keeps the set of watched folders equal to the parent folders of the files that windows report
 * open, and passes renames on to the pages. A new file list goes through set_open_files into the
 * registry, and sync_watches then compares the wanted folders with those in place. Renames travel
 * the other way: the watcher's callback puts them into the debouncer, and a self-renewing timer on
 * the main loop emits those that are due.
 */
#include "main/watch.h"

#include <iostream>

#include "main/app.h"
#include "main/fsutil.h"

namespace lorvex {

// Runs of "/" shrink to one, so at most one is left at the end to remove: "//a///b/" becomes
// "/a/b".
std::string normalise_dir(std::string_view dir) {
  std::string out;
  out.reserve(dir.size());
  for (char c : dir)
    if (c != '/' || out.empty() || out.back() != '/') out.push_back(c);
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::set<std::string> collect_parent_dirs(const std::map<std::string, std::vector<std::string>>& open_files) {
  std::set<std::string> dirs;
  for (const auto& [label, paths] : open_files) {
    for (const std::string& path : paths) {
      if (fsutil::has_nul(path)) continue;
      std::string parent = fsutil::parent_dir(path);
      // Normalised before the insert, so two spellings of one folder make a single entry and a
      // single watch.
      if (!parent.empty()) dirs.insert(normalise_dir(parent));
    }
  }
  return dirs;
}

void sync_watches(MultiWin& mw, WatchState* ws, std::ostream& err) {
  if (!ws) return;
  std::set<std::string> desired;
  {
    std::lock_guard lock(mw.open_mu);
    // Works on a snapshot, so `open_mu` is free again before the watcher locks are taken.
    desired = collect_parent_dirs(mw.open_files);
  }
  std::lock_guard watcher_lock(ws->watcher_mu);
  if (!ws->watcher) return;
  std::lock_guard watched_lock(ws->watched_mu);
  // Only differences reach the watcher: with /a and /b watched and /b and /c wanted, /a is
  // dropped, /b is left alone and /c is added.
  for (const std::string& dir : ws->watched)
    if (!desired.count(dir)) ws->watcher->unwatch(dir);
  std::set<std::string> watched;
  for (const std::string& dir : desired) {
    if (ws->watched.count(dir)) {
      watched.insert(dir);
      continue;
    }
    const std::string failure = ws->watcher->watch(dir);
    if (failure.empty()) {
      watched.insert(dir);
    } else {
      // Left out of `watched`, so the next sync tries it again.
      err << "file watch failed: " << dir << " (" << failure << ")\n";
    }
  }
  // Replaced last, because the loop above still looks up the old set.
  ws->watched = std::move(watched);
}

void set_open_files(MultiWin& mw, WatchState* ws, const std::string& window, std::vector<std::string> paths,
                    std::ostream& err) {
  {
    std::lock_guard lock(mw.open_mu);
    mw.open_files[window] = std::move(paths);
  }
  // The block above must have released `open_mu` by now: sync_watches locks it again, and
  // std::mutex is not recursive.
  sync_watches(mw, ws, err);
}

// Paths are compared as exact text, without normalising. If several windows list the path, the
// first label in map order is returned.
std::optional<std::string> file_owner(MultiWin& mw, const std::string& path) {
  std::lock_guard lock(mw.open_mu);
  for (const auto& [label, paths] : mw.open_files)
    for (const std::string& p : paths)
      if (p == path) return label;
  return std::nullopt;
}

std::optional<json> rename_payload(const std::string& from, const std::string& to) {
  if (fsutil::is_temp_path(from) || fsutil::is_temp_path(to)) return std::nullopt;
  // Names may hold bytes that are not UTF-8, which the JSON library refuses to serialise by
  // default, hence the lossy conversion.
  return json::array({fsutil::lossy_utf8(from), fsutil::lossy_utf8(to)});
}

namespace {

constexpr std::int64_t kTickMs = RenameDebouncer::tick_ms(RenameDebouncer::kTimeoutMs);

// The check runs only while renames are pending, so an idle watcher never wakes the loop.
void tick_renames(App& app) {
  WatchState* ws = app.watch.get();
  if (!ws) return;
  for (auto& [from, to] : ws->renames.take_due(app.shell.now_ms()))
    if (auto payload = rename_payload(from, to)) app.events.emit_all("file-renamed", *payload);
  // `ticking` stays true from one check to the next and falls only here, so `renamed` can start a
  // new chain of checks later.
  if (ws->renames.empty()) {
    ws->ticking = false;
    return;
  }
  app.shell.post_after(kTickMs, [&app] { tick_renames(app); });
}

void renamed(App& app, std::string from, std::string to) {
  WatchState* ws = app.watch.get();
  if (!ws) return;
  ws->renames.add(std::move(from), std::move(to), app.shell.now_ms());
  // A running chain picks up the new rename by itself; a second one would only double the checks.
  if (ws->ticking || ws->renames.empty()) return;
  ws->ticking = true;
  app.shell.post_after(kTickMs, [&app] { tick_renames(app); });
}

}  // namespace

void init_file_watch(App& app) {
  std::string error;
  auto watcher = app.shell.create_watcher(
      [&app](std::string from, std::string to) { renamed(app, std::move(from), std::move(to)); }, error);
  if (!watcher) std::cerr << "file watch unavailable: " << error << "\n";
  // Registered even when the watcher is null; sync_watches then returns early. Until `app.watch`
  // is set, `renamed` ignores what the callback brings.
  auto state = std::make_unique<WatchState>();
  state->watcher = std::move(watcher);
  app.watch = std::move(state);
}

void sync_watches(App& app) { sync_watches(app.mw, app.watch.get(), std::cerr); }

}  // namespace lorvex

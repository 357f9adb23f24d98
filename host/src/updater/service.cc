// The update service's place in the host: registration at start, the restart request and the end of the process.
#include <cstdlib>

#include "main/app.h"
#include "manifest/manifest.h"
#include "shell/shell.h"
#include "updater/updater.h"

namespace lorvex {

UpdateState* init_updater_in(App& app, const std::string& config_dir, bool background) {
  if (config_dir.empty()) return nullptr;
  // Never freed: a worker may still be using it while the process ends.
  auto* st = new UpdateState();
  st->dir = config_dir + "/update";
  st->current_version = std::string(manifest::kVersion);
  st->manifest_url = manifest::setting("LORVEX_UPDATE_URL");
  st->pubkey = manifest::setting("LORVEX_UPDATE_PUBKEY");
  st->max_package_bytes = manifest::kUpdateMaxBytes;
  const char* tmp = std::getenv("TMPDIR");
  st->temp_dir = tmp && *tmp ? tmp : "/tmp";
  // Events go out from the main loop only.
  st->emit = [&app](const std::string& event, const json& payload) {
    app.post([&app, event, payload] { app.events.emit_main_windows(event, payload); });
  };
  st->launch = &launch_program;
  st->current_args = &process_arguments;
  app.st = st;
  if (background) app.pool.submit([st] { background_update_check(*st); });
  return st;
}

void init_updater(App& app) { init_updater_in(app, shell::config_dir()); }

void update_restart(App& app, const std::string& window, bool restart) {
  {
    std::lock_guard lock(app.st->restart_mu);
    app.st->restart = restart;
  }
  if (restart) app.shell.request_close(window);
}

void close_other_main_windows(App& app, const std::string& destroyed) {
  if (!app.st) return;
  {
    std::lock_guard lock(app.st->restart_mu);
    if (!app.st->restart) return;
  }
  for (const std::string& label : main_window_labels(app.shell.window_labels())) {
    if (label == destroyed) continue;
    app.shell.request_close(label);
    return;
  }
}

bool install_pending_update(App& app) {
  if (!app.st) return false;
  UpdateState& st = *app.st;
  st.stopping = true;
  bool restart;
  {
    std::lock_guard lock(st.restart_mu);
    restart = st.restart;
  }
  std::optional<PendingUpdate> pending;
  {
    std::lock_guard lock(st.pending_mu);
    pending.swap(st.pending);
  }
  if (!pending) return false;
  return install_package(st, *pending, restart).empty();
}

}  // namespace lorvex

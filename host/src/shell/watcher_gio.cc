// The directory watcher on GIO: one GFileMonitor per folder (not recursive) with moves reported as renames. Only a
// rename with both names inside the watched folder counts; moves into or out of it are one-sided and ignored. Each
// rename reaches the host as GIO reports it, on the main loop; the host pairs and debounces them.
#include <gio/gio.h>
#include <string.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <memory>

#include "shell/watcher.h"

namespace lorvex::shell {

namespace {

std::string errno_text(int err) {
  const char* desc = strerrordesc_np(err);
  return std::string(desc ? desc : "Unknown error") + " (os error " + std::to_string(err) + ")";
}

// Owns one monitor and its signal connection.
class Monitor {
 public:
  Monitor(GFileMonitor* monitor, gulong handler) : monitor_(monitor), handler_(handler) {}
  ~Monitor() {
    g_signal_handler_disconnect(monitor_, handler_);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
  }
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

 private:
  GFileMonitor* monitor_;
  gulong handler_;
};

class GioDirWatcher final : public DirWatcher {
 public:
  explicit GioDirWatcher(std::function<void(std::string, std::string)> on_rename)
      : on_rename_(std::move(on_rename)) {}

  ~GioDirWatcher() override { monitors_.clear(); }

  std::string watch(const std::string& dir) override {
    if (monitors_.count(dir)) return {};
    // GIO would accept a missing folder and wait for it; the host wants to know, so that it can try again.
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return errno_text(errno);
    if (!S_ISDIR(st.st_mode)) return errno_text(ENOTDIR);

    GFile* file = g_file_new_for_path(dir.c_str());
    GError* error = nullptr;
    GFileMonitor* monitor = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
    g_object_unref(file);
    if (!monitor) {
      std::string text = error ? error->message : "the folder cannot be watched";
      g_clear_error(&error);
      return text;
    }
    const gulong handler = g_signal_connect(monitor, "changed", G_CALLBACK(&GioDirWatcher::on_changed), this);
    monitors_[dir] = std::make_unique<Monitor>(monitor, handler);
    return {};
  }

  void unwatch(const std::string& dir) override { monitors_.erase(dir); }

 private:
  static void on_changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer data) {
    if (event != G_FILE_MONITOR_EVENT_RENAMED || !file || !other) return;
    char* from = g_file_get_path(file);
    char* to = g_file_get_path(other);
    if (from && to) static_cast<GioDirWatcher*>(data)->on_rename_(from, to);
    g_free(from);
    g_free(to);
  }

  std::function<void(std::string, std::string)> on_rename_;
  std::map<std::string, std::unique_ptr<Monitor>> monitors_;
};

}  // namespace

std::unique_ptr<DirWatcher> make_gio_watcher(std::function<void(std::string from, std::string to)> on_rename,
                                             std::string& error) {
  if (!on_rename) {
    error = "no rename handler";
    return nullptr;
  }
  return std::make_unique<GioDirWatcher>(std::move(on_rename));
}

}  // namespace lorvex::shell

#include "main/config.h"

#include <cerrno>
#include <mutex>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "main/fsutil.h"
#include "shell/shell.h"

namespace lorvex {

bool is_safe_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string config_path(const std::string& name, std::string& out) {
  if (!is_safe_name(name)) return "invalid_name";
  const std::string dir = shell::config_dir();
  if (dir.empty()) return "unknown path";
  out = dir + "/" + name;
  return {};
}

void merge_setup_json(const std::string& dir) {
  const std::string setup_path = dir + "/setup.json";
  const std::string settings_path = dir + "/settings.json";
  std::string setup;
  if (!fsutil::read_file(setup_path, setup).empty() || !fsutil::valid_utf8(setup)) return;
  std::erase(setup, ' ');
  const bool usage = setup.find("\"privacyUsage\":true") != std::string::npos;

  json settings = json::object();
  std::string text;
  int err = 0;
  if (!fsutil::read_file(settings_path, text, &err).empty()) {
    // A settings file that exists but cannot be read must not be replaced by a nearly empty one.
    if (err != ENOENT) return;
  } else if (fsutil::valid_utf8(text)) {
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_object()) settings = std::move(parsed);
  }

  if (usage || !settings.contains("privacy")) {
    json& privacy = settings["privacy"];
    if (!privacy.is_object()) privacy = json::object();
    privacy["usage"] = usage;
    if (!privacy.contains("autoError") || !privacy["autoError"].is_boolean()) privacy["autoError"] = false;
    const std::string out = settings.dump(-1, ' ', false, json::error_handler_t::replace);
    if (!fsutil::atomic_write(settings_path, out).empty()) return;
  }
  ::unlink(setup_path.c_str());
}

Reply config_read(MultiWin& mw, const std::string& name) {
  std::string path;
  if (std::string err = config_path(name, path); !err.empty()) return Reply::fail(std::move(err));
  if (name == "settings.json") {
    std::lock_guard lock(mw.config_lock);
    merge_setup_json(fsutil::parent_dir(path));
  }
  std::string text;
  int err = 0;
  if (std::string failure = fsutil::read_file(path, text, &err); !failure.empty()) {
    if (err == ENOENT) return Reply::of("");
    return Reply::fail(std::move(failure));
  }
  if (!fsutil::valid_utf8(text)) return Reply::fail(std::string(fsutil::kInvalidUtf8));
  return Reply::of(std::move(text));
}

Reply config_write(MultiWin& mw, const std::string& name, const std::string& content,
                   const std::optional<std::string>& expect, const std::function<void()>& changed) {
  std::lock_guard lock(mw.config_lock);
  std::string path;
  if (std::string err = config_path(name, path); !err.empty()) return Reply::fail(std::move(err));
  if (expect) {
    std::string current;
    int err = 0;
    if (std::string failure = fsutil::read_file(path, current, &err); !failure.empty()) {
      if (err != ENOENT) return Reply::fail(std::move(failure));
      current.clear();
    } else if (!fsutil::valid_utf8(current)) {
      current.clear();  // the pages replace such a file
    }
    if (current != *expect) return Reply::fail("conflict");
  }
  if (const int err = fsutil::make_dirs(fsutil::parent_dir(path))) return Reply::fail(fsutil::os_error_text(err));
  if (std::string err = fsutil::atomic_write(path, content); !err.empty()) return Reply::fail(std::move(err));
  if (changed) changed();
  return Reply::null();
}

}  // namespace lorvex

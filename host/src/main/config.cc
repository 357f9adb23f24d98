/*
 * Reads and writes the configuration files by plain name and works out the window's look from the
 * stored preferences. Each access turns the name into a path first, and a refused name never
 * reaches the disk. Reading "settings.json" for a page first folds in setup.json; that merge and
 * the writes take the same lock, so neither can overwrite the other halfway. Failures come back as
 * text in the reply.
 */
#include "main/config.h"

#include <cctype>
#include <cerrno>
#include <mutex>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "main/fsutil.h"
#include "shell/shell.h"

namespace lorvex {

// The slash is not among the permitted characters, so an accepted name is a single path component
// directly inside the folder.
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
  // A missing setup.json is the normal case and ends the merge here, with the settings untouched.
  if (!fsutil::read_file(setup_path, setup).empty() || !fsutil::valid_utf8(setup)) return;
  // Spaces go so that `"privacyUsage": true` and `"privacyUsage":true` both match the search
  // below. Anything that does not match counts as false.
  std::erase(setup, ' ');
  const bool usage = setup.find("\"privacyUsage\":true") != std::string::npos;

  json settings = json::object();
  std::string text;
  int err = 0;
  if (!fsutil::read_file(settings_path, text, &err).empty()) {
    // A settings file that exists but cannot be read must not be replaced by a nearly empty one.
    if (err != ENOENT) return;
  } else if (fsutil::valid_utf8(text)) {
    // Parsing without exceptions gives a non-object for damaged text; settings then stays empty
    // and the merge goes on from there.
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_object()) settings = std::move(parsed);
  }

  // A true choice is always stored, a false one only when no privacy entry exists. So with
  // {"privacy":{"usage":true}} already stored, a false choice changes nothing and only setup.json
  // is removed.
  if (usage || !settings.contains("privacy")) {
    json& privacy = settings["privacy"];
    if (!privacy.is_object()) privacy = json::object();
    privacy["usage"] = usage;
    if (!privacy.contains("autoError") || !privacy["autoError"].is_boolean()) privacy["autoError"] = false;
    const std::string out = settings.dump(-1, ' ', false, json::error_handler_t::replace);
    // Leaving setup.json in place on a failed write lets the next merge try again.
    if (!fsutil::atomic_write(settings_path, out).empty()) return;
  }
  ::unlink(setup_path.c_str());
}

namespace {

// The pages' palettes (tailwind.css: --app-bg of each theme).
constexpr const char* kLightBackground = "#ededed";
constexpr const char* kDarkBackground = "#2e2e2e";

bool is_hex_colour(const json& v) {
  if (!v.is_string()) return false;
  const std::string& s = v.get_ref<const std::string&>();
  if (s.size() != 7 || s[0] != '#') return false;
  // isxdigit is undefined for negative values, hence the cast of each character.
  for (std::size_t i = 1; i < s.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

}  // namespace

shell::Appearance appearance_from_settings(std::string_view settings_text) {
  // Dark is set up front, so the early return and any entry of the wrong type fall back to it.
  shell::Appearance look{true, kDarkBackground};
  const json stored = json::parse(settings_text, nullptr, false);
  if (!stored.is_object()) return look;
  // The theme is settled before the colours because it selects the palette: a light theme with
  // only a custom dark appBg keeps the light default "#ededed".
  if (auto theme = stored.find("theme"); theme != stored.end() && *theme == "light") look = {false, kLightBackground};
  const char* name = look.dark ? "dark" : "light";
  if (auto colors = stored.find("colors"); colors != stored.end() && colors->is_object()) {
    if (auto palette = colors->find(name); palette != colors->end() && palette->is_object()) {
      if (auto bg = palette->find("appBg"); bg != palette->end() && is_hex_colour(*bg)) look.background = *bg;
    }
  }
  return look;
}

shell::Appearance stored_appearance() {
  std::string path, text;
  if (config_path("settings.json", path).empty() && fsutil::read_file(path, text).empty() && fsutil::valid_utf8(text))
    return appearance_from_settings(text);
  return appearance_from_settings("");
}

Reply config_read(MultiWin& mw, const std::string& name) {
  std::string path;
  if (std::string err = config_path(name, path); !err.empty()) return Reply::fail(std::move(err));
  if (name == "settings.json") {
    // The merge may rewrite settings.json, so it must not run between the comparison and the write
    // in config_write.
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
  // Held from the comparison to the callback, so no other config_write can slip in between and
  // callbacks run in the order of the writes.
  std::lock_guard lock(mw.config_lock);
  std::string path;
  if (std::string err = config_path(name, path); !err.empty()) return Reply::fail(std::move(err));
  if (expect) {
    std::string current;
    int err = 0;
    if (std::string failure = fsutil::read_file(path, current, &err); !failure.empty()) {
      if (err != ENOENT) return Reply::fail(std::move(failure));
      // A missing file compares as "", so an `expect` of "" lets a page create the file.
      current.clear();
    } else if (!fsutil::valid_utf8(current)) {
      current.clear();  // the pages replace such a file
    }
    // If two pages both read "A" and the first stores "B", the second still expects "A", finds "B"
    // and gets the conflict instead of overwriting it.
    if (current != *expect) return Reply::fail("conflict");
  }
  // The folder may not exist before the first write. It is made only after the conflict check, so
  // a refused write leaves nothing behind.
  if (const int err = fsutil::make_dirs(fsutil::parent_dir(path))) return Reply::fail(fsutil::os_error_text(err));
  if (std::string err = fsutil::atomic_write(path, content); !err.empty()) return Reply::fail(std::move(err));
  if (changed) changed();
  return Reply::null();
}

}  // namespace lorvex

// Usage counters, their delayed save, withdrawal of consent and the flattening of settings.
#include <unistd.h>

#include <algorithm>

#include "main/fsutil.h"
#include "main/ipc.h"
#include "telemetry/telemetry.h"

namespace lorvex {

namespace {

constexpr std::size_t kMaxNameBytes = 64;
constexpr std::size_t kMaxPathBytes = 64;
constexpr std::size_t kMaxSettingChars = 200;
constexpr auto kSaveDelay = std::chrono::seconds(3);

std::size_t scalar_count(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Folder paths and the like never reach a report.
bool is_excluded_path(std::string_view path) {
  return path == "imageDir" || path == "imageRules" || path == "skill.dirs";
}

}  // namespace

bool is_count(const json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

bool is_usage_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name[0] < 'a' || name[0] > 'z') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

bool record_usage_hit(Telemetry& t, std::string_view name) {
  if (!is_usage_name(name)) return false;
  {
    std::lock_guard lock(t.usage_mu);
    auto& features = t.usage.features;
    if (auto it = features.find(std::string(name)); it != features.end()) {
      ++it->second;
    } else if (features.size() >= kMaxUsageNames) {
      return false;
    } else {
      features.emplace(std::string(name), 1);
    }
  }
  std::lock_guard lock(t.save_mu);
  const bool was_pending = t.save_scheduled;
  t.save_scheduled = true;
  return !was_pending;
}

void usage_hit(Telemetry& t, std::string_view name) {
  if (!record_usage_hit(t, name)) return;
  Telemetry* state = &t;
  t.spawn([state] { save_usage_later(*state); });
}

void save_usage_later(Telemetry& t) {
  t.sleep(kSaveDelay);
  save_usage_state(t);
}

std::string usage_state_text(const UsageState& s) {
  json features = json::object();
  for (const auto& [name, count] : s.features) features[name] = count;
  json settings = nullptr;
  if (s.settings) {
    settings = json::object();
    for (const auto& [path, value] : *s.settings) settings[path] = value;
  }
  return dump_json(json{{"due_days", s.due_days}, {"features", std::move(features)},
                        {"settings", std::move(settings)}, {"since", iso8601(s.since)}});
}

void save_usage_state(Telemetry& t) {
  {
    // Cleared first: a use that arrives while this save runs schedules a save of its own.
    std::lock_guard lock(t.save_mu);
    t.save_scheduled = false;
  }
  // Held across the write: two saves never interleave and no count changes while the file is written.
  std::lock_guard lock(t.usage_mu);
  if (t.usage.features.empty() && !t.usage.settings) return;
  make_private_dir(t.telemetry_dir);
  fsutil::atomic_write(t.telemetry_dir + "/usage_state.json", usage_state_text(t.usage));
}

void usage_clear(Telemetry& t) {
  UsageState fresh = new_usage_state(unix_now());
  {
    std::lock_guard lock(t.usage_mu);
    t.usage = std::move(fresh);
  }
  ::unlink((t.telemetry_dir + "/usage_state.json").c_str());
  bool removed = false;
  {
    std::lock_guard lock(t.queue_mu);
    const auto kept = std::remove_if(t.queue.begin(), t.queue.end(), [](const json& i) { return !is_not_usage_item(i); });
    removed = kept != t.queue.end();
    t.queue.erase(kept, t.queue.end());
  }
  if (removed) save_queue(t);
}

bool is_not_usage_item(const json& item) {
  if (!item.is_object()) return true;
  const auto kind = item.find("kind");
  return kind == item.end() || !kind->is_string() || kind->get_ref<const std::string&>() != "usage";
}

void usage_defaults(Telemetry& t, const json& defaults) {
  std::vector<std::pair<std::string, json>> pairs;
  flatten_settings("", defaults, pairs);
  SettingsMap map;
  for (auto& [path, value] : pairs) map[path] = std::move(value);  // a later pair for the same path wins
  std::lock_guard lock(t.defaults_mu);
  t.defaults = std::move(map);
}

void flatten_settings(const std::string& prefix, const json& value, std::vector<std::pair<std::string, json>>& out) {
  // An explicit stack: settings from a page may nest deeper than the thread's stack allows.
  struct Node {
    std::string path;
    const json* value;
  };
  std::vector<Node> stack{{prefix, &value}};
  while (!stack.empty()) {
    Node node = std::move(stack.back());
    stack.pop_back();
    const json& v = *node.value;
    const bool leaf_path_ok = !node.path.empty() && node.path.size() <= kMaxPathBytes;
    if (v.is_boolean() || v.is_number()) {
      if (leaf_path_ok) out.emplace_back(node.path, v);
    } else if (v.is_string()) {
      const auto& s = v.get_ref<const std::string&>();
      if (leaf_path_ok && s.find_first_of("/\\") == std::string::npos && scalar_count(s) <= kMaxSettingChars)
        out.emplace_back(node.path, v);
    } else if ((v.is_array() || v.is_object()) && node.path.size() <= kMaxPathBytes) {
      // (Paths only grow below a container, so one whose path is already too long has no leaf to keep.)
      // Children are pushed last-first so that they are visited in order.
      if (v.is_array()) {
        for (std::size_t i = v.size(); i-- > 0;) stack.push_back({node.path + "." + std::to_string(i), &v[i]});
      } else {
        for (auto it = v.crbegin(); it != v.crend(); ++it) {
          std::string path = node.path.empty() ? it.key() : node.path + "." + it.key();
          if (!is_excluded_path(path)) stack.push_back({std::move(path), &it.value()});
        }
      }
    }
  }
}

std::map<std::string, std::uint64_t> load_usage_counters(const json& features) {
  std::map<std::string, std::uint64_t> out;
  if (!features.is_object()) return out;
  for (const auto& [name, count] : features.items()) {
    if (out.size() >= kMaxUsageNames) break;
    if (is_usage_name(name) && is_count(count)) out.emplace(name, count.get<std::uint64_t>());
  }
  return out;
}

}  // namespace lorvex

// The telemetry thread: once per run, after a random delay, a usage report when the user agreed and one is due,
// then the queue is sent, with one later retry pass when the collector could not take everything.
#include <algorithm>

#include "telemetry/telemetry.h"

namespace lorvex {

namespace {

constexpr std::uint64_t kFirstDelaySpread = 7201;
constexpr std::uint64_t kRetryDelayBase = 3600;
constexpr std::size_t kMaxChangedSettings = 100;
constexpr std::size_t kMaxReportedFeatures = 200;
constexpr std::uint64_t kDueUses = 10;

// If two pairs carry the same path, the later one wins.
SettingsMap flattened(const json& settings) {
  std::vector<std::pair<std::string, json>> pairs;
  flatten_settings("", settings, pairs);
  SettingsMap out;
  for (auto& [path, value] : pairs) out.insert_or_assign(std::move(path), std::move(value));
  return out;
}

// JSON equality by type and value: 1 and 1.0 differ, as do 1 and true; signed and unsigned integers are one type.
bool same_value(const json& a, const json& b) {
  if (a.is_number_integer() && b.is_number_integer()) {
    if (a.is_number_unsigned() == b.is_number_unsigned()) return a == b;
    const json& s = a.is_number_unsigned() ? b : a;  // the signed one
    const json& u = a.is_number_unsigned() ? a : b;
    // The sign test comes first because casting -1 would give 18446744073709551615, which could
    // equal a real unsigned value. A signed 5 and an unsigned 5 pass both tests.
    return s.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(s.get<std::int64_t>()) == u.get<std::uint64_t>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // With equal sizes and unique keys, finding each key of `a` in `b` is enough; no second pass
    // over `b` is needed.
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !same_value(it.value(), *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_value(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

}  // namespace

bool usage_report_due(const UsageState& state, std::uint64_t now) {
  std::uint64_t uses = 0;
  for (const auto& [name, count] : state.features) {
    if (name == "app_start") continue;
    // The sum stops at kDueUses, so a huge stored count cannot wrap it. With uses at 7, a count of
    // 5 exceeds the remaining 3 and gives 10. The return below keeps uses under 10 here, so the
    // subtraction cannot underflow.
    uses = count > kDueUses - uses ? kDueUses : uses + count;
    if (uses >= kDueUses) return true;
  }
  // A clock set back to before `since` counts as no time passed instead of wrapping to a huge
  // span.
  const std::uint64_t elapsed = now > state.since ? now - state.since : 0;
  // Whole days only: 172799 seconds is still 1 day, so a due_days of 2 is not yet met.
  return elapsed / 86400 >= state.due_days;
}

void run_telemetry_cycle(Telemetry& t) {
  // The modulus gives 0 to 7200 seconds, both ends included.
  t.sleep(std::chrono::seconds(t.fixed_delays ? t.fixed_delays->first : t.draw() % kFirstDelaySpread));
  const std::uint64_t now = t.now();
  const json settings = read_settings_file(t.config_dir);
  if (usage_consent(settings)) {
    std::optional<SettingsMap> defaults;
    {
      // Copied out so that defaults_mu is released before usage_mu is taken.
      std::lock_guard lock(t.defaults_mu);
      defaults = t.defaults;
    }
    std::optional<json> report;
    {
      std::lock_guard lock(t.usage_mu);
      if (usage_report_due(t.usage, now)) {
        SettingsMap merged = defaults.value_or(SettingsMap{});
        for (auto& [path, value] : flattened(settings)) merged.insert_or_assign(path, std::move(value));
        // Changes are measured against the settings kept in the usage state, or against the
        // defaults when it holds none. With neither, every merged setting counts as changed.
        const SettingsMap baseline = t.usage.settings ? *t.usage.settings : defaults.value_or(SettingsMap{});
        json changed = json::object();
        for (const auto& [path, value] : merged) {
          if (changed.size() >= kMaxChangedSettings) break;
          const auto base = baseline.find(path);
          if (base == baseline.end() || !same_value(base->second, value)) changed[path] = value;
        }
        json features = json::object();
        for (const auto& [name, count] : t.usage.features) {  // a std::map: already in name order
          if (features.size() >= kMaxReportedFeatures) break;
          features[name] = count;
        }
        report = base_context(t, settings);
        (*report)["features"] = std::move(features);
        (*report)["settings"] = std::move(changed);
        // Replaced under the lock that covered reading the counts, so no use counted under
        // usage_mu falls between report and reset.
        t.usage = new_usage_state(now, std::move(merged));
      }
    }
    if (report) {
      // The reset is saved before the report is queued, so a stop between the two loses a report
      // rather than repeating it.
      save_usage_state(t);
      enqueue_item(t, "usage", *report);
    }
  }
  // Runs without consent too, since errors and feedback share the queue; false means it was
  // emptied.
  if (!flush_queue(t)) return;
  // 3600 to 10800 seconds when not fixed.
  t.sleep(std::chrono::seconds(t.fixed_delays ? t.fixed_delays->second
                                              : kRetryDelayBase + t.draw() % kFirstDelaySpread));
  flush_queue(t);
}

void telemetry_thread_main(Telemetry& t) { run_telemetry_cycle(t); }

}  // namespace lorvex

/*
 * Restores telemetry's state from the configuration folder at start-up and supplies the clock,
 * date, random and JSON file helpers it relies on. Control runs from init_telemetry through
 * load_telemetry, which reads the queue and the usage state, replaces unusable data with fresh
 * values and writes the queue back. Only then is the state published on the App, the crash hook
 * installed and the background thread started. That order matters because the thread reads several
 * fields without a lock.
 */
#include "telemetry/telemetry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>
#include <thread>

#include "main/app.h"
#include "main/fsutil.h"
#include "main/http.h"
#include "manifest/manifest.h"
#include "main/ipc.h"
#include "shell/shell.h"

namespace lorvex {

namespace {

// Telemetry files are small; anything larger is not ours and counts as unreadable.
constexpr std::size_t kMaxQueueBytes = 8u << 20;
constexpr std::size_t kMaxStateBytes = 1u << 20;
constexpr std::size_t kMaxSettingsBytes = 16u << 20;
constexpr int kMaxFileDepth = 64;
// 9999-12-31T23:59:59Z: the last time the four-digit layout can write.
constexpr std::uint64_t kMaxIsoSeconds = 253402300799ull;

// Thrown by the parser callback in read_json_file and caught there, so it never reaches a caller.
struct TooDeep {};

void spawn_detached(std::function<void()> fn) {
  // Only a failure to start the thread is caught here. An exception that escapes fn on the new
  // thread would end the process.
  try {
    std::thread(std::move(fn)).detach();
  } catch (const std::system_error& e) {
    host_panic(std::string("failed to spawn thread: ") + e.what());
  }
}

// Each member is checked by itself, so one bad value falls back to its default without losing the
// counters or the snapshot.
UsageState read_usage_state(const std::string& path, std::uint64_t now) {
  const std::optional<json> file = read_json_file(path, kMaxStateBytes);
  if (!file || !file->is_object()) return new_usage_state(now);
  UsageState s;
  s.since = now;
  if (auto it = file->find("since"); it != file->end() && it->is_string()) {
    // A start later than now, for instance after the clock was set back, is pulled to now so that
    // the period never begins in the future.
    if (auto v = parse_iso8601(it->get_ref<const std::string&>())) s.since = std::min(*v, now);
  }
  // The remainder is 0, 1 or 2, which gives 5 to 7 days. The draw stands unless the file holds a
  // value in that range: a stored 6 replaces it, a stored 9 does not.
  s.due_days = 5 + random_u64() % 3;
  if (auto it = file->find("due_days"); it != file->end() && is_count(*it)) {
    if (const auto d = it->get<std::uint64_t>(); d >= 5 && d <= 7) s.due_days = d;
  }
  if (auto it = file->find("features"); it != file->end() && it->is_object()) s.features = load_usage_counters(*it);
  // usage_state_text writes null when there is no snapshot. Null is not an object, so the snapshot
  // stays absent after a reload.
  if (auto it = file->find("settings"); it != file->end() && it->is_object()) {
    SettingsMap snapshot;
    for (auto& [key, value] : it->items()) snapshot.emplace(key, value);
    s.settings = std::move(snapshot);
  }
  return s;
}

}  // namespace

// A missing or wrongly typed step counts as no consent, and so do the text "true" and the number
// 1.
bool usage_consent(const json& settings) {
  if (!settings.is_object()) return false;
  const auto privacy = settings.find("privacy");
  if (privacy == settings.end() || !privacy->is_object()) return false;
  const auto usage = privacy->find("usage");
  return usage != privacy->end() && usage->is_boolean() && usage->get<bool>();
}

// --- state --------------------------------------------------------------------------------------------------------

Telemetry::Telemetry()
    : spawn(spawn_detached),
      sleep([](std::chrono::seconds s) { std::this_thread::sleep_for(s); }),
      collector(manifest::setting("LORVEX_TELEMETRY_URL")),
      build_client(http::client_available),
      now(unix_now),
      draw(random_u64) {}

const std::string& Telemetry::os() {
  // Concurrent first callers wait here until the text is stored. It is not written again, so the
  // returned reference can be read without a lock.
  std::call_once(os_once_, [this] { os_ = fsutil::lossy_utf8(shell::os_version_string()); });
  return os_;
}

std::string windows_version_text(const std::optional<WindowsVersion>& v) {
  if (!v) return "windows";
  return "windows " + std::to_string(v->major) + "." + std::to_string(v->minor) + "." + std::to_string(v->build);
}

// --- time and chance ----------------------------------------------------------------------------------------------

std::uint64_t unix_seconds(std::chrono::system_clock::time_point t) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  // Without this check a negative count would wrap to a huge unsigned time.
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::uint64_t unix_now() { return unix_seconds(std::chrono::system_clock::now()); }

std::string iso8601(std::uint64_t seconds) {
  using namespace std::chrono;
  // The clamp also keeps the day count within int for the cast below. For example, 90061 is day 1
  // with 3661 seconds left, giving 1970-01-02T01:01:01Z.
  seconds = std::min(seconds, kMaxIsoSeconds);
  const sys_days day{days{static_cast<int>(seconds / 86400)}};
  const year_month_day ymd{day};
  const std::uint64_t rest = seconds % 86400;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02u:%02u:%02uZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<unsigned>(rest / 3600), static_cast<unsigned>(rest / 60 % 60),
                static_cast<unsigned>(rest % 60));
  return buf;
}

std::string now_iso8601() { return iso8601(unix_now()); }

std::optional<std::int64_t> parse_fixed_digits(std::string_view text, std::size_t start, std::size_t width) {
  // Testing start first keeps the subtraction from wrapping below zero.
  if (start > text.size() || width > text.size() - start) return std::nullopt;
  std::string_view field = text.substr(start, width);
  bool negative = false;
  if (!field.empty() && (field[0] == '+' || field[0] == '-')) {
    negative = field[0] == '-';
    field.remove_prefix(1);
  }
  // Eighteen digits always fit in a signed 64-bit integer, so the loop cannot overflow. The sign
  // uses up part of the width: "+5" in a field of two gives 5.
  if (field.empty() || field.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::optional<std::uint64_t> parse_iso8601(std::string_view text) {
  // The length test must come first, as it makes the fixed indexes and back() valid.
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text.back() != 'Z')
    return std::nullopt;
  const auto year = parse_fixed_digits(text, 0, 4), month = parse_fixed_digits(text, 5, 2),
             day = parse_fixed_digits(text, 8, 2), hour = parse_fixed_digits(text, 11, 2),
             minute = parse_fixed_digits(text, 14, 2), second = parse_fixed_digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // The lower bounds matter because a field may carry a sign, so "-1" parses as a number. Second
  // 60 is let through and runs on into the next minute.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour < 0 || *hour > 23 || *minute < 0 ||
      *minute > 59 || *second < 0 || *second > 60)
    return std::nullopt;
  using namespace std::chrono;
  // Counting from the first of the month lets a day past the month's end run on into the next one.
  const sys_days first{year_month_day{std::chrono::year{static_cast<int>(*year)},
                                      std::chrono::month{static_cast<unsigned>(*month)}, std::chrono::day{1}}};
  // 2023-02-30 becomes 1 February plus 29 days, which is 2 March.
  const std::int64_t value = (first.time_since_epoch().count() + (*day - 1)) * 86400 + *hour * 3600 +
                             *minute * 60 + *second;
  if (value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

std::uint64_t random_u64() {
  // Each thread seeds its own engine once from two system draws, so no lock is needed.
  thread_local std::mt19937_64 engine{[] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }()};
  return engine();
}

// --- files --------------------------------------------------------------------------------------------------------

void make_private_dir(const std::string& dir) {
  // mkdir creates a single level, so the parents must exist first. If dir is already there, mkdir
  // fails and its permissions stay as they were.
  fsutil::make_dirs(fsutil::parent_dir(dir));
  ::mkdir(dir.c_str(), 0700);
}

std::optional<json> read_json_file(const std::string& path, std::size_t max_bytes) {
  struct stat st;
  // Checked before reading, so an oversized file is not loaded and a pipe or device is never
  // opened.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > max_bytes)
    return std::nullopt;
  std::string text;
  // A non-empty result from read_file is treated as failure. The size is tested again because the
  // file may have grown since stat.
  if (!fsutil::read_file(path, text).empty() || text.size() > max_bytes) return std::nullopt;
  try {
    // The parser itself does not recurse, but writing a value back does: refuse deep nesting up front.
    json::parser_callback_t depth_check = [](int depth, json::parse_event_t, json&) {
      if (depth > kMaxFileDepth) throw TooDeep{};
      return true;
    };
    return json::parse(text, depth_check);
  } catch (...) {
    // Malformed JSON and excessive nesting both end here, so callers cannot tell them from a
    // missing file.
    return std::nullopt;
  }
}

json read_settings_file(const std::string& config_dir) {
  // The result need not be an object, so callers must check its type as usage_consent does.
  std::optional<json> v = read_json_file(config_dir + "/settings.json", kMaxSettingsBytes);
  return v ? std::move(*v) : json::object();
}

bool is_valid_queue_item(const json& item, std::uint64_t cutoff) {
  if (!item.is_object() || !item.contains("body")) return false;
  const auto kind = item.find("kind");
  if (kind == item.end() || !kind->is_string()) return false;
  const auto created = item.find("created_at");
  if (created == item.end() || !created->is_string()) return false;
  const auto at = parse_iso8601(created->get_ref<const std::string&>());
  // An unreadable date drops the item; one exactly at the cutoff is kept.
  return at && *at >= cutoff;
}

void save_queue(Telemetry& t) {
  // Callers must not already hold queue_mu, which is not recursive; usage_clear releases it before
  // calling. Holding it across the write keeps an older queue from overwriting a newer one.
  std::lock_guard lock(t.queue_mu);
  make_private_dir(t.telemetry_dir);
  fsutil::atomic_write(t.telemetry_dir + "/queue.json", dump_json(json(t.queue)));
}

// --- start-up -----------------------------------------------------------------------------------------------------

UsageState new_usage_state(std::uint64_t since, std::optional<SettingsMap> settings) {
  UsageState s;
  s.settings = std::move(settings);
  s.since = since;
  s.due_days = 5 + random_u64() % 3;
  return s;
}

std::unique_ptr<Telemetry> load_telemetry(const std::string& config_dir, std::uint64_t now) {
  auto t = std::make_unique<Telemetry>();
  t->config_dir = config_dir;
  t->telemetry_dir = config_dir + "/telemetry";
  t->app_version = LORVEX_VERSION;

  std::vector<json> queue;
  if (std::optional<json> file = read_json_file(t->telemetry_dir + "/queue.json", kMaxQueueBytes);
      file && file->is_array()) {
    // The comparison prevents unsigned wrap: a clock showing less than 30 days since 1970 gives
    // cutoff 0, which rejects nothing for age.
    const std::uint64_t cutoff = now > kQueueMaxAge ? now - kQueueMaxAge : 0;
    for (json& item : *file)
      if (is_valid_queue_item(item, cutoff)) queue.push_back(std::move(item));
    // The oldest items come first, so with 250 valid ones the first 50 go and the newest 200
    // remain.
    if (queue.size() > kMaxQueueItems) queue.erase(queue.begin(), queue.end() - kMaxQueueItems);
  }
  t->queue = std::move(queue);
  // Rewritten at every start, so the folder and the file exist from here on whenever they can be written.
  save_queue(*t);

  {
    // The file is read before the lock is taken, which then covers only the move.
    UsageState usage = read_usage_state(t->telemetry_dir + "/usage_state.json", now);
    std::lock_guard lock(t->usage_mu);
    t->usage = std::move(usage);
  }
  // Left behind by older builds; nothing writes it any more.
  ::unlink((t->telemetry_dir + "/usage_current.json").c_str());

  if (usage_consent(read_settings_file(config_dir))) {
    // This locks usage_mu itself, so the block above must have ended. Saving directly below
    // replaces the delayed save that usage_hit would start on a thread.
    record_usage_hit(*t, "app_start");
    save_usage_state(*t);  // also clears the pending-save flag the hit set
  }
  return t;
}

void init_telemetry_in(App& app, const std::string& config_dir) {
  // Returns before app.t is set, so no state, hook or thread comes from this call.
  if (config_dir.empty()) return;
  // Never freed: detached threads and the crash hook use it until the process ends.
  Telemetry* t = load_telemetry(config_dir, unix_now()).release();
  app.t = t;
  t->send_pool = new WorkerPool(2);
  // Test runs may fix the cycle's two delays ("first,retry" in seconds).
  if (const char* automation = std::getenv("LORVEX_AUTOMATION"); automation && std::string_view(automation) == "1") {
    if (const char* delays = std::getenv("LORVEX_TELEMETRY_DELAYS")) {
      unsigned long long first = 0, retry = 0;
      char tail = 0;
      // The extra %c detects trailing text: "5,10" converts two fields and is accepted, "5,10x"
      // converts three and "5" only one, so both are ignored.
      if (std::sscanf(delays, "%llu,%llu%c", &first, &retry, &tail) == 2) t->fixed_delays = std::pair{first, retry};
    }
  }
  // Installed before the thread starts, so a fatal error there, or a refused thread start, already
  // has a record path.
  install_crash_hook(t->telemetry_dir + "/crash_pending.json");
  // Kept last: starting the thread makes the fields set above, such as fixed_delays and send_pool,
  // visible to it without a lock.
  t->spawn([t] { telemetry_thread_main(*t); });
}

void init_telemetry(App& app) { init_telemetry_in(app, shell::config_dir()); }


}  // namespace lorvex

// Telemetry's native half: the shared state, the files of the `telemetry` folder (queue, usage state, crash
// record), usage counting and the crash record. Nothing here talks to the network.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace lorvex {

using json = nlohmann::json;
class App;
class WorkerPool;

/// Setting path (e.g. "tts.rate") to its value, ordered by path byte by byte.
using SettingsMap = std::map<std::string, json>;

/// The usage counters and the current reporting period.
struct UsageState {
  std::optional<SettingsMap> settings;              ///< snapshot of the last usage report; absent until one
  std::map<std::string, std::uint64_t> features;    ///< use name -> count; at most kMaxUsageNames names
  std::uint64_t since = 0;                          ///< period start, seconds since 1970 UTC
  std::uint64_t due_days = 5;                       ///< period length: 5, 6 or 7 days
};

inline constexpr std::size_t kMaxUsageNames = 200;
inline constexpr std::size_t kMaxQueueItems = 200;
inline constexpr std::uint64_t kQueueMaxAge = 30 * 86400;

/// Telemetry's shared state. Built once at start and never destroyed: detached threads keep using it until the
/// process ends. Each mutable field has its own lock; no operation holds two of them at once.
class Telemetry {
 public:
  std::string telemetry_dir;  ///< <config>/telemetry: queue.json, usage_state.json, crash_pending.json
  std::string config_dir;     ///< settings.json is read from here
  std::string app_version;

  std::mutex usage_mu;
  UsageState usage;

  std::mutex defaults_mu;
  std::optional<SettingsMap> defaults;  ///< flattened default settings from the main page; memory only

  std::mutex queue_mu;
  std::vector<json> queue;  ///< items waiting to be sent, oldest first

  std::mutex save_mu;
  bool save_scheduled = false;  ///< a delayed save of the usage state is pending

  /// Starts `fn` on a new detached thread; a refused thread start is fatal. Tests replace it to run the work
  /// themselves.
  std::function<void(std::function<void()>)> spawn;
  /// Sleeps on the calling thread (the delayed save's wait, the report cycle's delays). Tests replace it.
  std::function<void(std::chrono::seconds)> sleep;

  /// The workers of error_send and feedback_send; never freed (set by init_telemetry).
  WorkerPool* send_pool = nullptr;
  /// The collector's base address; a post goes to it plus "/" and the telemetry kind.
  std::string collector;
  /// Builds the HTTP client once; false when it cannot be built. Tests replace it.
  std::function<bool()> build_client;
  /// Held across the spacing wait and the post, so posts never overlap.
  std::timed_mutex send_mu;
  std::optional<std::chrono::steady_clock::time_point> last_send;  ///< end of the last post (under send_mu)

  /// The clock and the random draw of the report cycle. Tests replace them.
  std::function<std::uint64_t()> now;
  std::function<std::uint64_t()> draw;
  /// Fixed first and retry delays of the cycle in seconds (test runs only); none: drawn.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> fixed_delays;

  /// Whether the client could be built; tried once per process.
  bool client_ready();

  Telemetry();

  /// The operating-system description, computed on first use and the same text afterwards.
  const std::string& os();

 private:
  std::once_flag os_once_;
  std::string os_;
  std::once_flag client_once_;
  bool client_ok_ = false;
};

// --- time and chance ----------------------------------------------------------------------------------------------

/// Seconds since 1970-01-01T00:00:00Z, fractions cut off; 0 for a clock before 1970.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point t);
std::uint64_t unix_now();
/// "YYYY-MM-DDTHH:MM:SSZ" (UTC, proleptic Gregorian, year at least four digits).
std::string iso8601(std::uint64_t seconds);
std::string now_iso8601();
/// Strict fixed layout; bytes between the seconds and the final "Z" are ignored. A day past the end of its month
/// runs on into the next month. Nothing for a malformed text or a time before 1970.
std::optional<std::uint64_t> parse_iso8601(std::string_view text);
/// `width` bytes at `start`: an optional sign and at least one ASCII digit, nothing else.
std::optional<std::int64_t> parse_fixed_digits(std::string_view text, std::size_t start, std::size_t width);
/// A uniformly drawn 64-bit number from a generator seeded by the system (not for secrets).
std::uint64_t random_u64();

// --- state and start-up ---------------------------------------------------------------------------------------------

/// A state with no counters, the given period start and snapshot, and a drawn period length of 5 to 7 days.
UsageState new_usage_state(std::uint64_t since, std::optional<SettingsMap> settings = std::nullopt);
/// settings.json of the configuration folder, whatever JSON it holds; an empty object when it cannot be had.
json read_settings_file(const std::string& config_dir);
/// Whether the settings' /privacy/usage is the literal true.
bool usage_consent(const json& settings);
/// The start-up filter of queue.json: an object with a `body`, a text `kind` and a `created_at` not before `cutoff`.
bool is_valid_queue_item(const json& item, std::uint64_t cutoff);
/// Builds the state from the configuration folder's `telemetry` files at time `now`: the queue filtered and
/// rewritten, the usage state read member by member, usage_current.json removed, the start counted when the user
/// agreed to usage statistics. Never fails; bad files give fresh values.
std::unique_ptr<Telemetry> load_telemetry(const std::string& config_dir, std::uint64_t now);
/// The setup step: without a configuration folder nothing happens. Otherwise loads the state, registers it on
/// `app`, installs the crash hook and starts the telemetry thread.
void init_telemetry(App& app);
/// `init_telemetry` with the configuration folder given ("" when it cannot be determined).
void init_telemetry_in(App& app, const std::string& config_dir);
/// The telemetry thread: runs the report cycle once.
void telemetry_thread_main(Telemetry& t);
/// Sleeps, makes a usage report when agreed and due, sends the queue, and retries it once later when needed.
void run_telemetry_cycle(Telemetry& t);
/// Ten uses of features other than app_start, or the period's days have passed.
bool usage_report_due(const UsageState& state, std::uint64_t now);
/// Writes the queue to queue.json (compact array), creating the private folder first; errors are ignored.
void save_queue(Telemetry& t);

/// Creates `dir` (private, 0700) and its missing parents; errors are ignored.
void make_private_dir(const std::string& dir);
/// A whole file read and parsed as JSON, refusing files over `max_bytes` and nesting deeper than 64 levels.
std::optional<json> read_json_file(const std::string& path, std::size_t max_bytes);

/// "windows <major>.<minor>.<build>", or "windows" when the version query failed.
struct WindowsVersion {
  std::uint32_t major = 0, minor = 0, build = 0;
};
std::string windows_version_text(const std::optional<WindowsVersion>& version);

// --- usage counting ---------------------------------------------------------------------------------------------

/// 1 to 64 bytes of a-z, 0-9 and "_", starting with a letter.
bool is_usage_name(std::string_view name);
/// Counts one use. True when this call scheduled the delayed save (the first use since the last save).
bool record_usage_hit(Telemetry& t, std::string_view name);
/// The command: counts and, for the first use of a burst, starts the thread that saves 3 s later.
void usage_hit(Telemetry& t, std::string_view name);
/// The delayed save's thread body.
void save_usage_later(Telemetry& t);
/// Writes usage_state.json now, when there is a counter or a snapshot; clears the pending-save flag first.
void save_usage_state(Telemetry& t);
/// The file's JSON text for `state` (compact, keys in byte order).
std::string usage_state_text(const UsageState& state);
/// Withdrawn consent: a fresh period, usage_state.json deleted, queued usage reports dropped.
void usage_clear(Telemetry& t);
/// Keeps the flattened default settings as the baseline of usage reports.
void usage_defaults(Telemetry& t, const json& defaults);
/// Appends (setting path, value) for each scalar leaf that may be reported: paths of 1 to 64 bytes, strings of at
/// most 200 characters without "/" or "\", nothing under imageDir, imageRules or skill.dirs.
void flatten_settings(const std::string& prefix, const json& value, std::vector<std::pair<std::string, json>>& out);
/// The counters kept from usage_state.json's `features`: valid names with non-negative integers, the first 200.
std::map<std::string, std::uint64_t> load_usage_counters(const json& features);
/// A JSON integer written without fraction or exponent, not negative, within 64 bits.
bool is_count(const json& v);
/// False exactly for an object whose `kind` is the text "usage".
bool is_not_usage_item(const json& item);

// --- error reports, feedback and sending --------------------------------------------------------------------------

enum class SendOutcome { sent, dropped, retry };
/// "sent", "dropped" or "held".
const char* outcome_text(SendOutcome outcome);

inline constexpr std::size_t kBodyMax = 16384;
inline constexpr std::chrono::seconds kSendSpacing{3};
inline constexpr std::chrono::seconds kSendTimeout{10};
/// How long a command waits for its turn to post before it queues the payload instead.
inline constexpr std::chrono::seconds kSendLockWait{15};

/// The first `n` Unicode scalar values of a UTF-8 text.
std::string first_chars(std::string_view utf8, std::size_t n);
/// Replaces file URLs, drive paths, network paths and absolute paths by "<path>". A text the patterns cannot finish
/// (match limits) becomes "<path>" whole.
std::string scrub_paths(std::string_view text);
/// 16 lowercase hexadecimal digits of the 64-bit FNV-1a of kind, LF, message, LF and the location's first line.
std::string error_fingerprint(std::string_view kind, std::string_view message, std::string_view location);
/// The time text as sent: the 20-character form of what `parse_iso8601` accepts, else nothing.
std::optional<std::string> normalised_time(std::string_view text);
/// app_version, language and os of every payload; `settings` is what `read_settings_file` gave.
json base_context(Telemetry& t, const json& settings);

/// Posts one payload when kind and size pass; `lock_wait` bounds the wait for the send lock (none: no bound).
SendOutcome send_telemetry(Telemetry& t, const std::string& kind, const json& body,
                           std::optional<std::chrono::seconds> lock_wait = std::nullopt);
/// Appends an item (trimming the oldest past 200) and writes the queue file.
void enqueue_item(Telemetry& t, const std::string& kind, const json& body);
/// Sends the queue oldest first until it is empty (false) or an item is to be retried (true).
bool flush_queue(Telemetry& t);

SendOutcome send_error_report(Telemetry& t, const std::string& kind, const std::string& message,
                              const std::string& location, const std::string& occurred_at,
                              const std::string& fingerprint, std::uint64_t count);
SendOutcome send_feedback(Telemetry& t, const std::string& kind, const std::string& body,
                          const std::optional<std::string>& contact);

// --- crash record -----------------------------------------------------------------------------------------------

/// Installs the process-wide crash hook (once; later calls only change the path) writing its record to
/// `record_path`. An empty path records nothing.
void install_crash_hook(std::string record_path);
/// The record's JSON text: kind, location (first 4,000 characters), message (first 2,000), occurred_at.
std::string crash_record_text(std::string_view message, std::string_view location, const std::string& occurred_at);
/// Writes the record where the installed hook points, without a lock; nothing when no hook is installed.
void write_crash_record(std::string_view message, std::source_location where = std::source_location::current());
/// An internal fatal error: writes the record, prints the message on standard error and aborts.
[[noreturn]] void host_panic(std::string_view message, std::source_location where = std::source_location::current());
/// Hands the pending crash record out once: its text when it is JSON, else null; the file is then gone. An
/// unreadable record answers null and stays.
json crash_take(Telemetry& t);

}  // namespace lorvex

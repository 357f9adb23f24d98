// Error reports and feedback from the pages, the path scrubbing of what they carry, and the one way out: posts to
// the collector, spaced and serialised, with a persistent queue for what could not be delivered.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <thread>

#include "main/fonts.h"
#include "main/fsutil.h"
#include "main/http.h"
#include "main/ipc.h"
#include "telemetry/telemetry.h"

namespace lorvex {

namespace {

constexpr std::size_t kMaxKindChars = 64;
constexpr std::size_t kMaxMessageChars = 2000;
constexpr std::size_t kMaxLocationChars = 4000;
constexpr std::size_t kMaxFeedbackChars = 4000;
constexpr std::size_t kMaxContactChars = 200;
constexpr std::uint64_t kMaxCount = 10000;
// The collector's answer is never read; a huge one is cut off early.
constexpr std::uint64_t kMaxAnswerBytes = 64 * 1024;
// Bounds the work of one scrub on text built to make the patterns backtrack.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 10'000;

// A path may go on across a single space while the next word holds a separator or looks like a file name with an
// extension ("C:\My Docs\my plan.md"). `word` is the class of path characters, `plain` the same without slashes.
std::string spaced(const std::string& word, const std::string& plain) {
  return "(?: (?=" + plain + "*+[\\\\/]|" + word + "+?\\.[A-Za-z][A-Za-z0-9]{0,9}(?!" + word + "))" + word + "++)*+";
}

struct Pattern {
  pcre2_code* code;
  std::string replacement;
};

std::vector<Pattern> compile_patterns() {
  const std::string url = R"([^\s"'<>)\]])", url_plain = R"([^\s"'<>)\]\\/])";
  const std::string drive = R"([^\s"'<>|)\]:])", drive_plain = R"([^\s"'<>|)\]:\\/])";
  const std::string unix_word = R"([^\s"'<>()\[\]:])", unix_plain = R"([^\s"'<>()\[\]:\\/])";
  const std::string sources[][2] = {
      {"file://" + url + "*+" + spaced(url, url_plain), "<path>"},
      {"(^|[^A-Za-z0-9])([A-Za-z]:[\\\\/]" + drive + "*+" + spaced(drive, drive_plain) + ")", "${1}<path>"},
      {R"((^|[\s"'(\[])((?:\\\\|//))" + drive_plain + "++[\\\\/]" + drive_plain + "++" + drive + "*+" +
           spaced(drive, drive_plain) + ")",
       "${1}<path>"},
      {R"((?m)(^|[\s"'(\[])(/(?:Users|home)(?:/)" + unix_word + "*+" + spaced(unix_word, unix_plain) +
           R"()?|/[^\s"'<>()\[\]:/]++(?:/[^\s"'<>()\[\]:/]*+)++))",
       "${1}<path>"},
  };
  std::vector<Pattern> out;
  for (const auto& [source, replacement] : sources) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                     PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (!code) host_panic("a path pattern does not compile at offset " + std::to_string(offset));
    out.push_back({code, replacement});
  }
  return out;
}

// Compiled once and shared by every thread; never freed.
const std::vector<Pattern>& scrub_patterns() {
  static const std::vector<Pattern> patterns = compile_patterns();
  return patterns;
}

std::optional<std::string> substitute(const Pattern& p, const std::string& text) {
  std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> context(
      pcre2_match_context_create(nullptr), &pcre2_match_context_free);
  if (!context) return std::nullopt;
  pcre2_set_match_limit(context.get(), kMatchLimit);
  pcre2_set_depth_limit(context.get(), kDepthLimit);
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(p.code, nullptr), &pcre2_match_data_free);
  if (!data) return std::nullopt;
  const auto run = [&](std::string& out) {
    PCRE2_SIZE size = out.size();
    const int rc = pcre2_substitute(p.code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                                    PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, data.get(),
                                    context.get(), reinterpret_cast<PCRE2_SPTR>(p.replacement.c_str()),
                                    PCRE2_ZERO_TERMINATED, reinterpret_cast<PCRE2_UCHAR*>(out.data()), &size);
    return std::pair{rc, size};
  };
  // The result is at most a few times the text ("C:\" becomes "<path>"); one retry with the size asked for.
  std::string out(text.size() * 2 + 64, '\0');
  auto [rc, size] = run(out);
  if (rc == PCRE2_ERROR_NOMEMORY) {
    out.assign(size + 1, '\0');
    std::tie(rc, size) = run(out);
  }
  if (rc < 0) return std::nullopt;
  out.resize(size);
  return out;
}

bool is_hex_fingerprint(std::string_view text) {
  return text.size() >= 16 && text.size() <= 64 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

bool known_kind(std::string_view kind) { return kind == "usage" || kind == "errors" || kind == "feedback"; }

SendOutcome classify(const http::Response& r) {
  if (r.status == 0) return SendOutcome::retry;  // no answer: refused, timed out, TLS
  if (r.status >= 200 && r.status <= 299) return SendOutcome::sent;
  if (r.status == 429 || (r.status >= 500 && r.status <= 599)) return SendOutcome::retry;
  return SendOutcome::dropped;
}

// Sends once; a payload that must wait goes to the queue.
SendOutcome send_or_queue(Telemetry& t, const std::string& kind, const json& payload) {
  const SendOutcome outcome = send_telemetry(t, kind, payload, kSendLockWait);
  if (outcome == SendOutcome::retry) enqueue_item(t, kind, payload);
  return outcome;
}

}  // namespace

const char* outcome_text(SendOutcome outcome) {
  switch (outcome) {
    case SendOutcome::sent: return "sent";
    case SendOutcome::dropped: return "dropped";
    case SendOutcome::retry: return "held";
  }
  return "dropped";
}

bool Telemetry::client_ready() {
  std::call_once(client_once_, [this] { client_ok_ = build_client && build_client(); });
  return client_ok_;
}

// --- checks and cuts ------------------------------------------------------------------------------------------

std::string scrub_paths(std::string_view input) {
  std::string text = fsutil::lossy_utf8(input);
  for (const Pattern& p : scrub_patterns()) {
    std::optional<std::string> next = substitute(p, text);
    if (!next) return "<path>";  // unfinished: nothing of it may leave
    text = std::move(*next);
  }
  return text;
}

std::string error_fingerprint(std::string_view kind, std::string_view message, std::string_view location) {
  std::string_view first_line = location.substr(0, location.find('\n'));
  if (first_line.size() < location.size() && !first_line.empty() && first_line.back() == '\r')
    first_line.remove_suffix(1);
  std::uint64_t h = 0xcbf29ce484222325ull;
  const auto mix = [&h](std::string_view bytes) {
    for (unsigned char b : bytes) h = (h ^ b) * 0x100000001b3ull;
  };
  mix(kind);
  mix("\n");
  mix(message);
  mix("\n");
  mix(first_line);
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

std::optional<std::string> normalised_time(std::string_view text) {
  const std::optional<std::uint64_t> at = parse_iso8601(text);
  if (!at) return std::nullopt;
  return iso8601(*at);
}

json base_context(Telemetry& t, const json& settings) {
  std::string language = "en";
  if (settings.is_object()) {
    const auto lang = settings.find("lang");
    if (lang != settings.end() && lang->is_string() && !lang->get_ref<const std::string&>().empty())
      language = first_chars(fsutil::lossy_utf8(lang->get_ref<const std::string&>()), 16);
  }
  return json{{"app_version", first_chars(t.app_version, 32)}, {"language", language},
              {"os", first_chars(t.os(), 64)}};
}

SendOutcome send_error_report(Telemetry& t, const std::string& kind_in, const std::string& message_in,
                              const std::string& location_in, const std::string& occurred_in,
                              const std::string& fingerprint_in, std::uint64_t count_in) {
  const std::string kind = first_chars(fsutil::lossy_utf8(kind_in), kMaxKindChars);
  const std::string message = first_chars(scrub_paths(message_in), kMaxMessageChars);
  const std::string location = first_chars(scrub_paths(location_in), kMaxLocationChars);
  if (kind.empty() || message.empty()) return SendOutcome::dropped;
  // Only the fixed form goes out, so nothing rides in the bytes the time parser skips.
  const std::string occurred_at = normalised_time(occurred_in).value_or(now_iso8601());
  const std::string fingerprint =
      is_hex_fingerprint(fingerprint_in) ? fingerprint_in : error_fingerprint(kind, message, location);
  const std::uint64_t count = std::clamp<std::uint64_t>(count_in, 1, kMaxCount);
  json payload = base_context(t, read_settings_file(t.config_dir));
  payload["count"] = count;
  payload["fingerprint"] = fingerprint;
  payload["kind"] = kind;
  payload["location"] = location;
  payload["message"] = message;
  payload["occurred_at"] = occurred_at;
  return send_or_queue(t, "errors", payload);
}

SendOutcome send_feedback(Telemetry& t, const std::string& kind, const std::string& body_in,
                          const std::optional<std::string>& contact) {
  // The user wrote and saw the body; it goes as written.
  const std::string body = fsutil::lossy_utf8(body_in);
  if (body.empty() || first_chars(body, kMaxFeedbackChars).size() < body.size()) return SendOutcome::dropped;
  if (kind != "bug" && kind != "request" && kind != "other") return SendOutcome::dropped;
  json payload = base_context(t, read_settings_file(t.config_dir));
  payload["kind"] = kind;
  payload["body"] = body;
  if (contact) {
    const std::string trimmed = trim_white_space(fsutil::lossy_utf8(*contact));
    if (first_chars(trimmed, kMaxContactChars).size() < trimmed.size()) return SendOutcome::dropped;
    if (!trimmed.empty()) payload["contact"] = trimmed;
  }
  return send_or_queue(t, "feedback", payload);
}

// --- transport and queue ----------------------------------------------------------------------------------------

bool build_http_client() { return http::client_available(); }

SendOutcome send_telemetry(Telemetry& t, const std::string& kind, const json& body,
                           std::optional<std::chrono::seconds> lock_wait) {
  if (!known_kind(kind)) return SendOutcome::dropped;
  const std::string text = dump_json(body);
  if (text.size() > kBodyMax) return SendOutcome::dropped;
  if (!t.client_ready()) return SendOutcome::retry;

  std::unique_lock lock(t.send_mu, std::defer_lock);
  if (lock_wait) {
    if (!lock.try_lock_for(*lock_wait)) return SendOutcome::retry;
  } else {
    lock.lock();
  }
  if (t.last_send) std::this_thread::sleep_until(*t.last_send + kSendSpacing);
  http::Request req;
  req.url = t.collector + "/" + kind;
  req.method = "POST";
  req.body = text;
  req.headers = {"Content-Type: application/json"};
  req.connect_timeout = kSendTimeout;
  req.stall_timeout = kSendTimeout;
  req.total_timeout = kSendTimeout;
  req.max_redirects = 0;  // a moved collector is not followed
  req.max_bytes = kMaxAnswerBytes;
  const http::Response r = http::fetch(req);
  t.last_send = std::chrono::steady_clock::now();
  lock.unlock();
  return classify(r);
}

void enqueue_item(Telemetry& t, const std::string& kind, const json& body) {
  {
    std::lock_guard lock(t.queue_mu);
    t.queue.push_back(json{{"body", body}, {"created_at", now_iso8601()}, {"kind", kind}});
    if (t.queue.size() > kMaxQueueItems) t.queue.erase(t.queue.begin(), t.queue.end() - kMaxQueueItems);
  }
  save_queue(t);
}

bool flush_queue(Telemetry& t) {
  for (;;) {
    json item;
    {
      std::lock_guard lock(t.queue_mu);
      if (t.queue.empty()) return false;
      item = t.queue.front();
    }
    std::string kind;
    json body;
    if (item.is_object()) {
      if (auto k = item.find("kind"); k != item.end() && k->is_string()) kind = k->get<std::string>();
      if (auto b = item.find("body"); b != item.end()) body = *b;
    }
    // Usage reports leave only while the user agrees, whenever they were made.
    const SendOutcome outcome = kind == "usage" && !usage_consent(read_settings_file(t.config_dir))
                                    ? SendOutcome::dropped
                                    : send_telemetry(t, kind, body);
    if (outcome == SendOutcome::retry) return true;
    {
      // Other threads may have changed the queue meanwhile: remove this item only, if it is still there.
      std::lock_guard lock(t.queue_mu);
      if (auto it = std::find(t.queue.begin(), t.queue.end(), item); it != t.queue.end()) t.queue.erase(it);
    }
    save_queue(t);
  }
}

}  // namespace lorvex

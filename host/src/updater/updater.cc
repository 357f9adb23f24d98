/*
 * Finds out whether a newer release exists, remembers the answer between runs, and brings the
 * signed package into memory for installation when the process ends. A check runs from
 * fetch_release through evaluate_manifest and compare_versions to an outcome that is written to
 * state.json, stored as the phase and announced as an event. A download makes its own manifest
 * request instead of relying on an earlier check, then streams the package, verifies it and stores
 * it as pending. Workers share the UpdateState through short locks on single fields, and the
 * Downloading and Ready phases keep a second download from starting.
 */
#include "updater/updater.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "main/fsutil.h"
#include "main/http.h"

namespace lorvex {
namespace {

constexpr std::size_t kMaxStateFileBytes = 4096;
constexpr std::size_t kMaxManifestBytes = 1 << 20;
constexpr int kMaxManifestDepth = 32;
// 72 hours in seconds (72 * 3600); an elapsed time of exactly this length already triggers a
// check.
constexpr std::int64_t kCheckIntervalSeconds = 259'200;

// Thrown out of the parser callback to abandon a parse; the catch-all in parse_limited turns it
// into an empty result, just like a syntax error.
struct TooDeep {};

std::optional<json> parse_limited(const std::string& text, int max_depth) {
  try {
    // Deep nesting is refused while parsing: destroying such a value would recurse.
    json::parser_callback_t depth_check = [max_depth](int depth, json::parse_event_t, json&) {
      if (depth > max_depth) throw TooDeep{};
      return true;
    };
    return json::parse(text, depth_check);
  } catch (...) {
    return std::nullopt;
  }
}

// For writing last_check, which is unsigned: a clock set before 1970 is stored as 0 instead of
// wrapping to a huge number.
std::uint64_t clamp_now(UpdateState& st) {
  const std::int64_t now = st.now();
  return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

// --- semantic versions ---

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  // These are views into the text given to parse_semver, so that text must outlive the SemVer. An
  // empty list means a plain release.
  std::vector<std::string_view> pre;
};

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_ident(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Gives nothing for a leading zero ("01", though "0" passes) and for a value that does not fit 64
// bits, where from_chars reports an error.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Gives at least one piece and keeps empty ones: "1..2" becomes "1", "" and "2". The callers rely
// on this, since the empty piece then fails is_ident or number and the whole version is refused.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const size_t at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

std::optional<SemVer> parse_semver(std::string_view text) {
  // Build metadata is cut off first because it may itself contain '-': in "1.0.0+a-b" the dash
  // must not start a pre-release. It is checked but not kept, so "1.0.0+a" and "1.0.0+b" compare
  // as equal.
  if (const size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (std::string_view id : split(text.substr(plus + 1), '.'))
      if (!is_ident(id)) return std::nullopt;
    text = text.substr(0, plus);
  }
  SemVer v;
  // The first dash ends the core; later ones belong to the identifiers, so "1.0.0-rc-1" has the
  // single identifier "rc-1".
  if (const size_t dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = split(text.substr(dash + 1), '.');
    // An all-digit identifier must also pass number(); compare_pre dereferences that result
    // without testing it.
    for (std::string_view id : v.pre)
      if (!is_ident(id) || (is_digits(id) && !number(id))) return std::nullopt;
    text = text.substr(0, dash);
  }
  const std::vector<std::string_view> core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto a = number(core[0]), b = number(core[1]), c = number(core[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a, v.minor = *b, v.patch = *c;
  return v;
}

int cmp(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

int compare_pre(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  // A version without a pre-release ranks above one with it: 1.0.0 is newer than 1.0.0-rc.1.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : a.empty() ? 1 : -1;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    // Two numeric identifiers compare by value, so rc.9 comes before rc.10; a numeric one ranks
    // below a textual one, and two textual ones compare byte by byte.
    const bool na = is_digits(a[i]), nb = is_digits(b[i]);
    int r = 0;
    if (na && nb) r = cmp(*number(a[i]), *number(b[i]));
    else if (na != nb) r = na ? -1 : 1;
    else r = a[i].compare(b[i]) < 0 ? -1 : a[i].compare(b[i]) > 0 ? 1 : 0;
    if (r != 0) return r;
  }
  // With all shared identifiers equal the longer list is newer: alpha comes before alpha.1.
  return cmp(a.size(), b.size());
}

// A version that cannot be parsed counts as not newer, so it is never announced from the state
// file.
bool is_newer(std::string_view candidate, std::string_view current) {
  const std::optional<int> r = compare_versions(candidate, current);
  return r && *r > 0;
}

void emit(UpdateState& st, const char* event, json payload) {
  if (st.emit) st.emit(event, payload);
}

}  // namespace

std::string_view phase_text(Phase phase) {
  switch (phase) {
    case Phase::Idle: return "idle";
    case Phase::Available: return "available";
    case Phase::Downloading: return "downloading";
    case Phase::Ready: return "ready";
  }
  return "idle";
}

// Sets just the default clock. Rounding down rather than toward zero keeps times before 1970
// consistent: half a second before it is -1, not 0.
UpdateState::UpdateState()
    : now([] {
        return static_cast<std::int64_t>(
            std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
      }) {}

// --- state and its file ---

UpdateStateFile load_update_state_file(UpdateState& st) {
  UpdateStateFile out;
  std::string text;
  // A file that is unreadable, too large or malformed gives the same result as no file: both
  // fields unset, which makes the background check ask the server.
  if (!fsutil::read_file(st.dir + "/state.json", text).empty() || text.size() > kMaxStateFileBytes) return out;
  const std::optional<json> v = parse_limited(text, 4);
  if (!v || !v->is_object()) return out;
  // Each field is judged separately, so a bad one does not discard the other. An empty version
  // counts as absent, as does a negative or fractional last_check.
  if (auto it = v->find("available"); it != v->end() && it->is_string() && !it->get<std::string>().empty())
    out.available = it->get<std::string>();
  if (auto it = v->find("last_check"); it != v->end() && it->is_number_unsigned())
    out.last_check = it->get<std::uint64_t>();
  return out;
}

std::string state_file_text(const UpdateStateFile& file) {
  json v = json::object();
  v["available"] = file.available ? json(*file.available) : json(nullptr);
  v["last_check"] = file.last_check ? json(*file.last_check) : json(nullptr);
  // The version may come from the server's manifest; with the replace handler, invalid UTF-8 is
  // substituted where dump would otherwise throw.
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

void save_update_state_file(UpdateState& st, const UpdateStateFile& file) {
  if (fsutil::make_dirs(st.dir) != 0) return;
  (void)fsutil::atomic_write(st.dir + "/state.json", state_file_text(file));
}

// Returns a copy taken under the lock, so kind and version belong together, though the phase may
// have moved on by the time the caller looks.
UpdatePhase get_update_phase(UpdateState& st) {
  std::lock_guard lock(st.phase_mu);
  return st.phase;
}

void set_update_phase(UpdateState& st, UpdatePhase phase) {
  std::lock_guard lock(st.phase_mu);
  st.phase = std::move(phase);
}

json update_status(UpdateState& st) {
  const UpdatePhase p = get_update_phase(st);
  return json{{"phase", phase_text(p.kind)},
              {"version", p.kind == Phase::Idle ? json(nullptr) : json(fsutil::lossy_utf8(p.version))}};
}

// --- versions and the manifest ---

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const std::optional<SemVer> x = parse_semver(a), y = parse_semver(b);
  if (!x || !y) return std::nullopt;
  if (int r = cmp(x->major, y->major)) return r;
  if (int r = cmp(x->minor, y->minor)) return r;
  if (int r = cmp(x->patch, y->patch)) return r;
  return compare_pre(x->pre, y->pre);
}

std::string manifest_request_url(const std::string& manifest_url, const std::string& version) {
  return manifest_url + (manifest_url.find('?') != std::string::npos ? "&" : "?") + "v=" + version;
}

std::vector<std::string> platform_keys(std::string_view os, std::string_view arch, std::string_view kind) {
  const std::string base = std::string(os) + "-" + std::string(arch);
  if (kind.empty()) return {base};
  return {base + "-" + std::string(kind), base};
}

std::vector<std::string> own_platform_keys() { return platform_keys("linux", "x86_64", ""); }

CheckAnswer evaluate_manifest(long status, const std::string& body, const std::string& current_version,
                              const std::vector<std::string>& keys) {
  // The answer starts as Found::Error, so each early return below needs to set just the error
  // text.
  CheckAnswer out;
  // 204 means there is no update and no body to parse. For other statuses the body alone decides
  // here.
  if (status == 204) {
    out.found = Found::None;
    return out;
  }
  const std::optional<json> m = parse_limited(body, kMaxManifestDepth);
  if (!m || !m->is_object()) {
    out.error = "the update manifest is not a JSON object";
    return out;
  }
  auto text = [](const json& obj, const char* key) -> std::optional<std::string> {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const std::optional<std::string> version = text(*m, "version");
  if (!version) {
    out.error = "the update manifest has no version";
    return out;
  }
  // The platform entry is looked up before the versions are compared.
  std::optional<std::string> url, signature;
  // Once "platforms" is an object, a top-level url and signature are not consulted, even when no
  // key matches. The first key with an object entry ends the search: if that entry lacks a url or
  // signature, the answer is an error and later keys are not tried.
  if (auto p = m->find("platforms"); p != m->end() && p->is_object()) {
    for (const std::string& key : keys) {
      auto entry = p->find(key);
      if (entry == p->end() || !entry->is_object()) continue;
      url = text(*entry, "url");
      signature = text(*entry, "signature");
      break;
    }
  } else {
    url = text(*m, "url");
    signature = text(*m, "signature");
  }
  if (!url || !signature) {
    out.error = "the update manifest has no package for this platform";
    return out;
  }
  const std::optional<int> order = compare_versions(*version, current_version);
  if (!order) {
    out.error = "the update manifest's version is not a semantic version";
    return out;
  }
  // The same or an older version counts as no update, so the manifest cannot cause a downgrade.
  if (*order <= 0) {
    out.found = Found::None;
    return out;
  }
  out.found = Found::Release;
  out.release = UpdateRelease{*version, *url, *signature, text(*m, "notes").value_or(""),
                              text(*m, "pub_date").value_or("")};
  return out;
}

CheckAnswer fetch_release(UpdateState& st) {
  http::Request req;
  req.url = manifest_request_url(st.manifest_url, st.current_version);
  req.headers = {"Accept: application/json"};
  req.ca_file = st.ca_file;
  req.stall_timeout = st.stall_timeout;
  req.max_bytes = kMaxManifestBytes;
  // Setting stopping at the end of the process cancels this transfer too.
  req.cancel = &st.stopping;
  const http::Response res = http::fetch(req);
  if (!res.error.empty()) return CheckAnswer{Found::Error, {}, res.error};
  return evaluate_manifest(res.status, res.body, st.current_version, own_platform_keys());
}

// --- checks ---

std::string run_update_check(UpdateState& st) {
  const CheckAnswer answer = fetch_release(st);
  // A failed check leaves the file and the phase untouched; last_check stays old, so the next
  // start does not count this attempt as a check.
  if (answer.found == Found::Error) return "failed";
  const std::uint64_t now = clamp_now(st);
  if (answer.found == Found::None) {
    save_update_state_file(st, UpdateStateFile{std::nullopt, now});
    set_update_phase(st, UpdatePhase{Phase::Idle, ""});
    return "latest";
  }
  const std::string& v = answer.release.version;
  // File and phase are updated before the event, so a listener that asks for the status on
  // receiving it already finds the new version.
  save_update_state_file(st, UpdateStateFile{v, now});
  set_update_phase(st, UpdatePhase{Phase::Available, v});
  emit(st, "update-available", json{{"version", fsutil::lossy_utf8(v)}});
  return "available";
}

void background_update_check(UpdateState& st) {
  UpdateStateFile file = load_update_state_file(st);
  if (file.available) {
    if (is_newer(*file.available, st.current_version)) {
      set_update_phase(st, UpdatePhase{Phase::Available, *file.available});
      emit(st, "update-available", json{{"version", fsutil::lossy_utf8(*file.available)}});
      return;
    }
    // Installed, older or not a version at all: forgotten; the interval rule decides.
    file.available.reset();
    // Saved with the old last_check, because no server was asked; the remembered version is gone
    // even if no check follows.
    save_update_state_file(st, file);
  }
  if (!file.last_check) {
    run_update_check(st);
    return;
  }
  const std::int64_t now = st.now();
  if (now < 0) return;
  const std::uint64_t current = static_cast<std::uint64_t>(now);
  // A last_check in the future, after the clock was set back, counts as no time elapsed.
  // Subtracting directly would wrap: 400 - 1000 becomes a huge unsigned number and would force a
  // check.
  const std::uint64_t elapsed = *file.last_check > current ? 0 : current - *file.last_check;
  if (elapsed >= static_cast<std::uint64_t>(kCheckIntervalSeconds)) run_update_check(st);
}

std::string update_check(UpdateState& st) {
  switch (get_update_phase(st).kind) {
    case Phase::Ready: return "ready";
    case Phase::Downloading: return "available";
    default: return run_update_check(st);
  }
}

// --- download ---

void update_download(UpdateState& st) {
  UpdatePhase before;
  {
    // Test and change happen under one lock, so of two simultaneous calls one sees Downloading and
    // returns. Separate get and set calls would let both through.
    std::lock_guard lock(st.phase_mu);
    if (st.phase.kind == Phase::Downloading || st.phase.kind == Phase::Ready) return;
    before = st.phase;
    st.phase = UpdatePhase{Phase::Downloading, before.kind == Phase::Available ? before.version : ""};
  }
  const CheckAnswer answer = fetch_release(st);
  if (answer.found == Found::Error) {
    // Puts back the phase from before the call, so a known available version is still offered
    // after a failed request.
    set_update_phase(st, before);
    emit(st, "update-failed", nullptr);
    return;
  }
  if (answer.found == Found::None) {
    // The release has been withdrawn or is no longer newer. The remembered version is dropped so
    // that the next start does not announce it, while last_check keeps its value.
    UpdateStateFile file = load_update_state_file(st);
    file.available.reset();
    save_update_state_file(st, file);
    set_update_phase(st, UpdatePhase{Phase::Idle, ""});
    emit(st, "update-failed", nullptr);
    return;
  }
  const UpdateRelease& release = answer.release;
  // The manifest may now name a different version from the one first shown, so the phase takes the
  // version actually being fetched.
  set_update_phase(st, UpdatePhase{Phase::Downloading, release.version});

  std::string bytes;
  std::optional<std::uint64_t> total;
  std::optional<int> last_sent;
  http::Request req;
  req.url = release.url;
  req.headers = {"Accept: application/octet-stream"};
  req.ca_file = st.ca_file;
  req.stall_timeout = st.stall_timeout;
  req.max_bytes = st.max_package_bytes;
  req.cancel = &st.stopping;
  req.on_start = [&](std::optional<std::uint64_t> length) { total = length; };
  req.on_chunk = [&](std::string_view chunk) {
    bytes.append(chunk);
    // Without a known, non-zero length no percentage can be computed, and the download runs
    // without progress events.
    if (!total || *total == 0) return;
    // Whole percent, rounded down: 1500 of 4000 bytes gives 37. The cap covers a body longer than
    // announced, and the next line drops repeats so that many small chunks do not flood the pages.
    const std::uint64_t p = std::min<std::uint64_t>(bytes.size() * 100 / *total, 100);
    if (last_sent && *last_sent == static_cast<int>(p)) return;
    last_sent = static_cast<int>(p);
    emit(st, "update-progress", json{{"percent", p}});
  };
  const http::Response res = http::fetch(req);
  // The signature is checked over the complete bytes, and only after a transfer without error.
  // Either failure returns to Available, from which the download can be started again.
  if (!res.error.empty() || !verify_signature(bytes, release.signature, st.pubkey).empty()) {
    set_update_phase(st, UpdatePhase{Phase::Available, release.version});
    emit(st, "update-failed", nullptr);
    return;
  }
  {
    // The package is stored before the phase becomes Ready, so whoever sees Ready can count on it
    // having been placed. The two locks are taken one after the other, never nested.
    std::lock_guard lock(st.pending_mu);
    st.pending = PendingUpdate{release, std::move(bytes)};
  }
  set_update_phase(st, UpdatePhase{Phase::Ready, release.version});
  emit(st, "update-ready", json{{"version", fsutil::lossy_utf8(release.version)}});
}

}  // namespace lorvex

/*
 * Runs one HTTP request on the calling thread as a chain of hops, each on a fresh curl handle.
 * Every hop's address is checked before its handle is made, and a redirect goes back to that check
 * with its new address. While a hop runs, curl calls the header, body and progress callbacks,
 * which share one Transfer. They sort the answer by status, deliver or collect the body, and can
 * stop the transfer with their own reason, which then replaces curl's error text.
 */
#include "main/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "manifest/manifest.h"

namespace lorvex::http {
namespace {

using Clock = std::chrono::steady_clock;

// curl's global setup is not guaranteed to be thread-safe, so call_once makes concurrent first
// callers wait for a single run.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string s) {
  // The lambda takes unsigned char because tolower is undefined for negative char values.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool loopback_host(std::string host) {
  host = lower(std::move(host));
  // The URL parser keeps the brackets of an IPv6 host, hence "[::1]".
  if (host == "localhost" || host == "[::1]") return true;
  in_addr v4{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

struct UrlParts {
  std::string scheme, host;
};

std::optional<UrlParts> parse_url(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  // curl takes a C string, so text after a NUL would escape the check.
  if (!u || url.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string text(url);
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  UrlParts out;
  for (auto [part, dest] : {std::pair{CURLUPART_SCHEME, &out.scheme}, {CURLUPART_HOST, &out.host}}) {
    char* value = nullptr;
    if (curl_url_get(u.get(), part, &value, 0) != CURLUE_OK) return std::nullopt;
    *dest = value;
    curl_free(value);
  }
  return out;
}

// What one hop's callbacks share.
struct Transfer {
  const Request* req = nullptr;
  CURL* curl = nullptr;
  Clock::time_point last_activity;
  bool headers_done = false;
  bool success = false;  // the final answer is 2xx (known once its headers ended)
  bool redirect = false;
  std::uint64_t received = 0;
  std::string body;
  std::string refusal;  // why a callback stopped the transfer
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  t->last_activity = Clock::now();
  const std::string_view line(data, len);
  // curl passes one header line per call; the blank line ends the block, and only then is the
  // status judged.
  if (line != "\r\n" && line != "\n") return len;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 100 && status < 200) return len;  // an interim answer: its real headers follow
  t->headers_done = true;
  t->redirect = status >= 300 && status < 400;
  t->success = status >= 200 && status < 300;
  if (!t->success) return len;
  curl_off_t length = -1;
  curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  std::optional<std::uint64_t> total;
  if (length >= 0) total = static_cast<std::uint64_t>(length);
  if (total && *total > t->req->max_bytes) {
    t->refusal = "the answer is larger than allowed";
    // Returning fewer bytes than were given makes curl abort the transfer; on_start has not run
    // yet.
    return 0;
  }
  if (t->req->on_start) t->req->on_start(total);
  return len;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  t->last_activity = Clock::now();
  if (!t->success) return len;  // a redirect's or an error's body is not kept
  t->received += len;
  // Counted before delivery: with a cap of 10 and two chunks of 6, the second makes 12 and is
  // dropped, though on_chunk has already had the first.
  if (t->received > t->req->max_bytes) {
    t->refusal = "the answer is larger than allowed";
    return 0;
  }
  if (t->req->on_chunk) {
    t->req->on_chunk(std::string_view(data, len));
  } else {
    t->body.append(data, len);
  }
  return len;
}

// curl also calls this while no data moves, so cancellation and stalls are noticed on a silent
// connection. A nonzero answer aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->req->cancel && t->req->cancel->load()) {
    t->refusal = "cancelled";
    return 1;
  }
  if (Clock::now() - t->last_activity > t->req->stall_timeout) {
    t->refusal = "no data for too long";
    return 1;
  }
  return 0;
}

}  // namespace

bool allowed_url(std::string_view url) {
  const std::optional<UrlParts> parts = parse_url(url);
  if (!parts) return false;
  const std::string scheme = lower(parts->scheme);
  return scheme == "https" || (scheme == "http" && loopback_host(parts->host));
}

bool client_available() {
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  return curl != nullptr;
}

std::string user_agent() { return "Lorvex/" + std::string(manifest::kVersion); }

Response fetch(const Request& req) {
  global_init();
  Response out;
  std::string url = req.url;
  for (int hop = 0;; ++hop) {
    if (!allowed_url(url)) {
      out.error = "refused address (https is required)";
      return out;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
    for (const std::string& h : req.headers) {
      curl_slist* next = curl_slist_append(headers.get(), h.c_str());
      if (next) {
        // Append returns the list's head, usually the pointer already held; without the release,
        // reset would free the list it is about to keep. On failure the old list stays.
        headers.release();
        headers.reset(next);
      }
    }
    Transfer t;
    t.req = &req;
    t.curl = curl.get();
    // The stall clock starts before connecting, so connection time counts towards it.
    t.last_activity = Clock::now();
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // curl must hand back the 3xx answer instead of following it, or the next address would skip
    // allowed_url.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!req.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, req.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent().c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout.count()));
    if (req.total_timeout.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.total_timeout.count()));
    if (req.method == "POST") {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      // curl keeps only this pointer, so the body must outlive the transfer; the explicit size
      // lets it contain NUL bytes.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    }
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // The progress callback runs only with this switched off.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

    const CURLcode rc = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
    if (rc != CURLE_OK) {
      out.error = t.refusal.empty() ? std::string(curl_easy_strerror(rc)) : t.refusal;
      return out;
    }
    if (t.redirect) {
      char* next = nullptr;
      curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
      if (!next) {
        out.error = "redirect without a location";
        return out;
      }
      // With a limit of 5, hops 0 to 5 may run, six requests in all; a redirect from hop 5 fails.
      if (hop >= req.max_redirects) {
        out.error = "too many redirects";
        return out;
      }
      // The handle owns this string, so it is copied before the handle is destroyed at the end of
      // the pass.
      url = next;
      continue;
    }
    if (!t.success) {
      out.error = "request failed with status: " + std::to_string(out.status);
      return out;
    }
    out.body = std::move(t.body);
    return out;
  }
}

}  // namespace lorvex::http

// One small HTTP client over libcurl for the host's network services (update checks and downloads, telemetry).
// TLS peer and host verification stay on; plain http is accepted only for loopback hosts; redirects are followed
// by hand (at most five) so that every hop passes the same address check.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex::http {

/// One request. Without `on_chunk` the body is collected into `Response::body`.
struct Request {
  std::string url;
  std::string method = "GET";
  std::string body;                  ///< sent with POST
  std::vector<std::string> headers;  ///< "Name: value"
  std::string ca_file;               ///< an extra trust anchor file ("": the system's store)
  std::chrono::milliseconds connect_timeout{10'000};
  /// The transfer fails when this long passes without a byte (a slow but steady transfer may take longer).
  std::chrono::milliseconds stall_timeout{10'000};
  /// The whole request, connection to last byte (0: no bound).
  std::chrono::milliseconds total_timeout{0};
  /// The body cap, checked against Content-Length before the body and against the count while it arrives.
  std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max();
  int max_redirects = 5;
  /// The final answer's status is 2xx: its Content-Length (when given) before the first chunk.
  std::function<void(std::optional<std::uint64_t> total)> on_start;
  std::function<void(std::string_view chunk)> on_chunk;
  const std::atomic<bool>* cancel = nullptr;  ///< set: the transfer ends with an error soon
};

struct Response {
  long status = 0;    ///< the final answer's status (0: none arrived)
  std::string body;   ///< 2xx bodies only, when no `on_chunk` was given
  std::string error;  ///< "" on a 2xx answer that arrived whole; the failure text otherwise (never shown to pages)
};

/// Runs `request` to its end on the calling thread.
Response fetch(const Request& request);

/// https, or http whose host is 127.0.0.0/8, ::1 or "localhost". Addresses that do not parse are refused.
bool allowed_url(std::string_view url);

/// Whether a transfer handle can be made at all (the library initialised).
bool client_available();

/// "Lorvex/<version>".
std::string user_agent();

}  // namespace lorvex::http

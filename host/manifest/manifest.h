// The application manifest: identity, window definitions, page security policy, default icon and the updater's
// settings. Built from compiled-in constants and data; nothing here changes while the process lives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lorvex::manifest {

inline constexpr std::string_view kProductName = "Lorvex";
inline constexpr std::string_view kVersion = LORVEX_VERSION;
/// The largest update package accepted (a build setting).
inline constexpr std::uint64_t kUpdateMaxBytes = LORVEX_UPDATE_MAX_BYTES;
inline constexpr std::string_view kIdentifier = "LorvexMD";
inline constexpr std::string_view kPackageName = "lorvex";

/// Build settings; the environment variable of the same name overrides each one at run time.
inline constexpr std::string_view kUpdateUrl = LORVEX_UPDATE_URL;
inline constexpr std::string_view kUpdatePubkey = LORVEX_UPDATE_PUBKEY;
inline constexpr std::string_view kTelemetryUrl = LORVEX_TELEMETRY_URL;
inline constexpr std::string_view kPrivacyUrl = LORVEX_PRIVACY_URL;
/// The build setting `name` (e.g. "LORVEX_UPDATE_URL") or its environment override when that is set and not empty.
std::string setting(std::string_view name);

/// The content security policy of every HTML page.
std::string_view content_security_policy();

/// The default window icon: 32 × 32 pixels, rows from the top, four bytes R, G, B, A each.
struct Icon {
  int width = 0;
  int height = 0;
  const unsigned char* rgba = nullptr;
};
Icon default_icon();

/// An embedded manifest data file by key (e.g. "/manifest/windows.json", the window definitions); empty when
/// missing.
std::string_view resource(std::string_view key);

/// The updater's settings: {"pubkey": ..., "windows": {"installMode": "quiet"}}.
nlohmann::json updater_config();

}  // namespace lorvex::manifest

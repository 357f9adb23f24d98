#include "manifest/manifest.h"

#include <cstdlib>

#include "manifest/embedded.h"

namespace lorvex::manifest {

using json = nlohmann::json;

std::string setting(std::string_view name) {
  const std::string key(name);
  if (const char* env = std::getenv(key.c_str()); env && *env) return env;
  if (name == "LORVEX_UPDATE_URL") return std::string(kUpdateUrl);
  if (name == "LORVEX_UPDATE_PUBKEY") return std::string(kUpdatePubkey);
  if (name == "LORVEX_TELEMETRY_URL") return std::string(kTelemetryUrl);
  if (name == "LORVEX_PRIVACY_URL") return std::string(kPrivacyUrl);
  return {};
}

std::string_view resource(std::string_view key) {
  for (std::size_t i = 0; i < kResourceFilesCount; ++i) {
    if (kResourceFiles[i].key && key == kResourceFiles[i].key)
      return {reinterpret_cast<const char*>(kResourceFiles[i].data), kResourceFiles[i].size};
  }
  return {};
}

std::string_view content_security_policy() {
  // The shell injects its start-up script as a user script and calls the page through the web view's own
  // script API; neither is subject to the page policy, so no hashes or nonces are added.
  return "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' asset: data:; "
         "font-src 'self' asset:; connect-src ipc: asset:; base-uri 'none'; form-action 'none'";
}

Icon default_icon() {
  std::string_view data = resource("/icons/32x32.rgba");
  if (data.size() != 32 * 32 * 4) return {};
  return Icon{32, 32, reinterpret_cast<const unsigned char*>(data.data())};
}

json updater_config() {
  return json{{"pubkey", setting("LORVEX_UPDATE_PUBKEY")}, {"windows", {{"installMode", "quiet"}}}};
}

}  // namespace lorvex::manifest

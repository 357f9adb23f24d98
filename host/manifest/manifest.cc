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

namespace {

std::vector<WindowSpec> load_windows() {
  std::vector<WindowSpec> out;
  const json list = json::parse(resource("/manifest/windows.json"));
  for (const json& w : list) {
    WindowSpec spec;
    shell::WindowDef& d = spec.def;
    d.label = w.at("label").get<std::string>();
    d.page = w.at("page").get<std::string>();
    d.title = w.at("title").get<std::string>();
    d.width = w.at("width").get<double>();
    d.height = w.at("height").get<double>();
    d.resizable = w.value("resizable", true);
    d.maximizable = w.value("maximizable", true);
    d.minimizable = w.value("minimizable", true);
    d.closable = w.value("closable", true);
    d.transparent = w.value("transparent", false);
    d.shadow = w.value("shadow", true);
    d.skip_taskbar = w.value("skipTaskbar", false);
    d.native_file_drop = w.value("nativeFileDrop", false);
    d.maximized = w.value("maximized", false);
    d.centered = w.value("centered", false);
    if (w.contains("owner")) d.owner = w.at("owner").get<std::string>();
    spec.create_at_start = w.value("create", false);
    out.push_back(std::move(spec));
  }
  return out;
}

}  // namespace

const std::vector<WindowSpec>& windows() {
  static const std::vector<WindowSpec> list = load_windows();
  return list;
}

std::optional<shell::WindowDef> window_def(std::string_view label) {
  for (const WindowSpec& w : windows())
    if (w.def.label == label) return w.def;
  return std::nullopt;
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

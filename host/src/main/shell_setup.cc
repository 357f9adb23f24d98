#include "main/shell_setup.h"

#include <future>
#include <map>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "manifest/assets.h"
#include "manifest/manifest.h"

namespace lorvex {

using json = nlohmann::json;

namespace {

std::vector<WindowSpec> load_windows() {
  std::vector<WindowSpec> out;
  const json list = json::parse(manifest::resource("/manifest/windows.json"));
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
    // The drop overlay is idle nearly always: a web process of its own would cost well over 100 MB per window.
    d.in_owner_process = d.owner.has_value() && d.native_file_drop;
    spec.create_at_start = w.value("create", false);
    out.push_back(std::move(spec));
  }
  return out;
}

/// Pages decoded ahead of their first request, by table key.
struct EarlyPages {
  std::mutex mu;
  std::map<std::string, std::future<std::optional<std::string>>, std::less<>> pending;

  std::optional<std::string> take(std::string_view key) {
    std::future<std::optional<std::string>> f;
    {
      std::lock_guard lock(mu);
      auto it = pending.find(key);
      if (it == pending.end()) return std::nullopt;
      f = std::move(it->second);
      pending.erase(it);
    }
    return f.get();
  }
};

}  // namespace

const std::vector<WindowSpec>& window_specs() {
  static const std::vector<WindowSpec> list = load_windows();
  return list;
}

std::optional<shell::WindowDef> window_def(std::string_view label) {
  for (const WindowSpec& w : window_specs())
    if (w.def.label == label) return w.def;
  return std::nullopt;
}

shell::PageSource page_source() {
  shell::PageSource pages;
  // The main page's script is the largest file a start asks for: decoding it on a worker from here overlaps the
  // toolkit's and the web process's start instead of holding the main loop when the page asks for it. Its first
  // request takes the result; later ones (a reload) decode again, so the bytes are not kept twice.
  auto early = std::make_shared<EarlyPages>();
  for (const std::string_view key : {"/bundle.js"}) {
    const manifest::EmbeddedFile* file = manifest::find_asset(manifest::asset_table(), key);
    if (!file || file->key != key) continue;
    early->pending.emplace(key, std::async(std::launch::async,
                                           [file] { return manifest::brotli_decompress(file->data, file->size); }));
  }
  pages.find = [early](std::string_view path) -> std::optional<shell::Page> {
    const manifest::EmbeddedFile* file = manifest::find_asset(manifest::asset_table(), path);
    if (!file) return std::nullopt;
    std::optional<std::string> bytes = early->take(file->key);
    if (!bytes) bytes = manifest::brotli_decompress(file->data, file->size);
    if (!bytes) return std::nullopt;
    return shell::Page{std::move(*bytes), manifest::content_type_for(file->key)};
  };
  pages.security_policy = std::string(manifest::content_security_policy());
  const manifest::Icon icon = manifest::default_icon();
  pages.icon = shell::Icon{icon.width, icon.height, icon.rgba};
  pages.version = std::string(manifest::kVersion);
  return pages;
}

}  // namespace lorvex

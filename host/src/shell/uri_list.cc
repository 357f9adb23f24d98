#include "shell/uri_list.h"

#include <glib.h>

namespace lorvex::shell {

std::vector<std::string> paths_from_uri_list(std::string_view data) {
  std::vector<std::string> paths;
  const std::string text(data);  // NUL-terminated for GLib; a NUL inside ends the list
  gchar** uris = g_uri_list_extract_uris(text.c_str());
  for (gchar** u = uris; u && *u; ++u) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(*u, &host, nullptr);
    // A file on another machine is not the local file of the same path.
    const bool local = host == nullptr || g_ascii_strcasecmp(host, "localhost") == 0;
    if (path && local) paths.emplace_back(path);
    g_free(path);
    g_free(host);
  }
  g_strfreev(uris);
  return paths;
}

}  // namespace lorvex::shell

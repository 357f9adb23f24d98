/*
 * Looks for a GPU render node and, from that and the environment, decides how WebKit paints; a
 * folder that cannot be read counts as having no node.
 */
#include "shell/painting.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace lorvex::shell {

bool has_render_node(const std::string& dri_dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

bool composite_pages(const std::string& dri_dir) {
  return std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE") != nullptr || has_render_node(dri_dir);
}

void choose_page_painting(const std::string& dri_dir) {
  // The last argument, 0, keeps a value that is already set.
  if (!has_render_node(dri_dir)) ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

}  // namespace lorvex::shell

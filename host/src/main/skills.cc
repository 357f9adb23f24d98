#include "main/skills.h"

#include <cerrno>
#include <unistd.h>

#include "main/fsutil.h"

namespace lorvex {

bool check_skill_path(const std::string& path) {
  if (fsutil::has_nul(path)) return false;
  std::string copy = path;
  for (char& c : copy)
    if (c == '\\') c = '/';
  // A backslash is an ordinary name byte here, so the suffix is tested on the received text itself: the file touched
  // is always SKILL.md inside a folder lorvex-md. The ".." test still treats a backslash as a separator.
  if (path.size() < skill_path_suffix.size() ||
      std::string_view(path).substr(path.size() - skill_path_suffix.size()) != skill_path_suffix)
    return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = copy.find('/', start);
    const std::string_view piece = std::string_view(copy).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (piece == "..") return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // Absolute by this system's rule: the received text itself starts at the root.
  return path[0] == '/';
}

Reply skill_write(const std::string& path, const std::string& content) {
  if (!check_skill_path(path)) return Reply::fail("invalid_path");
  if (const int err = fsutil::make_dirs(fsutil::parent_dir(path))) return Reply::fail(fsutil::os_error_text(err));
  if (std::string err = fsutil::atomic_write(path, content, fsutil::Links::Replace); !err.empty())
    return Reply::fail(std::move(err));
  return Reply::null();
}

Reply skill_remove(const std::string& path) {
  if (!check_skill_path(path)) return Reply::fail("invalid_path");
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Reply::of(false);
    return Reply::fail(fsutil::os_error_text(errno));
  }
  // rmdir removes the folder only when it is empty; anything left in it keeps it.
  (void)::rmdir(fsutil::parent_dir(path).c_str());
  return Reply::of(true);
}

}  // namespace lorvex

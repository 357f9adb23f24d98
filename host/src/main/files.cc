/*
 * Serves document reads, writes and time stamps by path. Each function checks the extension before
 * it touches the disk, then turns the first problem into a failed reply, so a success means that
 * every step passed.
 */
#include "main/files.h"

#include <cerrno>
#include <cstdint>
#include <sys/stat.h>

#include "main/fsutil.h"

namespace lorvex {

Reply read_text_file(const std::string& path) {
  if (!fsutil::check_extension(path, fsutil::read_extensions)) return Reply::fail("unsupported_type");
  std::string bytes;
  if (std::string err = fsutil::read_file(path, bytes); !err.empty()) return Reply::fail(std::move(err));
  if (!fsutil::valid_utf8(bytes)) return Reply::fail(std::string(fsutil::kInvalidUtf8));
  return Reply::of(std::move(bytes));
}

Reply write_text_file(const std::string& path, const std::string& content) {
  if (!fsutil::check_extension(path, fsutil::write_extensions)) return Reply::fail("unsupported_type");
  if (std::string err = fsutil::atomic_write(path, content); !err.empty()) return Reply::fail(std::move(err));
  return Reply::null();
}

Reply stat_mtime(const std::string& path) {
  if (!fsutil::check_extension(path, fsutil::read_extensions)) return Reply::fail("unsupported_type");
  // `c_str()` would end at an embedded NUL, and `stat` would then describe a different file.
  if (fsutil::has_nul(path)) return Reply::fail(std::string(fsutil::kNulInPath));
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Reply::fail(fsutil::os_error_text(errno));
  // A document replaced by a folder or a pipe is gone, not changed.
  if (S_ISDIR(st.st_mode)) return Reply::fail(fsutil::os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return Reply::fail(std::string(fsutil::kNotRegular));
  // A time before 1970 is refused, since the unsigned casts below would turn it into a huge
  // number.
  if (st.st_mtim.tv_sec < 0) return Reply::fail("second time provided was later than self");
  // Whole milliseconds, rounded down: 12 s and 345678901 ns give 12000 + 345 = 12345.
  const std::uint64_t ms =
      static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000u;
  return Reply::of(ms);
}

}  // namespace lorvex

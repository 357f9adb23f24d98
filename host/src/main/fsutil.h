// File-system helpers shared by the file commands: error texts, UTF-8 checks, whole-file reads and
// atomic writes. Paths are byte strings used as given (relative ones against the working directory).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex::fsutil {

/// "<system message> (os error <n>)", the form every operating-system failure reaches a page in.
std::string os_error_text(int err);

/// The answer for a path that holds a NUL byte: it cannot name a file, and must never be cut short.
inline constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";
/// The answer for a path that names a device, pipe or socket where a regular file is needed.
inline constexpr std::string_view kNotRegular = "not a regular file";
inline constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";
/// Files larger than this are refused before any memory is taken: far above the largest document the app opens.
inline constexpr std::uint64_t kReadLimit = std::uint64_t{256} << 20;
inline constexpr std::string_view kTooLarge = "file is too large to open (more than 256 MiB)";

bool has_nul(std::string_view path);
bool valid_utf8(std::string_view bytes);
/// Replaces every invalid UTF-8 sequence (each maximal invalid subpart) with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

/// The extension lists of the file commands.
extern const std::vector<std::string_view> read_extensions;    ///< md, markdown, mmd, mermaid
extern const std::vector<std::string_view> write_extensions;   ///< md, markdown, json
extern const std::vector<std::string_view> font_extensions;    ///< ttf, otf, woff, woff2
/// The final component of a path split at "/" and "\": the last piece that is neither empty nor ".".
/// Empty when there is none.
std::string_view final_component(std::string_view path);
/// True when the final component's extension, ASCII lower-cased, is one of `list`.
bool check_extension(std::string_view path, const std::vector<std::string_view>& list);

/// Reads a whole regular file. Answers "" or the failure text (directories, devices and pipes are refused
/// without blocking on them, files over `kReadLimit` without reading them).
std::string read_file(const std::string& path, std::string& out, int* err = nullptr);

/// Creates `dir` and every missing parent. Answers 0 or the errno of the failing step
/// (EEXIST when something that is not a folder stands in the way).
int make_dirs(const std::string& dir);

/// How `atomic_write` treats a symbolic link at the target name.
enum class Links { Follow, Replace };

/// The system calls a file write goes through: tests put a failing disk in their place.
class WriteIo {
 public:
  virtual ~WriteIo() = default;
  /// Creates a new file from the template `path` (mkostemps, the last `suffix` bytes kept): a descriptor, or -1
  /// with errno set.
  virtual int make_temp(std::string& path, int suffix);
  /// Makes room for `size` bytes without changing any byte already there: 0 or the error number.
  virtual int reserve(int fd, off_t size);
  /// pwrite: the bytes written, or -1 with errno set.
  virtual ssize_t write_at(int fd, const char* data, size_t n, off_t at);
  /// fsync and ftruncate: 0, or -1 with errno set.
  virtual int sync(int fd);
  virtual int truncate(int fd, off_t size);
};
/// The real calls.
WriteIo& system_io();

/// Writes `data` to `path` through a temporary file in the same folder that is flushed and renamed over the
/// target, keeping the target's mode (and owner and group where allowed). With Links::Follow a symbolic link is
/// followed to its real target first; with Links::Replace the link itself is replaced. Temporary files that an
/// ended save left in that folder are removed first. When no temporary file can be made in that folder (EACCES,
/// EPERM, EROFS) the target is written in place: room for the new text is taken before any old byte changes, and
/// a failed write puts the old text back. Answers "" or the failure text.
std::string atomic_write(const std::string& path, std::string_view data, Links links = Links::Follow,
                         WriteIo& io = system_io());

/// True for the names of our own temporary files (".lorvex-XXXXXX.tmp"): never a document.
inline bool is_temp_name(std::string_view name) {
  return name.size() == 18 && name.substr(0, 8) == ".lorvex-" && name.substr(14) == ".tmp";
}
/// True when the final "/"-separated component of `path` is one of our temporary files.
inline bool is_temp_path(std::string_view path) {
  const size_t slash = path.rfind('/');
  return is_temp_name(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

/// `path` without its final "/"-separated component ("" for a bare name, "/" for a file in the root).
std::string parent_dir(std::string_view path);

/// Writes all of `data` to `fd`, retrying after EINTR; false with errno set on failure.
bool write_all(int fd, std::string_view data);

}  // namespace lorvex::fsutil

#include "main/fsutil.h"

#include <dirent.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lorvex::fsutil {

std::string os_error_text(int err) {
  // The locale-independent description: pages compare these texts, and the C locale is not guaranteed.
  const char* desc = strerrordesc_np(err);
  std::string text = desc ? desc : "Unknown error " + std::to_string(err);
  return text + " (os error " + std::to_string(err) + ")";
}

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

namespace {

// Length of the valid UTF-8 sequence at `i`, or the negated length of its maximal invalid subpart.
int utf8_step(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  int need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return -k;
    const unsigned char d = b(i + k);
    const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (d < l || d > h) return -k;
  }
  return need + 1;
}

}  // namespace

bool valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const int n = utf8_step(bytes, i);
    if (n < 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const int n = utf8_step(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += -n;
    }
  }
  return out;
}

const std::vector<std::string_view> read_extensions = {"md", "markdown", "mmd", "mermaid"};
const std::vector<std::string_view> write_extensions = {"md", "markdown", "json"};
const std::vector<std::string_view> font_extensions = {"ttf", "otf", "woff", "woff2"};

std::string_view final_component(std::string_view path) {
  size_t end = path.size();
  while (end > 0) {
    size_t start = path.find_last_of("/\\", end - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::string_view piece = path.substr(start, end - start);
    if (!piece.empty() && piece != ".") return piece;
    if (start == 0) break;
    end = start - 1;
  }
  return {};
}

bool check_extension(std::string_view path, const std::vector<std::string_view>& list) {
  const std::string_view name = final_component(path);
  if (name.empty() || name == "..") return false;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view member : list)
    if (ext == member) return true;
  return false;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

namespace {

mode_t current_umask() {
  // umask() can only be read by changing it, which races with other threads creating files.
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "Umask:", 6) == 0) {
        std::fclose(f);
        return static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
      }
    }
    std::fclose(f);
  }
  return 022;
}

// Follows symbolic links at `path` to the name that a write would land on (which may not exist yet).
int resolve_links(std::string path, std::string& out) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      out = path;
      return 0;
    }
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    link.resize(static_cast<size_t>(n));
    if (link.empty() || link[0] == '/') {
      path = link;
    } else {
      const std::string dir = parent_dir(path);
      path = dir.empty() ? link : (dir == "/" ? "/" + link : dir + "/" + link);
    }
  }
  return ELOOP;
}

bool write_all_at(WriteIo& io, int fd, std::string_view data) {
  off_t at = 0;
  while (!data.empty()) {
    const ssize_t n = io.write_at(fd, data.data(), data.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
    at += n;
  }
  return true;
}

// Reads the whole file behind `fd` from its start.
bool read_all_at(int fd, std::string& out) {
  out.clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

// The folder takes no new file, so the document is overwritten where it is. It never loses its text on the way:
// room for the new text is taken before the first byte changes (a full disk fails here), the new text is written
// and flushed, and only then is the file cut to its new length. A write that still fails puts the old text back.
std::string write_in_place(const std::string& target, std::string_view data, bool nofollow, WriteIo& io) {
  const int fd = ::open(target.c_str(),
                        O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (nofollow ? O_NOFOLLOW : 0), 0666);
  if (fd < 0) return os_error_text(errno);
  const auto fail = [fd](int err, const char* extra = "") {
    ::close(fd);
    return os_error_text(err) + extra;
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::string(kNotRegular);
  }
  std::string old;
  if (!read_all_at(fd, old)) return fail(errno);
  const off_t old_size = static_cast<off_t>(old.size());
  const off_t new_size = static_cast<off_t>(data.size());

  if (new_size > old_size) {
    const int err = io.reserve(fd, new_size);
    // Where the file system cannot reserve, the write goes ahead and a failure still puts the old text back.
    if (err != 0 && err != EOPNOTSUPP && err != EINVAL) {
      (void)io.truncate(fd, old_size);  // a partly made reservation may have lengthened it
      return fail(err);
    }
  }
  if (!write_all_at(io, fd, data) || io.sync(fd) != 0 ||
      (new_size < old_size && (io.truncate(fd, new_size) != 0 || io.sync(fd) != 0))) {
    const int err = errno;
    const bool restored = write_all_at(io, fd, old) && io.truncate(fd, old_size) == 0 && io.sync(fd) == 0;
    return fail(err, restored ? "" : "; the file could not be put back as it was");
  }
  if (::close(fd) != 0 && errno != EINTR) return os_error_text(errno);
  return {};
}

// Removes our temporary files in `dir` that no save holds any more: a save killed before its rename leaves one.
// A save in progress holds a lock on its file, so it is never taken from under it.
void remove_stale_temps(const std::string& dir) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  const int dfd = ::dirfd(d);
  while (const dirent* e = ::readdir(d)) {
    if (!is_temp_name(e->d_name)) continue;
    const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat held, named;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        ::fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino &&
        named.st_dev == held.st_dev) {
      (void)::unlinkat(dfd, e->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(d);
}

// Makes the temporary file and locks it for the save. A cleaner in another save may have taken the fresh file
// between its creation and the lock: then it has no name any more, and another is made.
int make_locked_temp(WriteIo& io, const std::string& tmpl, std::string& tmp) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    tmp = tmpl;
    const int fd = io.make_temp(tmp, 4);
    if (fd < 0) return -1;
    struct stat st;
    // A file system without locks has no cleaner either: the save goes on without the lock.
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink > 0) return fd;
    ::close(fd);
  }
  errno = ENOENT;
  return -1;
}

}  // namespace

std::string read_file(const std::string& path, std::string& out, int* err_out) {
  out.clear();
  int err = 0;
  std::string text;
  if (has_nul(path)) {
    text = kNulInPath;
  } else {
    // O_NONBLOCK: a pipe under a document name must not hang the main loop.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st;
    if (fd < 0) {
      err = errno;
    } else if (::fstat(fd, &st) != 0) {
      err = errno;
    } else if (S_ISDIR(st.st_mode)) {
      err = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
      text = kNotRegular;
    } else if (static_cast<std::uint64_t>(st.st_size) > kReadLimit) {
      text = kTooLarge;
    } else {
      out.reserve(static_cast<size_t>(st.st_size));
      char buf[65536];
      for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
          if (errno == EINTR) continue;
          err = errno;
          break;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
        // It may grow while it is read.
        if (out.size() > kReadLimit) {
          text = kTooLarge;
          break;
        }
      }
    }
    if (fd >= 0) ::close(fd);
    if (err) text = os_error_text(err);
  }
  if (err_out) *err_out = err;
  if (!text.empty()) out.clear();
  return text;
}

int make_dirs(const std::string& dir_in) {
  std::string dir = dir_in;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) return 0;
  if (::mkdir(dir.c_str(), 0777) == 0) return 0;
  int err = errno;
  if (err == ENOENT) {
    const std::string parent = parent_dir(dir);
    if (!parent.empty() && parent != dir) {
      if (const int perr = make_dirs(parent)) return perr;
      if (::mkdir(dir.c_str(), 0777) == 0) return 0;
      err = errno;
    }
  }
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return err;
}

int WriteIo::make_temp(std::string& path, int suffix) { return ::mkostemps(path.data(), suffix, O_CLOEXEC); }
int WriteIo::reserve(int fd, off_t size) { return ::posix_fallocate(fd, 0, size); }
ssize_t WriteIo::write_at(int fd, const char* data, size_t n, off_t at) { return ::pwrite(fd, data, n, at); }
int WriteIo::sync(int fd) { return ::fsync(fd); }
int WriteIo::truncate(int fd, off_t size) { return ::ftruncate(fd, size); }

WriteIo& system_io() {
  static WriteIo io;
  return io;
}

std::string atomic_write(const std::string& path, std::string_view data, Links links, WriteIo& io) {
  if (has_nul(path)) return std::string(kNulInPath);
  std::string target = path;
  if (links == Links::Follow) {
    if (const int err = resolve_links(path, target)) return os_error_text(err);
  }

  struct stat st;
  bool exists = false;
  if ((links == Links::Follow ? ::stat(target.c_str(), &st) : ::lstat(target.c_str(), &st)) == 0) {
    if (S_ISDIR(st.st_mode)) return os_error_text(EISDIR);
    if (S_ISREG(st.st_mode)) {
      exists = true;
      // A read-only document stays read-only: the rename would otherwise bypass its mode.
      if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return os_error_text(errno);
    } else if (!S_ISLNK(st.st_mode)) {
      return std::string(kNotRegular);
    }
  } else if (errno != ENOENT) {
    return os_error_text(errno);
  }

  const std::string dir = parent_dir(target);
  remove_stale_temps(dir);
  std::string tmpl = dir.empty() ? "" : (dir == "/" ? "/" : dir + "/");
  tmpl += ".lorvex-XXXXXX.tmp";
  std::string tmp;
  const int fd = make_locked_temp(io, tmpl, tmp);
  if (fd < 0) {
    const int err = errno;
    if (err == EACCES || err == EPERM || err == EROFS)
      return write_in_place(target, data, links == Links::Replace, io);
    return os_error_text(err);
  }

  const auto fail = [&](int err) {
    ::unlink(tmp.c_str());
    ::close(fd);
    return os_error_text(err);
  };
  if (!write_all_at(io, fd, data)) return fail(errno);
  const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~current_umask());
  if (::fchmod(fd, mode) != 0) return fail(errno);
  if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
    // Keep owner and group where we may; a plain user can often keep the group only.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  }
  if (io.sync(fd) != 0) return fail(errno);
  // Renamed while still open and locked: a cleaner in another save must not take it before it has its name.
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno);
  // Flushed already: closing cannot lose anything any more.
  ::close(fd);
  return {};
}

std::string parent_dir(std::string_view path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  path = path.substr(0, end);
  if (path == "/") return {};
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  size_t cut = slash;
  while (cut > 0 && path[cut - 1] == '/') --cut;
  if (cut == 0) return "/";
  return std::string(path.substr(0, cut));
}

}  // namespace lorvex::fsutil

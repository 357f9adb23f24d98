/*
 * Saves a pasted PNG whose folder and base name travel in request headers, since the body is the
 * picture itself. `save_image` tests the body and decodes both headers with `read_image_header`
 * before it touches the disk, so refused input leaves no folder or file behind. Numbers are tried
 * in rising order and the first free one wins. The reply carries the bare file name, not the path.
 */
#include "main/images.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "main/config.h"
#include "main/fsutil.h"
#include "shell/shell.h"

namespace lorvex {

namespace {

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool read_image_header(const std::map<std::string, std::string>& headers, const std::string& name,
                       std::string& out) {
  const auto it = headers.find(name);
  if (it == headers.end()) return false;
  const std::string& raw = it->second;
  // Tested before decoding: raw control bytes and non-ASCII fail here, but an escape may still
  // yield any byte, which is why `save_image` looks for NUL in the folder.
  for (unsigned char c : raw)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  std::string bytes;
  bytes.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    // An escape needs two hex digits: "a%20b" gives 2 * 16 + 0 = 32, a space. A stray or cut-off
    // sign, as in "50%" or "%zz", stays as written.
    if (raw[i] == '%' && i + 2 < raw.size()) {
      const int hi = hex_value(raw[i + 1]), lo = hex_value(raw[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(raw[i]);
  }
  out = fsutil::lossy_utf8(bytes);
  return true;
}

Reply save_image(const Call& call) {
  if (!call.raw) return Reply::fail("no_image_data");
  const std::string& body = call.body;
  if (body.size() < kPngSignature.size() || std::string_view(body).substr(0, 8) != kPngSignature)
    return Reply::fail("not_png");
  std::string dir, base;
  if (!read_image_header(call.headers, "dir", dir)) return Reply::fail("png_header");
  if (!read_image_header(call.headers, "base", base)) return Reply::fail("png_header");
  if (!is_safe_name(base)) return Reply::fail("invalid_name");
  if (fsutil::has_nul(dir)) return Reply::fail(std::string(fsutil::kNulInPath));

  if (const int err = fsutil::make_dirs(dir)) return Reply::fail(fsutil::os_error_text(err));
  // An empty folder keeps an empty prefix; adding "/" would move the file to the root directory.
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  for (int n = 1; n <= 99; ++n) {
    char num[4];
    std::snprintf(num, sizeof num, "%02d", n);
    const std::string name = base + "-" + num + ".png";
    const std::string path = prefix + name;
    // Exclusive and without following links: a link planted at a candidate name is never written through.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Reply::fail(fsutil::os_error_text(errno));
    }
    if (!fsutil::write_all(fd, body)) {
      // Kept first, since close and unlink may overwrite errno.
      const int err = errno;
      ::close(fd);
      ::unlink(path.c_str());  // the file is ours: do not leave a broken image under a taken number
      return Reply::fail(fsutil::os_error_text(err));
    }
    // On Linux the descriptor is already released when close reports EINTR, so that case counts as
    // stored.
    if (::close(fd) != 0 && errno != EINTR) {
      const int err = errno;
      ::unlink(path.c_str());
      return Reply::fail(fsutil::os_error_text(err));
    }
    return Reply::of(name);
  }
  return Reply::fail("seq_limit");
}

Reply default_pict_dir() {
  const std::string home = shell::home_dir();
  if (home.empty()) return Reply::fail("unknown path");
  const std::string sep = home.back() == '/' ? "" : "/";
  return Reply::of(fsutil::lossy_utf8(home + sep + "Lorvex/pict"));
}

}  // namespace lorvex

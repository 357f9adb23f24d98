/*
 * Opens a local file for serving and answers with either an open descriptor plus size and content
 * type, or a refusal with status and text. open_asset puts the descriptor into an AssetFile
 * straight after opening it, so each later early return closes it. The object is its sole owner
 * until release hands it on.
 */
#include "shell/asset_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

namespace lorvex::shell {

AssetFile::AssetFile(AssetFile&& other) noexcept
    : status(other.status),
      text(std::move(other.text)),
      size(other.size),
      content_type(std::move(other.content_type)),
      fd_(std::exchange(other.fd_, -1)) {}

AssetFile& AssetFile::operator=(AssetFile&& other) noexcept {
  // Without this test, self-assignment would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    status = other.status;
    text = std::move(other.text);
    size = other.size;
    content_type = std::move(other.content_type);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

AssetFile::~AssetFile() {
  if (fd_ >= 0) ::close(fd_);
}

int AssetFile::release() { return std::exchange(fd_, -1); }

AssetFile open_asset(const std::string& path) {
  // A NUL is refused because c_str() would end there and open a different, shorter name.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
    return AssetFile(400, "not an absolute path");
  // O_NONBLOCK: opening a pipe without a writer (or a device) would otherwise wait, for ever perhaps.
  int fd = -1;
  do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved first, because the stat below may overwrite errno. That stat only selects which
    // refusal to give.
    const int err = errno;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return AssetFile(404, "not found");
    if (!S_ISREG(st.st_mode)) return AssetFile(403, "not a regular file");
    return AssetFile(403, "Error opening file " + path + ": " + std::strerror(err));
  }
  AssetFile file;
  file.fd_ = fd;
  // The name may have changed between the look and the open: judge what was opened.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return AssetFile(403, "not a regular file");
  const int flags = ::fcntl(fd, F_GETFL);
  // Only the open had to be non-blocking; whoever takes the descriptor gets it in ordinary
  // blocking mode.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file.size = static_cast<std::int64_t>(st.st_size);
  file.content_type = asset_content_type(path);
  return file;
}

std::string asset_content_type(const std::string& path) {
  static const std::map<std::string, std::string> kTypes{
      {"png", "image/png"},   {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
      {"webp", "image/webp"}, {"svg", "image/svg+xml"}, {"bmp", "image/bmp"}, {"ico", "image/x-icon"},
      {"avif", "image/avif"}, {"ttf", "font/ttf"},    {"otf", "font/otf"},    {"woff", "font/woff"},
      {"woff2", "font/woff2"}, {"md", "text/markdown"}, {"markdown", "text/markdown"}, {"mmd", "text/plain"},
      {"mermaid", "text/plain"}, {"txt", "text/plain"}, {"json", "application/json"}, {"css", "text/css"},
      {"html", "text/html"},  {"pdf", "application/pdf"}};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/a.b/c" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "application/octet-stream";
  std::string ext = path.substr(dot + 1);
  // Lower-cased to match the table's keys, so "PNG" finds "png". A name ending in a dot gives an
  // empty key and the fallback type.
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  auto it = kTypes.find(ext);
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

}  // namespace lorvex::shell

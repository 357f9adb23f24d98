// Opening a local file for the asset scheme: only a regular file is served, and nothing a name can stand for (a
// pipe, a device) may stop the caller. Plain POSIX: the GTK backend runs it on a worker and answers on the loop.
#pragma once

#include <cstdint>
#include <string>

namespace lorvex::shell {

/// An asset answer before it is sent: an open regular file (status 200), or a refusal with its status and text.
class AssetFile {
 public:
  AssetFile() = default;
  AssetFile(int status, std::string text) : status(status), text(std::move(text)) {}
  AssetFile(AssetFile&& other) noexcept;
  AssetFile& operator=(AssetFile&& other) noexcept;
  AssetFile(const AssetFile&) = delete;
  AssetFile& operator=(const AssetFile&) = delete;
  ~AssetFile();

  /// The open descriptor, handed to the caller (who closes it from then on); -1 for a refusal.
  int release();

  int status = 200;
  std::string text;          ///< the refusal's text
  std::int64_t size = 0;     ///< bytes of the file
  std::string content_type;  ///< by the name's extension

 private:
  friend AssetFile open_asset(const std::string& path);
  int fd_ = -1;
};

/// Opens the file an asset address names (an absolute path; a symbolic link is followed, as for any file the
/// page links to). Never blocks on a pipe or device: the open does not wait, and the opened descriptor must be a
/// regular file. Refusals: 400 "not an absolute path", 404 "not found", 403 "not a regular file", 403 with the
/// system's reason when the file cannot be opened.
AssetFile open_asset(const std::string& path);

/// The content type of an asset by its extension (ASCII case ignored); "application/octet-stream" when unknown.
std::string asset_content_type(const std::string& path);

}  // namespace lorvex::shell

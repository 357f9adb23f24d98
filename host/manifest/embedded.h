// Files compiled into the executable by the build (see host/tools/embed.cc).
#pragma once

#include <cstddef>

namespace lorvex::manifest {

/// One embedded file: its key (path with a leading "/"), its bytes and their count. A NUL byte follows the data.
struct EmbeddedFile {
  const char* key;
  const unsigned char* data;
  std::size_t size;
};

/// The built pages, each one brotli stream.
extern const EmbeddedFile kAssetFiles[];
extern const std::size_t kAssetFilesCount;
/// Manifest data files (window definitions, capabilities) and the window icon, stored as they are.
extern const EmbeddedFile kResourceFiles[];
extern const std::size_t kResourceFilesCount;

}  // namespace lorvex::manifest

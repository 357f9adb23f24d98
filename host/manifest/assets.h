// The embedded pages: lookup with the page scheme's fallbacks, content types and decompression.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "manifest/embedded.h"

namespace lorvex::manifest {

/// The compiled-in asset table.
std::span<const EmbeddedFile> asset_table();

/// The entry answering a request path: the path itself ("/" means "/index.html"), then the path with ".html",
/// then the path followed by "/index.html", at last "/index.html". Keys match with case. Null only when the
/// table holds no "/index.html".
const EmbeddedFile* find_asset(std::span<const EmbeddedFile> table, std::string_view path);

/// The content type by the key's extension ("text/html" for ".html", ...; "application/octet-stream" otherwise).
std::string content_type_for(std::string_view key);

/// Decompresses one brotli stream; nothing when the stream is damaged.
std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size);

}  // namespace lorvex::manifest

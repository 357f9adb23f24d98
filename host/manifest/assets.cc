/*
 * Serves the embedded pages: a request path is resolved to a table entry, the entry's key gives
 * the content type, and its bytes are unpacked from brotli. No function keeps state between calls.
 * The lookup takes its table as an argument, so it works on a table other than the built-in one,
 * and the entry it answers points into that table.
 */
#include "manifest/assets.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace lorvex::manifest {

std::span<const EmbeddedFile> asset_table() {
  if (kAssetFilesCount == 0) return {};
  return {kAssetFiles, kAssetFilesCount};
}

namespace {

// Linear scan in which the first of two equal keys wins. Entries with a null key are passed over
// before the comparison, which would otherwise read through the null pointer.
const EmbeddedFile* exact(std::span<const EmbeddedFile> table, std::string_view key) {
  for (const EmbeddedFile& f : table)
    if (f.key && key == f.key) return &f;
  return nullptr;
}

}  // namespace

const EmbeddedFile* find_asset(std::span<const EmbeddedFile> table, std::string_view path) {
  std::string key(path);
  if (key.empty() || key.front() != '/') key.insert(key.begin(), '/');
  if (key == "/") key = "/index.html";
  if (const EmbeddedFile* f = exact(table, key)) return f;
  if (const EmbeddedFile* f = exact(table, key + ".html")) return f;
  std::string dir = key;
  // Without this, "/docs/" would be looked up as "/docs//index.html"; now "/docs" and "/docs/"
  // both reach "/docs/index.html".
  if (dir.back() == '/') dir.pop_back();
  if (const EmbeddedFile* f = exact(table, dir + "/index.html")) return f;
  return exact(table, "/index.html");
}

std::string content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  }};
  const auto slash = key.rfind('/');
  // Only the last path segment is searched, so the dot in "/v1.2/readme" is not taken for an
  // extension and that key gets the default type.
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot);
    for (const auto& [e, type] : kTypes)
      if (e == ext) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  std::array<uint8_t, 1 << 16> buffer{};
  size_t avail_in = size;
  const uint8_t* next_in = data;
  // This start value only lets the loop run once. All input is given up front, so a decoder asking
  // for more input means a truncated stream and ends the loop as a failure.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t avail_out = buffer.size();
    uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Bytes left over after a complete stream count as damage too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

}  // namespace lorvex::manifest

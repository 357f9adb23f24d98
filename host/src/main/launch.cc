#include "main/launch.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace lorvex {

const ExtensionList launch_extensions = {"md", "markdown"};
const ExtensionList read_extensions = {"md", "markdown", "mmd", "mermaid"};
const ExtensionList write_extensions = {"md", "markdown", "json"};
const ExtensionList font_extensions = {"ttf", "otf", "woff", "woff2"};

std::optional<std::string> path_extension(std::string_view path) {
  // The last piece that is neither empty nor ".".
  std::string_view name;
  std::size_t end = path.size();
  while (end > 0) {
    std::size_t sep = path.find_last_of("/\\", end - 1);
    std::size_t start = sep == std::string_view::npos ? 0 : sep + 1;
    std::string_view piece = path.substr(start, end - start);
    if (!piece.empty() && piece != ".") {
      name = piece;
      break;
    }
    if (sep == std::string_view::npos) break;
    end = sep;
  }
  if (name.empty() || name == "..") return std::nullopt;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

bool check_extension(std::string_view path, const ExtensionList& list) {
  std::optional<std::string> ext = path_extension(path);
  return ext && std::find(list.begin(), list.end(), *ext) != list.end();
}

std::vector<std::string> collect_launch_files(const std::vector<std::string>& args, const std::string& base) {
  std::vector<std::string> out;
  for (const std::string& arg : args) {
    if (!arg.empty() && arg.front() == '-') continue;
    if (!check_extension(arg, launch_extensions)) continue;
    std::string path = (arg.front() == '/' || base.empty()) ? arg : (std::filesystem::path(base) / arg).string();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string text = lossy_utf8(path);
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  }
  return out;
}

std::string lossy_utf8(std::string_view in) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // Lead byte: sequence length and the allowed range of the second byte (no overlongs, no surrogates).
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // Replace the maximal valid prefix of a broken sequence by one U+FFFD.
    std::size_t k = 1;
    while (k < len && i + k < n) {
      unsigned char b = s[i + k];
      unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
      if (b < min || b > max) break;
      ++k;
    }
    if (k == len) {
      out.append(in.substr(i, len));
    } else {
      out += kReplacement;
    }
    i += k;
  }
  return out;
}

}  // namespace lorvex

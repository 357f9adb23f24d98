// Launch files: the Markdown files named on the command line, and the host's one test of a path's extension.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex {

using ExtensionList = std::vector<std::string_view>;

/// Extension lists, lower-case ASCII, handed to `check_extension`.
extern const ExtensionList launch_extensions;  ///< md, markdown
extern const ExtensionList read_extensions;    ///< md, markdown, mmd, mermaid
extern const ExtensionList write_extensions;   ///< md, markdown, json
extern const ExtensionList font_extensions;    ///< ttf, otf, woff, woff2

/// The extension of a path's final component ("/" and "\" both separate), lower-cased in ASCII; none for a
/// component without a dot, one whose only dot comes first (".md"), "..", or a path without a final component.
std::optional<std::string> path_extension(std::string_view path);

/// Answers true when the path's extension is in `list`; a caller fails with "unsupported_type" otherwise.
bool check_extension(std::string_view path, const ExtensionList& list);

/// The launch-file filter: `args` without the program path, relative ones joined onto `base` (not normalised).
/// Keeps, in order and without exact duplicates, the arguments that do not begin with "-", have a launch
/// extension and name an existing regular file (links followed). Paths are answered as UTF-8 (U+FFFD for bad bytes).
std::vector<std::string> collect_launch_files(const std::vector<std::string>& args, const std::string& base);

/// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace lorvex

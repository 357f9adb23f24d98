// Launch files: the Markdown files named on the command line (and on a second start's command line).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lorvex {

/// The extensions of launch files, for `fsutil::check_extension`.
extern const std::vector<std::string_view> launch_extensions;  ///< md, markdown

/// The launch-file filter: `args` without the program path, relative ones joined onto `base` (not normalised; an
/// empty base leaves them relative). Keeps, in order and without exact duplicates, the arguments that do not begin
/// with "-", have a launch extension and name an existing regular file (links followed). Answers UTF-8 texts
/// (U+FFFD for bytes that are not UTF-8).
std::vector<std::string> collect_launch_files(const std::vector<std::string>& args, const std::string& base);

}  // namespace lorvex

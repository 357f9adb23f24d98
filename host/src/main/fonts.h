// Font files: the user's added fonts in the configuration folder, and the family names of installed fonts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/dispatcher.h"

namespace lorvex {

/// The configuration folder's "fonts" folder (not created). Answers "" and sets `out`, or "unknown path".
std::string fonts_dir_path(std::string& out);

Reply fonts_dir();
/// Copies a ttf/otf/woff/woff2 file into the fonts folder under its own final name; answers [name, path].
Reply font_add(const std::string& src);
/// Deletes one stored font; `file` must be a plain final path component. A missing file counts as removed.
Reply font_remove(const std::string& file);

/// The best family name of an OpenType naming table (typographic family first, English (US) preferred).
std::optional<std::string> pick_family_name(std::string_view table);
/// Family names of the font files below `dirs` (eight levels at most, links never followed), sorted by their
/// lower-case form and without exact duplicates. Reads only the headers and naming tables, with bounded reads.
std::vector<std::string> installed_font_families(const std::vector<std::string>& dirs);
/// `installed_font_families` of the system's font folders.
Reply fonts_installed();

/// `text` without Unicode white space at either end.
std::string trim_white_space(const std::string& text);

}  // namespace lorvex

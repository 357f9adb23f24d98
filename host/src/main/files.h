// Document files: read, write (atomically) and modification time, each limited to the kinds of file it serves.
#pragma once

#include <string>

#include "main/dispatcher.h"

namespace lorvex {

/// The whole file as text (Markdown and diagram files). Fails "unsupported_type", "stream did not contain valid
/// UTF-8", or the system's error text.
Reply read_text_file(const std::string& path);
/// Replaces the file's content (Markdown and JSON files) through a temporary file; null or the failure.
Reply write_text_file(const std::string& path, const std::string& content);
/// Last-write time of a regular file in milliseconds since 1970, links followed. Folders, devices and pipes fail
/// like a missing file does: they are no document.
Reply stat_mtime(const std::string& path);

}  // namespace lorvex

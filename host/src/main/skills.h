// Agent-skill files: <folder>/lorvex-md/SKILL.md written and removed for the pages, nothing else.
#pragma once

#include <string>

#include "main/dispatcher.h"

namespace lorvex {

/// The end every skill path must have, byte for byte.
inline constexpr std::string_view skill_path_suffix = "/lorvex-md/SKILL.md";
inline constexpr std::string_view default_apps_uri = "ms-settings:defaultapps?registeredAppUser=Lorvex";

/// True when `path` is an absolute path ending in /lorvex-md/SKILL.md with no ".." piece (split at "/" and "\")
/// and no NUL byte. The file system then receives `path` exactly as given.
bool check_skill_path(const std::string& path);

/// Creates the missing folders down to lorvex-md and replaces SKILL.md (a link there is replaced, not followed).
Reply skill_write(const std::string& path, const std::string& content);
/// Deletes SKILL.md (false when there was none) and then lorvex-md when it is empty.
Reply skill_remove(const std::string& path);

}  // namespace lorvex

// Configuration storage: page-owned JSON files in the configuration folder, the `expect` conflict rule, and the
// installer's one-time privacy hand-over (setup.json).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "main/dispatcher.h"
#include "main/state.h"
#include "shell/shell.h"

namespace lorvex {

/// Non-empty, only ASCII letters, digits, "-", "_" and "."; "." and ".." (the folder itself, its parent) are not.
bool is_safe_name(std::string_view name);

/// The configuration folder joined with `name`. Answers "" and sets `out`, or "invalid_name" / "unknown path".
std::string config_path(const std::string& name, std::string& out);

/// Merges the installer's privacy choice from `dir`/setup.json into `dir`/settings.json and deletes setup.json.
/// Swallows its own failures; setup.json stays when settings.json exists but cannot be read or cannot be written.
/// The caller holds the configuration lock.
void merge_setup_json(const std::string& dir);

/// The file's text; "" when it does not exist. Runs the setup.json merge first for "settings.json".
Reply config_read(MultiWin& mw, const std::string& name);

/// Writes `content` when `expect` is absent or equals the current text (missing or non-UTF-8 file = ""), else
/// "conflict". `changed` runs after a successful write, still under the configuration lock.
Reply config_write(MultiWin& mw, const std::string& name, const std::string& content,
                   const std::optional<std::string>& expect, const std::function<void()>& changed);

/// The look the stored preferences ask for (`theme`, and that theme's custom `appBg` colour when it is "#rrggbb"):
/// dark with the dark palette's background for a missing or unreadable file, as the pages' defaults are.
shell::Appearance appearance_from_settings(std::string_view settings_text);

/// The look of the preferences in the configuration folder now.
shell::Appearance stored_appearance();

}  // namespace lorvex

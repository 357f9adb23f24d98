// What the host hands the shell from the manifest: the window definitions and the page source (the embedded
// pages, their security policy, the icon and the version).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace lorvex {

/// A window definition with its start-up flag.
struct WindowSpec {
  shell::WindowDef def;
  bool create_at_start = false;
};

/// The three window definitions, in manifest order: main, overlay, settings.
const std::vector<WindowSpec>& window_specs();
/// A copy of the definition with this label, or nothing.
std::optional<shell::WindowDef> window_def(std::string_view label);

/// The embedded pages with the page scheme's fallbacks, decompressed on request.
shell::PageSource page_source();

}  // namespace lorvex

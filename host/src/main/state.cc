/*
 * Tells main windows from overlays by label and turns one kind of label into the other, so a main
 * window and its overlay are matched by name alone, with no table of pairs.
 */
#include "main/state.h"

namespace lorvex {

namespace {

// Text without `from` comes back unchanged. With it only the first match changes, so "main-3"
// becomes "overlay-3" and back again.
std::string replace_first(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  if (const auto at = out.find(from); at != std::string::npos) out.replace(at, from.size(), to);
  return out;
}

}  // namespace

bool is_main_label(std::string_view label) {
  return label == "main" || (label.size() > 4 && label.starts_with("main-"));
}

bool is_overlay_label(std::string_view label) {
  return label == "overlay" || (label.size() > 7 && label.starts_with("overlay-"));
}

std::string overlay_label_for(std::string_view main_label) { return replace_first(main_label, "main", "overlay"); }

std::string main_label_for(std::string_view overlay_label) { return replace_first(overlay_label, "overlay", "main"); }

std::vector<std::string> main_window_labels(const std::vector<std::string>& labels) {
  std::vector<std::string> out;
  for (const std::string& l : labels)
    if (is_main_label(l)) out.push_back(l);
  return out;
}

}  // namespace lorvex

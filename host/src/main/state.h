// The host's shared state, registered once at start and handed to command bodies by reference.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex {

/// Registry of main windows. Each mutable field has its own lock; the counter is atomic.
struct MultiWin {
  std::mutex focused_mu;
  std::string focused = "main";  ///< last focused main window: the target of a second start's files

  std::mutex open_mu;
  std::map<std::string, std::vector<std::string>> open_files;  ///< window label -> reported open paths

  std::atomic<std::uint32_t> counter{0};  ///< next new window is "main-" + (old value + 2)

  std::mutex config_lock;  ///< held for a whole config_write and the settings.json installer merge
};

/// The launch files of this process, handed out once.
struct LaunchFiles {
  std::mutex mu;
  std::vector<std::string> files;
  bool taken = false;
};

/// "main" and "main-<n>" are main windows.
bool is_main_label(std::string_view label);
/// "overlay" and "overlay-<n>" are overlays.
bool is_overlay_label(std::string_view label);
/// The overlay of a main window: the label with its first "main" replaced by "overlay".
std::string overlay_label_for(std::string_view main_label);
/// The main window of an overlay: the label with its first "overlay" replaced by "main".
std::string main_label_for(std::string_view overlay_label);
/// The main-window labels among `labels`, in the given order.
std::vector<std::string> main_window_labels(const std::vector<std::string>& labels);

}  // namespace lorvex

// The rename debouncer behind file watching: collects renames seen inside watched folders and hands each one out
// once it has been quiet for the timeout. Pure logic over a caller-supplied clock (milliseconds).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "main/fsutil.h"

namespace lorvex {

class RenameDebouncer {
 public:
  static constexpr std::int64_t kTimeoutMs = 300;
  /// How often the owner should call `take_due`: a quarter of the timeout.
  static constexpr std::int64_t tick_ms(std::int64_t timeout_ms) { return timeout_ms / 4; }

  explicit RenameDebouncer(std::int64_t timeout_ms = kTimeoutMs) : timeout_ms_(timeout_ms) {}

  /// A rename with both names inside one watched folder, seen at `now_ms`. A rename of the pending entry's new
  /// name continues that entry (a -> b, b -> c gives a -> c; a -> b, b -> a gives nothing). Renames from or to
  /// our own temporary files are dropped.
  void add(std::string from, std::string to, std::int64_t now_ms);

  /// The renames quiet for at least the timeout at `now_ms`, in the order they were first seen.
  std::vector<std::pair<std::string, std::string>> take_due(std::int64_t now_ms);

  bool empty() const;

 private:
  struct Pending {
    std::string from;
    std::string to;
    std::int64_t last_ms;
  };
  const std::int64_t timeout_ms_;
  mutable std::mutex mu_;
  std::vector<Pending> pending_;
};

inline void RenameDebouncer::add(std::string from, std::string to, std::int64_t now_ms) {
  // Our atomic saves rename a temporary file over the document: that is a write, not a rename.
  if (fsutil::is_temp_path(from) || fsutil::is_temp_path(to) || from == to) return;
  std::lock_guard lock(mu_);
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->to != from) continue;
    if (it->from == to) {
      pending_.erase(it);  // renamed back: nothing happened
    } else {
      it->to = std::move(to);
      it->last_ms = now_ms;
    }
    return;
  }
  pending_.push_back(Pending{std::move(from), std::move(to), now_ms});
}

inline std::vector<std::pair<std::string, std::string>> RenameDebouncer::take_due(std::int64_t now_ms) {
  std::lock_guard lock(mu_);
  std::vector<std::pair<std::string, std::string>> due;
  std::erase_if(pending_, [&](Pending& p) {
    if (now_ms - p.last_ms < timeout_ms_) return false;
    due.emplace_back(std::move(p.from), std::move(p.to));
    return true;
  });
  return due;
}

inline bool RenameDebouncer::empty() const {
  std::lock_guard lock(mu_);
  return pending_.empty();
}

}  // namespace lorvex

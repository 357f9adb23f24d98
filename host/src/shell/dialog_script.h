// Scripted dialogs for automated tests: WebDriver cannot answer native dialogs, so under automation each dialog
// is recorded and answered from a queue that the test fills. An unexpected dialog fails instead of hanging.
#pragma once

#include <deque>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/shell.h"

namespace lorvex::shell {

class DialogScript {
 public:
  void push(DialogAnswer answer) {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(answer));
  }

  /// Records the request and takes the next queued answer; with an empty queue the answer carries an error.
  DialogAnswer answer(const DialogRequest& r) {
    std::lock_guard lock(mu_);
    json entry{{"kind", r.kind},       {"title", r.title},   {"text", r.text},
               {"level", r.level},     {"buttons", r.buttons}, {"defaultPath", r.default_path},
               {"multiple", r.multiple}, {"directory", r.directory}};
    DialogAnswer a;
    if (queue_.empty()) {
      a.error = "unexpected " + r.kind + " dialog \"" + r.title + "\": no scripted answer was queued (text: " +
                r.text + ")";
      entry["answered"] = false;
    } else {
      a = std::move(queue_.front());
      queue_.pop_front();
      entry["answered"] = true;
    }
    log_.push_back(std::move(entry));
    return a;
  }

  json log() const {
    std::lock_guard lock(mu_);
    return log_;
  }

 private:
  mutable std::mutex mu_;
  std::deque<DialogAnswer> queue_;
  json log_ = json::array();
};

}  // namespace lorvex::shell

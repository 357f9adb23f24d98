// The host application: the shell, the shared states, the event hub and the worker pool.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/dispatcher.h"
#include "main/state.h"
#include "shell/shell.h"

namespace lorvex {

class WatchState;   // file watching (main/watch.h)
class UpdateState;  // update service (updater/)
class Telemetry;    // telemetry (telemetry/)

/// Events to pages. Remembers which events each window's page listens to, so that events addressed to a window
/// whose page does not listen yet (open-files) are queued and delivered when it starts listening.
class EventHub {
 public:
  explicit EventHub(shell::Shell& shell) : shell_(shell) {}

  /// Sends to one window. `queue` keeps the event until that window's page listens to it.
  void emit_to(const std::string& label, const std::string& event, const json& payload, bool queue = false);
  /// Sends to every window.
  void emit_all(const std::string& event, const json& payload);
  /// Sends to every main window except `except` ("" for none).
  void emit_main_windows(const std::string& event, const json& payload, const std::string& except = "");

  void listen(const std::string& label, const std::string& event);
  void unlisten(const std::string& label, const std::string& event);
  /// A page (re)loaded or its window went: forget what it listened to (queued events stay for a reload).
  void forget(const std::string& label, bool drop_queue);
  bool listens(const std::string& label, const std::string& event) const;

 private:
  shell::Shell& shell_;
  mutable std::mutex mu_;
  std::map<std::string, std::set<std::string>> listeners_;
  std::map<std::string, std::vector<std::pair<std::string, json>>> queued_;
};

/// A fixed worker pool for the asynchronous commands; results are posted back to the main loop by the caller.
class WorkerPool {
 public:
  /// `finish_at_exit`: jobs submitted before exit still run then (writes that must land); otherwise they are dropped.
  explicit WorkerPool(unsigned threads = 4, bool finish_at_exit = false);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  void submit(std::function<void()> job);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool finish_at_exit_;
};

class App {
 public:
  explicit App(shell::Shell& shell);
  ~App();

  shell::Shell& shell;
  MultiWin mw;
  LaunchFiles lf;
  EventHub events;
  WorkerPool pool;
  /// The pages' reads and writes of configuration files, one at a time in call order: a write's flush to disk never
  /// holds the main loop, and a read answers after every write asked before it.
  WorkerPool config_io;

  /// Registered later in start-up; null when absent (no watcher, no configuration folder).
  std::unique_ptr<WatchState> watch;
  UpdateState* st = nullptr;
  Telemetry* t = nullptr;

  /// Posts `fn` to the main loop (thread-safe).
  void post(std::function<void()> fn) { shell.post(std::move(fn)); }
};

}  // namespace lorvex

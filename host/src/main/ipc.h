// The command channel's host end: checks where a call comes from, parses its arguments, admits each row by who may
// call it, runs it from the command table, and turns every answer into a status and a JSON text.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/dispatcher.h"
#include "shell/shell.h"

namespace lorvex {

class App;

/// The JSON text of a value. Never throws: invalid UTF-8 in strings is replaced by U+FFFD.
std::string dump_json(const nlohmann::json& value);

/// Whether a page URI is one of the application's own pages (served by the page scheme).
bool is_own_page(std::string_view uri);

/// Largest request body accepted on the command channel.
inline constexpr std::size_t kMaxIpcBody = 64u * 1024 * 1024;
/// Deepest nesting of arrays and objects accepted in a request body (commands, shell operations, events).
inline constexpr std::size_t kMaxJsonDepth = 512;

/// The channel path of a batch: several page commands in one request, answered together (see `run_batch`).
inline constexpr std::string_view kBatchPath = "batch";
/// Most calls one batch may hold.
inline constexpr std::size_t kMaxBatchCalls = 4096;

class IpcRouter {
 public:
  IpcRouter(App& app, const CommandTable& table) : app_(app), table_(table) {}

  /// Answers one request exactly once (possibly later, from the main loop).
  void handle(shell::IpcRequest request, shell::IpcResponder respond);

 private:
  /// Runs `{"calls": [{name, args}, ...]}` in order and answers 200 with one entry per call, `{ok: true, value}` or
  /// `{ok: false, status, error}` as the call alone would have been answered. Only page commands that answer on
  /// the main thread at once may be batched.
  void run_batch(const nlohmann::json& args, const std::string& window, const shell::IpcResponder& respond);

  App& app_;
  const CommandTable& table_;
};

}  // namespace lorvex

// The command channel's host end: checks where a call comes from, admits shell operations by capability,
// dispatches commands, and turns every answer into a status and a JSON text.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/dispatcher.h"
#include "shell/shell.h"

namespace lorvex {

class App;

/// Bytes from the system (paths, OS texts) as UTF-8: every invalid sequence becomes U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

/// The JSON text of a value. Never throws: invalid UTF-8 in strings is replaced by U+FFFD.
std::string dump_json(const nlohmann::json& value);

/// Whether a page URI is one of the application's own pages (served by the page scheme).
bool is_own_page(std::string_view uri);

/// Largest request body accepted on the command channel.
inline constexpr std::size_t kMaxIpcBody = 64u * 1024 * 1024;

class IpcRouter {
 public:
  IpcRouter(App& app, const CommandTable& table) : app_(app), table_(table) {}

  /// Answers one request exactly once (possibly later, from the main loop).
  void handle(shell::IpcRequest request, shell::IpcResponder respond);

 private:
  void shell_op(const std::string& op, const shell::IpcRequest& request, const nlohmann::json& args,
                shell::IpcResponder respond);

  App& app_;
  const CommandTable& table_;
};

}  // namespace lorvex

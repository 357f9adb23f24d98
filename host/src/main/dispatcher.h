// The command dispatcher: 34 named commands, their arguments taken from a JSON object by key, answered with a
// JSON value or a failure text. Bodies are plain functions; nothing throws across the dispatcher.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lorvex {

using json = nlohmann::json;
class App;

/// One command call as the dispatcher receives it.
struct Call {
  std::string name;
  std::string window;                          ///< label of the calling window
  bool raw = false;                            ///< true: the body is raw bytes, not a JSON object
  json args = json::object();                  ///< the JSON arguments (raw == false)
  std::string body;                            ///< the raw body (raw == true)
  std::map<std::string, std::string> headers;  ///< request headers, names in lower case
};

/// A command's answer: a JSON value, or a failure text that rejects the page's call.
struct Reply {
  bool ok = true;
  json value;
  std::string error;

  static Reply of(json v) { return Reply{true, std::move(v), {}}; }
  static Reply null() { return Reply{true, json(nullptr), {}}; }
  static Reply fail(std::string text) { return Reply{false, json(nullptr), std::move(text)}; }
};

/// Takes page arguments by exact key with the dispatcher's failure texts. The first failure sticks:
/// call `error()` once a taker answered false.
class Args {
 public:
  explicit Args(const Call& call) : call_(call) {}

  bool text(const char* key, std::string& out);
  bool opt_text(const char* key, std::optional<std::string>& out);
  bool boolean(const char* key, bool& out);
  bool texts(const char* key, std::vector<std::string>& out);
  bool any(const char* key, json& out);
  bool opt_u64(const char* key, std::optional<std::uint64_t>& out);

  const std::string& error() const { return error_; }

 private:
  const json* find(const char* key, bool optional, bool& present);
  bool fail(const char* key, const std::string& detail);

  const Call& call_;
  std::string error_;
};

/// A command: runs on the main thread, or (async) on the worker pool with its answer posted back.
struct Command {
  bool async = false;
  std::function<Reply(App&, const Call&)> run;
};

using CommandTable = std::map<std::string, Command, std::less<>>;

/// The 34 names of the command table, in table order.
const std::vector<std::string_view>& command_names();

/// The text for a host-supplied state that is not registered (`key` is "st" or "t").
std::string state_missing_text(std::string_view key, std::string_view command);

/// Selects and runs one call. Answers false only for a name that is not in the command table (the caller then
/// rejects with "Command <name> not found"). A listed command whose body is not registered fails with a clear text.
bool invoke_dispatch(App& app, const CommandTable& table, Call call, std::function<void(Reply)> answer);

/// Registration hooks, one per subsystem file; each fills its commands into the table.
void register_file_commands(CommandTable& table);     ///< documents, config, images, fonts, skills, watch
void register_window_commands(CommandTable& table);   ///< windows, launch files, overlay, settings
void register_misc_commands(CommandTable& table);     ///< privacy_url, os_string, update and telemetry commands

}  // namespace lorvex

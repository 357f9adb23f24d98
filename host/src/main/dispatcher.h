// The command table and its dispatcher: the host's commands and the shell operations, each row with who may call
// it, where it runs and its body. Arguments are taken from a JSON object by key; the answer is a JSON value or a
// failure text. Bodies are plain functions; nothing throws across the dispatcher.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "manifest/capabilities.h"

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
  std::vector<const manifest::Grant*> grants;  ///< for a capability row: the grants that admitted the call
};

/// A command's answer: a JSON value, or a failure text (with its status on the channel) that rejects the call.
struct Reply {
  bool ok = true;
  json value;
  std::string error;
  int status = 200;

  static Reply of(json v) { return Reply{true, std::move(v), {}, 200}; }
  static Reply null() { return Reply{true, json(nullptr), {}, 200}; }
  static Reply fail(std::string text, int status = 500) { return Reply{false, json(nullptr), std::move(text), status}; }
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
  /// The value at `key` in place (no copy), or null when it is absent or null.
  bool opt_any(const char* key, const json*& out);
  /// Absent or null keeps `out`. Failure: "invalid args `<key>`: expected a boolean".
  bool opt_flag(const char* key, bool& out);
  /// A list, or null when absent or null. Failure: "invalid args `<key>`: expected a sequence".
  bool opt_list(const char* key, const json*& out);
  /// Fails with `text` as it is, for a check of a taken value (the first failure still sticks).
  bool reject(std::string text);

  const std::string& error() const { return error_; }

 private:
  const json* find(const char* key, bool optional, bool& present);
  bool fail(const char* key, const std::string& detail);

  const Call& call_;
  std::string error_;
};

/// Who may call a row.
enum class Access {
  page,        ///< any page of ours: the host's commands
  capability,  ///< a window whose capabilities grant the operation: the shell operations
  automation,  ///< only under WebDriver automation: the test operations
};

/// Answers a call; callable once, from the main loop.
using Answer = std::function<void(Reply)>;

/// One row: runs on the main thread, or (async) on the worker pool with its answer posted back. A row with
/// `run_later` instead of `run` starts on the main thread and answers later from the main loop (dialogs, opener).
struct Command {
  bool async = false;
  std::function<Reply(App&, const Call&)> run;
  Access access = Access::page;
  std::function<void(App&, const Call&, Answer)> run_later;
};

/// The table: a row per name on the command channel ("read_text_file"; shell operations under "shell/", e.g.
/// "shell/window.show").
using CommandTable = std::map<std::string, Command, std::less<>>;

/// The channel prefix of the shell operations.
inline constexpr std::string_view kShellPrefix = "shell/";

/// The text for a host-supplied state that is not registered (`key` is "st" or "t").
std::string state_missing_text(std::string_view key, std::string_view command);

/// Selects and runs one call whose access was checked. Answers false only for a name that is not in the table (the
/// caller then rejects with its not-found text). A row without a body fails with a clear text.
bool invoke_dispatch(App& app, const CommandTable& table, Call call, Answer answer);

/// Runs one row: on the main thread, on the worker pool, or answering later. Anything thrown becomes a failure.
void run_command(App& app, const Command& cmd, Call call, Answer answer);

/// Runs a row's body; anything thrown becomes a failure (and a crash record).
Reply run_guarded(const Command& cmd, App& app, const Call& call);

/// Registration hooks, one per subsystem file; each fills its commands into the table.
void register_file_commands(CommandTable& table);     ///< documents, config, images, fonts, skills, watch
void register_window_commands(CommandTable& table);   ///< windows, launch files, overlay, settings
void register_misc_commands(CommandTable& table);     ///< privacy_url, os_string, update and telemetry commands
void register_shell_operations(CommandTable& table);  ///< events, the calling window, dialogs, opener, test hooks

}  // namespace lorvex

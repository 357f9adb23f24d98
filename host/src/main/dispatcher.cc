/*
 * Takes a page's call from its name to its answer: the name is looked up in the command table, the
 * command runs, and the result goes back through the answer callback. A command runs in one of
 * three ways: it answers by itself later, it runs at once on the calling thread, or it runs on the
 * worker pool with its answer posted to the main loop. Arguments are read by typed getters that
 * share one error text, and exceptions are turned into failure replies.
 */
#include "main/dispatcher.h"

#include <exception>

#include "main/app.h"
#include "telemetry/telemetry.h"

namespace lorvex {

std::string state_missing_text(std::string_view key, std::string_view command) {
  std::string s = "state not registered for field `";
  s += key;
  s += "` on command `";
  s += command;
  s += "`: the host could not set this service up (no configuration folder)";
  return s;
}

namespace {

// The JSON reader's wording for a value of the wrong type: "invalid type: integer `5`, expected a string".
std::string unexpected(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case json::value_t::number_float: {
      std::string f = v.dump();
      // A whole number stored as a float must not look like an integer in the message, so it gets
      // ".0" when it has neither point nor exponent.
      if (f.find_first_of(".eE") == std::string::npos) f += ".0";
      return "floating point `" + f + "`";
    }
    // The replace handler keeps dump from throwing on invalid UTF-8 while the error text is being
    // made.
    case json::value_t::string: return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string type_mismatch(const json& v, std::string_view expected) {
  return "invalid type: " + unexpected(v) + ", expected " + std::string(expected);
}

}  // namespace

bool Args::fail(const char* key, const std::string& detail) {
  // The first error stays, so the message names the argument that failed first. The constant false
  // lets getters return this call directly.
  if (error_.empty()) error_ = "invalid args `" + std::string(key) + "` for command `" + call_.name + "`: " + detail;
  return false;
}

// A null result has two meanings: an error was recorded, or an optional key is absent. Callers
// tell them apart by error_. After the first error each further lookup gives null, so getters can
// be called in a row and checked once at the end.
const json* Args::find(const char* key, bool optional, bool& present) {
  present = false;
  if (!error_.empty()) return nullptr;
  // A bytes payload has no named values, so even an optional key fails here.
  if (call_.raw) {
    fail(key, "command " + call_.name + " expected a value for key " + key + " but the IPC call used a bytes payload");
    return nullptr;
  }
  if (call_.args.is_object()) {
    auto it = call_.args.find(key);
    // Null counts as absent for an optional key only. For a required key it is a present value and
    // fails the getter's type check, as in "invalid type: null, expected a string".
    if (it != call_.args.end() && !(optional && it->is_null())) {
      present = true;
      return &*it;
    }
  }
  if (!optional) fail(key, "command " + call_.name + " missing required key " + key);
  return nullptr;
}

bool Args::text(const char* key, std::string& out) {
  bool present = false;
  const json* v = find(key, false, present);
  if (!v) return false;
  if (!v->is_string()) return fail(key, type_mismatch(*v, "a string"));
  out = v->get<std::string>();
  return true;
}

bool Args::opt_text(const char* key, std::optional<std::string>& out) {
  bool present = false;
  const json* v = find(key, true, present);
  if (!error_.empty()) return false;
  // Cleared so that a value from before the call cannot pass for the argument.
  out.reset();
  if (!present) return true;
  if (!v->is_string()) return fail(key, type_mismatch(*v, "a string"));
  out = v->get<std::string>();
  return true;
}

bool Args::boolean(const char* key, bool& out) {
  bool present = false;
  const json* v = find(key, false, present);
  if (!v) return false;
  if (!v->is_boolean()) return fail(key, type_mismatch(*v, "a boolean"));
  out = v->get<bool>();
  return true;
}

bool Args::texts(const char* key, std::vector<std::string>& out) {
  bool present = false;
  const json* v = find(key, false, present);
  if (!v) return false;
  if (!v->is_array()) return fail(key, type_mismatch(*v, "a sequence"));
  // Collected aside so that `out` changes only when the whole list is good: ["a", 5] fails at the
  // 5 and leaves `out` as it was.
  std::vector<std::string> items;
  items.reserve(v->size());
  for (const json& item : *v) {
    if (!item.is_string()) return fail(key, type_mismatch(item, "a string"));
    items.push_back(item.get<std::string>());
  }
  out = std::move(items);
  return true;
}

bool Args::any(const char* key, json& out) {
  bool present = false;
  const json* v = find(key, false, present);
  if (!v) return false;
  // No type check, so JSON null is accepted as the value of a required key.
  out = *v;
  return true;
}

bool Args::opt_any(const char* key, const json*& out) {
  bool present = false;
  const json* v = find(key, true, present);
  // The pointer leads into the call's own arguments and must not be used after they are gone.
  out = present ? v : nullptr;
  return error_.empty();
}

bool Args::opt_flag(const char* key, bool& out) {
  bool present = false;
  const json* v = find(key, true, present);
  if (!error_.empty()) return false;
  // An absent flag leaves `out` as it is, so the caller puts the default there beforehand.
  if (!present) return true;
  if (!v->is_boolean()) return reject(std::string("invalid args `") + key + "`: expected a boolean");
  out = v->get<bool>();
  return true;
}

bool Args::opt_list(const char* key, const json*& out) {
  bool present = false;
  const json* v = find(key, true, present);
  out = nullptr;
  if (!error_.empty()) return false;
  if (!present) return true;
  if (!v->is_array()) return reject(std::string("invalid args `") + key + "`: expected a sequence");
  // Only the list itself is checked; the types of its items are left to the caller.
  out = v;
  return true;
}

bool Args::reject(std::string text) {
  // The text is stored as given, without the command name that `fail` adds, and again only when no
  // error came before.
  if (error_.empty()) error_ = std::move(text);
  return false;
}

bool Args::opt_u64(const char* key, std::optional<std::uint64_t>& out) {
  bool present = false;
  const json* v = find(key, true, present);
  if (!error_.empty()) return false;
  out.reset();
  if (!present) return true;
  if (v->is_number_unsigned()) {
    out = v->get<std::uint64_t>();
    return true;
  }
  // The JSON parser stores non-negative integers as unsigned, so this branch sees negative numbers
  // and values built in code from signed integers. -1 is refused as an invalid value, while 5.0
  // falls through to the type mismatch.
  if (v->is_number_integer()) {
    const std::int64_t n = v->get<std::int64_t>();
    if (n < 0) return fail(key, "invalid value: integer `" + std::to_string(n) + "`, expected u64");
    out = static_cast<std::uint64_t>(n);
    return true;
  }
  return fail(key, type_mismatch(*v, "u64"));
}

// Nothing thrown by the command gets past this point. On a pool thread an escaping exception would
// end the process, and the page would get no answer.
Reply run_guarded(const Command& cmd, App& app, const Call& call) {
  try {
    return cmd.run(app, call);
  } catch (const std::exception& e) {
    write_crash_record(e.what());
    return Reply::fail(call.name + " failed: " + e.what());
  } catch (...) {
    write_crash_record("panic");
    return Reply::fail(call.name + " failed");
  }
}

void run_command(App& app, const Command& cmd, Call call, Answer answer) {
  if (cmd.run_later) {
    try {
      // Both are passed without a move because the handlers below still need them when starting
      // the command throws.
      cmd.run_later(app, call, answer);
    } catch (const std::exception& e) {
      answer(Reply::fail(call.name + " failed: " + e.what()));
    } catch (...) {
      answer(Reply::fail(call.name + " failed"));
    }
    return;
  }
  // A table entry may have neither function; the page still gets an answer, one that says so.
  if (!cmd.run) {
    answer(Reply::fail("command " + call.name + " is not available yet"));
    return;
  }
  if (!cmd.async) {
    // The answer is given before run_command returns, so a slow command here holds up the calling
    // thread.
    answer(run_guarded(cmd, app, call));
    return;
  }
  // The job outlives this call, so it owns a copy of the command and takes over the call and the
  // answer. The app is held by reference, which works because its destructor joins the pool.
  app.pool.submit([&app, cmd, call = std::move(call), answer = std::move(answer)]() mutable {
    Reply reply = run_guarded(cmd, app, call);
    // Only the command runs on the worker; the answer is called on the main loop.
    app.post([answer = std::move(answer), reply = std::move(reply)]() mutable { answer(std::move(reply)); });
  });
}

bool invoke_dispatch(App& app, const CommandTable& table, Call call, Answer answer) {
  auto it = table.find(call.name);
  // On false `answer` has not been called, so replying to an unknown command is left to the
  // caller.
  if (it == table.end()) return false;
  run_command(app, it->second, std::move(call), std::move(answer));
  return true;
}

}  // namespace lorvex

// privacy_url, os_string and the update and telemetry commands. The update and telemetry services reach their
// bodies through the registered states; while a state is missing (no configuration folder) each command fails
// with its own text and nothing else happens.
#include "main/app.h"
#include "main/dispatcher.h"
#include "manifest/manifest.h"
#include "telemetry/telemetry.h"
#include "updater/updater.h"

namespace lorvex {

namespace {

// A synchronous command that needs a registered state: rejected with the state text while it is missing.
template <typename Body>
Command needs_state(const char* key, const char* name, Body body) {
  return Command{false, [key, name, body](App& app, const Call& call) -> Reply {
                   const bool present = std::string_view(key) == "st" ? app.st != nullptr : app.t != nullptr;
                   if (!present) return Reply::fail(state_missing_text(key, name));
                   return body(app, call);
                 }};
}

// Sends wait for their turn (spacing, timeouts): the body runs on telemetry's own workers, not the command pool,
// and answers from the main loop. Without telemetry it fails at once.
Command sent_elsewhere(std::function<Reply(App&, const Call&)> body) {
  Command cmd{true, body};
  cmd.run_later = [body](App& app, const Call& call, Answer answer) {
    auto work = [&app, body, call, answer = std::move(answer)]() mutable {
      Reply reply = Reply::fail("background task failed");
      try {
        reply = body(app, call);
      } catch (const std::exception& e) {
        reply = Reply::fail(std::string("background task failed: ") + e.what());
      }
      app.post([answer = std::move(answer), reply = std::move(reply)]() mutable { answer(std::move(reply)); });
    };
    if (app.t && app.t->send_pool) app.t->send_pool->submit(std::move(work));
    else work();
  };
  return cmd;
}

constexpr const char* kNoUpdateService =
    "the update service is not available: the configuration folder could not be determined";
constexpr const char* kNoTelemetry =
    "background task failed: telemetry is not available (the configuration folder could not be determined)";

}  // namespace

void register_misc_commands(CommandTable& table) {
  table["privacy_url"] = Command{false, [](App&, const Call&) {
                                   return Reply::of(manifest::setting("LORVEX_PRIVACY_URL"));
                                 }};

  table["os_string"] = needs_state("t", "os_string", [](App& app, const Call&) { return Reply::of(app.t->os()); });
  table["update_status"] =
      needs_state("st", "update_status", [](App& app, const Call&) { return Reply::of(update_status(*app.st)); });
  table["update_restart"] = needs_state("st", "update_restart", [](App& app, const Call& c) {
    Args a(c);
    bool restart = false;
    if (!a.boolean("restart", restart)) return Reply::fail(a.error());
    update_restart(app, c.window, restart);
    return Reply::null();
  });
  table["crash_take"] = needs_state("t", "crash_take", [](App& app, const Call&) { return Reply::of(crash_take(*app.t)); });
  table["usage_defaults"] = needs_state("t", "usage_defaults", [](App& app, const Call& c) {
    Args a(c);
    json defaults;
    if (!a.any("defaults", defaults)) return Reply::fail(a.error());
    usage_defaults(*app.t, defaults);
    return Reply::null();
  });
  table["usage_clear"] = needs_state("t", "usage_clear", [](App& app, const Call&) {
    usage_clear(*app.t);
    return Reply::null();
  });
  table["usage_hit"] = needs_state("t", "usage_hit", [](App& app, const Call& c) {
    Args a(c);
    std::string name;
    if (!a.text("name", name)) return Reply::fail(a.error());
    usage_hit(*app.t, name);
    return Reply::null();
  });

  // The update commands reach UpdateState through the application; without it they fail at once.
  table["update_check"] = Command{true, [](App& app, const Call&) {
                                     if (!app.st) return Reply::fail(kNoUpdateService);
                                     return Reply::of(update_check(*app.st));
                                   }};
  table["update_download"] = Command{true, [](App& app, const Call&) {
                                        if (!app.st) return Reply::fail(kNoUpdateService);
                                        update_download(*app.st);
                                        return Reply::null();
                                      }};

  table["feedback_send"] = sent_elsewhere([](App& app, const Call& c) {
    Args a(c);
    std::string kind, body;
    std::optional<std::string> contact;
    if (!a.text("kind", kind) || !a.text("body", body) || !a.opt_text("contact", contact))
      return Reply::fail(a.error());
    if (!app.t) return Reply::fail(kNoTelemetry);
    return Reply::of(outcome_text(send_feedback(*app.t, kind, body, contact)));
  });
  table["error_send"] = sent_elsewhere([](App& app, const Call& c) {
    Args a(c);
    std::string kind, message, location, occurred_at, fingerprint;
    std::optional<std::uint64_t> count;
    if (!a.text("kind", kind) || !a.text("message", message) || !a.text("location", location) ||
        !a.text("occurredAt", occurred_at) || !a.text("fingerprint", fingerprint) || !a.opt_u64("count", count))
      return Reply::fail(a.error());
    if (!app.t) return Reply::fail(kNoTelemetry);
    return Reply::of(outcome_text(
        send_error_report(*app.t, kind, message, location, occurred_at, fingerprint, count.value_or(1))));
  });
}

}  // namespace lorvex

// Registrations of the file commands: take the arguments in table order, run the body.
#include <chrono>
#include <future>
#include <iostream>
#include <memory>

#include "main/app.h"
#include "main/config.h"
#include "main/dispatcher.h"
#include "main/files.h"
#include "main/fonts.h"
#include "main/images.h"
#include "main/skills.h"
#include "main/watch.h"

namespace lorvex {

namespace {

// Fills only `async` and `run`: `access` keeps its default, so a row built here can be called by
// any page of ours, and `run_later` stays empty.
Command on_main(std::function<Reply(App&, const Call&)> run) { return Command{false, std::move(run)}; }
// A body given here runs off the main thread, so main-loop services must be reached through
// `App::post`, as `open_default_apps` does.
Command on_pool(std::function<Reply(App&, const Call&)> run) { return Command{true, std::move(run)}; }

/// A row that runs on the configuration thread (`App::config_io`), in call order; `then` sees the reply on the main
/// loop just before it is answered.
Command on_config_thread(std::function<Reply(App&, const Call&)> run,
                         std::function<void(App&, const Call&, const Reply&)> then = nullptr) {
  Command cmd{true, std::move(run)};
  // `body` copies the row before `run_later` is assigned, so the closure does not contain itself
  // and a queued job does not depend on the table entry.
  cmd.run_later = [body = cmd, then = std::move(then)](App& app, const Call& call, Answer answer) {
    // The job outlives this call, so `call` is captured by copy. `app` is held by reference and
    // must outlive the queued jobs. `mutable` lets the job move its copies on into the posted
    // step.
    app.config_io.submit([&app, body, then, call, answer = std::move(answer)]() mutable {
      // Going through `run_guarded` turns a throw into a failed reply, so the job still goes on to
      // post its answer.
      Reply reply = run_guarded(body, app, call);
      app.post([&app, then, call = std::move(call), answer = std::move(answer), reply = std::move(reply)]() mutable {
        // `then` must come first: the next line moves the reply away, and the effects of a write
        // are announced before its caller hears back.
        if (then) then(app, call, reply);
        answer(std::move(reply));
      });
    });
  };
  return cmd;
}

// Runs on a worker: the opener is a main-loop service, and its answer may come later than the call.
Reply open_default_apps(App& app) {
  // Shared because the opener's callback can fire after this function has timed out and returned.
  // A promise cannot be copied either, while a `std::function` callback must be copyable.
  auto answer = std::make_shared<std::promise<std::string>>();
  std::future<std::string> done = answer->get_future();
  app.post([&app, answer] {
    app.shell.open_uri(std::string(default_apps_uri), [answer](std::string error) {
      try {
        answer->set_value(std::move(error));
      } catch (const std::future_error&) {
        // answered twice by a faulty opener: the first answer stands
      }
    });
  });
  // Blocks this thread for up to 30 seconds. On the main thread it would hold up the very loop
  // that has to run the posted step, and so always time out. A late answer only fills a promise
  // nobody reads any more.
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
    return Reply::fail("the URL opener did not answer");
  std::string error = done.get();
  return error.empty() ? Reply::null() : Reply::fail(std::move(error));
}

}  // namespace

// The rows share one pattern: take the arguments, return the sticking `Args` error at the first
// failure, else call the body. A name assigned twice keeps the later row.
void register_file_commands(CommandTable& table) {
  table["read_text_file"] = on_main([](App&, const Call& call) {
    Args args(call);
    std::string path;
    if (!args.text("path", path)) return Reply::fail(args.error());
    return read_text_file(path);
  });
  table["stat_mtime"] = on_main([](App&, const Call& call) {
    Args args(call);
    std::string path;
    if (!args.text("path", path)) return Reply::fail(args.error());
    return stat_mtime(path);
  });
  table["write_text_file"] = on_main([](App&, const Call& call) {
    Args args(call);
    std::string path, content;
    // `||` stops at the first failed taker, so when both arguments are missing the error names
    // `path`.
    if (!args.text("path", path) || !args.text("content", content)) return Reply::fail(args.error());
    return write_text_file(path, content);
  });
  table["skill_write"] = on_main([](App&, const Call& call) {
    Args args(call);
    std::string path, content;
    if (!args.text("path", path) || !args.text("content", content)) return Reply::fail(args.error());
    return skill_write(path, content);
  });
  table["skill_remove"] = on_main([](App&, const Call& call) {
    Args args(call);
    std::string path;
    if (!args.text("path", path)) return Reply::fail(args.error());
    return skill_remove(path);
  });
  // Shares the configuration thread with `config_write`, so a read submitted after a write starts
  // once that write is done.
  table["config_read"] = on_config_thread([](App& app, const Call& call) {
    Args args(call);
    std::string name;
    if (!args.text("name", name)) return Reply::fail(args.error());
    return config_read(app.mw, name);
  });
  table["config_write"] = on_config_thread(
      [](App& app, const Call& call) {
        Args args(call);
        std::string name, content;
        std::optional<std::string> expect;
        if (!args.text("name", name) || !args.text("content", content) || !args.opt_text("expect", expect))
          return Reply::fail(args.error());
        return config_write(app.mw, name, content, expect, nullptr);
      },
      // What a written file changes, told from the main loop in the order of the writes.
      [](App& app, const Call& call, const Reply& reply) {
        // A failed write announces nothing, so windows do not react to content that was not
        // stored.
        if (!reply.ok) return;
        // An ok reply means the body already took `name` and `content` as text, so these lookups
        // do not meet a wrong type.
        const std::string name = call.args.value("name", "");
        // The appearance is taken from the text just written, which spares the main loop a read of
        // the file.
        if (name == "settings.json") app.shell.set_appearance(appearance_from_settings(call.args.value("content", "")));
        app.events.emit_main_windows("config-changed", name, call.window);
      });
  table["default_pict_dir"] = on_main([](App&, const Call&) { return default_pict_dir(); });
  table["fonts_dir"] = on_main([](App&, const Call&) { return fonts_dir(); });
  table["font_add"] = on_main([](App&, const Call& call) {
    Args args(call);
    std::string src;
    if (!args.text("src", src)) return Reply::fail(args.error());
    return font_add(src);
  });
  table["font_remove"] = on_main([](App&, const Call& call) {
    Args args(call);
    std::string file;
    if (!args.text("file", file)) return Reply::fail(args.error());
    return font_remove(file);
  });
  // The scan reads many files: it runs on the worker pool so the main loop never waits for it.
  table["fonts_installed"] = on_pool([](App&, const Call&) { return fonts_installed(); });
  table["save_image"] = on_main([](App&, const Call& call) { return save_image(call); });
  table["set_open_files"] = on_main([](App& app, const Call& call) {
    Args args(call);
    std::vector<std::string> paths;
    if (!args.texts("paths", paths)) return Reply::fail(args.error());
    // The window label comes from the call and not from the arguments, so a page states only its
    // paths.
    set_open_files(app.mw, app.watch.get(), call.window, std::move(paths), std::cerr);
    return Reply::null();
  });
  table["file_owner"] = on_main([](App& app, const Call& call) {
    Args args(call);
    std::string path;
    if (!args.text("path", path)) return Reply::fail(args.error());
    const auto owner = file_owner(app.mw, path);
    // No owner is an ordinary answer, sent as null and not as a failure.
    return owner ? Reply::of(*owner) : Reply::null();
  });
  // Needs the pool because the body waits for the main loop.
  table["open_default_apps"] = on_pool([](App& app, const Call&) { return open_default_apps(app); });
}

}  // namespace lorvex

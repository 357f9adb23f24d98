// The crash record: a fatal error of the host leaves crash_pending.json behind, and the next start hands it to the
// main page once. C++ has no panics of its own: `host_panic` stands for an internal fatal error, the terminate
// handler for an exception nobody caught, and the dispatcher records a command that threw.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "main/fsutil.h"
#include "main/ipc.h"
#include "telemetry/telemetry.h"

namespace lorvex {

namespace {

constexpr std::size_t kMaxMessageChars = 2000;
constexpr std::size_t kMaxLocationChars = 4000;
// A record of ours is a few kilobytes; a larger file can never be one.
constexpr std::size_t kMaxRecordBytes = 1u << 20;

// The hook is process-wide like the terminate handler it sits in. Paths are never freed: a thread that is crashing
// may still read the one it loaded while another start of the hook replaces it.
std::atomic<const std::string*> g_record_path{nullptr};
std::atomic<std::terminate_handler> g_previous{nullptr};
thread_local bool t_in_terminate = false;

std::string location_text(const std::source_location& where) {
  return std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column());
}

void on_terminate() {
  // A failure inside the handler must not come back here.
  if (!t_in_terminate) {
    t_in_terminate = true;
    std::string message = "panic";
    try {
      if (std::exception_ptr e = std::current_exception()) {
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& x) {
          message = x.what();
        } catch (const std::string& s) {
          message = s;
        } catch (const char* s) {
          message = s ? s : "panic";
        } catch (...) {
        }
      }
      write_crash_record(message);
    } catch (...) {
    }
    std::fprintf(stderr, "lorvex panicked: %s\n", message.c_str());
    std::fflush(stderr);
    // Then the usual work of the handler we replaced (the standard one names the exception and aborts).
    if (std::terminate_handler previous = g_previous.load()) previous();
  }
  std::abort();
}

}  // namespace

std::string first_chars(std::string_view utf8, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && count++ == n) return std::string(utf8.substr(0, i));
  }
  return std::string(utf8);
}

void install_crash_hook(std::string record_path) {
  g_record_path.store(record_path.empty() ? nullptr : new std::string(std::move(record_path)));
  static std::once_flag once;
  std::call_once(once, [] {
    std::terminate_handler previous = std::set_terminate(on_terminate);
    g_previous.store(previous == on_terminate ? nullptr : previous);
  });
}

std::string crash_record_text(std::string_view message, std::string_view location, const std::string& occurred_at) {
  return dump_json(json{{"kind", "host_panic"},
                        {"location", first_chars(fsutil::lossy_utf8(location), kMaxLocationChars)},
                        {"message", first_chars(fsutil::lossy_utf8(message), kMaxMessageChars)},
                        {"occurred_at", occurred_at}});
}

void write_crash_record(std::string_view message, std::source_location where) {
  const std::string* path = g_record_path.load();
  if (!path) return;
  make_private_dir(fsutil::parent_dir(*path));
  fsutil::atomic_write(*path, crash_record_text(message, location_text(where), now_iso8601()));
}

void host_panic(std::string_view message, std::source_location where) {
  try {
    write_crash_record(message, where);
  } catch (...) {
  }
  std::fprintf(stderr, "lorvex panicked at %s:\n%.*s\n", location_text(where).c_str(), static_cast<int>(message.size()),
               message.data());
  std::fflush(stderr);
  std::abort();
}

json crash_take(Telemetry& t) {
  const std::string path = t.telemetry_dir + "/crash_pending.json";
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) > kMaxRecordBytes) {
    ::unlink(path.c_str());
    return nullptr;
  }
  std::string text;
  if (!fsutil::read_file(path, text).empty() || !fsutil::valid_utf8(text)) return nullptr;
  ::unlink(path.c_str());
  if (!json::accept(text)) return nullptr;
  return text;
}

}  // namespace lorvex

// Test support for the file services: temporary folders, environment and working-directory guards, a way to run
// a step as an unprivileged user (the suites may run as root) and a recording directory watcher.
#pragma once

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_shell.h"
#include "main/app.h"
#include "main/dispatcher.h"
#include "shell/shell.h"

namespace lorvex::testing {

/// A fresh folder under the temp folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lorvex-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    // Folders made read-only by a test must not keep their contents alive.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
    }
    ::chmod(path_.c_str(), 0755);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/// Sets (or with nullopt unsets) an environment variable for the scope.
class EnvGuard {
 public:
  EnvGuard(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ~EnvGuard() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

/// Changes the working directory for the scope.
class CwdGuard {
 public:
  explicit CwdGuard(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~CwdGuard() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::optional<std::string> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool exists_no_follow(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

/// Names in a folder (without "." and "..").
inline std::set<std::string> list_dir(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

constexpr uid_t kNobody = 65534;
/// A user id without a passwd entry: no home folder can be found for it.
constexpr uid_t kNoSuchUser = 54321;

inline bool is_root() { return ::geteuid() == 0; }

/// Runs `step` in a child process and answers the text it produced. When we are root the child first becomes
/// `uid` (if given). `limit_file_size` caps the child's file size (RLIMIT_FSIZE) to make writes fail midway.
inline std::string in_child(const std::function<std::string()>& step, std::optional<uid_t> uid,
                            std::optional<rlim_t> limit_file_size = std::nullopt) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (uid && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(*uid, *uid, *uid) != 0 || ::setresuid(*uid, *uid, *uid) != 0)
        ::_exit(3);
    }
    if (limit_file_size) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit lim{*limit_file_size, *limit_file_size};
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    const std::string out = step();
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return out;
}

inline std::string as_nobody(const std::function<std::string()>& step) { return in_child(step, kNobody); }

/// A directory watcher that records what it was asked and fails for chosen folders.
class FakeWatcher : public shell::DirWatcher {
 public:
  std::string watch(const std::string& dir) override {
    calls.push_back("watch " + dir);
    if (auto it = failing.find(dir); it != failing.end()) return it->second;
    watched.insert(dir);
    return {};
  }
  void unwatch(const std::string& dir) override {
    calls.push_back("unwatch " + dir);
    watched.erase(dir);
  }

  std::map<std::string, std::string> failing;  ///< folder -> error text
  std::vector<std::string> calls;
  std::set<std::string> watched;
};

/// The shell fake with a working directory watcher: the host's rename handler is kept for the test to call.
class WatchingShell : public FakeShell {
 public:
  std::unique_ptr<shell::DirWatcher> create_watcher(std::function<void(std::string, std::string)> on_rename,
                                                    std::string& error) override {
    rename = std::move(on_rename);
    if (!watcher_error.empty()) {
      error = watcher_error;
      return nullptr;
    }
    auto w = std::make_unique<FakeWatcher>();
    watcher = w.get();
    return w;
  }
  void open_uri(const std::string& uri, std::function<void(std::string)> done) override {
    opened.push_back(uri);
    // Like the real opener: the answer comes later, on the main loop.
    post([done = std::move(done), error = open_error] { done(error); });
  }

  std::string watcher_error;  ///< non-empty: create_watcher fails with it
  std::string open_error;     ///< what the opener answers
  FakeWatcher* watcher = nullptr;
  std::function<void(std::string, std::string)> rename;
};

/// The file commands' table.
inline const CommandTable& file_table() {
  static const CommandTable table = [] {
    CommandTable t;
    register_file_commands(t);
    return t;
  }();
  return table;
}

/// Runs one call through the dispatcher and the main loop's posted work until it is answered.
inline Reply dispatch(App& app, FakeShell& shell, const std::string& window, const std::string& name, json args) {
  Call call;
  call.name = name;
  call.window = window;
  call.args = std::move(args);
  std::optional<Reply> got;
  if (!invoke_dispatch(app, file_table(), std::move(call), [&](Reply r) { got = std::move(r); }))
    return Reply::fail("not dispatched");
  for (int i = 0; !got && i < 100; ++i) shell.wait_and_drain(std::chrono::milliseconds(100));
  return got ? *got : Reply::fail("no answer");
}

}  // namespace lorvex::testing

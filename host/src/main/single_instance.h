// One instance per user: a lock file and a Unix-domain socket in a private folder. The first process holds the
// lock and listens; a later one hands its working directory and arguments over the socket and exits.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "main/frame.h"

namespace lorvex {

/// The folder of the lock and the socket: `runtime_dir`/LorvexMD when `runtime_dir` is absolute and usable, else
/// `tmp_dir`/LorvexMD-<uid>. Answers "" and sets `error` when neither can be made private.
std::string single_instance_dir(const std::string& runtime_dir, const std::string& tmp_dir, uid_t uid,
                                std::string& error);
/// The same from $XDG_RUNTIME_DIR, $TMPDIR (default /tmp) and the effective uid.
std::string single_instance_dir(std::string& error);

/// Makes `dir` (mode 0700) or checks that it is a real folder owned by `uid`; tightens its mode when it is ours
/// but open to others. Answers false with the reason otherwise.
bool ensure_private_dir(const std::string& dir, uid_t uid, std::string& error);

/// The first instance's end: holds the lock, accepts second starts on its own thread (all connections at once, each
/// with its own deadline), answers each well-formed frame from a peer of the same uid with an acknowledgement and
/// hands it to the handler. Frames that arrive before a handler is set are kept and handed over by `set_handler`.
class InstanceServer {
 public:
  using Handler = std::function<void(SecondStart)>;

  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  /// Listens on `dir`/sock for the holder of the lock `lock_fd` (taken over, also on failure). Null with `error`
  /// when the socket cannot be made.
  static std::unique_ptr<InstanceServer> listen_on(int lock_fd, const std::string& dir, uid_t peer_uid,
                                                   std::string& error);

  /// Called on the server's thread; the handler must not block (post to the main loop).
  void set_handler(Handler handler);
  const std::string& socket_path() const { return socket_path_; }

 private:
  InstanceServer(int lock_fd, int listen_fd, std::string socket_path, uid_t peer_uid);
  void serve();
  /// Reads what `fd` has; false when the connection is done (frame taken, refused, closed or failed).
  bool receive(int fd, std::string& bytes);
  void deliver(SecondStart start);

  int lock_fd_;
  int listen_fd_;
  int stop_fds_[2] = {-1, -1};
  std::string socket_path_;
  uid_t peer_uid_;
  std::mutex mu_;
  Handler handler_;
  std::vector<SecondStart> pending_;
  std::thread thread_;
};

enum class InstanceRole {
  First,       ///< this process holds the lock and receives second starts
  HandedOver,  ///< a running instance took this start: exit 0 now, before any window
  Alone,       ///< no hand-over was possible: run as an ordinary separate instance
};

struct InstanceStart {
  InstanceRole role = InstanceRole::Alone;
  std::unique_ptr<InstanceServer> server;  ///< set for First
  std::string error;                       ///< why this process runs Alone
};

/// Takes the lock in `dir` or hands `me` to the instance that holds it, trying to connect for `connect_for`
/// (the lock is tried again meanwhile, in case that instance is ending). `peer_uid` is the uid a peer must have.
InstanceStart start_single_instance(const std::string& dir, const SecondStart& me,
                                    std::chrono::milliseconds connect_for = std::chrono::milliseconds(2000),
                                    uid_t peer_uid = static_cast<uid_t>(-1));

}  // namespace lorvex

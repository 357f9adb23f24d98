#include "main/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace lorvex {
namespace {

constexpr const char* kIdentifier = "LorvexMD";
/// How long one connection may take to send its frame, and a second start to wait for the acknowledgement.
constexpr auto kFrameTimeout = std::chrono::milliseconds(2000);
constexpr int kAckTimeoutMs = 5000;
/// Connections served at once; a newer one pushes out the oldest, so idle peers cannot shut out a real start.
constexpr std::size_t kMaxConnections = 64;
constexpr auto kRetryStep = std::chrono::milliseconds(50);

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string socket_path_in(const std::string& dir) { return dir + "/sock"; }

bool fits_sun_path(const std::string& path) { return path.size() < sizeof(sockaddr_un{}.sun_path); }

sockaddr_un socket_address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

uid_t peer_uid_of(int fd, bool& ok) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  ok = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
  return cred.uid;
}

/// Waits until `fd` is readable or `timeout_ms` passed.
bool wait_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

/// Opens the lock file and tries to take it; -1 when another process holds it (`busy`) or on failure.
int try_lock(const std::string& dir, bool& busy, std::string& error) {
  busy = false;
  std::string path = dir + "/lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = errno_text("single instance lock");
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    busy = errno == EWOULDBLOCK;
    if (!busy) error = errno_text("single instance lock");
    ::close(fd);
    return -1;
  }
  return fd;
}

enum class HandOver { Taken, NoServer, Failed };

/// One attempt to hand `frame` to the server at `path`.
HandOver hand_over_once(const std::string& path, const std::string& frame, uid_t peer_uid, std::string& error) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno_text("single instance socket");
    return HandOver::Failed;
  }
  sockaddr_un addr = socket_address(path);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return HandOver::NoServer;
  }
  HandOver result = HandOver::Failed;
  bool ok = false;
  uid_t uid = peer_uid_of(fd, ok);
  if (!ok || uid != peer_uid) {
    error = "single instance: the socket belongs to another user";
  } else if (!write_all(fd, frame)) {
    // A server that closed on us while we wrote refused the start, like one that never acknowledges it.
    error = errno == EPIPE || errno == ECONNRESET ? "single instance: the running instance did not take the start"
                                                  : errno_text("single instance send");
  } else {
    char ack = 0;
    if (wait_readable(fd, kAckTimeoutMs) && ::recv(fd, &ack, 1, 0) == 1 && ack == kFrameAck) {
      result = HandOver::Taken;
    } else {
      error = "single instance: the running instance did not take the start";
    }
  }
  ::close(fd);
  return result;
}

}  // namespace

bool ensure_private_dir(const std::string& dir, uid_t uid, std::string& error) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = errno_text(dir.c_str());
    return false;
  }
  // Opened without following a link, then checked through the descriptor: what is checked is what is used.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = errno_text(dir.c_str());
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) {
    error = errno_text(dir.c_str());
  } else if (st.st_uid != uid) {
    error = dir + ": owned by another user";
    ok = false;
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    error = errno_text(dir.c_str());
    ok = false;
  }
  ::close(fd);
  return ok;
}

std::string single_instance_dir(const std::string& runtime_dir, const std::string& tmp_dir, uid_t uid,
                                std::string& error) {
  std::string first_error;
  if (!runtime_dir.empty() && runtime_dir.front() == '/') {
    std::string dir = runtime_dir + "/" + kIdentifier;
    if (!fits_sun_path(socket_path_in(dir))) {
      first_error = dir + ": path too long for a socket";
    } else if (ensure_private_dir(dir, uid, first_error)) {
      return dir;
    }
  }
  std::string dir = (tmp_dir.empty() ? std::string("/tmp") : tmp_dir) + "/" + kIdentifier + "-" + std::to_string(uid);
  if (!fits_sun_path(socket_path_in(dir))) {
    error = dir + ": path too long for a socket";
    return "";
  }
  if (ensure_private_dir(dir, uid, error)) return dir;
  if (!first_error.empty()) error = first_error + "; " + error;
  return "";
}

std::string single_instance_dir(std::string& error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* tmp = std::getenv("TMPDIR");
  return single_instance_dir(runtime ? runtime : "", tmp ? tmp : "", ::geteuid(), error);
}

std::unique_ptr<InstanceServer> InstanceServer::listen_on(int lock_fd, const std::string& dir, uid_t peer_uid,
                                                          std::string& error) {
  std::string path = socket_path_in(dir);
  if (!fits_sun_path(path)) {
    ::close(lock_fd);
    error = path + ": path too long for a socket";
    return nullptr;
  }
  // Non-blocking: a peer that gave up between poll and accept must not stop the server.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    ::close(lock_fd);
    error = errno_text("single instance socket");
    return nullptr;
  }
  // Whoever holds the lock owns the socket name: a leftover of an ended instance goes.
  ::unlink(path.c_str());
  sockaddr_un addr = socket_address(path);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 16) != 0) {
    error = errno_text("single instance socket");
    ::close(fd);
    ::close(lock_fd);
    return nullptr;
  }
  return std::unique_ptr<InstanceServer>(new InstanceServer(lock_fd, fd, std::move(path), peer_uid));
}

InstanceServer::InstanceServer(int lock_fd, int listen_fd, std::string socket_path, uid_t peer_uid)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)), peer_uid_(peer_uid) {
  if (::pipe2(stop_fds_, O_CLOEXEC) != 0) stop_fds_[0] = stop_fds_[1] = -1;
  thread_ = std::thread([this] { serve(); });
}

InstanceServer::~InstanceServer() {
  if (stop_fds_[1] >= 0) {
    char byte = 0;
    (void)!::write(stop_fds_[1], &byte, 1);
  } else {
    ::shutdown(listen_fd_, SHUT_RDWR);
  }
  if (thread_.joinable()) thread_.join();
  // The name goes before the lock, so a new first instance never loses its fresh socket to us.
  ::unlink(socket_path_.c_str());
  ::close(listen_fd_);
  for (int fd : stop_fds_) {
    if (fd >= 0) ::close(fd);
  }
  ::close(lock_fd_);
}

void InstanceServer::set_handler(Handler handler) {
  std::vector<SecondStart> waiting;
  {
    std::lock_guard lock(mu_);
    handler_ = std::move(handler);
    waiting.swap(pending_);
  }
  for (SecondStart& start : waiting) handler_(std::move(start));
}

void InstanceServer::deliver(SecondStart start) {
  Handler handler;
  {
    std::lock_guard lock(mu_);
    if (!handler_) {
      pending_.push_back(std::move(start));
      return;
    }
    handler = handler_;
  }
  handler(std::move(start));
}

namespace {

/// A second start being received: its bytes so far and the time it must be whole by.
struct Connection {
  int fd;
  std::string bytes;
  std::chrono::steady_clock::time_point deadline;
};

}  // namespace

void InstanceServer::serve() {
  // Every connection is served at once, each against its own deadline: one slow or idle peer delays no other.
  std::vector<Connection> conns;
  const auto drop = [&conns](std::size_t i) {
    ::close(conns[i].fd);
    conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(i));
  };
  const auto stop = [&conns] {
    for (Connection& c : conns) ::close(c.fd);
  };
  std::vector<pollfd> fds;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = conns.size(); i-- > 0;) {
      if (conns[i].deadline <= now) drop(i);
    }
    int timeout = -1;
    for (const Connection& c : conns) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
      if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
    }
    fds.assign({{listen_fd_, POLLIN, 0}, {stop_fds_[0], POLLIN, 0}});
    for (const Connection& c : conns) fds.push_back({c.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      return stop();
    }
    if (fds[1].revents != 0 && stop_fds_[0] >= 0) return stop();
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return stop();

    // Bytes first, on the connections polled above (accepting shifts the list).
    for (std::size_t k = fds.size(); k-- > 2;) {
      if (fds[k].revents == 0) continue;
      const std::size_t i = k - 2;
      if (!receive(conns[i].fd, conns[i].bytes)) drop(i);
    }
    if ((fds[0].revents & POLLIN) != 0) {
      for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) break;
        bool ok = false;
        if (peer_uid_of(fd, ok) != peer_uid_ || !ok) {
          ::close(fd);
          continue;
        }
        if (conns.size() >= kMaxConnections) drop(0);
        conns.push_back({fd, {}, std::chrono::steady_clock::now() + kFrameTimeout});
      }
    }
  }
}

bool InstanceServer::receive(int fd, std::string& bytes) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0) return false;  // closed before the frame was whole
    bytes.append(buf, static_cast<std::size_t>(n));
    FrameResult frame = decode_frame(bytes);
    if (frame.status == FrameStatus::Malformed) return false;
    if (frame.status == FrameStatus::Complete) {
      deliver(std::move(frame.start));
      const char ack = kFrameAck;
      (void)::send(fd, &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      return false;
    }
  }
}

InstanceStart start_single_instance(const std::string& dir, const SecondStart& me, std::chrono::milliseconds connect_for,
                                    uid_t peer_uid) {
  if (peer_uid == static_cast<uid_t>(-1)) peer_uid = ::geteuid();
  InstanceStart out;
  std::optional<std::string> frame = encode_frame(me);
  auto deadline = std::chrono::steady_clock::now() + connect_for;
  for (;;) {
    bool busy = false;
    int lock_fd = try_lock(dir, busy, out.error);
    if (lock_fd >= 0) {
      out.error.clear();
      out.server = InstanceServer::listen_on(lock_fd, dir, peer_uid, out.error);
      out.role = out.server ? InstanceRole::First : InstanceRole::Alone;
      return out;
    }
    if (!busy) return out;  // no lock to be had: run alone
    if (!frame) {
      out.error = "single instance: the command line is too large to hand over";
      return out;
    }
    HandOver h = hand_over_once(socket_path_in(dir), *frame, peer_uid, out.error);
    if (h == HandOver::Taken) {
      out.role = InstanceRole::HandedOver;
      return out;
    }
    if (h == HandOver::Failed) return out;
    // Held but not listening yet (starting) or any more (ending): try again for a while.
    if (std::chrono::steady_clock::now() >= deadline) {
      out.error = "single instance: the running instance does not answer";
      return out;
    }
    std::this_thread::sleep_for(kRetryStep);
  }
}

}  // namespace lorvex

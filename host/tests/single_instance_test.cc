/*
 * Exercises the single-instance mechanism with real folders, file locks and Unix sockets: one
 * process takes the lock and listens, and later starts send it their folder and arguments. The
 * first group covers choosing and tightening the private folder. The rest covers the exchange
 * itself: an acknowledged hand-over, malformed frames, slow or foreign peers, and a lock whose
 * holder is silent or ends. Both sides live in this one process, and a start reports its role as
 * First, HandedOver or Alone.
 */
#include "main/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace lorvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Owns a fresh folder for the length of a test and removes it with everything inside.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/lorvex-si-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  // lstat looks at the path itself, so a link would show its own mode and not its target's. The
  // mask drops the file type and keeps the permission and special bits.
  return st.st_mode & 07777;
}

TEST(SingleInstanceDir, PrefersTheRuntimeFolder) {
  TempDir run, tmp;
  std::string error;
  std::string dir = single_instance_dir(run.path(), tmp.path(), ::geteuid(), error);
  EXPECT_EQ(dir, run.path() + "/LorvexMD") << error;
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST(SingleInstanceDir, FallsBackToAPrivateTempFolder) {
  TempDir run, tmp;
  // The user id in the name keeps users who share one temp folder apart.
  const std::string fallback = tmp.path() + "/LorvexMD-" + std::to_string(::geteuid());
  fs::create_directory(run.path() + "/real");
  fs::create_directory_symlink(run.path() + "/real", run.path() + "/linked");
  fs::create_directory(run.path() + "/file");
  { std::ofstream(run.path() + "/file/LorvexMD") << "x"; }
  // Makes the folder path 21 + 1 + 100 = 122 characters, more than the 108 bytes Linux has for a
  // socket address path, while each single name is still legal for mkdir.
  const std::string long_dir = run.path() + "/" + std::string(100, 'x');
  fs::create_directory(long_dir);
  fs::create_directory(run.path() + "/linked2");
  // A link in place of the folder is refused even though its target is a usable folder of the same
  // user.
  fs::create_directory_symlink(run.path() + "/real", run.path() + "/linked2/LorvexMD");
  struct Case {
    const char* name;
    std::string runtime;
  };
  // None of these is an error for the caller; each one leads to the fallback. The last shows that
  // missing parents are not created.
  const Case cases[] = {
      {"unset", ""},
      {"relative", "relative/run"},
      {"not a folder", run.path() + "/file"},
      {"LorvexMD is a link", run.path() + "/linked2"},
      {"socket path too long", long_dir},
      {"missing parent", run.path() + "/missing/deeper"},
  };
  for (const Case& c : cases) {
    std::string error;
    // The fallback is created by the first row and met again by the later ones, so this also
    // covers accepting an existing private folder.
    EXPECT_EQ(single_instance_dir(c.runtime, tmp.path(), ::geteuid(), error), fallback) << c.name << ": " << error;
    EXPECT_EQ(mode_of(fallback), 0700u) << c.name;
  }
}

TEST(SingleInstanceDir, TightensAnOpenFolderOfOurs) {
  TempDir run;
  // The folder is made and then given 0755 by chmod, because the umask could cut down the mode
  // passed to mkdir.
  const std::string dir = run.path() + "/LorvexMD";
  ::mkdir(dir.c_str(), 0777);
  ::chmod(dir.c_str(), 0755);
  std::string error;
  EXPECT_TRUE(ensure_private_dir(dir, ::geteuid(), error)) << error;
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST(SingleInstanceDir, RefusesAFolderOfAnotherUser) {
  TempDir run;
  const std::string dir = run.path() + "/LorvexMD";
  ::mkdir(dir.c_str(), 0700);
  std::string error;
  // Without root the folder cannot be given away; asking on behalf of another uid shows the same check.
  EXPECT_FALSE(ensure_private_dir(dir, ::geteuid() + 1, error));
  // The owner is compared with the uid passed in, not with that of the process.
  EXPECT_EQ(error, dir + ": owned by another user");
}

/// Records what a server hands over.
struct Received {
  // Guards `starts`, since the server may add to it from its own thread while the test reads.
  std::mutex mu;
  std::vector<SecondStart> starts;
  // The handler keeps a pointer to this object, so the object must stay in place as long as starts
  // can arrive.
  InstanceServer::Handler handler() {
    return [this](SecondStart s) {
      std::lock_guard lock(mu);
      starts.push_back(std::move(s));
    };
  }
  std::vector<SecondStart> get() {
    std::lock_guard lock(mu);
    return starts;
  }
};

/// A client that speaks raw bytes to the server; answers what the server sent back before closing.
std::string raw_exchange(const std::string& socket_path, const std::string& bytes, bool close_write) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return "connect failed";
  }
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  // Ends the input but keeps the reading side open for an answer. Without it, the server has to
  // recognise a complete frame from its length alone.
  if (close_write) ::shutdown(fd, SHUT_WR);
  std::string got;
  char buf[64];
  // The loop ends on an orderly close (0) as well as on a reset (-1), so a refused client simply
  // returns an empty string.
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof(buf), 0)) > 0) got.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return got;
}

std::string header_of(std::uint32_t n) {
  std::string h(kFrameMagic);
  // Appends the length with its highest byte first: 16 << 20 is 0x01000000 and becomes the bytes
  // 01 00 00 00.
  for (int shift = 24; shift >= 0; shift -= 8) h.push_back(static_cast<char>((n >> shift) & 0xFF));
  return h;
}

/// A client connected without waiting (-1 when the server's queue is full).
int connect_now(const std::string& socket_path) {
  // Non-blocking, so that connecting to a full queue fails at once instead of waiting for a place.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return -1;
  }
  // The descriptor stays non-blocking, and closing it is up to the caller.
  return fd;
}

const SecondStart kFirst{"/home/u", {"/usr/bin/lorvex"}};
// The byte 0xFF is not valid UTF-8; it shows that arguments travel as raw bytes and come out
// unchanged.
const SecondStart kSecond{"/work/docs", {"/usr/bin/lorvex", "a.md", "\xFF.md"}};
const SecondStart kThird{"/x", {"lorvex", "b.md"}};

TEST(SingleInstance, SecondStartIsHandedOverAndAcknowledged) {
  TempDir run;
  InstanceStart first = start_single_instance(run.path(), kFirst);
  ASSERT_EQ(first.role, InstanceRole::First) << first.error;
  EXPECT_EQ(mode_of(first.server->socket_path()) & 0777, 0600u);

  // Still booting: no handler yet, the start waits in the server.
  InstanceStart second = start_single_instance(run.path(), kSecond);
  EXPECT_EQ(second.role, InstanceRole::HandedOver) << second.error;
  EXPECT_EQ(second.server, nullptr);

  Received got;
  first.server->set_handler(got.handler());
  // Reading right after set_handler relies on the waiting start being delivered before that call
  // returns.
  EXPECT_EQ(got.get(), std::vector<SecondStart>{kSecond});

  EXPECT_EQ(start_single_instance(run.path(), kThird).role, InstanceRole::HandedOver);
  // Likewise, a start that reports HandedOver has already reached the handler, so no waiting is
  // needed here.
  EXPECT_EQ(got.get(), (std::vector<SecondStart>{kSecond, kThird}));
}

TEST(SingleInstance, BadFramesAreRefusedWithoutHarm) {
  TempDir run;
  InstanceStart first = start_single_instance(run.path(), kFirst);
  ASSERT_EQ(first.role, InstanceRole::First) << first.error;
  Received got;
  first.server->set_handler(got.handler());
  const std::string path = first.server->socket_path();
  const std::string good = *encode_frame(kSecond);

  struct Case {
    const char* name;
    std::string bytes;
  };
  // The explicit lengths keep the zero bytes inside the strings. In the NUL case the literal is
  // split because `\x02ab` would be read as one hex escape; the parts give 4 magic, 4 length and 2
  // payload bytes, 10 in all. Six bytes cut a header in the middle of its length.
  const Case cases[] = {
      {"foreign protocol", "GET / HTTP/1.0\r\n\r\n"},
      {"truncated header", good.substr(0, 6)},
      {"truncated payload", good.substr(0, good.size() - 2)},
      {"oversized length", std::string("LVX1\xFF\xFF\xFF\xFF", 8)},
      {"payload without final NUL", std::string("LVX1\0\0\0\x02" "ab", 10)},
      {"nothing at all", ""},
      // Millions of empty fields: refused by the server, never handed to the main loop.
      {"16 MiB of empty fields", header_of(16u << 20) + std::string(16u << 20, '\0')},
      {"largest payload of empty fields", header_of(kFrameMaxPayload) + std::string(kFrameMaxPayload, '\0')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(raw_exchange(path, c.bytes, true), "") << c.name;  // closed without an acknowledgement
  }
  // The handler was set before the loop, so a frame taken by mistake would show up here.
  EXPECT_TRUE(got.get().empty());

  // The server still takes a good start afterwards.
  EXPECT_EQ(raw_exchange(path, good, false), std::string(1, kFrameAck));
  EXPECT_EQ(got.get(), std::vector<SecondStart>{kSecond});
}

TEST(SingleInstance, IdlePeersAndTricklersDoNotShutOutASecondStart) {
  TempDir run;
  InstanceStart first = start_single_instance(run.path(), kFirst);
  ASSERT_EQ(first.role, InstanceRole::First) << first.error;
  Received got;
  first.server->set_handler(got.handler());
  const std::string path = first.server->socket_path();

  std::vector<int> idle;
  // The short pause gives the server time to accept, so the idle clients do not just pile up in
  // the queue. Attempts that find it full are skipped.
  for (int i = 0; i < 100; ++i) {
    if (const int fd = connect_now(path); fd >= 0) idle.push_back(fd);
    std::this_thread::sleep_for(1ms);
  }
  // Senders that trickle a frame a byte every 500 ms, and come back when they are cut off.
  std::atomic<bool> done{false};
  std::vector<std::thread> tricklers;
  const std::string slow = *encode_frame(kThird);
  for (int t = 0; t < 4; ++t) {
    // The threads use `path`, `slow` and `done` by reference, which holds because they are joined
    // before the test ends.
    tricklers.emplace_back([&] {
      while (!done) {
        const int fd = connect_now(path);
        for (std::size_t i = 0; fd >= 0 && i < slow.size() && !done; ++i) {
          // A failed send means the server has cut the connection; the outer loop then connects
          // again.
          if (::send(fd, &slow[i], 1, MSG_NOSIGNAL) != 1) break;
          // The 500 ms are waited in steps of 10 ms so that a thread notices `done` quickly. At
          // this pace the eight header bytes alone take 3.5 seconds to arrive.
          for (int w = 0; w < 50 && !done; ++w) std::this_thread::sleep_for(10ms);
        }
        if (fd >= 0) ::close(fd);
        std::this_thread::sleep_for(10ms);
      }
    });
  }
  // Lets the slow senders get their connections in before the real start competes with them.
  std::this_thread::sleep_for(100ms);

  InstanceStart second = start_single_instance(run.path(), kSecond);
  // Must come before the joins, as the threads loop until it is set.
  done = true;
  for (std::thread& t : tricklers) t.join();
  for (int fd : idle) ::close(fd);
  EXPECT_EQ(second.role, InstanceRole::HandedOver) << second.error;
  // The trickled frames are well-formed, so this also shows that none of them was allowed to
  // complete.
  EXPECT_EQ(got.get(), std::vector<SecondStart>{kSecond});
}

TEST(SingleInstance, PeerOfAnotherUserIsRefused) {
  TempDir run;
  // The server expects a uid that is not ours, so this process is a foreign peer to it.
  InstanceStart first = start_single_instance(run.path(), kFirst, 2000ms, ::geteuid() + 1);
  ASSERT_EQ(first.role, InstanceRole::First) << first.error;
  Received got;
  first.server->set_handler(got.handler());
  // The short limit bounds how long the refused start keeps trying.
  InstanceStart second = start_single_instance(run.path(), kSecond, 200ms);
  // A start that cannot be handed over still runs, by itself. The message differs from the one for
  // a lock holder that nobody can connect to.
  EXPECT_EQ(second.role, InstanceRole::Alone);
  EXPECT_EQ(second.error, "single instance: the running instance did not take the start");
  EXPECT_TRUE(got.get().empty());
}

TEST(SingleInstance, LockHeldWithoutListenerRunsAloneAfterRetrying) {
  TempDir run;
  int fd = ::open((run.path() + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // flock belongs to the open file, not to the process, so a second open of the same file in this
  // process conflicts just as another process would.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  auto t0 = std::chrono::steady_clock::now();
  InstanceStart second = start_single_instance(run.path(), kSecond, 300ms);
  // Only a lower bound is checked: giving up early would be wrong, while a busy machine may take
  // longer.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
  EXPECT_EQ(second.role, InstanceRole::Alone);
  EXPECT_EQ(second.error, "single instance: the running instance does not answer");
  ::close(fd);
}

TEST(SingleInstance, TakesOverWhenTheHolderEndsDuringTheRetry) {
  TempDir run;
  int fd = ::open((run.path() + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  // Closing the descriptor drops the lock after 150 ms, well within the 2000 ms limit, so the
  // retries must try the lock again and not only the socket.
  std::thread ender([fd] {
    std::this_thread::sleep_for(150ms);
    ::close(fd);
  });
  InstanceStart second = start_single_instance(run.path(), kSecond, 2000ms);
  // Joined before the check, because destroying a thread that is still joinable ends the program.
  ender.join();
  EXPECT_EQ(second.role, InstanceRole::First) << second.error;
}

TEST(SingleInstance, EndedServerLeavesNoSocketAndFreesTheLock) {
  TempDir run;
  std::string path;
  {
    InstanceStart first = start_single_instance(run.path(), kFirst);
    ASSERT_EQ(first.role, InstanceRole::First);
    path = first.server->socket_path();
  }
  // Leaving the block destroyed the server, which must take its socket file with it.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(start_single_instance(run.path(), kSecond, 100ms).role, InstanceRole::First);
}

}  // namespace
}  // namespace lorvex

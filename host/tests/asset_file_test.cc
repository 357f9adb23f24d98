#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "shell/asset_file.h"
#include "support/fs_fixtures.h"

namespace lorvex::shell {
namespace {

std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

// Opening must never wait on what a name stands for: a pipe without a writer would stop the caller for good.
TEST(AssetFile, ServesRegularFilesOnlyAndNeverWaits) {
  lorvex::testing::TempDir root;
  lorvex::testing::write_bytes(root / "dot.PNG", "png!");
  ::mkdir((root / "folder.png").c_str(), 0755);
  ASSERT_EQ(::mkfifo((root / "pipe.png").c_str(), 0644), 0);
  ASSERT_EQ(::symlink((root / "dot.PNG").c_str(), (root / "link.png").c_str()), 0);
  ASSERT_EQ(::symlink((root / "pipe.png").c_str(), (root / "pipe-link.png").c_str()), 0);
  struct Row {
    std::string path;
    int status;
    std::string text;  // the refusal's text, or the file's bytes
  };
  const Row rows[] = {
      {root / "dot.PNG", 200, "png!"},
      {root / "link.png", 200, "png!"},  // a link to a file is followed, as for any file a document names
      {root / "missing.png", 404, "not found"},
      {root / "folder.png", 403, "not a regular file"},
      {root / "pipe.png", 403, "not a regular file"},
      {root / "pipe-link.png", 403, "not a regular file"},
      {"/dev/zero", 403, "not a regular file"},
      {"relative/a.png", 400, "not an absolute path"},
      {"", 400, "not an absolute path"},
      {std::string("/tmp/a\0b.png", 12), 400, "not an absolute path"},
  };
  for (const Row& r : rows) {
    auto opening = std::async(std::launch::async, [&] { return open_asset(r.path); });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Free the waiting open by giving the pipe a writer, then report.
      const int writer = ::open((root / "pipe.png").c_str(), O_WRONLY | O_NONBLOCK);
      opening.wait();
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << "opening waited: " << r.path;
      continue;
    }
    AssetFile file = opening.get();
    EXPECT_EQ(file.status, r.status) << r.path;
    if (r.status == 200) {
      EXPECT_EQ(file.size, static_cast<std::int64_t>(r.text.size())) << r.path;
      EXPECT_EQ(file.content_type, "image/png") << r.path;
      EXPECT_EQ(read_all(file.release()), r.text) << r.path;
    } else {
      EXPECT_EQ(file.text, r.text) << r.path;
      EXPECT_EQ(file.release(), -1) << r.path;
    }
  }
}

TEST(AssetFile, ContentTypes) {
  const std::pair<const char*, const char*> rows[] = {
      {"/a/b.jpeg", "image/jpeg"}, {"/a/b.SVG", "image/svg+xml"}, {"/a/b.md", "text/markdown"},
      {"/a.d/noext", "application/octet-stream"}, {"/a/b.exe", "application/octet-stream"},
      {"/a/b.woff2", "font/woff2"},
  };
  for (auto [path, type] : rows) EXPECT_EQ(asset_content_type(path), type) << path;
}

}  // namespace
}  // namespace lorvex::shell

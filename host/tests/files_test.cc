/*
 * Tests how documents are read, checked for changes and written, on real files in a fresh
 * temporary folder. Replies are flattened to one text by answer and compared with tables of
 * expected results. The write tests follow both routes of a save: through a temporary file beside
 * the document, and in place when the folder refuses one. In either case a failed save must leave
 * the old text whole. Failures are provoked with child processes, file size limits, an
 * unprivileged user and a fake disk layer.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "support/fs_fixtures.h"
#include "main/files.h"
#include "main/fsutil.h"

namespace lorvex {
namespace {

using testing::TempDir;
namespace fs = fsutil;

// An error reply is the system's own text followed by the errno number, so these strings are the
// tails expected after "error: ".
const std::string kEnoent = "No such file or directory (os error 2)";
const std::string kEisdir = "Is a directory (os error 21)";
const std::string kEnotdir = "Not a directory (os error 20)";
const std::string kEacces = "Permission denied (os error 13)";

// Answer of a reply as one comparable text: the value's JSON, or "error: <text>".
std::string answer(const Reply& r) { return r.ok ? r.value.dump() : "error: " + r.error; }

TEST(FsUtil, OsErrorTexts) {
  EXPECT_EQ(fs::os_error_text(ENOENT), kEnoent);
  EXPECT_EQ(fs::os_error_text(EISDIR), kEisdir);
  EXPECT_EQ(fs::os_error_text(EACCES), kEacces);
  EXPECT_EQ(fs::os_error_text(EEXIST), "File exists (os error 17)");
}

TEST(FsUtil, LossyUtf8ReplacesEachMaximalInvalidPart) {
  struct Row {
    std::string in, out;
  };
  // One replacement stands for the longest piece that could have started a valid sequence. e3 81
  // is such a piece and gives one. In ed a0 80 the second byte is not allowed after ed, so each
  // byte is replaced separately. f4 90 80 80 lies above U+10FFFF and gives four for the same
  // reason. "a\xFF" is split from "b" because b would be read as another hex digit.
  const Row rows[] = {
      {"plain", "plain"},
      {"a\xFF" "b", "a\uFFFDb"},
      {"\xC3\x28", "\uFFFD("},
      {"\xE3\x81", "\uFFFD"},                 // truncated three-byte sequence: one replacement
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(fs::lossy_utf8(r.in), r.out) << r.in;
    // Text is valid exactly when the conversion leaves it unchanged, so one table serves both
    // functions.
    EXPECT_EQ(fs::valid_utf8(r.in), r.in == r.out) << r.in;
  }
}

TEST(FsUtil, CheckExtension) {
  struct Row {
    std::string path;
    const std::vector<std::string_view>* list;
    bool ok;
  };
  // The extension is what follows the last dot of the final name, compared without regard to ASCII
  // case. A name that is nothing but a dot and letters, like .md, has no extension. Trailing "/"
  // and "/." are ignored, and full-width letters do not count as "md". The lists differ: mmd can
  // be read but not written, json the other way round.
  const Row rows[] = {
      {"/d/Notes.MD", &fs::read_extensions, true},
      {"/d/notes.Markdown", &fs::read_extensions, true},
      {"/d/archive.tar.md", &fs::read_extensions, true},
      {"/d/chart.mmd", &fs::read_extensions, true},
      {"/d/chart.mmd", &fs::write_extensions, false},
      {"/d/export.json", &fs::write_extensions, true},
      {"/d/export.json", &fs::read_extensions, false},
      {"/d/.md", &fs::read_extensions, false},
      {"/d/README", &fs::read_extensions, false},
      {"/d/notes.", &fs::read_extensions, false},
      {"/d/notes.\xEF\xBD\x8D\xEF\xBD\x84", &fs::read_extensions, false},  // full-width "md"
      {"/d/x.md/", &fs::read_extensions, true},
      {"/d/x.md/.", &fs::read_extensions, true},
      {"/d/..", &fs::read_extensions, false},
      {"C:\\d\\x.md", &fs::read_extensions, true},
      {"", &fs::read_extensions, false},
      {"/", &fs::read_extensions, false},
      {"Sample.TTF", &fs::font_extensions, true},
      {"/f/.ttf", &fs::font_extensions, false},
      {"/f/x.fon", &fs::font_extensions, false},
  };
  for (const Row& r : rows) EXPECT_EQ(fs::check_extension(r.path, *r.list), r.ok) << r.path;
}

TEST(FsUtil, ParentDir) {
  // An empty result means that the path names no folder, which differs from "/". Doubled and
  // trailing slashes are ignored, so a/b/ gives a.
  const std::pair<std::string, std::string> rows[] = {
      {"/a/b.md", "/a"}, {"/b.md", "/"}, {"b.md", ""}, {"/", ""}, {"a/b/", "a"},
      {"/a//b.md", "/a"}, {"//b.md", "/"}, {"", ""},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(fs::parent_dir(in), out) << in;
}

// Sets up one file of each kind the commands must tell apart: good and bad text, a folder, a pipe,
// a device and links.
class DocumentFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_bytes(dir / "ok.md", "# hi\r\nthere\r\n");
    testing::write_bytes(dir / "bom.md", "\xEF\xBB\xBFx");
    testing::write_bytes(dir / "bad.md", "ok\xFF");
    // The length is given because the text contains zero bytes; without it the string would end
    // after three bytes.
    testing::write_bytes(dir / "utf16.md", std::string("\xFF\xFE#\0 \0", 6));
    testing::write_bytes(dir / "chart.mmd", "graph TD");
    testing::write_bytes(dir / "export.json", "{}");
    ::mkdir((dir / "folder.md").c_str(), 0755);
    ::mkfifo((dir / "fifo.md").c_str(), 0644);
    ::symlink("/dev/null", (dir / "device.md").c_str());
    ::symlink("ok.md", (dir / "link.md").c_str());
  }
  TempDir dir;
};

TEST_F(DocumentFiles, ReadTextFile) {
  struct Row {
    std::string name;
    std::string expected;
  };
  // The extension is judged before the file is opened: export.json exists and is still
  // unsupported. The last name has a zero byte after "ok". It passes the extension check, but a C
  // call would stop at that byte and open another file, so it must be refused.
  const Row rows[] = {
      {"ok.md", json("# hi\r\nthere\r\n").dump()},  // CRLF kept
      {"bom.md", json("\uFEFFx").dump()},          // byte-order mark kept as U+FEFF
      {"link.md", json("# hi\r\nthere\r\n").dump()},
      {"chart.mmd", json("graph TD").dump()},
      {"bad.md", "error: stream did not contain valid UTF-8"},
      {"utf16.md", "error: stream did not contain valid UTF-8"},
      {"export.json", "error: unsupported_type"},
      {"missing.md", "error: " + kEnoent},
      {"folder.md", "error: " + kEisdir},
      {"fifo.md", "error: not a regular file"},  // must not block on the pipe
      {"device.md", "error: not a regular file"},
      {"ok.md/x.md", "error: " + kEnotdir},
      {"nodir/x.md", "error: " + kEnoent},
      {std::string("ok\0.md", 6), "error: file name contained an unexpected NUL byte"},
  };
  for (const Row& r : rows) EXPECT_EQ(answer(read_text_file(dir / r.name)), r.expected) << r.name;
  for (const char* bad : {"", ".md", "README", "notes."})
    EXPECT_EQ(answer(read_text_file(bad)), "error: unsupported_type") << bad;
}

TEST_F(DocumentFiles, ReadRefusesHugeFilesBeforeTakingMemory) {
  // Tries 100 GiB and the first size past the limit. The refusal has to come from the file's size,
  // before a buffer for the content is taken.
  for (const off_t size : {off_t{100} << 30, static_cast<off_t>(fs::kReadLimit + 1)}) {
    const std::string path = dir / "sparse.md";
    testing::write_bytes(path, "");
    ASSERT_EQ(::truncate(path.c_str(), size), 0) << size;  // sparse: no disk space taken
    EXPECT_EQ(answer(read_text_file(path)), "error: file is too large to open (more than 256 MiB)") << size;
  }
}

TEST_F(DocumentFiles, ReadUnreadableFile) {
  ::chmod(dir.path().c_str(), 0755);
  ::chmod((dir / "ok.md").c_str(), 0600);
  // Root ignores permission bits, so the read runs as an unprivileged user. The folder is opened
  // to that user above, which leaves the file's own mode 0600 as the cause of the error.
  EXPECT_EQ(testing::as_nobody([&] { return answer(read_text_file(dir / "ok.md")); }), "error: " + kEacces);
}

TEST_F(DocumentFiles, StatMtime) {
  const auto set_time = [&](const std::string& name, time_t sec, long nsec) {
    // utimensat takes the access time first and the modification time second; both get the same
    // value here.
    const timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
  };
  // 1 s and 999600000 ns are 1999.6 ms. The answer is cut to 1999, not rounded to 2000.
  set_time("ok.md", 1, 999600000);
  EXPECT_EQ(answer(stat_mtime(dir / "ok.md")), "1999");
  EXPECT_EQ(answer(stat_mtime(dir / "link.md")), "1999");  // links followed
  set_time("folder.md", 1700000000, 5000000);
  // A document replaced by something else is gone: the poll must not take it for a changed file.
  EXPECT_EQ(answer(stat_mtime(dir / "folder.md")), "error: " + kEisdir);
  EXPECT_EQ(answer(stat_mtime(dir / "fifo.md")), "error: not a regular file");
  EXPECT_EQ(answer(stat_mtime(dir / "device.md")), "error: not a regular file");
  // Minus one second plus half a second is 0.5 s before the epoch, which has no unsigned
  // millisecond value and is answered as an error.
  set_time("chart.mmd", -1, 500000000);
  EXPECT_EQ(answer(stat_mtime(dir / "chart.mmd")), "error: second time provided was later than self");
  EXPECT_EQ(answer(stat_mtime(dir / "missing.md")), "error: " + kEnoent);
  EXPECT_EQ(answer(stat_mtime(dir / "export.json")), "error: unsupported_type");
  EXPECT_EQ(answer(stat_mtime("")), "error: unsupported_type");
}

TEST_F(DocumentFiles, WriteKeepsBytesAndRefusesOtherKinds) {
  const std::string text = "\uFEFFa\r\nb\n";
  EXPECT_EQ(answer(write_text_file(dir / "new.md", text)), "null");
  EXPECT_EQ(testing::read_bytes(dir / "new.md"), text);
  EXPECT_EQ(answer(write_text_file(dir / "export.json", "[1]")), "null");

  struct Row {
    std::string name;
    std::string expected;
  };
  const Row rows[] = {
      {"chart.mmd", "error: unsupported_type"},
      {"README", "error: unsupported_type"},
      {"missing-dir/x.md", "error: " + kEnoent},
      {"folder.md", "error: " + kEisdir},
      {"fifo.md", "error: not a regular file"},
      {"device.md", "error: not a regular file"},
      {std::string("n\0.md", 5), "error: file name contained an unexpected NUL byte"},
  };
  // Taken after the good writes above, so the comparison shows what the refused ones left behind.
  const auto before = testing::list_dir(dir.path());
  for (const Row& r : rows) EXPECT_EQ(answer(write_text_file(dir / r.name, "x")), r.expected) << r.name;
  EXPECT_EQ(testing::list_dir(dir.path()), before);  // nothing created, no temporary file left
  EXPECT_EQ(testing::read_bytes(dir / "chart.mmd"), "graph TD");
}

TEST_F(DocumentFiles, WriteKeepsModeAndOwner) {
  ::chmod((dir / "ok.md").c_str(), 0640);
  // Changing the owner needs root, so that half of the test is skipped for other users. The mode
  // 0640 is checked either way.
  if (testing::is_root()) {
    ASSERT_EQ(::chown((dir / "ok.md").c_str(), testing::kNobody, testing::kNobody), 0);
  }
  ASSERT_EQ(answer(write_text_file(dir / "ok.md", "new")), "null");
  struct stat st;
  ASSERT_EQ(::stat((dir / "ok.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (testing::is_root()) {
    EXPECT_EQ(st.st_uid, testing::kNobody);
  }

  // A new file has no mode to copy and follows the umask: 0666 without 022 is 0644. The umask
  // belongs to the whole process and is put back after the write.
  const mode_t old = ::umask(022);
  ASSERT_EQ(answer(write_text_file(dir / "fresh.md", "x")), "null");
  ::umask(old);
  ASSERT_EQ(::stat((dir / "fresh.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(DocumentFiles, WriteFollowsLinksToTheirTarget) {
  ASSERT_EQ(answer(write_text_file(dir / "link.md", "through")), "null");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.md"));
  EXPECT_EQ(testing::read_bytes(dir / "ok.md"), "through");

  ::symlink("sub/target.md", (dir / "dangling.md").c_str());
  ::mkdir((dir / "sub").c_str(), 0755);
  // The link's target is relative to the folder of the link. The save creates the missing file
  // there and must not replace the link by a regular file.
  ASSERT_EQ(answer(write_text_file(dir / "dangling.md", "made")), "null");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.md"));
  EXPECT_EQ(testing::read_bytes(dir / "sub/target.md"), "made");
}

TEST_F(DocumentFiles, WriteUsesRelativePathsAsGiven) {
  // A bare file name has no folder part, so the temporary file has to go into the current
  // directory.
  testing::CwdGuard cwd(dir.path());
  ASSERT_EQ(answer(write_text_file("rel.md", "here")), "null");
  EXPECT_EQ(testing::read_bytes(dir / "rel.md"), "here");
  EXPECT_EQ(answer(read_text_file("rel.md")), json("here").dump());
}

TEST_F(DocumentFiles, FailedWriteNeverTruncates) {
  const std::string original = *testing::read_bytes(dir / "ok.md");
  // The child may write at most 1000 bytes per file: the write fails midway.
  const std::string got = testing::in_child(
      [&] { return answer(write_text_file(dir / "ok.md", std::string(5000, 'z'))); }, std::nullopt, 1000);
  // The 5000 bytes run into the limit of 1000, which the system reports as "File too large".
  EXPECT_EQ(got, "error: File too large (os error 27)");
  EXPECT_EQ(testing::read_bytes(dir / "ok.md"), original);
  EXPECT_EQ(testing::list_dir(dir.path()).count("ok.md"), 1u);
  for (const auto& name : testing::list_dir(dir.path())) EXPECT_FALSE(fs::is_temp_name(name)) << name;
}

TEST_F(DocumentFiles, ReadOnlyFileStaysUnwritten) {
  ::chmod(dir.path().c_str(), 0777);
  ::chmod((dir / "ok.md").c_str(), 0444);
  // The folder is writable for everyone, so a temporary file could be renamed over the document
  // without asking the document's mode. The save has to check that mode itself for 0444 to mean
  // read-only.
  EXPECT_EQ(testing::as_nobody([&] { return answer(write_text_file(dir / "ok.md", "x")); }), "error: " + kEacces);
  EXPECT_EQ(testing::read_bytes(dir / "ok.md"), "# hi\r\nthere\r\n");
}

TEST_F(DocumentFiles, WritesInPlaceWhenTheFolderRefusesTemporaryFiles) {
  ::chmod((dir / "ok.md").c_str(), 0666);
  ::chmod(dir.path().c_str(), 0555);
  // The folder's mode 0555 refuses new files while the document itself is writable, so the text
  // goes straight into it. A new document has no such way out and fails.
  EXPECT_EQ(testing::as_nobody([&] { return answer(write_text_file(dir / "ok.md", "in place")); }), "null");
  EXPECT_EQ(testing::read_bytes(dir / "ok.md"), "in place");
  EXPECT_EQ(testing::as_nobody([&] { return answer(write_text_file(dir / "new.md", "x")); }), "error: " + kEacces);
}

// A folder that takes no temporary file and a full disk: the in-place write fails before the old text changes.
TEST_F(DocumentFiles, InPlaceWriteOnAFullDiskKeepsTheDocument) {
  // The child's size limit is set to exactly this length, 307000 bytes. The 400000 new bytes must
  // be refused while the old ones are still untouched.
  const std::string original(307000, 'o');
  testing::write_bytes(dir / "big.md", original);
  ::chmod((dir / "big.md").c_str(), 0666);
  ::chmod(dir.path().c_str(), 0555);
  // Room for the old text only: the longer new text does not fit.
  const std::string got = testing::in_child(
      [&] { return answer(write_text_file(dir / "big.md", std::string(400000, 'n'))); }, testing::kNobody,
      original.size());
  EXPECT_EQ(got, "error: File too large (os error 27)");
  EXPECT_EQ(testing::read_bytes(dir / "big.md"), original);
}

/// Real calls, except that the folder refuses temporary files and one chosen call fails once.
class FailingDisk : public fs::WriteIo {
 public:
  // The steps of an in-place save that can be made to fail; None lets every step through.
  enum class Fault { None, Reserve, WriteMidway, Sync, Truncate };
  explicit FailingDisk(Fault fault) : fault_(fault) {}

  // Failing with EACCES is what pushes atomic_write onto the in-place route.
  int make_temp(std::string&, int) override {
    errno = EACCES;
    return -1;
  }
  // Hands back the error number itself, as posix_fallocate does, while the other calls return -1
  // and set errno.
  int reserve(int fd, off_t size) override { return hit(Fault::Reserve) ? ENOSPC : WriteIo::reserve(fd, size); }
  ssize_t write_at(int fd, const char* data, size_t n, off_t at) override {
    // Takes two calls. The write at offset 0 puts down half and reports the short count, and the
    // one that continues from there fails. For 9000 bytes offered at once, 4500 are already in the
    // file by then. After that the fault is spent, so putting the old text back from offset 0
    // succeeds.
    if (fault_ == Fault::WriteMidway && !spent_) {
      if (at == 0) return WriteIo::write_at(fd, data, n / 2, at);  // half of the text goes down
      spent_ = true;
      return fail(ENOSPC);
    }
    return WriteIo::write_at(fd, data, n, at);
  }
  int sync(int fd) override { return hit(Fault::Sync) ? fail(EIO) : WriteIo::sync(fd); }
  int truncate(int fd, off_t size) override { return hit(Fault::Truncate) ? fail(EIO) : WriteIo::truncate(fd, size); }

 private:
  // Fires once for the chosen step. Later calls of the same step go through, which the save needs
  // to restore the old text.
  bool hit(Fault f) {
    if (fault_ != f || spent_) return false;
    spent_ = true;
    return true;
  }
  static int fail(int err) {
    errno = err;
    return -1;
  }
  Fault fault_;
  bool spent_ = false;
};

TEST_F(DocumentFiles, InPlaceWriteNeverLeavesAPartialText) {
  using Fault = FailingDisk::Fault;
  // 5011 bytes, so that 9000 is a longer text and "short" one that needs the file cut.
  const std::string old = "# old text\n" + std::string(5000, 'o');
  struct Row {
    const char* name;
    Fault fault;
    std::string text;
    std::string expected;  ///< the answer
    bool written;          ///< the file holds the new text (else the old one)
  };
  const Row rows[] = {
      {"longer text", Fault::None, std::string(9000, 'n'), "null", true},
      {"shorter text is cut to its length", Fault::None, "short", "null", true},
      {"disk full before the first byte", Fault::Reserve, std::string(9000, 'n'),
       "error: No space left on device (os error 28)", false},
      {"disk full midway", Fault::WriteMidway, std::string(9000, 'n'), "error: No space left on device (os error 28)",
       false},
      {"flush fails", Fault::Sync, std::string(9000, 'n'), "error: Input/output error (os error 5)", false},
      {"cut fails", Fault::Truncate, "short", "error: Input/output error (os error 5)", false},
  };
  for (const Row& r : rows) {
    const std::string path = dir / "doc.md";
    // Each row starts from the old text again, because the rows before may have replaced it.
    testing::write_bytes(path, old);
    FailingDisk disk(r.fault);
    // atomic_write returns an empty text on success and the error text otherwise.
    const std::string err = fs::atomic_write(path, r.text, fs::Links::Follow, disk);
    EXPECT_EQ(err.empty() ? "null" : "error: " + err, r.expected) << r.name;
    EXPECT_EQ(testing::read_bytes(path), r.written ? r.text : old) << r.name;
  }
}

TEST_F(DocumentFiles, SaveRemovesTemporaryFilesThatNoSaveHolds) {
  testing::write_bytes(dir / ".lorvex-Ab3dE9.tmp", "left by a killed save");
  testing::write_bytes(dir / ".lorvex-inwork.tmp", "a save in progress");
  testing::write_bytes(dir / ".lorvex-x.tmp", "not one of ours");
  // A running save is recognised by the lock on its temporary file. A flock belongs to the open
  // file, so this one also stops the save made by the same process below.
  const int held = ::open((dir / ".lorvex-inwork.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ASSERT_EQ(answer(write_text_file(dir / "ok.md", "saved")), "null");
  const auto names = testing::list_dir(dir.path());
  // The unlocked leftover goes and the locked file stays. The third name lacks the six characters
  // of a real temporary name and must not be touched.
  EXPECT_EQ(names.count(".lorvex-Ab3dE9.tmp"), 0u);
  EXPECT_EQ(names.count(".lorvex-inwork.tmp"), 1u);
  EXPECT_EQ(names.count(".lorvex-x.tmp"), 1u);
  EXPECT_EQ(testing::read_bytes(dir / "ok.md"), "saved");
  ::close(held);
}

TEST_F(DocumentFiles, ConcurrentWritersNeverMix) {
  const std::string a(300000, 'a'), b(300000, 'b');
  const std::string path = dir / "race.md";
  // The file exists before the reader starts, so a read that finds nothing counts as a fault and
  // not as an early start.
  ASSERT_EQ(answer(write_text_file(path, a)), "null");
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      const Reply r = read_text_file(path);
      // Counts a failed read as well as a mixed text: a reader must find one complete version at
      // every moment.
      if (!r.ok || (r.value != a && r.value != b)) ++torn;
    }
  });
  std::vector<std::thread> writers;
  for (const std::string* content : {&a, &b}) {
    // The pointer is captured by value since the loop variable is gone before the thread ends. The
    // rest is captured by reference and outlives the joins below.
    writers.emplace_back([&, content] {
      for (int i = 0; i < 40; ++i)
        if (!write_text_file(path, *content).ok) ++torn;
    });
  }
  for (auto& w : writers) w.join();
  // Set after the writers have finished, so that the reader watches the whole contest.
  stop = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  const auto final_text = testing::read_bytes(path);
  EXPECT_TRUE(final_text == a || final_text == b);
  for (const auto& name : testing::list_dir(dir.path())) EXPECT_FALSE(fs::is_temp_name(name)) << name;
}

TEST(FileCommands, ArgumentsTakenInTableOrder) {
  TempDir dir;
  FakeShell shell;
  App app(shell);
  const auto run = [&](const std::string& name, json args) { return answer(testing::dispatch(app, shell, "main", name, std::move(args))); };
  EXPECT_EQ(run("write_text_file", json::object()),
            "error: invalid args `path` for command `write_text_file`: command write_text_file missing required key path");
  EXPECT_EQ(run("write_text_file", {{"path", dir / "a.md"}}),
            "error: invalid args `content` for command `write_text_file`: command write_text_file missing required key content");
  // A call that lacks its content must fail before the file is touched; an empty document would be
  // the alternative.
  EXPECT_FALSE(testing::exists_no_follow(dir / "a.md"));
  EXPECT_EQ(run("write_text_file", {{"path", dir / "a.md"}, {"content", "x"}}), "null");
  EXPECT_EQ(run("read_text_file", {{"path", dir / "a.md"}}), "\"x\"");
}

}  // namespace
}  // namespace lorvex

/*
 * Manages the fonts added to the configuration folder and lists the family names of installed
 * ones. The listing walks folders through directory descriptors, opens each file with a font
 * extension, finds its naming table from the header and lets `pick_family_name` choose one name
 * per font; the names are then sorted and stripped of duplicates. Font files are untrusted input,
 * so counts and lengths are checked before they size a read, and a broken file is skipped without
 * ending the scan.
 */
#include "main/fonts.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "main/fsutil.h"
#include "shell/shell.h"

namespace lorvex {

namespace {

// The starting folder is depth 0, so files in a folder at depth 8 are still read but its
// subfolders are not opened.
constexpr int kMaxDepth = 8;
// These limits bound what a file's own numbers can make us allocate: 4 * 64 = 256 bytes of
// collection offsets, 16 * 512 = 8192 bytes of table records and 1 MiB of naming table.
constexpr std::uint32_t kMaxFonts = 64;
constexpr std::uint32_t kMaxTables = 512;
constexpr std::uint32_t kMaxNameTable = 0x100000;

std::optional<std::uint32_t> read_be_u32(std::string_view b, size_t pos) {
  // Compares by subtraction, after checking `pos`, because `pos + 4` could wrap around for a huge
  // position.
  if (pos > b.size() || b.size() - pos < 4) return std::nullopt;
  const auto u = [&](size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[pos + k])); };
  return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
}

// Has no bounds check: the caller must know that `pos + 1` lies inside `b`.
std::uint16_t be_u16(std::string_view b, size_t pos) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[pos]) << 8 | static_cast<unsigned char>(b[pos + 1]));
}

// Exactly `len` bytes at `offset`, or nothing.
std::optional<std::string> read_exact_at(int fd, std::uint64_t offset, size_t len) {
  std::string out(len, '\0');
  size_t got = 0;
  while (got < len) {
    // `pread` takes its own offset, so reads on one descriptor can come in any order. A short read
    // continues, an interrupted one is retried, and end of file before `len` bytes gives nothing.
    const ssize_t n = ::pread(fd, out.data() + got, len - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += static_cast<size_t>(n);
  }
  return out;
}

// Expects a whole code point; `decode_utf16be` joins surrogate pairs beforehand. For U+00E9 the
// two-byte branch gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-16 big-endian; an unpaired surrogate makes the whole text empty.
std::string decode_utf16be(std::string_view b) {
  std::string out;
  // An odd last byte is ignored.
  const size_t units = b.size() / 2;
  for (size_t i = 0; i < units; ++i) {
    char32_t u = be_u16(b, 2 * i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units) return {};
      const char32_t lo = be_u16(b, 2 * (i + 1));
      if (lo < 0xDC00 || lo > 0xDFFF) return {};
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra `++i` skips the low half.
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return {};
    }
    append_utf8(out, u);
  }
  return out;
}

// `offset` is where this font's header starts: 0 for a single font, or an entry of a collection's
// offset list.
std::optional<std::string> read_font_family(int fd, std::uint64_t offset) {
  const auto head = read_exact_at(fd, offset, 12);
  if (!head) return std::nullopt;
  const std::uint32_t tables = be_u16(*head, 4);
  if (tables < 1 || tables > kMaxTables) return std::nullopt;
  const auto records = read_exact_at(fd, offset + 12, 16 * tables);
  if (!records) return std::nullopt;
  for (std::uint32_t i = 0; i < tables; ++i) {
    const std::string_view rec = std::string_view(*records).substr(16 * i, 16);
    if (rec.substr(0, 4) != "name") continue;
    const auto table_offset = read_be_u32(rec, 8);
    const auto length = read_be_u32(rec, 12);
    if (!table_offset || !length || *length < 1 || *length > kMaxNameTable) return std::nullopt;
    // Table offsets count from the start of the file even inside a collection, so `offset` is not
    // added here.
    const auto table = read_exact_at(fd, *table_offset, *length);
    if (!table) return std::nullopt;
    return pick_family_name(*table);
  }
  return std::nullopt;
}

bool font_file_name(std::string_view name) {
  // Collections are scanned too, although `font_add` does not take them.
  static const std::vector<std::string_view> kScanned = {"ttf", "otf", "ttc", "otc"};
  return fsutil::check_extension(name, kScanned);
}

void scan_font_file(int dir_fd, const char* name, std::vector<std::string>& names) {
  // O_NONBLOCK: a pipe with a font's name must not stall the scan.
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st;
  // Checks the opened descriptor and not the name, so the file examined is the one that gets read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (const auto head = read_exact_at(fd, 0, 12)) {
      const std::string_view tag = std::string_view(*head).substr(0, 4);
      // The length 4 is needed because the literal starts with a NUL; without it the view would be
      // empty.
      if (tag == std::string_view("\0\1\0\0", 4) || tag == "OTTO" || tag == "true") {
        if (auto family = read_font_family(fd, 0)) names.push_back(std::move(*family));
      } else if (tag == "ttcf") {
        // Dereferenced without a check because `head` holds exactly 12 bytes, and bytes 8 to 11
        // lie inside it.
        const std::uint32_t count = *read_be_u32(*head, 8);
        if (count >= 1 && count <= kMaxFonts) {
          if (const auto offsets = read_exact_at(fd, 12, 4 * count)) {
            // Each font of a collection adds its own name, and one without a readable name does
            // not stop the rest.
            for (std::uint32_t i = 0; i < count; ++i)
              if (auto family = read_font_family(fd, *read_be_u32(*offsets, 4 * i)))
                names.push_back(std::move(*family));
          }
        }
      }
    }
  }
  ::close(fd);
}

// `dir_fd` is owned and closed here.
void scan_font_dir(int dir_fd, int depth, std::vector<std::string>& names) {
  // On success the stream owns `dir_fd` and `closedir` releases it; only on failure must it be
  // closed by hand.
  DIR* d = ::fdopendir(dir_fd);
  if (!d) {
    ::close(dir_fd);
    return;
  }
  while (dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    // Some file systems do not report the entry type, so it is looked up. Special files pass as
    // DT_REG here and are turned away by the check in `scan_font_file`.
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_LNK) continue;
    if (type == DT_DIR) {
      if (depth >= kMaxDepth) continue;
      const int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) scan_font_dir(sub, depth + 1, names);
      continue;
    }
    if (font_file_name(name)) scan_font_file(::dirfd(d), e->d_name, names);
  }
  ::closedir(d);
}

// The root locale keeps the order the same under every user language; Turkish rules, for one,
// lower-case "I" differently.
std::string lower_key(const std::string& name) {
  std::string out;
  icu::UnicodeString::fromUTF8(name).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

}  // namespace

std::string trim_white_space(const std::string& text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
  // Positions count UTF-16 units, while `moveIndex32` steps by whole code points, so a surrogate
  // pair is not cut in two.
  int32_t start = 0, end = s.length();
  while (start < end && u_isUWhiteSpace(s.char32At(start))) start = s.moveIndex32(start, 1);
  while (end > start) {
    const int32_t prev = s.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(s.char32At(prev))) break;
    end = prev;
  }
  std::string out;
  s.tempSubStringBetween(start, end).toUTF8String(out);
  return out;
}

std::string fonts_dir_path(std::string& out) {
  const std::string dir = shell::config_dir();
  if (dir.empty()) return "unknown path";
  out = dir + (dir.back() == '/' ? "fonts" : "/fonts");
  return {};
}

Reply fonts_dir() {
  std::string dir;
  if (std::string err = fonts_dir_path(dir); !err.empty()) return Reply::fail(std::move(err));
  // JSON text must be valid UTF-8 and a path need not be, so the answer is a display form that can
  // differ from the real bytes.
  return Reply::of(fsutil::lossy_utf8(dir));
}

Reply font_add(const std::string& src) {
  if (!fsutil::check_extension(src, fsutil::font_extensions)) return Reply::fail("unsupported_type");
  const std::string name(fsutil::final_component(src));
  std::string dir;
  if (std::string err = fonts_dir_path(dir); !err.empty()) return Reply::fail(std::move(err));
  if (fsutil::has_nul(src)) return Reply::fail(std::string(fsutil::kNulInPath));
  // `fonts_dir_path` only builds the path, so the folder is created here on first use.
  if (const int err = fsutil::make_dirs(dir)) return Reply::fail(fsutil::os_error_text(err));
  std::string data;
  if (std::string err = fsutil::read_file(src, data); !err.empty()) return Reply::fail(std::move(err));
  const std::string dest = dir + "/" + name;
  // A link planted in the fonts folder is replaced, never written through.
  if (std::string err = fsutil::atomic_write(dest, data, fsutil::Links::Replace); !err.empty())
    return Reply::fail(std::move(err));
  return Reply::of(json::array({fsutil::lossy_utf8(name), fsutil::lossy_utf8(dest)}));
}

Reply font_remove(const std::string& file) {
  // The length 3 puts the NUL itself into the refused set. A separator could lead out of the fonts
  // folder, and a NUL would cut the path short for `unlink`.
  if (file.empty() || file == "." || file == ".." || file.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
    return Reply::fail("invalid_path");
  std::string dir;
  if (std::string err = fonts_dir_path(dir); !err.empty()) return Reply::fail(std::move(err));
  const std::string path = dir + "/" + file;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Reply::fail(fsutil::os_error_text(errno));
  return Reply::null();
}

// Scores each usable record and keeps the best, the first one on a tie. Name 16 adds 100, so its
// lowest score, 101, beats the highest for name 1, which is 3. Within one name id, platform 3 in
// English (US) gives 3, platform 3 in another language 2, and platform 1 gives 1.
std::optional<std::string> pick_family_name(std::string_view t) {
  if (t.size() < 6) return std::nullopt;
  const size_t count = be_u16(t, 2), storage = be_u16(t, 4);
  std::optional<std::string> best;
  int best_score = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t rec = 6 + 12 * i;
    // A record list that runs past the table rejects the whole table, even after a good record; a
    // string out of range further down skips only its own record.
    if (rec + 8 > t.size()) return std::nullopt;
    const std::uint16_t platform = be_u16(t, rec), language = be_u16(t, rec + 4), name_id = be_u16(t, rec + 6);
    if ((name_id != 1 && name_id != 16) || (platform != 1 && platform != 3)) continue;
    const int score = (name_id == 16 ? 100 : 0) + (platform == 1 ? 1 : language == 0x0409 ? 3 : 2);
    if (best && best_score >= score) continue;
    if (rec + 12 > t.size()) return std::nullopt;
    const size_t length = be_u16(t, rec + 8), start = storage + be_u16(t, rec + 10);
    if (start + length > t.size()) continue;
    const std::string_view raw = t.substr(start, length);
    std::string text;
    if (platform == 3) {
      // Platform 3 text is UTF-16. Platform 1 text is in an older byte encoding, so it is taken
      // only when it is plain printable ASCII; otherwise `text` stays empty.
      text = decode_utf16be(raw);
    } else if (std::all_of(raw.begin(), raw.end(), [](char c) { return c >= 0x20 && c <= 0x7E; })) {
      text = std::string(raw);
    }
    text = trim_white_space(text);
    // Skipped before `best_score` changes, so an unreadable record with a high score does not shut
    // out a usable lower one.
    if (text.empty()) continue;
    best = std::move(text);
    best_score = score;
  }
  return best;
}

std::vector<std::string> installed_font_families(const std::vector<std::string>& dirs) {
  std::vector<std::string> names;
  for (const std::string& dir : dirs) {
    if (dir.empty() || fsutil::has_nul(dir)) continue;
    // Without O_NOFOLLOW, a starting folder may itself be a link; only links found below it are
    // passed over. A folder that cannot be opened is skipped.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) scan_font_dir(fd, 0, names);
  }
  std::erase_if(names, [](const std::string& n) { return n.empty() || n[0] == '.'; });
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names.size());
  // `std::move` is only a cast here: `n` is emptied when the pair is built, after `lower_key` has
  // read it.
  for (std::string& n : names) keyed.emplace_back(lower_key(n), std::move(n));
  // UTF-8 byte order is code-point order.
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::string> out;
  // Equal keys are ordered by the name itself, so exact duplicates end up adjacent: "arial",
  // "Arial", "Arial" sorts to "Arial", "Arial", "arial" and leaves "Arial", "arial".
  for (auto& [key, name] : keyed)
    if (out.empty() || out.back() != name) out.push_back(std::move(name));
  return out;
}

Reply fonts_installed() { return Reply::of(installed_font_families(shell::font_dirs())); }

}  // namespace lorvex

/*
 * Builds tiny font files byte by byte and uses them to check family name picking, the per-user
 * fonts folder and the scan for installed families. The builders nest: integers and UTF-16 text go
 * into name records, records into a naming table, the table into a font, fonts into a collection.
 * Each offset depends on the sizes of what precedes it, so the layout constants must change
 * together. The folder tests point the configuration and data variables at temporary folders,
 * which keeps real user fonts out of the results.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fs_fixtures.h"
#include "main/fonts.h"

namespace lorvex {
namespace {

using testing::TempDir;

// Folds success and failure into one string so a single comparison covers both. A string value
// keeps its JSON quotes, which is why expected texts include them.
std::string answer(const Reply& r) { return r.ok ? r.value.dump() : "error: " + r.error; }

// Big-endian, high byte first: 0x0409 becomes 04 09. Bits above the low 16 are dropped, which u32
// relies on for its halves.
std::string u16(unsigned v) { return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)}; }
std::string u32(std::uint32_t v) { return u16(v >> 16) + u16(v & 0xFFFF); }

// Writes code units, not characters, so a surrogate pair takes four bytes and a lone surrogate
// passes through unchanged for the decoder to meet.
std::string utf16be(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += u16(c);
  return out;
}

// The bytes are stored already encoded, so a row can hold text that is malformed for its platform.
struct NameRecord {
  unsigned platform, language, name_id;
  std::string bytes;
};

// A naming table (format 0) with the strings stored in record order.
std::string name_table(const std::vector<NameRecord>& records) {
  // The third field is where the strings start: 6 header bytes plus 12 per record, so 18 for one
  // record and 30 for two.
  std::string head = u16(0) + u16(static_cast<unsigned>(records.size())) + u16(6 + 12 * static_cast<unsigned>(records.size()));
  std::string strings;
  for (const NameRecord& r : records) {
    // The last field is the string's offset within the string area, so it must be taken before
    // this record's bytes are appended below.
    head += u16(r.platform) + u16(r.platform == 3 ? 1 : 0) + u16(r.language) + u16(r.name_id) +
            u16(static_cast<unsigned>(r.bytes.size())) + u16(static_cast<unsigned>(strings.size()));
    strings += r.bytes;
  }
  return head + strings;
}

// The defaults give a family name (id 1) in US English, the plain case that other rows depart
// from.
NameRecord win(const std::u16string& name, unsigned name_id = 1, unsigned lang = 0x0409) {
  return {3, lang, name_id, utf16be(name)};
}
// Bytes go in as given, one per character, so a row can place control or high bytes in the name.
NameRecord mac(const std::string& name, unsigned name_id = 1) { return {1, 0, name_id, name}; }

// One font whose offset table lies at `at` in its file: a single "name" table right after the records.
std::string font_at(std::uint32_t at, const std::string& table, const std::string& version = std::string("\0\1\0\0", 4)) {
  // Table offsets count from the start of the file, not of the font: 12 bytes of offset table and
  // 16 for the one record. A font at 16 has its table at 44.
  const std::uint32_t table_offset = at + 12 + 16;
  return version + u16(1) + u16(16) + u16(0) + u16(0) + "name" + u32(0) + u32(table_offset) +
         u32(static_cast<std::uint32_t>(table.size())) + table;
}

// Widens each char to one UTF-16 unit, so it suits ASCII family names only.
std::string single_font(const std::string& family) { return font_at(0, name_table({win(u"" + std::u16string(family.begin(), family.end()))})); }

// `claimed` changes only the count in the header; the offsets and fonts written still follow
// `families`, so the two can disagree.
std::string collection(const std::vector<std::string>& families, std::optional<std::uint32_t> claimed = std::nullopt) {
  const std::uint32_t n = static_cast<std::uint32_t>(families.size());
  std::string head = "ttcf" + u32(0x00010000) + u32(claimed.value_or(n));
  // The first font follows the 12-byte header and one 4-byte offset per font. With "C1", "C2",
  // "C3" that is 24, and as each font is 50 bytes long the others start at 74 and 124.
  std::uint32_t at = 12 + 4 * n;
  std::string body;
  for (const std::string& f : families) {
    head += u32(at);
    const std::string font = font_at(at, name_table({win(std::u16string(f.begin(), f.end()))}));
    body += font;
    at += static_cast<std::uint32_t>(font.size());
  }
  return head + body;
}

// Each row isolates one rule of ranking or decoding. A record that wins on rank but yields no
// usable text gives way to the next best one, so several rows pair a bad id 16 with a good id 1.
TEST(Fonts, PickFamilyName) {
  struct Row {
    const char* what;
    std::string table;
    std::optional<std::string> name;
  };
  std::string claims_more = name_table({win(u"Good")});
  // The count occupies bytes 2 and 3, so this sets its low byte.
  claims_more[3] = 5;  // five records claimed, one present
  std::string past_end = name_table({win(u"Longer"), mac("Next")});
  // Skips the 6-byte header and the 8 bytes before the record's length, then takes the low byte.
  // The length goes from 12 to 100 in a table of 46 bytes.
  past_end[6 + 8 + 1] = 100;  // first string length reaches past the table
  const Row rows[] = {
      {"Windows English", name_table({win(u"Noto Sans")}), "Noto Sans"},
      {"Mac 16 beats Windows 1", name_table({win(u"Win"), mac("Mac Typo", 16)}), "Mac Typo"},
      {"English beats other language", name_table({win(u"Japanese", 1, 0x0411), win(u"English")}), "English"},
      {"equal scores: first wins", name_table({win(u"First"), win(u"Second")}), "First"},
      {"blank best is passed over", name_table({win(u" \u3000", 16), win(u"Real")}), "Real"},
      {"white space trimmed", name_table({win(u"\u00A0 Padded\t")}), "Padded"},
      {"Mac control byte passed over", name_table({mac("Bad\x01", 16), mac("Good")}), "Good"},
      {"Mac high byte passed over", name_table({mac("Caf\x8E", 16), win(u"Win")}), "Win"},
      {"unpaired surrogate is empty", name_table({win(u"\xD800x", 16), win(u"Fallback")}), "Fallback"},
      {"surrogate pair decoded", name_table({win(u"A\U0001F600")}), "A\U0001F600"},
      {"odd last byte ignored", name_table({{3, 0x0409, 1, utf16be(u"Odd") + "\x01"}}), "Odd"},
      {"other name ids ignored", name_table({win(u"Style", 2), win(u"Full", 4)}), std::nullopt},
      {"other platforms ignored", name_table({{0, 0, 1, utf16be(u"Unicode")}}), std::nullopt},
      {"count beyond the table gives nothing", claims_more, std::nullopt},
      {"string past the end: next record", past_end, "Next"},
      {"too short", std::string("\0\0\0", 3), std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(pick_family_name(r.table), r.name) << r.what;
}

// Gives each test its own configuration root and a separate folder for source files. The fonts
// folder itself is not created here, as some tests check when it appears.
class FontFolders : public ::testing::Test {
 protected:
  std::string fonts() const { return config / "LorvexMD/fonts"; }
  TempDir config;
  TempDir src;
  // Must stay below `config`: members are initialised in declaration order and this one reads its
  // path.
  testing::EnvGuard xdg{"XDG_CONFIG_HOME", config.path()};
};

TEST_F(FontFolders, FontsDir) {
  EXPECT_EQ(answer(fonts_dir()), json(fonts()).dump());
  // Asking for the path must not create the folder.
  EXPECT_FALSE(testing::exists_no_follow(fonts()));
  // The skip leaves the test body here, so the checks above still run for ordinary users.
  if (!testing::is_root()) GTEST_SKIP() << "needs a user without a home folder";
  // Both variables have to go, or the folder could still be worked out from the environment.
  testing::EnvGuard no_xdg("XDG_CONFIG_HOME", std::nullopt);
  testing::EnvGuard no_home("HOME", std::nullopt);
  // The source exists, so a missing file cannot be the reason font_add fails below.
  testing::write_bytes(src / "a.ttf", "x");
  // The child hands back one string, so the three answers are joined with "|".
  const std::string got = testing::in_child(
      [&] { return answer(fonts_dir()) + "|" + answer(font_add(src / "a.ttf")) + "|" + answer(font_remove("a.ttf")); },
      testing::kNoSuchUser);
  EXPECT_EQ(got, "error: unknown path|error: unknown path|error: unknown path");
}

TEST_F(FontFolders, AddCopiesUnderItsOwnName) {
  testing::write_bytes(src / "Sample.TTF", "one");
  // The reply is a pair of stored name and full path, with the upper-case extension kept.
  EXPECT_EQ(answer(font_add(src / "Sample.TTF")), json::array({"Sample.TTF", fonts() + "/Sample.TTF"}).dump());
  EXPECT_EQ(testing::read_bytes(fonts() + "/Sample.TTF"), "one");
  ::mkdir((src / "other").c_str(), 0755);
  // Same file name from another folder: the second add overwrites the first and gives the same
  // reply.
  testing::write_bytes(src / "other/Sample.TTF", "two");
  EXPECT_EQ(answer(font_add(src / "other/Sample.TTF")), json::array({"Sample.TTF", fonts() + "/Sample.TTF"}).dump());
  EXPECT_EQ(testing::read_bytes(fonts() + "/Sample.TTF"), "two");

  // A link planted in the fonts folder is replaced, its target untouched.
  testing::write_bytes(src / "victim", "keep");
  ::symlink((src / "victim").c_str(), (fonts() + "/Link.otf").c_str());
  // The link above could be planted only because the earlier adds had created the fonts folder.
  testing::write_bytes(src / "Link.otf", "font");
  EXPECT_EQ(answer(font_add(src / "Link.otf")), json::array({"Link.otf", fonts() + "/Link.otf"}).dump());
  EXPECT_EQ(testing::read_bytes(src / "victim"), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(fonts() + "/Link.otf"));
}

TEST_F(FontFolders, AddFailures) {
  // The type is judged by the last path component: ".ttf" is a bare dot name without an extension,
  // and "x.ttf/.." ends in "..".
  for (const std::string bad : {"x.fon", "noext", ".ttf", "x.ttf/..", ""})
    EXPECT_EQ(answer(font_add(src / bad)), "error: unsupported_type") << bad;
  // The type check comes before any folder is made, so not even the parent exists.
  EXPECT_FALSE(testing::exists_no_follow(config / "LorvexMD"));

  // A supported type gets past that check, so the fonts folder is created before the missing
  // source is noticed.
  EXPECT_EQ(answer(font_add(src / "missing.woff2")), "error: No such file or directory (os error 2)");
  EXPECT_TRUE(std::filesystem::is_directory(fonts()));  // the folder stays
  ::mkdir((src / "dir.ttf").c_str(), 0755);
  EXPECT_EQ(answer(font_add(src / "dir.ttf")), "error: Is a directory (os error 21)");
  ::mkfifo((src / "pipe.ttf").c_str(), 0644);
  // A blocking open of a FIFO without a writer would hang, so this also shows that the add
  // returns.
  EXPECT_EQ(answer(font_add(src / "pipe.ttf")), "error: not a regular file");
  // The explicit length keeps the text after the NUL, which a plain literal would lose.
  EXPECT_EQ(answer(font_add(std::string("a\0b.ttf", 7))), "error: file name contained an unexpected NUL byte");
  // None of the failed adds may leave a partial or temporary file behind.
  EXPECT_TRUE(testing::list_dir(fonts()).empty());
}

TEST_F(FontFolders, Remove) {
  // Removing something absent counts as success, even when the folder is absent too.
  EXPECT_EQ(answer(font_remove("gone.ttf")), "null");  // no fonts folder yet
  ::mkdir((config / "LorvexMD").c_str(), 0755);
  ::mkdir(fonts().c_str(), 0755);
  testing::write_bytes(fonts() + "/a.ttf", "x");
  // Three dots form an ordinary file name, unlike "." and "..", so this file must be removable.
  testing::write_bytes(fonts() + "/...", "x");
  // The target that "../settings.json" would reach if the name were joined unchecked.
  testing::write_bytes(config / "LorvexMD/settings.json", "{}");
  ::mkdir((fonts() + "/sub.ttf").c_str(), 0755);
  struct Row {
    std::string file;
    std::string expected;
  };
  const Row rows[] = {
      {"", "error: invalid_path"},
      {".", "error: invalid_path"},
      {"..", "error: invalid_path"},
      {"../settings.json", "error: invalid_path"},
      {"a\\b", "error: invalid_path"},
      {std::string("a.ttf\0x", 7), "error: invalid_path"},
      {"sub.ttf", "error: Is a directory (os error 21)"},
      {"missing.ttf", "null"},
      {"...", "null"},
      {"a.ttf", "null"},
  };
  // "null" is the answer for both a removed and a missing file, so the listing below is what
  // proves the deletions.
  for (const Row& r : rows) EXPECT_EQ(answer(font_remove(r.file)), r.expected) << r.file;
  EXPECT_EQ(testing::list_dir(fonts()), std::set<std::string>{"sub.ttf"});
  EXPECT_TRUE(testing::exists_no_follow(config / "LorvexMD/settings.json"));
}

// Most files carry a distinct family name, so a wrongly scanned or skipped one shows up by name in
// the final list.
TEST(InstalledFonts, ScanRules) {
  TempDir a, b, outside;
  testing::write_bytes(a / "z.ttf", single_font("Zed"));
  // "OTTO" here and "true" below are accepted as font versions besides the default 00 01 00 00.
  testing::write_bytes(a / "a1.otf", font_at(0, name_table({win(u"alpha")}), "OTTO"));
  testing::write_bytes(a / "a2.TTF", single_font("Alpha"));
  // Repeats "alpha" from the other folder: exact duplicates are merged across folders, while
  // "Alpha" stays as a separate entry.
  testing::write_bytes(b / "a3.ttf", font_at(0, name_table({win(u"alpha")}), "true"));
  testing::write_bytes(b / "hidden.ttf", single_font(".Hidden"));
  testing::write_bytes(b / "three.ttc", collection({"C1", "C2", "C3"}));
  // The content decides between single font and collection, whatever the extension says; the next
  // file is the reverse case.
  testing::write_bytes(b / "coll-named.ttf", collection({"TtfColl"}));
  testing::write_bytes(b / "single-named.ttc", single_font("TtcSingle"));
  testing::write_bytes(b / "none.ttc", collection({}));
  // One real font but a count of 65: the whole file is passed over, including the font that is
  // present.
  testing::write_bytes(b / "too-many.ttc", collection({"Never"}, 65));
  testing::write_bytes(b / "short.ttf", "OTTO");
  testing::write_bytes(b / "woff.woff", single_font("NotScanned"));
  // A file name that is not UTF-8 must not stop the file from being read.
  testing::write_bytes(b / "odd\xFF.ttf", single_font("Odd Name"));
  ::mkfifo((b / "pipe.ttf").c_str(), 0644);
  // Reachable only through the two links below, so "Linked" would appear if the scan followed
  // either.
  testing::write_bytes(outside / "linked.ttf", single_font("Linked"));
  ::symlink((outside / "linked.ttf").c_str(), (b / "link.ttf").c_str());
  ::symlink(outside.path().c_str(), (b / "linkdir").c_str());

  std::string deep = b.path();
  // Nine nested folders with a font in each. Level8 is expected and Level9 is not, which fixes the
  // depth limit.
  for (int level = 1; level <= 9; ++level) {
    deep += "/d" + std::to_string(level);
    ::mkdir(deep.c_str(), 0755);
    testing::write_bytes(deep + "/f.ttf", single_font("Level" + std::to_string(level)));
  }

  // The folder that does not exist is skipped without losing the results of the others.
  const std::vector<std::string> got = installed_font_families({a.path(), b.path(), a / "missing"});
  const std::vector<std::string> want = {"Alpha", "alpha", "C1", "C2", "C3", "Level1", "Level2", "Level3",
                                         "Level4", "Level5", "Level6", "Level7", "Level8", "Odd Name",
                                         "TtcSingle", "TtfColl", "Zed"};
  EXPECT_EQ(got, want);
}

TEST(InstalledFonts, SortsByLowerCaseForm) {
  TempDir a;
  // "ΑΣ" lower-cases with the final sigma (U+03C2), which sorts it before "ΑςΒ".
  const std::u16string names[] = {u"\u00C9clair", u"eclair", u"Zeta", u"\u0391\u03C2\u0392", u"\u0391\u03A3", u"b", u"B"};
  int i = 0;
  // Numbered file names keep the order on disk unrelated to the order of the families.
  for (const std::u16string& n : names) testing::write_bytes(a / ("f" + std::to_string(i++) + ".ttf"), font_at(0, name_table({win(n)})));
  // "B" and "b" share a lower-case form, so the original text breaks the tie. Accents are not
  // folded: "é" is U+00E9 and sorts after all ASCII, hence after "Zeta".
  const std::vector<std::string> want = {"B", "b", "eclair", "Zeta", "\u00C9clair", "\u0391\u03A3", "\u0391\u03C2\u0392"};
  EXPECT_EQ(installed_font_families({a.path()}), want);
}

// Runs the scan through the command dispatch instead of calling it directly. All three variables
// point into the temporary folder so that fonts of the machine cannot appear in the answer.
TEST(InstalledFonts, CommandAnswersFromTheWorkers) {
  TempDir data;
  testing::EnvGuard data_home("XDG_DATA_HOME", data.path());
  testing::EnvGuard data_dirs("XDG_DATA_DIRS", data / "none");
  testing::EnvGuard home("HOME", data / "home");
  ::mkdir((data / "fonts").c_str(), 0755);
  testing::write_bytes(data / "fonts/a.ttf", single_font("Mine"));
  FakeShell shell;
  App app(shell);
  EXPECT_EQ(answer(testing::dispatch(app, shell, "settings", "fonts_installed", json::object())), "[\"Mine\"]");
}

}  // namespace
}  // namespace lorvex

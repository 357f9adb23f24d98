/*
 * Checks saving a pasted PNG: decoding the request headers, validating the request, choosing a
 * numbered file name and creating the folder. Requests are built in memory and passed straight to
 * save_image, with results inspected in a temporary folder. Validation has a fixed order (body
 * kind, signature, headers, name), and rejected requests must leave the disk unchanged.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fs_fixtures.h"
#include "main/images.h"

namespace lorvex {
namespace {

using testing::TempDir;

// Only the signature is needed for the body to pass as PNG, so the tests append arbitrary text
// instead of real image data.
const std::string kPng("\x89PNG\r\n\x1a\n", 8);

std::string answer(const Reply& r) { return r.ok ? r.value.dump() : "error: " + r.error; }

// With `raw` false the call stands for one whose body came as JSON and so carries no image bytes.
Call image_call(std::string body, std::map<std::string, std::string> headers, bool raw = true) {
  Call c;
  c.name = "save_image";
  c.window = "main";
  c.raw = raw;
  c.body = std::move(body);
  c.headers = std::move(headers);
  return c;
}

TEST(Images, ReadHeader) {
  struct Row {
    std::string raw;
    std::optional<std::string> decoded;  // nullopt: png_header
  };
  // Decoding is a single pass, so "%2541" stops at "%41", and broken escapes stay as they are. The
  // character check applies to the raw text: "%0A" may decode to a newline, but a literal newline
  // is refused.
  const Row rows[] = {
      {"C%3A%5CUsers%5Cuser%5CPictures", "C:\\Users\\user\\Pictures"},
      {"%2Fhome%2Fu%2Fpict", "/home/u/pict"},
      {"%E3%81%82", "\xE3\x81\x82"},
      {"%ZZ", "%ZZ"},
      {"a%4", "a%4"},
      {"%41%", "A%"},
      {"%C3%28", "\uFFFD("},
      {"%2541", "%41"},
      {"a+b", "a+b"},
      {"%ff%FF", "\uFFFD\uFFFD"},
      {"a\tb", "a\tb"},
      {"%0A", "\n"},
      {"", ""},
      {"caf\xC3\xA9", std::nullopt},  // raw non-ASCII bytes
      {"a\x7F", std::nullopt},
      {"a\nb", std::nullopt},
  };
  for (const Row& r : rows) {
    std::string out;
    const bool ok = read_image_header({{"dir", r.raw}}, "dir", out);
    // Failure becomes nullopt, so one column covers both the result and the decoded text.
    EXPECT_EQ(ok ? std::optional(out) : std::nullopt, r.decoded) << r.raw;
  }
  std::string out;
  // A missing header fails just like an unreadable one.
  EXPECT_FALSE(read_image_header({{"base", "x"}}, "dir", out));
}

class ImageSaving : public ::testing::Test {
 protected:
  // The directory goes in as header text, so percent escapes in it are decoded on the way.
  Reply save(const std::string& dir_header, const std::string& base = "20250101-120000",
             const std::string& body = kPng + "data") {
    return save_image(image_call(body, {{"dir", dir_header}, {"base", base}}));
  }
  TempDir dir;
};

TEST_F(ImageSaving, RequestChecksComeFirstAndTouchNothing) {
  const std::string target = dir / "pict";
  struct Row {
    const char* what;
    Call call;
    std::string expected;
  };
  // Rows with several faults show which check wins: the JPEG has no headers either, yet it is
  // reported as not PNG. Names are tested after decoding, so "a%2Fb" cannot bring in a slash.
  const Row rows[] = {
      {"JSON body", image_call("", {{"dir", target}, {"base", "b"}}, false), "error: no_image_data"},
      {"7 bytes", image_call(kPng.substr(0, 7), {{"dir", target}, {"base", "b"}}), "error: not_png"},
      {"JPEG without headers", image_call("\xFF\xD8\xFF\xE0xxxxxxxx", {}), "error: not_png"},
      {"no dir", image_call(kPng, {{"base", "b"}}), "error: png_header"},
      {"dir not ASCII", image_call(kPng, {{"dir", target + "\xC3\xA9"}, {"base", "b"}}), "error: png_header"},
      {"no base", image_call(kPng, {{"dir", target}}), "error: png_header"},
      {"base with a space", image_call(kPng, {{"dir", target}, {"base", "a b"}}), "error: invalid_name"},
      {"empty base", image_call(kPng, {{"dir", target}, {"base", ""}}), "error: invalid_name"},
      {"base decodes to a slash", image_call(kPng, {{"dir", target}, {"base", "a%2Fb"}}), "error: invalid_name"},
      {"base decodes to U+FFFD", image_call(kPng, {{"dir", target}, {"base", "a%FF"}}), "error: invalid_name"},
      {"base ..", image_call(kPng, {{"dir", target}, {"base", ".."}}), "error: invalid_name"},
      {"NUL in dir", image_call(kPng, {{"dir", target + "%00x"}, {"base", "b"}}),
       "error: file name contained an unexpected NUL byte"},
  };
  for (const Row& r : rows) EXPECT_EQ(answer(save_image(r.call)), r.expected) << r.what;
  // The target folder must not exist either, even where only the base name was wrong.
  EXPECT_TRUE(testing::list_dir(dir.path()).empty());
}

TEST_F(ImageSaving, NumberedNames) {
  // None of the three levels exists yet; the first save has to create them all.
  const std::string pict = dir / "a/b/pict";
  EXPECT_EQ(answer(save(pict)), "\"20250101-120000-01.png\"");  // folders created
  EXPECT_EQ(testing::read_bytes(pict + "/20250101-120000-01.png"), kPng + "data");
  EXPECT_EQ(answer(save(pict)), "\"20250101-120000-02.png\"");
  EXPECT_EQ(answer(save(pict)), "\"20250101-120000-03.png\"");
  ::unlink((pict + "/20250101-120000-01.png").c_str());
  // The search starts from 01 each time instead of continuing after the highest number.
  EXPECT_EQ(answer(save(pict)), "\"20250101-120000-01.png\"");  // lower free numbers are reused

  ::mkdir((pict + "/x-01.png").c_str(), 0755);  // any entry takes its number
  EXPECT_EQ(answer(save(pict, "x", kPng)), "\"x-02.png\"");
  EXPECT_EQ(testing::read_bytes(pict + "/x-02.png"), kPng);  // exactly the 8 signature bytes
  // The escape decodes to "-", which is allowed even as the first character.
  EXPECT_EQ(answer(save(pict, "%2Dx")), "\"-x-01.png\"");
}

TEST_F(ImageSaving, DanglingLinkIsNeverWrittenThrough) {
  const std::string pict = dir / "pict";
  ::mkdir(pict.c_str(), 0755);
  ::symlink((dir / "elsewhere.png").c_str(), (pict + "/s-01.png").c_str());
  // The broken link occupies 01 although its target is missing. An existence test that follows
  // links would call the number free, and writing there would create elsewhere.png.
  EXPECT_EQ(answer(save(pict, "s")), "\"s-02.png\"");
  EXPECT_FALSE(testing::exists_no_follow(dir / "elsewhere.png"));
  EXPECT_TRUE(std::filesystem::is_symlink(pict + "/s-01.png"));
}

TEST_F(ImageSaving, AllNumbersTaken) {
  const std::string pict = dir / "full";
  ::mkdir(pict.c_str(), 0755);
  // Fills 01 to 99, the whole range of two-digit numbers.
  for (int n = 1; n <= 99; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/s-%02d.png", n);
    testing::write_bytes(pict + name, "taken");
  }
  EXPECT_EQ(answer(save(pict, "s")), "error: seq_limit");
  // The failed save neither adds a file nor removes one.
  EXPECT_EQ(testing::list_dir(pict).size(), 99u);
  // The limit holds per folder, so the same base name starts again at 01 elsewhere.
  EXPECT_EQ(answer(save(dir / "new/full", "s")), "\"s-01.png\"");
}

TEST_F(ImageSaving, FolderFailuresAndOddFolders) {
  testing::write_bytes(dir / "file", "x");
  // A file stands where the folder should be; in the next case it stands in the middle of the
  // path, which gives a different system error.
  EXPECT_EQ(answer(save(dir / "file")), "error: File exists (os error 17)");
  EXPECT_EQ(answer(save(dir / "file/sub")), "error: Not a directory (os error 20)");

  // A folder text with byte 0xFF arrives as U+FFFD: the folder is made under that name.
  EXPECT_EQ(answer(save(dir.path() + "/odd%FFname", "s")), "\"s-01.png\"");
  EXPECT_TRUE(testing::exists_no_follow(dir.path() + "/odd\uFFFDname/s-01.png"));

  // Has to be in place before the save with an empty directory, or that file would land in the
  // folder the tests were started from.
  testing::CwdGuard cwd(dir.path());
  EXPECT_EQ(answer(save("", "bare")), "\"bare-01.png\"");  // relative to the working folder
  EXPECT_TRUE(testing::exists_no_follow(dir / "bare-01.png"));
}

TEST(Images, DefaultPictDir) {
  {
    // The inner scope ends this override before the next one begins.
    testing::EnvGuard home("HOME", "/home/u");
    EXPECT_EQ(answer(default_pict_dir()), "\"/home/u/Lorvex/pict\"");
    EXPECT_EQ(answer(default_pict_dir()), "\"/home/u/Lorvex/pict\"");
  }
  {
    testing::EnvGuard home("HOME", "/home/\xFF");
    // A home path that is not UTF-8 cannot go into JSON as it is, so the bad byte is reported as
    // U+FFFD.
    EXPECT_EQ(answer(default_pict_dir()), json("/home/\uFFFD/Lorvex/pict").dump());
  }
  // The cases above need no special user and have already run when this skips.
  if (!testing::is_root()) GTEST_SKIP() << "needs a user without a home folder";
  testing::EnvGuard home("HOME", std::nullopt);
  // With HOME unset and a user without an account entry, no home folder can be found, and the call
  // reports an error instead of a relative path.
  EXPECT_EQ(testing::in_child([] { return answer(default_pict_dir()); }, testing::kNoSuchUser), "error: unknown path");
}

}  // namespace
}  // namespace lorvex

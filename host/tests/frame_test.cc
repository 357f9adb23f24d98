/*
 * Checks the frame that carries a working folder and arguments: a magic, a four-byte length, then
 * NUL-terminated fields. Encoding and decoding are tested against each other and against
 * hand-built bytes, so a mistake shared by both sides still shows. The decoder's three outcomes
 * matter to a reader of partial input: wait for more, take the frame, or give up.
 */
#include "main/frame.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lorvex {
namespace {

// Writes the length high byte first, so 10 ends in 00 00 00 0A. The number need not match any
// payload, which lets cases lie about it.
std::string header(std::uint32_t n) {
  std::string h(kFrameMagic);
  for (int shift = 24; shift >= 0; shift -= 8) h.push_back(static_cast<char>((n >> shift) & 0xFF));
  return h;
}

// Takes an explicit length because the text contains NULs.
std::string bytes(const char* s, std::size_t n) { return std::string(s, n); }

TEST(Frame, RoundTrips) {
  const SecondStart cases[] = {
      {"/home/u", {"/usr/bin/lorvex", "a.md", "b c.md"}},
      {"", {}},
      {"", {"/usr/bin/lorvex", "", ""}},
      {"/w|x", {"prog", "a|b.md", "-"}},
      {"/caf\xE9", {"prog", "\xFF\xFE.md", "\xC3\x28"}},  // not UTF-8: kept as bytes
  };
  for (const SecondStart& start : cases) {
    std::optional<std::string> frame = encode_frame(start);
    ASSERT_TRUE(frame);
    FrameResult r = decode_frame(*frame);
    ASSERT_EQ(r.status, FrameStatus::Complete);
    EXPECT_EQ(r.start, start);
    // The used count must cover the entire frame, since it tells the caller where following bytes
    // begin.
    EXPECT_EQ(r.used, frame->size());
  }
}

// Pins the bytes themselves. The final NULs count towards the length: 3 for "/w", 2 for "p" and 5
// for "a.md" make 10.
TEST(Frame, Layout) {
  EXPECT_EQ(encode_frame({"/w", {"p", "a.md"}}), header(10) + bytes("/w\0p\0a.md\0", 10));
}

// A NUL inside a field would split it on decoding. The working folder counts as a field, so
// kFrameMaxFields arguments are one too many and one fewer just fits; likewise the terminators
// push a payload-sized argument over the limit.
TEST(Frame, EncodeRefuses) {
  EXPECT_FALSE(encode_frame({bytes("a\0b", 3), {}}));
  EXPECT_FALSE(encode_frame({"/w", {bytes("x\0.md", 5)}}));
  EXPECT_FALSE(encode_frame({"/w", {std::string(kFrameMaxPayload, 'x')}}));
  EXPECT_FALSE(encode_frame({"/w", std::vector<std::string>(kFrameMaxFields, "a.md")}));
  EXPECT_TRUE(encode_frame({"/w", std::vector<std::string>(kFrameMaxFields - 1, "a.md")}));
}

TEST(Frame, DecodeTable) {
  const std::string good = *encode_frame({"/w", {"p", "a.md"}});
  struct Case {
    const char* name;
    std::string in;
    FrameStatus want;
  };
  // Bad magic and oversized lengths are refused as soon as they are visible, without waiting for a
  // payload. A length exactly at the limit is still a valid promise, so it waits.
  const Case cases[] = {
      {"nothing yet", "", FrameStatus::Incomplete},
      {"part of the magic", "LV", FrameStatus::Incomplete},
      {"part of the length", bytes("LVX1\0\0", 6), FrameStatus::Incomplete},
      {"payload cut short", good.substr(0, good.size() - 1), FrameStatus::Incomplete},
      {"whole frame", good, FrameStatus::Complete},
      {"whole frame with bytes after it", good + "junk", FrameStatus::Complete},
      {"foreign first byte", "GET / HTTP/1.1\r\n", FrameStatus::Malformed},
      {"foreign later magic byte", "LVX2", FrameStatus::Malformed},
      {"empty payload", header(0), FrameStatus::Malformed},
      {"oversized length", header(kFrameMaxPayload + 1), FrameStatus::Malformed},
      {"largest length", header(0xFFFFFFFF), FrameStatus::Malformed},
      {"payload without final NUL", header(3) + "abc", FrameStatus::Malformed},
      {"largest allowed length is only incomplete", header(kFrameMaxPayload), FrameStatus::Incomplete},
      {"most fields", header(kFrameMaxFields) + std::string(kFrameMaxFields, '\0'), FrameStatus::Complete},
      {"one field too many", header(kFrameMaxFields + 1) + std::string(kFrameMaxFields + 1, '\0'),
       FrameStatus::Malformed},
      {"largest payload of empty fields", header(kFrameMaxPayload) + std::string(kFrameMaxPayload, '\0'),
       FrameStatus::Malformed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_frame(c.in).status, c.want) << c.name;
  }
}

// Empty fields are kept: the four bytes split into "", "" and "a", the first being the working
// folder.
TEST(Frame, DecodeFieldsSplitAtEveryNul) {
  FrameResult r = decode_frame(header(4) + bytes("\0\0a\0", 4));
  ASSERT_EQ(r.status, FrameStatus::Complete);
  EXPECT_EQ(r.start.cwd, "");
  EXPECT_EQ(r.start.args, (std::vector<std::string>{"", "a"}));
}

}  // namespace
}  // namespace lorvex

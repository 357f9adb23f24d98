/*
 * Converts a second start's working folder and arguments to and from one byte frame: the magic, a
 * four-byte big-endian payload length, then each field ended by a NUL, the folder first. Both
 * directions apply the same limits. Decoding works on the bytes received so far and returns its
 * result untouched while the frame is incomplete.
 */
#include "main/frame.h"

#include <algorithm>
#include <iterator>

namespace lorvex {

std::optional<std::string> encode_frame(const SecondStart& start) {
  std::string payload;
  auto add = [&payload](const std::string& field) {
    // A NUL inside a field would be read back as two fields, so such a start cannot be encoded.
    if (field.find('\0') != std::string::npos) return false;
    payload += field;
    payload.push_back('\0');
    return true;
  };
  // The 1 counts the working folder, which is a field too.
  if (1 + start.args.size() > kFrameMaxFields) return std::nullopt;
  if (!add(start.cwd)) return std::nullopt;
  for (const std::string& arg : start.args) {
    if (!add(arg)) return std::nullopt;
  }
  if (payload.size() > kFrameMaxPayload) return std::nullopt;
  auto n = static_cast<std::uint32_t>(payload.size());
  std::string frame(kFrameMagic);
  // Highest byte first: a length of 300 becomes 00 00 01 2C.
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((n >> shift) & 0xFF));
  return frame + payload;
}

FrameResult decode_frame(std::string_view bytes) {
  FrameResult r;
  // Check the magic as soon as its bytes arrive, so a foreign client is refused without waiting.
  std::size_t have = std::min(bytes.size(), kFrameMagic.size());
  if (bytes.substr(0, have) != kFrameMagic.substr(0, have)) {
    r.status = FrameStatus::Malformed;
    return r;
  }
  if (bytes.size() < kFrameHeader) return r;
  std::uint32_t n = 0;
  for (std::size_t i = 4; i < kFrameHeader; ++i) n = (n << 8) | static_cast<unsigned char>(bytes[i]);
  if (n == 0 || n > kFrameMaxPayload) {
    r.status = FrameStatus::Malformed;
    return r;
  }
  if (bytes.size() - kFrameHeader < n) return r;
  std::string_view payload = bytes.substr(kFrameHeader, n);
  // This final NUL ensures that each `find` below succeeds and that there is at least one field
  // for `front()`.
  if (payload.back() != '\0') {
    r.status = FrameStatus::Malformed;
    return r;
  }
  // Counted before anything is built: a frame of millions of empty fields costs no memory.
  if (static_cast<std::size_t>(std::count(payload.begin(), payload.end(), '\0')) > kFrameMaxFields) {
    r.status = FrameStatus::Malformed;
    return r;
  }
  std::vector<std::string> fields;
  std::size_t pos = 0;
  while (pos < payload.size()) {
    std::size_t nul = payload.find('\0', pos);
    fields.emplace_back(payload.substr(pos, nul - pos));
    pos = nul + 1;
  }
  r.status = FrameStatus::Complete;
  // Covers the header and payload only, so bytes after the frame are not counted.
  r.used = kFrameHeader + n;
  r.start.cwd = std::move(fields.front());
  r.start.args.assign(std::make_move_iterator(fields.begin() + 1), std::make_move_iterator(fields.end()));
  return r;
}

}  // namespace lorvex

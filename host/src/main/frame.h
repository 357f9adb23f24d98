// The second-start frame: a running instance receives the working directory and arguments of a second start as
// one length-prefixed frame of NUL-terminated fields ("|" is legal in Linux paths, NUL is not).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex {

/// What a second start hands over. Texts are the raw bytes of the process (paths need not be UTF-8).
struct SecondStart {
  std::string cwd;
  std::vector<std::string> args;  ///< program path first

  bool operator==(const SecondStart&) const = default;
};

/// Frame layout: the 4 bytes "LVX1", the payload length as 4 bytes big-endian, then the payload: the working
/// directory and each argument, each followed by one NUL byte.
inline constexpr std::string_view kFrameMagic = "LVX1";
inline constexpr std::size_t kFrameHeader = 8;
/// Larger payloads are refused: above any command line the kernel passes to a process (6 MiB at most).
inline constexpr std::uint32_t kFrameMaxPayload = 8u << 20;
/// More fields are refused: the main loop looks at every argument, and no one opens more files at once.
inline constexpr std::size_t kFrameMaxFields = 16384;
/// The byte the running instance answers once it has taken a frame.
inline constexpr char kFrameAck = 0x06;

/// Encodes a second start; none when a field holds a NUL byte, or the payload or the field count is too large.
std::optional<std::string> encode_frame(const SecondStart& start);

enum class FrameStatus { Complete, Incomplete, Malformed };

struct FrameResult {
  FrameStatus status = FrameStatus::Incomplete;
  SecondStart start;     ///< set when Complete
  std::size_t used = 0;  ///< bytes the frame took (Complete)
};

/// Decodes the frame at the start of `bytes`. Incomplete: more bytes are needed (the header already passed its
/// checks). Malformed: wrong magic, oversized length, a payload that is empty or does not end in NUL, or more than
/// `kFrameMaxFields` fields.
FrameResult decode_frame(std::string_view bytes);

}  // namespace lorvex

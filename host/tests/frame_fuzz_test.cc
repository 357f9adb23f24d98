// Random and mutated second-start frames against the decoder. LORVEX_FUZZ_ITERATIONS sets the number of inputs
// (default 20000), LORVEX_FUZZ_SEED the seed (default: a fixed one, printed so a failure can be replayed).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/frame.h"

namespace lorvex {
namespace {

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::strtoull(text, nullptr, 10);
}

class FrameFuzzer {
 public:
  explicit FrameFuzzer(std::uint64_t seed) : rng_(seed) {}

  std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  char byte() { return static_cast<char>(below(256)); }

  // Short fields with the bytes that matter to the format: NUL-free, "|", high bytes, path-like text.
  std::string field() {
    static const char kAlphabet[] = "/.-|mdx \xFF\xC3\x28";
    std::string f;
    for (std::size_t n = below(12); n > 0; --n) f.push_back(kAlphabet[below(sizeof kAlphabet - 1)]);
    return f;
  }

  SecondStart start() {
    SecondStart s{field(), {}};
    for (std::size_t n = below(6); n > 0; --n) s.args.push_back(field());
    return s;
  }

  std::string random_bytes() {
    std::string b;
    // Often a right magic, so the decoder gets past its first check.
    if (below(2) == 0) b = kFrameMagic;
    for (std::size_t n = below(40); n > 0; --n) b.push_back(byte());
    return b;
  }

  std::string mutate(std::string b) {
    for (std::size_t n = 1 + below(3); n > 0; --n) {
      switch (below(7)) {
        case 0:  // flip a bit
          if (!b.empty()) b[below(b.size())] ^= static_cast<char>(1u << below(8));
          break;
        case 1:  // insert a byte
          b.insert(b.begin() + static_cast<std::ptrdiff_t>(below(b.size() + 1)), below(2) ? '\0' : byte());
          break;
        case 2:  // delete a byte
          if (!b.empty()) b.erase(below(b.size()), 1);
          break;
        case 3:  // cut short
          b.resize(below(b.size() + 1));
          break;
        case 4:  // junk after the frame
          b += random_bytes();
          break;
        case 5:  // a length byte set to an edge value
          if (b.size() >= kFrameHeader) b[4 + below(4)] = below(2) ? '\xFF' : '\0';
          break;
        default:  // the length off by a little
          if (b.size() >= kFrameHeader) b[7] = static_cast<char>(b[7] + static_cast<char>(below(5)) - 2);
          break;
      }
    }
    return b;
  }

 private:
  std::mt19937_64 rng_;
};

std::uint32_t length_of(const std::string& b) {
  std::uint32_t n = 0;
  for (std::size_t i = 4; i < kFrameHeader; ++i) n = (n << 8) | static_cast<unsigned char>(b[i]);
  return n;
}

TEST(FrameFuzz, RandomAndMutatedFramesDecodeConsistently) {
  const std::uint64_t iterations = env_number("LORVEX_FUZZ_ITERATIONS", 20000);
  const std::uint64_t seed = env_number("LORVEX_FUZZ_SEED", 0x4C5658310001ull);
  FrameFuzzer fuzz(seed);
  std::uint64_t complete = 0, incomplete = 0, malformed = 0;
  const auto t0 = std::chrono::steady_clock::now();

  for (std::uint64_t i = 0; i < iterations; ++i) {
    const SecondStart original = fuzz.start();
    const std::string good = *encode_frame(original);
    std::string input;
    switch (i % 3) {
      case 0:
        input = fuzz.random_bytes();
        break;
      case 1:
        input = fuzz.mutate(good);
        break;
      default:
        input = good;
        break;
    }
    const FrameResult r = decode_frame(input);
    const std::string where = "seed " + std::to_string(seed) + " input " + std::to_string(i);
    switch (r.status) {
      case FrameStatus::Complete: {
        ++complete;
        ASSERT_GE(input.size(), kFrameHeader) << where;
        ASSERT_EQ(r.used, kFrameHeader + length_of(input)) << where;
        ASSERT_LE(r.used, input.size()) << where;
        // What was taken is exactly the frame of what was decoded.
        ASSERT_EQ(encode_frame(r.start), input.substr(0, r.used)) << where;
        // Every shorter prefix only waits for more: the server never refuses a frame on its way in.
        ASSERT_EQ(decode_frame(std::string_view(input).substr(0, fuzz.below(r.used))).status,
                  FrameStatus::Incomplete)
            << where;
        break;
      }
      case FrameStatus::Incomplete:
        ++incomplete;
        ASSERT_TRUE(input.size() < kFrameHeader || input.size() < kFrameHeader + length_of(input)) << where;
        break;
      case FrameStatus::Malformed:
        ++malformed;
        break;
    }
    if (input == good) {
      ASSERT_EQ(r.status, FrameStatus::Complete) << where;
      ASSERT_EQ(r.start, original) << where;
    }
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("frame fuzz: %llu inputs (seed %llu) in %.0f ms: %llu complete, %llu incomplete, %llu malformed\n",
              static_cast<unsigned long long>(iterations), static_cast<unsigned long long>(seed), ms,
              static_cast<unsigned long long>(complete), static_cast<unsigned long long>(incomplete),
              static_cast<unsigned long long>(malformed));
}

}  // namespace
}  // namespace lorvex

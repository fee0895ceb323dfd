// Cross-checks the shortest digits of many random numbers against Python's
// repr (64-bit) and NumPy's float32 repr (32-bit).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "json/json_writer.hpp"

namespace {

// Each loop pass writes one double and one float, so the file gets twice this many lines.
constexpr int kSamplesPerKind = 200000;

// Half uniform bit patterns (every exponent, NaNs, subnormals), half values
// near the positional/scientific boundaries and small integers.
double sample_f64(std::mt19937_64& rng, int i) {
  // Even indices reinterpret 64 random bits, which reaches every exponent, NaNs and subnormals.
  if (i % 2 == 0) return std::bit_cast<double>(rng());
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exp10(-9, 19);
  // Odd indices with i % 7 == 1 (1, 15, 29, …) give a multiple of 1/8 below 12500, which is exact
  // in binary.
  if (i % 7 == 1) return static_cast<double>(rng() % 100000) / 8.0;
  // Otherwise the mantissa in [1, 10) is scaled by a power of ten from 1e-9 to 1e19, with a random
  // sign.
  return mantissa(rng) * std::pow(10.0, exp10(rng)) * ((rng() & 1) ? -1 : 1);
}

float sample_f32(std::mt19937_64& rng, int i) {
  if (i % 2 == 0) return std::bit_cast<float>(static_cast<uint32_t>(rng()));
  std::uniform_real_distribution<float> mantissa(1.0f, 10.0f);
  std::uniform_int_distribution<int> exp10(-9, 15);
  if (i % 7 == 1) return static_cast<float>(rng() % 100000) / 8.0f;
  return mantissa(rng) * std::pow(10.0f, static_cast<float>(exp10(rng))) *
         ((rng() & 1) ? -1.0f : 1.0f);
}

TEST(WriterShortest, MatchesPythonAndNumpy) {
  char path[] = "/tmp/qvo_shortest_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "w");
  ASSERT_NE(f, nullptr);
  std::mt19937_64 rng(20240601);
  // One byte past the scratch room holds the terminator placed at the returned length.
  char text[qvo_json::kNumberScratch + 1];
  for (int i = 0; i < kSamplesPerKind; ++i) {
    const double d = sample_f64(rng, i);
    text[qvo_json::format_f64(d, text)] = '\0';
    // The bit pattern in hex lets the checking script rebuild the exact value the text must
    // round-trip to.
    std::fprintf(f, "d %016llx %s\n", static_cast<unsigned long long>(std::bit_cast<uint64_t>(d)),
                 text);
    const float s = sample_f32(rng, i);
    text[qvo_json::format_f32(s, text)] = '\0';
    std::fprintf(f, "f %08x %s\n", static_cast<unsigned>(std::bit_cast<uint32_t>(s)), text);
  }
  std::fclose(f);
  const std::string cmd =
      std::string("python3 ") + QVO_SOURCE_DIR + "/tests/json/check_shortest.py " + path;
  const int status = std::system(cmd.c_str());
  // The file is removed before the status is checked, so it goes even when the check fails.
  std::remove(path);
  EXPECT_EQ(status, 0) << "see the mismatches printed above";
}

}  // namespace

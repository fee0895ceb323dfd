// The writer's number text against the standard library's shortest digits
// laid out by the same rules (number_text_reference.hpp): random bit patterns
// of every exponent and the values where shortest-digit methods go wrong
// (subnormals, powers of two and ten and their neighbours, the largest and
// smallest values, exact ties). bench/number_text_exhaustive.cpp runs the same
// comparison over every 32-bit float.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "json/json_writer.hpp"
#include "json/number_rows.hpp"
#include "json/number_text.hpp"
#include "json/number_text_reference.hpp"

namespace {

namespace reference = qvo_json::reference;

std::string f32_text(float v) {
  char buf[qvo_json::kNumberScratch];
  return std::string(buf, qvo_json::format_f32(v, buf));
}

std::string f64_text(double v) {
  char buf[qvo_json::kNumberScratch];
  return std::string(buf, qvo_json::format_f64(v, buf));
}

// The portable code, which format_f32 and format_f64 leave for the byte
// shuffles where the processor has AVX2.
std::string portable_f32_text(float v) {
  char buf[qvo_json::kNumberScratch];
  return std::string(buf, qvo_json::number_text::put_f32(buf, v));
}

std::string portable_f64_text(double v) {
  char buf[qvo_json::kNumberScratch];
  return std::string(buf, qvo_json::number_text::put_f64(buf, v));
}

// Each value, its neighbours up to `reach` steps away and their negations.
template <class Float, class Bits>
std::vector<Float> with_neighbours(const std::vector<Float>& centres, int reach) {
  std::vector<Float> out;
  for (Float c : centres) {
    const auto bits = std::bit_cast<Bits>(std::fabs(c));
    for (int d = -reach; d <= reach; ++d) {
      const Bits b = bits + static_cast<Bits>(d);
      for (Bits sign : {Bits{0}, static_cast<Bits>(Bits{1} << (8 * sizeof(Bits) - 1))}) {
        out.push_back(std::bit_cast<Float>(static_cast<Bits>(b | sign)));
      }
    }
  }
  return out;
}

std::vector<float> f32_edges() {
  std::vector<float> centres = {std::numeric_limits<float>::max(),
                                std::numeric_limits<float>::min(),
                                std::numeric_limits<float>::denorm_min(),
                                0.0f,
                                1.0f / 3.0f,
                                2622643.75f,
                                354307.875f};
  for (int e = -149; e <= 127; ++e) centres.push_back(std::ldexp(1.0f, e));
  for (int e = -45; e <= 38; ++e)
    centres.push_back(std::strtof(("1e" + std::to_string(e)).c_str(), nullptr));
  // The smallest subnormals and the boundary between subnormal and normal.
  for (uint32_t bits = 1; bits < 4096; ++bits) centres.push_back(std::bit_cast<float>(bits));
  for (uint32_t m = 0; m < 64; ++m) centres.push_back(std::bit_cast<float>(0x00800000u - 32 + m));
  // Whole numbers and halves around the positional/scientific boundary.
  for (float v = 1e11f; v < 1e14f; v *= 1.37f) centres.push_back(v);
  for (float v = 1e-8f; v < 1e-5f; v *= 1.37f) centres.push_back(v);
  for (int i = 0; i < 2000; ++i) centres.push_back(static_cast<float>(i) / 8.0f);
  return with_neighbours<float, uint32_t>(centres, 3);
}

std::vector<double> f64_edges() {
  std::vector<double> centres = {std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::min(),
                                 std::numeric_limits<double>::denorm_min(),
                                 0.0,
                                 0.1 + 0.2,
                                 9007199254740992.0,
                                 2251799813685247.75,
                                 4503599627370495.5};
  for (int e = -1074; e <= 1023; ++e) centres.push_back(std::ldexp(1.0, e));
  for (int e = -323; e <= 308; ++e)
    centres.push_back(std::strtod(("1e" + std::to_string(e)).c_str(), nullptr));
  for (uint64_t bits = 1; bits < 4096; ++bits) centres.push_back(std::bit_cast<double>(bits));
  for (uint64_t m = 0; m < 64; ++m) {
    centres.push_back(std::bit_cast<double>(0x0010000000000000ULL - 32 + m));
  }
  for (double v = 1e13; v < 1e18; v *= 1.37) centres.push_back(v);
  for (double v = 1e-7; v < 1e-4; v *= 1.37) centres.push_back(v);
  // 32-bit values widened, as bounding boxes hold them.
  for (float f : f32_edges()) centres.push_back(static_cast<double>(f));
  // Quarters of odd integers below 2^53: exact ties between 17-digit texts.
  for (uint64_t c = (uint64_t{1} << 53) - 4001; c < (uint64_t{1} << 53); c += 2) {
    centres.push_back(std::ldexp(static_cast<double>(c), -2));
  }
  return with_neighbours<double, uint64_t>(centres, 2);
}

template <class Float, class Make>
void expect_all_equal(const std::vector<Float>& values, Make ours, Make theirs) {
  int failures = 0;
  for (Float v : values) {
    const std::string got = ours(v);
    const std::string want = theirs(v);
    if (got == want) continue;
    ADD_FAILURE() << "bits " << std::hex
                  << std::bit_cast<std::conditional_t<sizeof(Float) == 4, uint32_t, uint64_t>>(v)
                  << ": wrote " << got << ", shortest digits give " << want;
    if (++failures == 20) return;
  }
}

TEST(WriterEquivalence, Float32EdgeValues) {
  expect_all_equal<float>(f32_edges(), f32_text, reference::f32_text);
}

TEST(WriterEquivalence, Float64EdgeValues) {
  expect_all_equal<double>(f64_edges(), f64_text, reference::f64_text);
}

TEST(WriterEquivalence, PortablePathEdgeValues) {
  expect_all_equal<float>(f32_edges(), portable_f32_text, reference::f32_text);
  expect_all_equal<double>(f64_edges(), portable_f64_text, reference::f64_text);
}

TEST(WriterEquivalence, RandomBitPatterns) {
  std::mt19937_64 rng(20250528);
  std::vector<float> floats;
  std::vector<double> doubles;
  for (int i = 0; i < 500000; ++i) {
    floats.push_back(std::bit_cast<float>(static_cast<uint32_t>(rng())));
    doubles.push_back(std::bit_cast<double>(rng()));
  }
  expect_all_equal<float>(floats, f32_text, reference::f32_text);
  expect_all_equal<double>(doubles, f64_text, reference::f64_text);
  expect_all_equal<double>(doubles, portable_f64_text, reference::f64_text);
}

// Uniform in the exponent rather than in the bits: mesh-sized values.
TEST(WriterEquivalence, RandomValuesOfEveryMagnitude) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exp10_f32(-40, 38);
  std::uniform_int_distribution<int> exp10_f64(-320, 308);
  std::vector<float> floats;
  std::vector<double> doubles;
  for (int i = 0; i < 300000; ++i) {
    floats.push_back(static_cast<float>(mantissa(rng) * std::pow(10.0, exp10_f32(rng))));
    doubles.push_back(mantissa(rng) * std::pow(10.0, exp10_f64(rng)));
  }
  expect_all_equal<float>(floats, f32_text, reference::f32_text);
  expect_all_equal<double>(doubles, f64_text, reference::f64_text);
}

// Rows as the writer lays out vertices and texture coordinates, through the
// vectorized path (where the processor has it) and the one-by-one path.
constexpr qvo_json::number_rows::Layout kCompactRows{"[", ",", "]", ","};

template <class T>
std::string rows_text(const std::vector<T>& values, std::size_t width, bool comma_first,
                      bool vectorized) {
  const std::size_t rows = values.size() / width;
  std::string out(qvo_json::number_rows::room<T>(kCompactRows, width, rows), '\0');
  char* end = qvo_json::number_rows::write(out.data(), values.data(), width, rows, kCompactRows,
                                           comma_first, vectorized);
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

std::string reference_rows(const std::vector<std::string>& texts, std::size_t width,
                           std::size_t rows, bool comma_first) {
  std::string out;
  for (std::size_t r = 0; r < rows; ++r) {
    if (r != 0 || comma_first) out += ',';
    out += '[';
    for (std::size_t i = 0; i < width; ++i) {
      if (i != 0) out += ',';
      out += texts[r * width + i];
    }
    out += ']';
  }
  return out;
}

// Equal texts, or the first place where they part, short enough to read.
void expect_same_text(const std::string& got, const std::string& want, const char* path) {
  if (got == want) return;
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  ADD_FAILURE() << path << " path parts at byte " << at << ": wrote ..." << got.substr(from, 80)
                << ", want ..." << want.substr(from, 80);
}

TEST(WriterEquivalence, FloatRowsOnBothPaths) {
  std::vector<float> values = f32_edges();
  std::mt19937_64 rng(99);
  for (int i = 0; i < 60000; ++i)
    values.push_back(std::bit_cast<float>(static_cast<uint32_t>(rng())));
  std::vector<std::string> texts;
  for (float v : values) texts.push_back(reference::f32_text(v));
  for (const std::size_t width : {std::size_t{2}, std::size_t{3}}) {
    // Lengths that leave every remainder of the groups of eight.
    for (const std::size_t rows :
         {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{7}, values.size() / width}) {
      const std::vector<float> part(values.begin(), values.begin() + rows * width);
      for (const bool comma_first : {false, true}) {
        const std::string want = reference_rows(texts, width, rows, comma_first);
        expect_same_text(rows_text(part, width, comma_first, false), want, "one-by-one");
        expect_same_text(rows_text(part, width, comma_first, true), want, "vectorized");
      }
    }
  }
}

// Rows of one to four numbers from the first `count` values, for each
// count, on both paths, against the reference texts of the values.
template <class T>
void expect_rows_of_every_width(const std::vector<T>& values, const std::vector<std::string>& texts,
                                std::initializer_list<std::size_t> counts, bool comma_first) {
  for (const std::size_t width : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4}}) {
    for (const std::size_t count : counts) {
      const std::size_t rows = count / width;
      const std::vector<T> part(values.begin(), values.begin() + rows * width);
      const std::string want = reference_rows(texts, width, rows, comma_first);
      expect_same_text(rows_text(part, width, comma_first, false), want, "one-by-one");
      expect_same_text(rows_text(part, width, comma_first, true), want, "vectorized");
    }
  }
}

// Rows of every width the writer uses (and one it does not), with lengths
// around the vector path's groups and chunks, and subnormals (which send
// their group of eight one by one) in different places of a chunk.
TEST(WriterEquivalence, FloatRowsOfEveryWidth) {
  std::mt19937_64 rng(123);
  std::vector<float> values;
  for (int i = 0; i < 3000; ++i) {
    const auto bits = static_cast<uint32_t>(rng());
    // Now and then a subnormal among mesh-like and random values.
    if (i % 97 == 13) {
      values.push_back(std::bit_cast<float>(bits & 0x807FFFFF));
    } else if (i % 2 == 0) {
      values.push_back(static_cast<float>(static_cast<int>(bits % 20001) - 10000) / 128.0f);
    } else {
      values.push_back(std::bit_cast<float>(bits));
    }
  }
  std::vector<std::string> texts;
  for (float v : values) texts.push_back(reference::f32_text(v));
  expect_rows_of_every_width(values, texts, {8, 16, 17, 47, 48, 49, 96, 97, values.size()}, true);
}

TEST(WriterEquivalence, IntegerRowsOfEveryWidth) {
  std::mt19937_64 rng(321);
  std::vector<uint32_t> values = {0, 9, 10, 99, 100, 999999999, 1000000000, 4294967295u};
  while (values.size() < 2000) values.push_back(static_cast<uint32_t>(rng() >> (rng() % 64)));
  std::vector<std::string> texts;
  for (uint32_t v : values) {
    char text[16];
    texts.emplace_back(text, std::to_chars(text, text + sizeof text, v).ptr);
  }
  expect_rows_of_every_width(values, texts, {3, 48, 50, values.size()}, false);
}

// Single integers on both paths: every power of ten and its neighbours,
// the ends of the range, random values of every length.
TEST(WriterEquivalence, IntegerTextOnBothPaths) {
  std::vector<uint32_t> values = {0, 4294967295u, 4294967294u, 2147483648u, 2147483647u};
  for (uint64_t p = 1; p <= 1000000000; p *= 10) {
    for (uint64_t v = p - 2; v <= p + 2; ++v) values.push_back(static_cast<uint32_t>(v));
  }
  std::mt19937_64 rng(77);
  for (int i = 0; i < 200000; ++i) values.push_back(static_cast<uint32_t>(rng() >> (rng() % 64)));
  int failures = 0;
  for (uint32_t v : values) {
    char want[16];
    const std::string expected(want, std::to_chars(want, want + sizeof want, v).ptr);
    char buf[qvo_json::kNumberScratch];
    const std::string shuffled(buf, qvo_json::format_u32(v, buf));
    const std::string portable(buf, qvo_json::number_text::put_u32(buf, v));
    if (shuffled == expected && portable == expected) continue;
    ADD_FAILURE() << v << ": wrote " << shuffled << " and " << portable;
    if (++failures == 20) return;
  }
}

}  // namespace

// The importers' text kit: number grammar and rounding, fixed six-decimal
// text, Unicode white space, lines, ASCII keywords and timestamps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/text.hpp"
#include "base/utf8.hpp"

using namespace qvo_core::text;
using qvo_core::utf8::trim_white_space;

namespace {

uint32_t bits_of(float f) {
  return std::bit_cast<uint32_t>(f);
}

std::optional<uint32_t> f32_bits(std::string_view text) {
  float v = 0;
  if (!parse_f32(text, v)) return std::nullopt;
  return bits_of(v);
}

}  // namespace

// Expected bits from exact rational rounding (ties to even), not from a
// double-then-float conversion, which rounds twice.
TEST(ParseF32, CorrectlyRoundedAndRangeSaturated) {
  struct Case {
    const char* text;
    uint32_t bits;
  };
  const Case cases[] = {
      {"0.1", 0x3dcccccd},
      {"1.000000059604644775390625", 0x3f800000},  // exact tie, to even
      {"1.0000000596046447753906250000000001", 0x3f800001},
      {"1.000000178813934326171875", 0x3f800002},  // tie, up to even
      {"16777217", 0x4b800000},
      {"16777219", 0x4b800002},
      {"340282356779733661637539395458142568447", 0x7f7fffff},
      {"340282356779733661637539395458142568448", 0x7f800000},
      {"1e39", 0x7f800000},
      {"-1e39", 0xff800000},
      {"1e99999999999999999999999", 0x7f800000},
      {"2.5e-45", 0x00000002},
      {"1e-46", 0x00000000},
      {"-1e-46", 0x80000000},
      {"0.0000000000000000000000000000000000000000000000001e-99999999999999", 0},
      {"-0", 0x80000000},
      {"+1.5", 0x3fc00000},
      {"1.", 0x3f800000},
      {".5", 0x3f000000},
      {"5E-1", 0x3f000000},
      {"5e+0", 0x40a00000},
      {"inf", 0x7f800000},
      {"-Infinity", 0xff800000},
      {"+INF", 0x7f800000},
      {"NaN", 0x7fc00000},
      {"-nan", 0xffc00000},
  };
  for (const auto& c : cases) {
    auto got = f32_bits(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.bits) << c.text;
  }
}

TEST(ParseF32, RefusesWhatTheGrammarRefuses) {
  for (const char* text : {"",    "+",   "-",    ".",   "e5",  "1e",    "1e+",   "0x10",   "1_000",
                           "1 0", " 1",  "1 ",   "++1", "+-1", "1.2.3", "infin", "nan(1)", "1f",
                           "١",   "1,5", "inf1", "--1", ".e1", "1..",   "1e1.5"}) {
    EXPECT_FALSE(f32_bits(text).has_value()) << '"' << text << '"';
  }
}

TEST(ParseF64, SameGrammarInDoublePrecision) {
  double v = 0;
  ASSERT_TRUE(parse_f64("0.1", v));
  EXPECT_EQ(v, 0.1);
  ASSERT_TRUE(parse_f64("1e400", v));
  EXPECT_TRUE(std::isinf(v));
  EXPECT_FALSE(parse_f64("0x1p3", v));
}

TEST(FormatFixed6, ExactValueRoundedHalfEven) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.0f, "0.000000"},
      {-0.0f, "-0.000000"},
      {-1e-9f, "-0.000000"},
      {1.0f, "1.000000"},
      {0.1f, "0.100000"},
      {0.0078125f, "0.007812"},  // 2^-7: exact tie, down to even
      {0.0234375f, "0.023438"},  // 3 * 2^-7: exact tie, up to even
      {-2.5f, "-2.500000"},
      {16777216.0f, "16777216.000000"},
      {3.4028234663852886e38f, "340282346638528859811704183484516925440.000000"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<float>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) {
    std::string s;
    append_fixed6(s, c.value);
    EXPECT_EQ(s, c.text);
  }
}

TEST(WhiteSpace, TrimAndSplitUseUnicodeWhiteSpace) {
  // U+00A0, U+2003, U+3000, U+0085 are white space; U+200B and U+001F are not.
  EXPECT_EQ(trim_white_space("\xC2\xA0 a b\t\xE2\x80\x83\xE3\x80\x80"), "a b");
  EXPECT_EQ(trim_white_space("\xC2\x85x\x0B\x0C"), "x");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx\x1F"), "\xE2\x80\x8Bx\x1F");
  EXPECT_EQ(trim_white_space(" \t\r\n"), "");
  EXPECT_EQ(trim_white_space(std::string_view("\0solid\0", 7)), std::string_view("\0solid\0", 7));

  std::vector<std::string_view> pieces;
  WsSplitter split(
      "  v\xE2\x80\x83"
      "1\xC2\xA0\xC2\xA0-2  \xC3\xA9 ");
  std::string_view piece;
  while (split.next(piece)) pieces.push_back(piece);
  EXPECT_EQ(pieces, (std::vector<std::string_view>{"v", "1", "-2", "\xC3\xA9"}));
}

TEST(Timestamp, CalendarEdges) {
  struct Case {
    int64_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {-1, "1970-01-01T00:00:00Z"},           {0, "1970-01-01T00:00:00Z"},
      {86399, "1970-01-01T23:59:59Z"},        {86400, "1970-01-02T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},    {951782400 + 86400, "2000-03-01T00:00:00Z"},
      {4107456000, "2100-02-28T00:00:00Z"},   {4107456000 + 86400, "2100-03-01T00:00:00Z"},
      {1609372800, "2020-12-31T00:00:00Z"},   {1609459199, "2020-12-31T23:59:59Z"},
      {253402300799, "9999-12-31T23:59:59Z"}, {253402300800, "10000-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(system_time_to_iso(c.seconds), c.text) << c.seconds;

  using namespace std::chrono;
  EXPECT_EQ(system_time_to_iso(system_clock::time_point(milliseconds(86399999))),
            "1970-01-01T23:59:59Z");
  EXPECT_EQ(system_time_to_iso(system_clock::time_point(milliseconds(-1500))),
            "1970-01-01T00:00:00Z");
  EXPECT_EQ(system_time_to_iso(system_clock::now()).size(), 20u);
}

TEST(LineCursor, SplitsAtLineFeedAndDropsOnlyTheCarriageReturnBeforeIt) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> lines;
  };
  const Case cases[] = {
      {"", {}},           {"a", {"a"}},         {"a\n", {"a"}},   {"a\r\nb\r\n", {"a", "b"}},
      {"\n\n", {"", ""}}, {"a\rb\n", {"a\rb"}}, {"a\r", {"a\r"}}, {"x\n\r\n", {"x", ""}},
  };
  for (const auto& c : cases) {
    LineCursor cursor(c.text);
    std::vector<std::string_view> got;
    std::string_view line;
    while (cursor.next(line)) got.push_back(line);
    EXPECT_EQ(got, c.lines) << c.text;
    EXPECT_EQ(cursor.position(), c.text.size());
  }
}

TEST(AsciiKeywords, FoldOnlyAsciiLetters) {
  EXPECT_TRUE(equals_ci("EndLoop", "endloop"));
  EXPECT_TRUE(starts_with_ci("SOLID name", "solid"));
  EXPECT_FALSE(starts_with_ci("sol", "solid"));
  EXPECT_FALSE(equals_ci("endloops", "endloop"));
  // The Kelvin sign lower-cases to k in Unicode, never here.
  EXPECT_FALSE(equals_ci("\xE2\x84\xAA", "k"));
  EXPECT_FALSE(equals_ci("[", "{"));
}

// The importers' text kit: number grammar and rounding, fixed six-decimal
// text, Unicode white space, lines, ASCII keywords, timestamps and the quotes
// of input in messages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "support/one_line.hpp"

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

// Pieces are scanned many bytes at a time: pieces of every length around the
// edges of those blocks, with bytes that are not printable ASCII but not
// white space either (a two- and a three-byte character, a control) inside
// them at the edge, between white space of one, two and three bytes.
TEST(WhiteSpace, SplitsPiecesAtEveryBlockEdge) {
  const std::string_view odd_bytes[] = {"", "\xC3\xA9", "\xE2\x80\x8B",
                                        "\x1F"
                                        "\x7F"};
  const std::string_view gaps[] = {" ", "\t\r\n", "\xC2\xA0", "\xE3\x80\x80 "};
  for (std::size_t length : {0, 1, 14, 15, 16, 17, 30, 31, 32, 33}) {
    for (std::string_view odd : odd_bytes) {
      const std::string piece = std::string(length, 'x') + std::string(odd) + "y";
      const std::string next(length + 1, 'w');
      for (std::string_view gap : gaps) {
        const std::string g(gap);
        const std::string text = g + piece + g + next + g + "z" + g;
        std::vector<std::string_view> pieces;
        WsSplitter split(text);
        std::string_view p;
        while (split.next(p)) pieces.push_back(p);
        EXPECT_EQ(pieces, (std::vector<std::string_view>{piece, next, "z"}))
            << "length " << length << ", inner " << quote(odd) << ", gap " << quote(gap);
      }
    }
  }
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

namespace {

std::vector<std::string_view> lines_of(std::string_view text, LineEnds ends) {
  LineCursor cursor(text, ends);
  std::vector<std::string_view> got;
  std::string_view line;
  while (cursor.next(line)) got.push_back(line);
  EXPECT_EQ(cursor.position(), text.size()) << text;
  return got;
}

}  // namespace

TEST(LineCursor, AlsoSplitsAtLoneCarriageReturnWhenAsked) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r", {"a"}},
      {"a\rb", {"a", "b"}},
      {"a\r\nb\n", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"\r\r\n\n", {"", "", ""}},
      {"\n\r", {"", ""}},
      {"a\r\r", {"a", ""}},
      {"x\n\r\n", {"x", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_of(c.text, LineEnds::lf_or_cr), c.lines) << c.text;
}

// The line end is looked for many bytes at a time: each kind of end at and
// around the edges of those blocks, after a first line that shifts where the
// search starts, with bytes that lie close to CR and LF (high-bit, other
// controls) in the line.
TEST(LineCursor, FindsLineEndsAtEveryBlockEdge) {
  const std::string_view filler_bytes = "a\x8A\x8D\t\x0B\x0C\x8A\xFF";
  const std::string_view leads[] = {"", "ab\n"};
  const std::string_view afters[] = {"", "z", "a line longer than thirty-two bytes"};
  for (std::size_t length : {0, 1, 7, 14, 15, 16, 17, 30, 31, 32, 33, 47, 48, 49, 63, 64, 65}) {
    std::string filler;
    for (std::size_t i = 0; i < length; ++i) filler += filler_bytes[i % filler_bytes.size()];
    for (std::string_view end : {"\n", "\r", "\r\n"}) {
      for (std::string_view lead : leads) {
        for (std::string_view after : afters) {
          const std::string text =
              std::string(lead) + filler + std::string(end) + std::string(after);
          std::vector<std::string_view> expected;
          if (!lead.empty()) expected.push_back("ab");
          expected.push_back(filler);
          if (!after.empty()) expected.push_back(after);
          EXPECT_EQ(lines_of(text, LineEnds::lf_or_cr), expected)
              << "length " << length << ", end " << quote(end) << ", lead " << lead.size()
              << ", after " << after.size();
        }
      }
    }
  }
}

TEST(FindCrOrLf, FirstLineEndFromTheStartGiven) {
  EXPECT_EQ(find_cr_or_lf(""), std::string_view::npos);
  EXPECT_EQ(find_cr_or_lf("abc"), std::string_view::npos);
  const std::string text = std::string(40, 'x') + "\r" + std::string(20, 'y') + "\n";
  EXPECT_EQ(find_cr_or_lf(text), 40u);
  EXPECT_EQ(find_cr_or_lf(text, 40), 40u);
  EXPECT_EQ(find_cr_or_lf(text, 41), 61u);
  EXPECT_EQ(find_cr_or_lf(text, 62), std::string_view::npos);
  EXPECT_EQ(find_cr_or_lf(text, 100), std::string_view::npos);
  // A line end just past a view is not the view's.
  EXPECT_EQ(find_cr_or_lf(std::string_view(text).substr(0, 40)), std::string_view::npos);
  EXPECT_EQ(find_cr_or_lf(std::string_view(text).substr(0, 61), 41), std::string_view::npos);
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

namespace {

using qvo_test::char_count;
using qvo_test::holds_line_break_or_control;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

TEST(Quote, EscapesControlsAndStrayBytesAndCutsLongInput) {
  using namespace std::string_literals;
  const std::string ellipsis(kQuoteEllipsis);
  struct Case {
    std::string input;
    std::string quoted;
  };
  const Case cases[] = {
      // Short printable text is the message's own text, byte for byte.
      {"", ""},
      {"fixed", "fixed"},
      {"caf\xC3\xA9 \xE2\x88\x85 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x88\x85 \xF0\x9F\x98\x80"},
      {"C:\\dir 'a' `b` \"c\"", "C:\\dir 'a' `b` \"c\""},
      {"no\xC2\xA0"
       "break",
       "no\xC2\xA0"
       "break"},  // U+00A0 is printable
      // The escapes by name, then C0, DEL and C1 as their code point.
      {"a\nb", "a\\nb"},
      {"1.\r5", "1.\\r5"},
      {"0.249\0"s
       "35",
       "0.249\\035"},
      {"\t", "\\t"},
      {"\x01\x1B\x1F\x7F", "\\x01\\x1b\\x1f\\x7f"},
      {"\x0B\x0C", "\\x0b\\x0c"},
      {"nel\xC2\x85", "nel\\x85"},
      {"\xC2\x80\xC2\x9F", "\\x80\\x9f"},
      {"\xE2\x80\xA8|\xE2\x80\xA9", "\\u2028|\\u2029"},
      // Bytes that start no valid UTF-8 sequence, one escape per byte.
      {"\xFF", "\\xff"},
      {"\x80", "\\x80"},
      {"a\xE2\x80", "a\\xe2\\x80"},                  // the text ends inside a sequence
      {"\xC0\xAF", "\\xc0\\xaf"},                    // overlong '/'
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      // The cut: at most 80 characters shown, escapes counted as printed and
      // never split, multi-byte characters never split.
      {repeat("a", 80), repeat("a", 80)},
      {repeat("a", 81), repeat("a", 80) + ellipsis},
      {repeat("\xC3\xA9", 80), repeat("\xC3\xA9", 80)},
      {repeat("\xC3\xA9", 81), repeat("\xC3\xA9", 80) + ellipsis},
      {repeat("\xF0\x9F\x98\x80", 81), repeat("\xF0\x9F\x98\x80", 80) + ellipsis},
      {repeat("a", 78) + "\n", repeat("a", 78) + "\\n"},
      {repeat("a", 79) + "\n", repeat("a", 79) + ellipsis},
      {repeat("a", 77) + "\x01", repeat("a", 77) + ellipsis},
      {repeat("a", 76) + "\x01", repeat("a", 76) + "\\x01"},
      {repeat("a", 76) + "\xFF", repeat("a", 76) + "\\xff"},
      {std::string(1000, '\0'), repeat("\\0", 40) + ellipsis},
      {repeat("a", 1000000) + "\n", repeat("a", 80) + ellipsis},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote(c.input), c.quoted) << quote(c.input.substr(0, 100));
  }
}

// A longer limit (paths the caller gave) cuts the same way further on.
TEST(Quote, TakesALongerLimit) {
  const std::string ellipsis(kQuoteEllipsis);
  EXPECT_EQ(quote(repeat("a", 300), kPathQuoteMaxChars), repeat("a", 300));
  EXPECT_EQ(quote(repeat("a", 301), kPathQuoteMaxChars), repeat("a", 300) + ellipsis);
  EXPECT_EQ(quote(repeat("a", 299) + "\n", kPathQuoteMaxChars), repeat("a", 299) + ellipsis);
}

// Whatever the bytes, the quote is valid UTF-8, holds nothing that breaks a
// line and shows at most 80 characters and the ellipsis.
TEST(Quote, AnyBytesGiveOneShortValidLine) {
  std::vector<std::string> inputs;
  for (int b = 0; b < 256; ++b) {
    inputs.emplace_back(1, static_cast<char>(b));
    inputs.push_back(std::string("\xC2") + static_cast<char>(b));
    inputs.push_back(std::string("\xE2\x80") + static_cast<char>(b));
  }
  std::mt19937 random(27);
  for (int n = 0; n < 2000; ++n) {
    std::string bytes(random() % 200, '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 256);
    inputs.push_back(std::move(bytes));
  }
  for (const auto& input : inputs) {
    const std::string quoted = quote(input);
    const std::string shown = quote(input.substr(0, 60));
    ASSERT_TRUE(qvo_core::utf8::is_utf8(quoted)) << shown;
    EXPECT_FALSE(holds_line_break_or_control(quoted)) << shown;
    EXPECT_LE(char_count(quoted), kQuoteMaxChars + 1) << shown;
  }
}

// The whole-message guard leaves a message built with quoted input as it is
// (the backslashes of its escapes included) and holds anything else to one
// line of at most 400 characters.
TEST(MessageLine, KeepsShortLinesAndHoldsTheRestToFourHundredCharacters) {
  using namespace std::string_literals;
  const std::string ellipsis(kQuoteEllipsis);
  const std::string quoted_long = "Parse error: bad x: " + quote(repeat("9", 1000000) + "\r");
  struct Case {
    std::string message;
    std::string line;
  };
  const Case cases[] = {
      {"unknown variant `a\\nb`, expected `mesh` or `brep` at line 1 column 7",
       "unknown variant `a\\nb`, expected `mesh` or `brep` at line 1 column 7"},
      {quoted_long, quoted_long},
      {repeat("\xC3\xA9", 400), repeat("\xC3\xA9", 400)},
      {repeat("\xC3\xA9", 401), repeat("\xC3\xA9", 399) + ellipsis},
      {"OCCT read: a\nb\0c"s, "OCCT read: a\\nb\\0c"},
      {repeat("x", 398) + "\n", repeat("x", 398) + "\\n"},
      {repeat("x", 399) + "\n", repeat("x", 399) + ellipsis},
  };
  for (const auto& c : cases) {
    const std::string line = message_line(c.message);
    EXPECT_EQ(line, c.line) << quote(c.message);
    EXPECT_EQ(message_line(line), line);
    EXPECT_LE(char_count(line), kMessageMaxChars);
  }
}

/*
 * Pins the writer's exact bytes: shortest round-trip text for 64- and 32-bit floats (null for NaN
 * and infinities), unsigned integers, string escaping, and the compact and indented layouts. Small
 * helpers format one value and return its text, so each table row compares one value with one
 * literal. The layout tests call the writer in the order a document needs: element() before each
 * array member, key() before each object member, and open and close in matching pairs.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "json/json_writer.hpp"

using qvo_json::JsonLayout;
using qvo_json::JsonWriter;

namespace {

std::string f64_text(double v) {
  // The buffer is left uninitialized and only the bytes format_f64 reports are copied out, so
  // kNumberScratch must hold the longest text, such as the 24 bytes of -1.7976931348623157e+308.
  char buf[qvo_json::kNumberScratch];
  return std::string(buf, qvo_json::format_f64(v, buf));
}

std::string f32_text(float v) {
  char buf[qvo_json::kNumberScratch];
  return std::string(buf, qvo_json::format_f32(v, buf));
}

std::string string_text(std::string_view s) {
  std::string out;
  // Going through a whole compact writer makes the result include the surrounding quotes.
  JsonWriter w(out, JsonLayout::compact);
  w.string(s);
  return out;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct F64Case {
  double value;
  const char* text;
};

TEST(WriterNumbers, Float64Table) {
  // The rows fix where the layout switches: doubles stay positional through 1e15 and go scientific
  // at 1e16, and stay positional down to 1e-5 but not 1e-6. Whole values keep a trailing .0, and
  // only positive exponents carry a sign.
  const F64Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-2.5, "-2.5"},
      {100.0, "100.0"},
      {210000000000.0, "210000000000.0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789012345.6, "123456789012345.6"},
      {9007199254740992.0, "9007199254740992.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {6.02214076e23, "6.02214076e+23"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {1e-6, "1e-6"},
      {1.25e-6, "1.25e-6"},
      {-1.25e-6, "-1.25e-6"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {1e100, "1e+100"},
      {123.456, "123.456"},
      {-0.5, "-0.5"},
      {9999999827968.0, "9999999827968.0"},
      {kNaN, "null"},
      {-kNaN, "null"},
      {kInf, "null"},
      {-kInf, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(f64_text(c.value), c.text) << c.text;
}

struct F32Case {
  float value;
  const char* text;
};

TEST(WriterNumbers, Float32Table) {
  const float inf = std::numeric_limits<float>::infinity();
  // The digits are float32's own shortest digits: 1.0f / 3.0f gives 0.33333334, and 16777217.0f,
  // past the 24-bit significand, becomes 16777216. Positional form pads them with zeros, as in
  // 123456790000.0, and the switch to scientific falls between 1e12 and 1e13 and between 1e-6 and
  // 1e-7.
  const F32Case cases[] = {
      {0.1f, "0.1"},
      {1.0f / 3.0f, "0.33333334"},
      {16777217.0f, "16777216.0"},
      {123456789012.0f, "123456790000.0"},
      {4294967296.0f, "4294967300.0"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"},
      {1e-6f, "0.000001"},
      {1.5e-6f, "0.0000015"},
      {1e-7f, "1e-7"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {2622643.75f, "2622643.8"},
      {354307.875f, "354307.88"},
      {std::ldexp(1.0f, -96), "1.2621775e-29"},
      {std::ldexp(1.0f, 87), "1.5474251e+26"},
      {-1.5f, "-1.5"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(f32_text(c.value), c.text) << c.text;
}

TEST(WriterNumbers, Unsigned) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0"},
      {7, "7"},
      {4294967295u, "4294967295"},
      {18446744073709551615u, "18446744073709551615"}};
  for (const auto& [v, text] : cases) {
    std::string out;
    JsonWriter w(out, JsonLayout::compact);
    w.u64(v);
    EXPECT_EQ(out, text);
  }
  std::string out;
  JsonWriter w(out, JsonLayout::compact);
  w.u32(4294967295u);
  EXPECT_EQ(out, "4294967295");
}

TEST(WriterStrings, EscapeTable) {
  const std::pair<std::string, const char*> cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"q\"b\\t\tn\n", R"("q\"b\\t\tn\n")"},
      {"\b\f\r", R"("\b\f\r")"},
      {"\x01", R"("\u0001")"},
      {"\x1f", R"("\u001f")"},
      {"\x0b", R"("\u000b")"},
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"/\x7f", "\"/\x7f\""},
      {"\xc3\xa9", "\"\xc3\xa9\""},
      {"ab\"", R"("ab\"")"},
      {"\"ab", R"("\"ab")"},
  };
  for (const auto& [in, text] : cases) EXPECT_EQ(string_text(in), text);
}

// A bounding box from (0,0,0) to (1,2,3), the shape every record takes.
void write_box(JsonWriter& w) {
  w.open_object();
  w.key("min");
  w.open_array();
  for (double v : {0.0, 0.0, 0.0}) {
    w.element();
    w.f64(v);
  }
  w.close_array();
  w.key("max");
  w.open_array();
  for (double v : {1.0, 2.0, 3.0}) {
    w.element();
    w.f64(v);
  }
  w.close_array();
  w.close_object();
}

TEST(WriterLayout, BoxInBothLayouts) {
  std::string compact;
  JsonWriter c(compact, JsonLayout::compact);
  write_box(c);
  EXPECT_EQ(compact, R"({"min":[0.0,0.0,0.0],"max":[1.0,2.0,3.0]})");

  std::string indented;
  JsonWriter i(indented, JsonLayout::indented);
  write_box(i);
  // Indented layout puts two spaces per level, ": " after each key, and each member on its own
  // line, with no newline after the final brace.
  EXPECT_EQ(indented,
            "{\n  \"min\": [\n    0.0,\n    0.0,\n    0.0\n  ],\n  \"max\": [\n    1.0,\n    2.0,\n"
            "    3.0\n  ]\n}");
}

// An empty container closes right after it opens, with nothing between, in both layouts and also
// as the whole document.
TEST(WriterLayout, EmptyContainersStayOnTheirLine) {
  for (auto layout : {JsonLayout::compact, JsonLayout::indented}) {
    std::string out;
    JsonWriter w(out, layout);
    w.open_object();
    w.key("edges");
    w.open_array();
    w.close_array();
    w.key("assembly");
    w.open_object();
    w.close_object();
    w.key("list");
    w.open_array();
    w.element();
    w.open_array();
    w.close_array();
    w.element();
    w.null();
    w.close_array();
    w.close_object();
    if (layout == JsonLayout::compact) {
      EXPECT_EQ(out, R"({"edges":[],"assembly":{},"list":[[],null]})");
    } else {
      EXPECT_EQ(
          out,
          "{\n  \"edges\": [],\n  \"assembly\": {},\n  \"list\": [\n    [],\n    null\n  ]\n}");
    }
  }
  std::string top;
  JsonWriter w(top, JsonLayout::indented);
  w.open_object();
  w.close_object();
  EXPECT_EQ(top, "{}");
}

TEST(WriterLayout, KeysAreEscapedAndWriterAppends) {
  std::string out = "prefix:";
  JsonWriter w(out, JsonLayout::compact);
  w.open_object();
  w.key("e\"1");
  w.u32(3);
  w.close_object();
  // Keys are escaped like strings, and the writer appends to the string it was given, keeping what
  // was there.
  EXPECT_EQ(out, R"(prefix:{"e\"1":3})");
}

}  // namespace

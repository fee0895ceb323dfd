// The value model: kinds kept, keys sorted, equality by kind, and the text
// written back as the document writer writes it.
#include <gtest/gtest.h>

#include "diff/json_value.hpp"
#include "json/json_reader.hpp"

namespace {

using qvo_diff::JsonValue;
using qvo_diff::parse_json_value;

// Renders a value through the compact writer so each row below can be compared as exact text.
std::string text_of(const JsonValue& v) {
  std::string out;
  qvo_json::JsonWriter w(out, qvo_json::JsonLayout::compact);
  qvo_diff::write_json(w, v);
  return out;
}

// Each row pairs an input with the text written back. Integers stay integers and floats keep a
// fraction, so 7850.0 and 7850 stay apart. Exponents are normalised: 1e16 becomes 1e+16 and 0.5e-6
// becomes 5e-7. The unsigned 64-bit maximum and the signed minimum survive. Object keys come out
// sorted, with the empty key first and all spacing dropped.
TEST(JsonValue, WritesBackInCanonicalForm) {
  const std::pair<const char*, const char*> rows[] = {
      {"7850.0", "7850.0"},
      {"7850", "7850"},
      {"-3", "-3"},
      {"1e16", "1e+16"},
      {"0.5e-6", "5e-7"},
      {"-0.0", "-0.0"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"true", "true"},
      {"false", "false"},
      {"null", "null"},
      {R"("a\u0001/\"")", R"("a\u0001/\"")"},
      {R"({ "b" : 1 , "a" : [ true , { } , [ ] ] , "" : null })",
       R"({"":null,"a":[true,{},[]],"b":1})"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(text_of(parse_json_value(in)), out) << in;
}

// Integer 1 and float 1.0 differ because their kinds differ. Within floats, the parsed numbers are
// compared, so 0.0 equals -0.0 and 1.5 equals 1.50. A string "1" never equals the number 1, and an
// empty object never equals an empty array.
TEST(JsonValue, EqualityNeedsTheSameKind) {
  struct Row {
    const char* x;
    const char* y;
    bool equal;
  };
  const Row rows[] = {
      {"1", "1", true},          {"1", "1.0", false},    {"0.0", "-0.0", true},
      {"-1", "-1", true},        {"-1", "1", false},     {"\"a\"", "\"a\"", true},
      {"\"a\"", "\"A\"", false}, {"true", "true", true}, {"true", "false", false},
      {"null", "null", true},    {"null", "0", false},   {"[1]", "[1]", true},
      {"{}", "[]", false},       {"1.5", "1.50", true},  {"\"1\"", "1", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(parse_json_value(r.x) == parse_json_value(r.y), r.equal) << r.x << " " << r.y;
  }
}

// An unclosed object and trailing content after a complete value both throw JsonReadError.
TEST(JsonValue, MalformedTextIsAReadError) {
  EXPECT_THROW(parse_json_value("{"), qvo_json::JsonReadError);
  EXPECT_THROW(parse_json_value("1 2"), qvo_json::JsonReadError);
}

}  // namespace

// The strict reader's rules: syntax, texts, numbers, nesting, skipping and
// the record machinery, each failure checked with its full one-line text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "json/json_reader.hpp"
#include "support/common.hpp"

namespace {

using namespace std::string_literals;
using qvo_json::Field;
using qvo_json::InputKind;
using qvo_json::JsonReader;
using qvo_json::JsonReadError;
using qvo_json::Presence;
using qvo_json::RecordSpec;

// A small record with required, optional and defaulted fields, standing in
// for the records other components define with the machinery.
struct Entry {
  // Read with read_usize, so a negative part fails as an invalid value for usize rather than
  // wrapping.
  uint64_t part = 0;
  std::string name;
  // The ReaderRecords tests expect this 7 to survive whenever the input leaves level out, in both
  // the object and the array form.
  uint64_t level = 7;  // defaulted
  // A JSON null for this field leaves it empty, as the `[3, "n", 9, null]` row checks, even though
  // read_f64 on its own turns null into NaN.
  std::optional<double> weight;
};

// The order here fixes the index handed to read_entry's callback and the position each value takes
// in the array form; object keys must match these names exactly, so "Part" does not count as part.
constexpr Field kEntryFields[] = {{"part", Presence::required},
                                  {"name", Presence::required},
                                  {"level", Presence::defaulted},
                                  {"weight", Presence::optional}};
// The first text ends type failures ("expected struct Entry"); the second ends length failures
// ("expected struct Entry with 4 elements").
constexpr RecordSpec kEntrySpec{"struct Entry", "struct Entry with 4 elements", kEntryFields};

// read_record calls the lambda once per known field whose value is next in the input, passing its
// index in kEntryFields, so the case numbers must follow that table's order; keys not in the table
// are not passed on.
void read_entry(JsonReader& r, Entry& e) {
  qvo_json::read_record(r, kEntrySpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        e.part = r.read_usize();
        break;
      case 1:
        e.name = r.read_str();
        break;
      case 2:
        e.level = r.read_usize();
        break;
      case 3:
        e.weight = r.read_f64();
        break;
    }
  });
}

// Nested lists read (not skipped), to exercise the nesting allowance.
void read_nested(JsonReader& r) {
  // Each element is itself read as a list, so the only input that reads through is nested empty
  // lists; every level counts against the reader's nesting allowance.
  r.read_list([&] { read_nested(r); });
}

// Each value picks one reader entry point, so a Row can name what its input is read as.
enum class Target { f64, f32, u32, usize, text, f64_list, f64_triple, skip, entry, nested, unit };

void read_target(JsonReader& r, Target t) {
  // This order is the order of the names in every unknown-variant message, "`mm`, `cm`, `m`".
  static constexpr std::string_view kUnits[] = {"mm", "cm", "m"};
  switch (t) {
    case Target::f64:
      r.read_f64();
      break;
    case Target::f32:
      r.read_f32();
      break;
    case Target::u32:
      r.read_u32();
      break;
    case Target::usize:
      r.read_usize();
      break;
    case Target::text:
      r.read_str();
      break;
    case Target::f64_list:
      // read_list calls the lambda once for each element, and the lambda must consume that whole
      // element.
      r.read_list([&] { r.read_f64(); });
      break;
    case Target::f64_triple: {
      double p[3];
      // Exactly three values are taken; the FixedArrays rows show the failures for fewer or more.
      r.read_f64_array(p, 3);
      break;
    }
    case Target::skip:
      r.skip_value();
      break;
    case Target::entry: {
      Entry e;
      read_entry(r, e);
      break;
    }
    case Target::nested:
      read_nested(r);
      break;
    case Target::unit:
      r.read_enum(kUnits);
      break;
  }
}

// "ok" or the one-line text of the failure, as an entry point reports it.
std::string outcome(std::string_view input, Target t, InputKind kind = InputKind::text) {
  // InputKind::text is the default, so UTF-8 is checked only where a caller asks for bytes.
  JsonReader r(input, kind);
  // finish has to follow the read inside the try, or input left after a valid value would pass as
  // "ok".
  try {
    read_target(r, t);
    r.finish();
  } catch (JsonReadError& e) {
    // place gives a failure the reader's current line and column, so that failures raised without
    // one, such as a missing field, still end in "at line L column C".
    r.place(e);
    return e.text();
  }
  return "ok";
}

// One case for check_rows: the input, what it is read as, and the exact text outcome must return.
struct Row {
  std::string input;
  Target target;
  std::string expected;
};

// The input goes into each failure report so that a failing row in a long table can be found.
void check_rows(const std::vector<Row>& rows, InputKind kind = InputKind::text) {
  for (const Row& row : rows)
    EXPECT_EQ(outcome(row.input, row.target, kind), row.expected) << "input: " << row.input;
}

// At end of input the column is the number of bytes read on the line: "[1.0, 2.0" has nine bytes,
// so column 9, and empty input gives column 0; a form feed, a byte order mark and comments are not
// taken as whitespace.
TEST(ReaderSyntax, MessagesAndPositions) {
  check_rows({
      {"", Target::f64, "EOF while parsing a value at line 1 column 0"},
      {"   ", Target::f64, "EOF while parsing a value at line 1 column 3"},
      {"[1.0, 2.0", Target::f64_list, "EOF while parsing a list at line 1 column 9"},
      {"[", Target::f64_list, "EOF while parsing a list at line 1 column 1"},
      {"[1,", Target::f64_list, "EOF while parsing a value at line 1 column 3"},
      {"{\"part\":1", Target::entry, "EOF while parsing an object at line 1 column 9"},
      {"{\"part\"", Target::entry, "EOF while parsing an object at line 1 column 7"},
      {"{", Target::entry, "EOF while parsing an object at line 1 column 1"},
      {"\"abc", Target::text, "EOF while parsing a string at line 1 column 4"},
      {"\"ab\\", Target::text, "EOF while parsing a string at line 1 column 4"},
      {"\"\\u12", Target::text, "EOF while parsing a string at line 1 column 5"},
      {"{\"part\" 1}", Target::entry, "expected `:` at line 1 column 9"},
      {"[1 2]", Target::f64_list, "expected `,` or `]` at line 1 column 4"},
      {"[1.5.3]", Target::f64_list, "expected `,` or `]` at line 1 column 5"},
      {"{\"part\":1 \"name\":\"a\"}", Target::entry, "expected `,` or `}` at line 1 column 11"},
      {"{\"part\":1,\"name\":\"a\",\"weight\":nullx}", Target::entry,
       "expected `,` or `}` at line 1 column 35"},
      {"nan", Target::f64, "expected ident at line 1 column 2"},
      {"tru", Target::f64, "EOF while parsing a value at line 1 column 3"},
      {"fals3", Target::f64, "expected ident at line 1 column 5"},
      {"\x0c"
       "1",
       Target::f64, "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF"
       "1",
       Target::f64, "expected value at line 1 column 1"},
      {"/* c */ 1", Target::f64, "expected value at line 1 column 1"},
      {".5", Target::f64, "expected value at line 1 column 1"},
      {"+1", Target::f64, "expected value at line 1 column 1"},
      {"NaN", Target::f64, "expected value at line 1 column 1"},
      {"Infinity", Target::f64, "expected value at line 1 column 1"},
      {"[1,]", Target::f64_list, "trailing comma at line 1 column 4"},
      {"[1,]", Target::skip, "expected value at line 1 column 4"},
      {"{\"part\":1,}", Target::entry, "trailing comma at line 1 column 11"},
      {"{\"x\":{\"a\":1,}}", Target::skip, "key must be a string at line 1 column 13"},
      {"{1:2}", Target::entry, "key must be a string at line 1 column 2"},
      {"{\"part\":1, 5}", Target::entry, "key must be a string at line 1 column 12"},
      {"1 x", Target::f64, "trailing characters at line 1 column 3"},
      {"1\n\nx", Target::f64, "trailing characters at line 3 column 1"},
      {"1 \n\t ", Target::f64, "ok"},
  });
}

TEST(ReaderSyntax, ColumnsCountBytes) {
  // The two-byte é moves the column by two.
  EXPECT_EQ(outcome("\n\xC3\xA9x", Target::f64), "expected value at line 2 column 1");
  // The bytes are quote, C3, A9 and 01, so the control byte sits at column 4.
  EXPECT_EQ(outcome("\"\xC3\xA9\x01\"", Target::text),
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4");
  EXPECT_EQ(outcome("[\r\n  1,\r\n  x]", Target::f64_list), "expected value at line 3 column 3");
}

TEST(ReaderTexts, EscapesAndTheirFailures) {
  check_rows({
      {"\"a\tb\"", Target::text,
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"[\"a\tb\"]", Target::skip,
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", Target::text, "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", Target::text, "invalid escape at line 1 column 7"},
      {"\"\\ud83d\"", Target::text, "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud83d\\n\"", Target::text, "unexpected end of hex escape at line 1 column 9"},
      {"\"\\ude00\"", Target::text, "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud83d\\u0041\"", Target::text,
       "lone leading surrogate in hex escape at line 1 column 13"},
      // Surrogates are not checked in skipped texts.
      {"[\"\\ud83d\", \"\\ude00\", \"\\ud83d\\u0041\"]", Target::skip, "ok"},
      {"[\"\\x\"]", Target::skip, "invalid escape at line 1 column 4"},
  });
}

TEST(ReaderTexts, ResolvedValues) {
  // No finish here, so only the first value is read and whatever follows it is not checked.
  auto text_of = [](std::string_view in) {
    JsonReader r(in, InputKind::text);
    return std::string(r.read_str());
  };
  EXPECT_EQ(text_of(R"("a\tb\/c\"\\\b\f\n\r")"), "a\tb/c\"\\\b\f\n\r");
  // The escaped pair becomes one code point, written as a single four-byte UTF-8 sequence.
  EXPECT_EQ(text_of(R"("\ud83d\ude00")"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(text_of(R"("\u00e9\u0000x")"), std::string("\xC3\xA9\0x", 4));
  EXPECT_EQ(text_of("\"\""), "");
  EXPECT_EQ(text_of("  \"plain \xC3\xA9\"  "), "plain \xC3\xA9");
}

// With bytes input, UTF-8 is checked in keys and in texts that are read, but not in skipped values
// (the "x" row); a stray byte outside any string is just an unexpected value.
TEST(ReaderTexts, BytesInputChecksUtf8OfReadTextsOnly) {
  check_rows(
      {
          {"{\"\xFF\":1}", Target::entry, "invalid unicode code point at line 1 column 4"},
          {"\"a\xC3\"", Target::text, "invalid unicode code point at line 1 column 4"},
          {"\"\xED\xA0\x80\"", Target::text, "invalid unicode code point at line 1 column 5"},
          {"\"\xC0\xAF\"", Target::text, "invalid unicode code point at line 1 column 4"},
          // An escape does not make a broken sequence whole.
          {"\"\xC3\\u0041\"", Target::text, "invalid unicode code point at line 1 column 9"},
          {"\"\xC3\xA9\xF0\x9F\x98\x80\"", Target::text, "ok"},
          {"{\"part\":1,\"name\":\"a\",\"x\":\"\xFF\"}", Target::entry, "ok"},
          {"\xFF", Target::f64, "expected value at line 1 column 1"},
      },
      InputKind::bytes);
  // The same text input is taken as it stands.
  EXPECT_EQ(outcome("\"a\xC3\"", Target::text), "ok");
}

// Reading and skipping differ: a lone "-" is EOF while reading but an invalid number while
// skipping, and skipping never checks range, so 1e400 passes.
TEST(ReaderNumbers, FormFailures) {
  check_rows({
      {"01", Target::f64, "invalid number at line 1 column 2"},
      {"-", Target::f64, "EOF while parsing a value at line 1 column 1"},
      {"-a", Target::f64, "invalid number at line 1 column 2"},
      {"1.", Target::f64, "EOF while parsing a value at line 1 column 2"},
      {"1.e5", Target::f64, "invalid number at line 1 column 3"},
      {"1e", Target::f64, "EOF while parsing a value at line 1 column 2"},
      {"1e+", Target::f64, "EOF while parsing a value at line 1 column 3"},
      {"1ex", Target::f64, "invalid number at line 1 column 3"},
      {"-", Target::skip, "invalid number at line 1 column 1"},
      {"[1.", Target::skip, "invalid number at line 1 column 3"},
      {"[1e-", Target::skip, "invalid number at line 1 column 4"},
      {"[01]", Target::skip, "invalid number at line 1 column 3"},
      {"1e309", Target::f64, "number out of range at line 1 column 5"},
      {"-1e309", Target::f32, "number out of range at line 1 column 6"},
      {"[1, 2e400]", Target::f64_list, "number out of range at line 1 column 9"},
      {"1e99999999999", Target::f64, "number out of range at line 1 column 12"},
      {"1e99999999999", Target::skip, "ok"},
      {"1e400", Target::skip, "ok"},
  });
}

// No finish call: only the leading value matters for these value checks.
double f64_of(std::string_view in) {
  JsonReader r(in, InputKind::text);
  return r.read_f64();
}

float f32_of(std::string_view in) {
  JsonReader r(in, InputKind::text);
  return r.read_f32();
}

// 9007199254740993 is 2^53+1, exactly halfway between two doubles, and ties go to the even one,
// 2^53; values below the smallest subnormal become zero and keep their sign, and a zero mantissa
// with a huge exponent stays zero.
TEST(ReaderNumbers, F64ValuesAreCorrectlyRounded) {
  EXPECT_EQ(f64_of("0"), 0.0);
  EXPECT_TRUE(std::signbit(f64_of("-0")));
  EXPECT_TRUE(std::signbit(f64_of("-0.0")));
  EXPECT_EQ(f64_of("9007199254740993"), 9007199254740992.0);
  EXPECT_EQ(f64_of("9007199254740993.0"), 9007199254740992.0);
  EXPECT_EQ(f64_of("229939.47051774478"), 229939.47051774478);
  EXPECT_EQ(f64_of("1.7976931348623158e308"), std::numeric_limits<double>::max());
  EXPECT_EQ(f64_of("5e-324"), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(f64_of("1e-400"), 0.0);
  EXPECT_TRUE(std::signbit(f64_of("-1e-400")));
  EXPECT_EQ(f64_of("0e999"), 0.0);
  EXPECT_EQ(f64_of("0e99999999999"), 0.0);
  EXPECT_EQ(f64_of("1e-99999999999"), 0.0);
  EXPECT_EQ(f64_of("18446744073709551616"), 18446744073709551616.0);
  EXPECT_EQ(f64_of("-9223372036854775808"), -9223372036854775808.0);
  EXPECT_EQ(f64_of("1E2"), 100.0);
  EXPECT_EQ(f64_of("12.5e-1"), 1.25);
  // The writer writes non-finite values as null.
  EXPECT_TRUE(std::isnan(f64_of("null")));
  EXPECT_TRUE(std::isnan(f32_of("null")));
}

TEST(ReaderNumbers, F32ValuesAreRoundedOnceFromTheText) {
  EXPECT_EQ(f32_of("0.1"), 0.1f);
  // 16777217 is 2^24+1, halfway between two floats, so it rounds to the even 2^24.
  EXPECT_EQ(f32_of("16777217"), 16777216.0f);
  EXPECT_EQ(f32_of("3.4028235e+38"), std::numeric_limits<float>::max());
  EXPECT_EQ(f32_of("1e-45"), std::numeric_limits<float>::denorm_min());
  // Past the float range but inside the double range the result is infinity, while "-1e309" in
  // FormFailures, which is past the double range too, fails as out of range.
  EXPECT_EQ(f32_of("1e39"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(f32_of("-1e39"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(f32_of("1e-50"), 0.0f);
  EXPECT_TRUE(std::signbit(f32_of("-1e-50")));
  // Decimal -> double -> float would round this one differently: it lies
  // just above the midpoint between two floats, within one double ulp.
  EXPECT_EQ(f32_of("1.00000005960464477550"), 1.00000011920928955078125f);
}

// Any fraction or exponent makes the number floating point even when its value is whole (1e2 is
// shown as 100.0), -0 counts as floating point, and integers beyond the 64-bit ranges fall back to
// floating point text.
TEST(ReaderNumbers, IntegerTargets) {
  check_rows({
      {"4294967295", Target::u32, "ok"},
      {"4294967296", Target::u32,
       "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"-1", Target::u32, "invalid value: integer `-1`, expected u32 at line 1 column 2"},
      {"1e2", Target::u32, "invalid type: floating point `100.0`, expected u32 at line 1 column 3"},
      {"1.0", Target::u32, "invalid type: floating point `1.0`, expected u32 at line 1 column 3"},
      {"-0", Target::u32, "invalid type: floating point `-0.0`, expected u32 at line 1 column 2"},
      {"18446744073709551616", Target::u32,
       "invalid type: floating point `1.8446744073709552e+19`, expected u32 at line 1 column 20"},
      {"1e20", Target::u32,
       "invalid type: floating point `1e+20`, expected u32 at line 1 column 4"},
      {"18446744073709551615", Target::usize, "ok"},
      {"-9223372036854775808", Target::usize,
       "invalid value: integer `-9223372036854775808`, expected usize at line 1 column 20"},
      {"-9223372036854775809", Target::usize,
       "invalid type: floating point `-9.223372036854776e+18`, expected usize at line 1 column 20"},
      {"3.0", Target::usize,
       "invalid type: floating point `3.0`, expected usize at line 1 column 3"},
      {"null", Target::u32, "invalid type: null, expected u32 at line 1 column 4"},
  });
}

// Wrong kinds are read to their end before the failure is raised, so scalars report the column
// after the value; the two container rows report the column just before their opening bracket (0
// and 2).
TEST(ReaderValues, WrongKindIsReadThroughThenDescribed) {
  check_rows({
      {"\"1.5\"", Target::f64, "invalid type: string \"1.5\", expected f64 at line 1 column 5"},
      {"[1]", Target::f64, "invalid type: sequence, expected f64 at line 1 column 0"},
      {"  {}", Target::f32, "invalid type: map, expected f32 at line 1 column 2"},
      {"true", Target::f64, "invalid type: boolean `true`, expected f64 at line 1 column 4"},
      {"false", Target::text,
       "invalid type: boolean `false`, expected a string at line 1 column 5"},
      {"7", Target::text, "invalid type: integer `7`, expected a string at line 1 column 1"},
      {"-1", Target::text, "invalid type: integer `-1`, expected a string at line 1 column 2"},
      {"2.0", Target::text,
       "invalid type: floating point `2.0`, expected a string at line 1 column 3"},
      {"1e999", Target::text, "number out of range at line 1 column 5"},
      {"null", Target::f64_list, "invalid type: null, expected a sequence at line 1 column 4"},
      {"null", Target::f64_triple,
       "invalid type: null, expected an array of length 3 at line 1 column 4"},
      {"nul", Target::f64_list, "EOF while parsing a value at line 1 column 3"},
      {"\"a\\\"b\\\\\\t\\n\\r\\u0000\\u0007\\u007f\\u0301\xC3\xA9\"", Target::f64,
       "invalid type: string \"a\\\"b\\\\\\t\\n\\r\\0\\u{7}\\u{7f}\\u{301}\xC3\xA9\", expected f64 "
       "at "
       "line 1 column 40"},
      // A long text is cut after 80 characters of the description, never
      // inside an escape.
      {"\"" + std::string(80, 'a') + "\"", Target::f64,
       "invalid type: string \"" + std::string(80, 'a') + "\", expected f64 at line 1 column 82"},
      {"\"" + std::string(81, 'a') + "\"", Target::f64,
       "invalid type: string \"" + std::string(80, 'a') +
           "\xE2\x80\xA6\", expected f64 at line 1 column 83"},
      {"\"" + std::string(79, 'a') + "\\u0007\"", Target::f64,
       "invalid type: string \"" + std::string(79, 'a') +
           "\xE2\x80\xA6\", expected f64 at line 1 column 87"},
      {"@", Target::text, "expected value at line 1 column 1"},
  });
}

// After the third element, a comma and another value give trailing characters at that value, a
// comma and `]` give trailing comma, and end of input after the comma still gives trailing
// characters, at the comma.
TEST(ReaderValues, FixedArrays) {
  check_rows({
      {"[1, 2, 3]", Target::f64_triple, "ok"},
      {"[]", Target::f64_triple,
       "invalid length 0, expected an array of length 3 at line 1 column 2"},
      {"[1, 2]", Target::f64_triple,
       "invalid length 2, expected an array of length 3 at line 1 column 6"},
      {"[1, 2, 3, 4]", Target::f64_triple, "trailing characters at line 1 column 11"},
      {"[1, 2, 3,]", Target::f64_triple, "trailing comma at line 1 column 10"},
      {"[1, 2, 3 4]", Target::f64_triple, "trailing characters at line 1 column 10"},
      {"[1, 2, 3,", Target::f64_triple, "trailing characters at line 1 column 9"},
      {"[1, 2, 3", Target::f64_triple, "EOF while parsing a list at line 1 column 8"},
      {"[1, 2,]", Target::f64_triple, "trailing comma at line 1 column 7"},
  });
}

TEST(ReaderNesting, ReadContainersHaveALimitSkippedOnesDoNot) {
  // 127 levels read through; the 128th opening bracket, at column 128, goes over the allowance.
  std::string ok = std::string(127, '[') + std::string(127, ']');
  std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(outcome(ok, Target::nested), "ok");
  EXPECT_EQ(outcome(deep, Target::nested), "recursion limit exceeded at line 1 column 128");
  // An unknown field is skipped, and skipping has no depth limit, so 100000 levels pass.
  std::string skipped = "{\"part\":1,\"name\":\"a\",\"deep\":" + std::string(100000, '[') +
                        std::string(100000, ']') + "}";
  EXPECT_EQ(outcome(skipped, Target::entry), "ok");
  std::string objects;
  for (int i = 0; i < 5000; ++i) objects += "{\"k\":[";
  objects += "1";
  for (int i = 0; i < 5000; ++i) objects += "]}";
  EXPECT_EQ(outcome(objects, Target::skip), "ok");
}

// finish makes any input left after the record throw, which fails the calling test.
Entry entry_of(std::string_view in) {
  JsonReader r(in, InputKind::text);
  Entry e;
  read_entry(r, e);
  r.finish();
  return e;
}

TEST(ReaderRecords, ObjectAndArrayFormsReadTheSame) {
  // Unknown keys are skipped even when repeated (x appears twice); only known fields are checked
  // for duplicates.
  Entry a = entry_of(R"({"name":"n","x":[1,{"y":null}],"part":3,"x":true})");
  EXPECT_EQ(a.part, 3u);
  EXPECT_EQ(a.name, "n");
  EXPECT_EQ(a.level, 7u);
  EXPECT_FALSE(a.weight);
  // The array form is positional: two values fill part and name, and the defaulted and optional
  // fields keep their starting values.
  Entry b = entry_of(R"([3, "n"])");
  EXPECT_EQ(b.part, 3u);
  EXPECT_EQ(b.level, 7u);
  Entry c = entry_of(R"([3, "n", 9, null])");
  EXPECT_EQ(c.level, 9u);
  EXPECT_FALSE(c.weight);
  Entry d = entry_of(R"({"part":1,"name":"n","weight":2.5,"level":0})");
  EXPECT_EQ(d.weight, 2.5);
  EXPECT_EQ(d.level, 0u);
  // An escaped key is the same key.
  EXPECT_EQ(entry_of(R"({"p\u0061rt":4,"name":""})").part, 4u);
}

TEST(ReaderRecords, ModelMessagesAndTheirPositions) {
  check_rows({
      {"{}", Target::entry, "missing field `part` at line 1 column 2"},
      {"{\"part\":1,\n \"x\": 2\n}", Target::entry, "missing field `name` at line 3 column 1"},
      {"{\"Part\":1,\"name\":\"a\"}", Target::entry, "missing field `part` at line 1 column 21"},
      // A syntax failure inside the object comes before the missing key.
      {"{\"name\":\"a\",\"x\":[1,]}", Target::entry, "expected value at line 1 column 20"},
      {"{\"part\":1,\"part\":\"x\"}", Target::entry, "duplicate field `part` at line 1 column 16"},
      {"{\"part\":1,\"part\" }", Target::entry, "duplicate field `part` at line 1 column 18"},
      {"{\"weight\":null,\"weight\":[[}", Target::entry,
       "duplicate field `weight` at line 1 column 23"},
      {"[]", Target::entry,
       "invalid length 0, expected struct Entry with 4 elements at line 1 column 2"},
      {"[1]", Target::entry,
       "invalid length 1, expected struct Entry with 4 elements at line 1 column 3"},
      {"[1, \"a\", 2, 3.5, 4]", Target::entry, "trailing characters at line 1 column 18"},
      {"[1, \"a\", 2, 3.5,]", Target::entry, "trailing comma at line 1 column 17"},
      {"null", Target::entry, "invalid type: null, expected struct Entry at line 1 column 4"},
      {"5", Target::entry, "invalid type: integer `5`, expected struct Entry at line 1 column 1"},
      {"{\"part\":-2,\"name\":\"a\"}", Target::entry,
       "invalid value: integer `-2`, expected usize at line 1 column 10"},
      {"{\"part\":1,\"name\":\"a\",\"weight\":nul}", Target::entry,
       "expected ident at line 1 column 34"},
  });
}

// A required field after a defaulted one: an array that stops before the
// defaulted field reports the required field's position.
TEST(ReaderRecords, ShortArrayCountsPositionsNotValues) {
  // "[1, 2]" fills a and b; c is defaulted, so stopping there is allowed, but d is required, so
  // the length given is 3, the count of positions before d, rather than the two values present.
  static constexpr Field kFields[] = {{"a", Presence::required},
                                      {"b", Presence::required},
                                      {"c", Presence::defaulted},
                                      {"d", Presence::required}};
  static constexpr RecordSpec kSpec{"struct Four", "struct Four with 4 elements", kFields};
  auto run = [](std::string_view in) {
    JsonReader r(in, InputKind::text);
    // failure_of returns "no error" when the callback does not throw, as the last check expects,
    // and the failure text when it does.
    return qvo_test::failure_of(
        [&] { qvo_json::read_record(r, kSpec, [&](std::size_t) { r.read_f64(); }); });
  };
  EXPECT_EQ(run("[1, 2]"),
            "invalid length 3, expected struct Four with 4 elements at line 1 column 6");
  EXPECT_EQ(run("[1, 2, 3]"),
            "invalid length 3, expected struct Four with 4 elements at line 1 column 9");
  EXPECT_EQ(run("[1]"),
            "invalid length 1, expected struct Four with 4 elements at line 1 column 3");
  EXPECT_EQ(run("[1, 2, 3, 4]"), "no error");
}

// Two forms are accepted: a string naming a unit, or an object with one key naming a unit whose
// value is null; an unknown name is reported at its closing quote, before its value is looked at.
TEST(ReaderEnums, StringAndObjectForms) {
  check_rows({
      {"\"cm\"", Target::unit, "ok"},
      {"{\"m\": null}", Target::unit, "ok"},
      {"\"MM\"", Target::unit,
       "unknown variant `MM`, expected one of `mm`, `cm`, `m` at line 1 column 4"},
      {"1", Target::unit, "expected value at line 1 column 1"},
      {"null", Target::unit, "expected value at line 1 column 1"},
      {"[\"mm\"]", Target::unit, "expected value at line 1 column 1"},
      {"{}", Target::unit, "expected value at line 1 column 2"},
      {"{1:null}", Target::unit, "key must be a string at line 1 column 2"},
      {"{\"mm\":null,\"cm\":null}", Target::unit, "expected value at line 1 column 10"},
      {"{\"mm\":null", Target::unit, "EOF while parsing an object at line 1 column 10"},
      {"{\"mm\":", Target::unit, "EOF while parsing a value at line 1 column 6"},
      {"{\"mm\" null}", Target::unit, "expected `:` at line 1 column 7"},
      {"{\"mm\":nul}", Target::unit, "expected ident at line 1 column 10"},
      {"{\"mm\":1}", Target::unit, "invalid type: integer `1`, expected unit at line 1 column 7"},
      {"{\"mm\":{}}", Target::unit, "invalid type: map, expected unit at line 1 column 6"},
      {"{\"xx\":1}", Target::unit,
       "unknown variant `xx`, expected one of `mm`, `cm`, `m` at line 1 column 5"},
      {"\"a\\u0000b\"", Target::unit,
       "unknown variant `a\\0b`, expected one of `mm`, `cm`, `m` at line 1 column 10"},
  });
  // One name is listed bare, two are joined by "or", and three or more take "one of" with commas,
  // as in the rows above.
  EXPECT_EQ(qvo_json::unknown_variant_message("x", std::vector<std::string_view>{"a"}),
            "unknown variant `x`, expected `a`");
  EXPECT_EQ(qvo_json::unknown_variant_message("x", std::vector<std::string_view>{"a", "b"}),
            "unknown variant `x`, expected `a` or `b`");
}

TEST(ReaderErrors, OneLineForm) {
  // Without a position, what() is the message alone and has_position is false.
  JsonReadError unplaced("missing field `x`");
  EXPECT_STREQ(unplaced.what(), "missing field `x`");
  EXPECT_FALSE(unplaced.has_position());
  // With a line and column, what() appends "at line L column C", while message() keeps the bare
  // text.
  JsonReadError placed("trailing comma", 3, 0);
  EXPECT_STREQ(placed.what(), "trailing comma at line 3 column 0");
  EXPECT_EQ(placed.message(), "trailing comma");
  EXPECT_EQ(placed.line(), 3u);
  // The same text comes back through the base class, so code that catches qvo_core::Error sees the
  // position too.
  const qvo_core::Error& base = placed;
  EXPECT_STREQ(base.what(), "trailing comma at line 3 column 0");
}

TEST(ReaderWholeInput, ReadAllPlacesEveryFailure) {
  std::vector<Entry> entries;
  // entries is cleared on each call, and emplace_back starts every record from a default Entry, so
  // level begins at 7.
  auto read = [&](std::string_view in) {
    entries.clear();
    return qvo_test::failure_of([&] {
      // read_all runs the callback over the whole input and, as these rows show, the failures come
      // out with line and column already attached.
      qvo_json::read_all(in, InputKind::bytes, [&](JsonReader& r) {
        r.read_list([&] { read_entry(r, entries.emplace_back()); });
      });
    });
  };
  EXPECT_EQ(read(R"([[1,"a"],{"name":"b","part":2,"weight":null}] )"), "no error");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].part, 2u);
  // The record list closes at column 9; the "[" after the space, at column 11, is left over and
  // reported as trailing characters.
  EXPECT_EQ(read(R"([[1,"a"]] [)"), "trailing characters at line 1 column 11");
  EXPECT_EQ(read(R"([{"part":1,"part":2}])"), "duplicate field `part` at line 1 column 17");
  EXPECT_EQ(read(""), "EOF while parsing a value at line 1 column 0");
}

}  // namespace

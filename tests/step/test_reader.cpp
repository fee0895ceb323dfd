/*
 * Tests for the STEP Part 21 reader: parse_data_section turns a DATA section's text into an
 * EntityTable, and its instances are checked through render_instance, find and find_entity_named.
 * Other tests cover how parse errors are reported, the limit on nesting depth, extract_section and
 * extract_first_string, and whole-file checks through import_step_bytes and import_step. Failures
 * come back as StepError, and the tests compare its text and its kind.
 */
#include <gtest/gtest.h>

#include "step/reader.hpp"
#include "step/step.hpp"
#include "step_support.hpp"
#include "support/common.hpp"

namespace {

using qvo_step::EntityTable;
using qvo_step::parse_data_section;
using qvo_step::StepError;
using qvo_step::StepErrorKind;
using step_test::render_instance;

// Returns the text that qvo_test::failure_of reports for a Parse-kind StepError from parsing data.
// The nesting test shows the result is "no error" when parsing succeeds.
std::string parse_failure(std::string_view data) {
  return qvo_test::failure_of<StepError>([&] { parse_data_section(data); }, StepErrorKind::Parse);
}

// One parse case. The expected rendering puts a space between the entities of a complex instance,
// prefixes strings with S and reals with R, and keeps enums, $, * and references as written.
struct InstanceCase {
  const char* data;
  const char* id;
  const char* entities;
};

TEST(StepReader, InstancesAndValues) {
  const InstanceCase cases[] = {
      {"#10=CARTESIAN_POINT('',(0.,1.5,-2.E-1));", "#10",
       "CARTESIAN_POINT(S'',(R0,R1.5,R-0.20000000000000001))"},
      {"#11=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));", "#11",
       "LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.)"},
      {"#5=FOO(1.,2.);\n#5=BAR();", "#5", "BAR()"},
      {"#7=(A(1)B(2));", "#7", "A(R1) B(R2)"},
      {"#1=FOO(1 2 3);", "#1", "FOO(R1,R2,R3)"},
      {"#1=F('it''s','A\\X2\\00E9\\X0\\','');", "#1", "F(S'it's',S'A\\X2\\00E9\\X0\\',S'')"},
      {"#1=F(.T.,$,*);", "#1", "F(.T.,$,*)"},
      {"#1=F(#0012,#12,#);", "#1", "F(#0012,#12,#)"},
      {"#1=F(LENGTH_MEASURE(2.5));", "#1", "F(LENGTH_MEASURE(R2.5))"},
      {"#1=F(1.E3,1e400,+.5,-1.,0012,-0.);", "#1", "F(R1000,Rinf,R0.5,R-1,R12,R-0)"},
      {"stray words #1=F(); more words", "#1", "F()"},
      {"/* a */ #1 = /* b */ F ( 1 , // line\n 2 ) ;", "#1", "F(R1,R2)"},
      // A typed value holds one value; the rest belongs to the enclosing list.
      {"#1=F(T(1 2);", "#1", "F(T(R1),R2)"},
      {"#1=F((),((1)));", "#1", "F((),((R1)))"},
      {"#1=F(\xE3\x80\x80"
       "1\xC2\xA0,\xE2\x80\xA8"
       "2);",
       "#1", "F(R1,R2)"},
      {"#1=F('\xC3\xA9');", "#1", "F(S'\xC3\xA9')"},
      // Line breaks in a string are the file's lines, not the string's;
      // a backslash sequence broken across lines stays as written.
      {"#1=F('Rota\nted','Ro\r\nta\rted','it''\ns','\n','A\\X2\\00\nE9\\X0\\');", "#1",
       "F(S'Rotated',S'Rotated',S'it's',S'',S'A\\X2\\00E9\\X0\\')"},
      // Block comments in the last three code points skip only "/*".
      {"#1=F(1)/*;", "#1", "F(R1)"},
      {"#1=F(1)/**/;", "#1", "F(R1)"},
      // No "*/" after the opening: the last code point is left to read.
      {"#1=F(1)/*/;", "#1", "F(R1)"},
      {"#1=F(1)/* never closed ;", "#1", "F(R1)"},
      {"#1=123_X();", "#1", "123_X()"},
  };
  // Each case parses on its own, and the input is streamed so a failing case can be identified.
  for (const auto& c : cases) {
    const EntityTable t = parse_data_section(c.data);
    EXPECT_EQ(render_instance(t, c.id), c.entities) << c.data;
  }
}

// Identifiers are compared as text, so #0012 and #12 are different instances. A repeated
// identifier replaces the earlier instance.
TEST(StepReader, IdentifiersAreTheirTextAndLaterInstancesReplace) {
  const EntityTable t = parse_data_section("#0012=A();#12=B();#12=C(1);#3=D();");
  EXPECT_EQ(render_instance(t, "#0012"), "A()");
  EXPECT_EQ(render_instance(t, "#12"), "C(R1)");
  EXPECT_TRUE(t.find("#99").empty());
  // Every spelling of an identifier finds its own instance, however large.
  const EntityTable big = parse_data_section(
      "#=A();#0=B();#00=C();#99999999999=D();#123456789012345678901234567890=E();#7=F();"
      "#99999999999=G();");
  // Lookup matches the exact spelling. #07 is absent even though #7 exists, and the long ids are
  // stored without any numeric conversion.
  const std::pair<const char*, const char*> ids[] = {{"#", "A()"},
                                                     {"#0", "B()"},
                                                     {"#00", "C()"},
                                                     {"#99999999999", "G()"},
                                                     {"#123456789012345678901234567890", "E()"},
                                                     {"#7", "F()"},
                                                     {"#8", ""},
                                                     {"#5000", ""},
                                                     {"#07", ""},
                                                     {"#1234567890123", ""}};
  for (const auto& [id, text] : ids) EXPECT_EQ(render_instance(big, id), text) << id;
  // Seven definitions give six instances because #99999999999 appears twice, and its later G()
  // wins.
  EXPECT_EQ(big.instances().size(), 6u);
  // instances() yields one entry per distinct identifier, in file order.
  std::vector<std::string_view> order;
  for (const auto& inst : t.instances()) order.push_back(inst.id);
  EXPECT_EQ(order, (std::vector<std::string_view>{"#0012", "#12", "#3"}));
}

// Matching is case-sensitive, and only the first entity with the name counts. Here A(1) wins over
// A(3).
TEST(StepReader, FindEntityNamedTakesTheFirstOfThatName) {
  const EntityTable t = parse_data_section("#1=(A(1)B(2)A(3));#2=B();");
  const auto* a = qvo_step::find_entity_named(t, "#1", "A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(t.params(*a)[0].number(), 1.0);
  EXPECT_EQ(qvo_step::find_entity_named(t, "#1", "C"), nullptr);
  EXPECT_EQ(qvo_step::find_entity_named(t, "#9", "A"), nullptr);
  EXPECT_EQ(qvo_step::find_entity_named(t, "#1", "a"), nullptr);

  // Instances of many entities are searched through their own index.
  std::string many = "#1=(";
  // Builds E0(0) through E6(19) with i % 7 as the name. The first E_k therefore carries parameter
  // k, so finding the first match returns k for each of k = 0..6.
  for (int i = 0; i < 20; ++i) many += "E" + std::to_string(i % 7) + "(" + std::to_string(i) + ")";
  // substr(4) drops "#1=(" so #2 gets the same list. The third definition then replaces #2 with
  // (Z(1)E3(5)).
  const std::string text = many + ");#2=(" + many.substr(4) + ");#2=(Z(1)E3(5));";
  const EntityTable big = parse_data_section(text);
  for (int k = 0; k < 7; ++k) {
    const auto* e = qvo_step::find_entity_named(big, "#1", "E" + std::to_string(k));
    ASSERT_NE(e, nullptr) << k;
    EXPECT_EQ(big.params(*e)[0].number(), k) << k;
  }
  EXPECT_EQ(qvo_step::find_entity_named(big, "#1", "E7"), nullptr);
  EXPECT_EQ(qvo_step::find_entity_named(big, "#1", "D"), nullptr);
  ASSERT_NE(qvo_step::find_entity_named(big, "#2", "E3"), nullptr);
  EXPECT_EQ(big.params(*qvo_step::find_entity_named(big, "#2", "E3"))[0].number(), 5);
  // E0 existed only in the replaced #2, so a stale index would wrongly find it.
  EXPECT_EQ(qvo_step::find_entity_named(big, "#2", "E0"), nullptr);
}

// An input and the exact error text it must produce.
struct FailureCase {
  std::string data;
  std::string text;
};

// Positions are 0-based code points within the section text, and whitespace counts. In "#1 FOO();"
// the F is at 3. In "#1=FOO(BAR(1,2));" position 15 is the final ')', where ';' is expected. Input
// that runs out mid-value, or mid-string, reports end of input instead of a position.
TEST(StepReader, MalformedInstancesFailWithTheirMessage) {
  const FailureCase cases[] = {
      {"#1=FOO(BAR(1,2));", "Parse error: expected ';' at position 15"},
      {"#1 FOO();", "Parse error: expected '=' at position 3"},
      {"#7=(A(1),B(2));", "Parse error: expected entity name"},
      {"#1=;", "Parse error: expected entity name"},
      {"#1=", "Parse error: expected entity name"},
      {"#1=FOO;", "Parse error: expected '(' at position 6"},
      {"#1=FOO()", "Parse error: expected ';' at position 8"},
      {"#1=FOO(1,", "Parse error: unexpected end of input"},
      {"#1=(A(1)", "Parse error: expected ';' at position 8"},
      {"#1=FOO('abc);", "Parse error: unexpected end of input"},
      {"#1=FOO(.T);", "Parse error: unexpected end of input"},
      {"#1=FOO('x' .T.", "Parse error: unexpected end of input"},
      {"#1=FOO(BAR);", "Parse error: unexpected identifier 'BAR' in value context at position 10"},
      {"#1=FOO(BAR /* c */ 1);",
       "Parse error: unexpected identifier 'BAR' in value context at position 19"},
      {"#1=FOO(-);", "Parse error: invalid number '-': invalid float literal"},
      {"#1=FOO(1E);", "Parse error: invalid number '1E': invalid float literal"},
      {"#1=FOO(+e5);", "Parse error: invalid number '+e5': invalid float literal"},
      {"#1=FOO(1e+);", "Parse error: invalid number '1e+': invalid float literal"},
      {"#1=FOO(\"x\");", "Parse error: unexpected character '\"' at position 7"},
      {"#1=FOO(,);", "Parse error: unexpected character ',' at position 7"},
      {"#1=FOO(!);", "Parse error: unexpected character '!' at position 7"},
      {"#1=FOO(T());", "Parse error: unexpected character ')' at position 9"},
      // Positions count code points, not bytes.
      {"#1=F('\xC3\xA9',!);", "Parse error: unexpected character '!' at position 9"},
      {"#1=F(\xC3\xA9);", "Parse error: unexpected character '\xC3\xA9' at position 5"},
      {"#1=F('\xE2\x82\xAC')#", "Parse error: expected ';' at position 9"},
      {"#1=F(1)/*;x", "Parse error: expected ';' at position 10"},
      {"#1=F(1)#2=G();", "Parse error: expected ';' at position 7"},
      // One malformed instance fails the whole section.
      {"#1=A();#2=B(;#3=C();", "Parse error: unexpected character ';' at position 12"},
  };
  // The expected text includes the "Parse error: " prefix, so this also checks the kind's wording.
  for (const auto& c : cases) EXPECT_EQ(parse_failure(c.data), c.text) << c.data;
}

// Wraps "1" in depth copies of open and close inside "#1=F(" and ");". For example, nested(2, "(",
// ")") is "#1=F(((1)));".
std::string nested(std::size_t depth, std::string_view open, std::string_view close) {
  std::string s = "#1=F(";
  for (std::size_t i = 0; i < depth; ++i) s.append(open);
  s += "1";
  for (std::size_t i = 0; i < depth; ++i) s.append(close);
  return s + ");";
}

// Depth 256 still parses, whether the levels are plain lists or typed values.
TEST(StepReader, NestingPastTheLimitFailsWithoutExhaustingTheStack) {
  EXPECT_EQ(parse_failure(nested(256, "(", ")")), "no error");
  EXPECT_EQ(parse_failure(nested(256, "T(", ")")), "no error");
  // The 257th "(" stands at code point 5 + 256.
  EXPECT_EQ(parse_failure(nested(257, "(", ")")), "Parse error: nesting too deep at position 261");
  // Each "A(" takes two code points, so the 257th opens at 5 + 256 * 2 = 517. Its '(' is at 518.
  EXPECT_EQ(parse_failure(nested(257, "A(", ")")), "Parse error: nesting too deep at position 518");
  // Deeper inputs, and even inputs that are never closed, stop at the same first over-limit '(' at
  // 261. The depth check is therefore hit before the rest of the input is read or the stack grows
  // further.
  EXPECT_EQ(parse_failure(nested(100000, "(", ")")),
            "Parse error: nesting too deep at position 261");
  EXPECT_EQ(parse_failure(std::string("#1=F(") + std::string(100000, '(')),
            "Parse error: nesting too deep at position 261");
}

TEST(StepReader, SectionsAndHeaderStrings) {
  using qvo_step::extract_first_string;
  using qvo_step::extract_section;
  // The section runs from the end of the marker to the first following ENDSEC;. An ENDSEC; before
  // the marker does not count, and a missing marker or a missing end gives nullopt.
  EXPECT_EQ(extract_section("x DATA; a ENDSEC; b ENDSEC;", "DATA;"), " a ");
  EXPECT_EQ(extract_section("ENDSEC; DATA; a", "DATA;"), std::nullopt);
  EXPECT_EQ(extract_section("HEADER; ENDSEC;", "DATA;"), std::nullopt);

  // Only the first string argument is returned, even from inside a nested list. Quotes are
  // unescaped, line breaks are dropped, and an unclosed top-level string runs to the end of the
  // input.
  EXPECT_EQ(extract_first_string("FILE_NAME('a''b','x');", "FILE_NAME"), "a'b");
  EXPECT_EQ(extract_first_string("FILE_NAME('brack\r\net');", "FILE_NAME"), "bracket");
  EXPECT_EQ(extract_first_string(" FILE_NAME ( /* c */ ('first','second'));", "FILE_NAME"),
            "first");
  EXPECT_EQ(extract_first_string("FILE_NAME('unclosed", "FILE_NAME"), "unclosed");
  // Returns nullopt whenever the first value is not a string: an unclosed nested string, an empty
  // list, a number, $, a missing '(', a bad character, or a different keyword.
  EXPECT_EQ(extract_first_string("FILE_NAME(('unclosed", "FILE_NAME"), std::nullopt);
  EXPECT_EQ(extract_first_string("FILE_NAME(());", "FILE_NAME"), std::nullopt);
  EXPECT_EQ(extract_first_string("FILE_NAME((1,'a'));", "FILE_NAME"), std::nullopt);
  EXPECT_EQ(extract_first_string("FILE_NAME($);", "FILE_NAME"), std::nullopt);
  EXPECT_EQ(extract_first_string("FILE_NAME 'a';", "FILE_NAME"), std::nullopt);
  EXPECT_EQ(extract_first_string("FILE_NAME(!);", "FILE_NAME"), std::nullopt);
  EXPECT_EQ(extract_first_string("FILE_DESCRIPTION('a');", "FILE_NAME"), std::nullopt);
}

// Unlike parse_failure, passes no kind, so I/O, NotStep and Parse failures are all reported by
// their text.
std::string import_failure(const std::string& text) {
  return qvo_test::failure_of(
      [&] { qvo_step::import_step_bytes(text, "t.step", qvo_step::Fallback::Skip); });
}

// The file must begin with exactly "ISO-10303-21;", in upper case with the semicolon. A byte order
// mark is rejected, but leading whitespace, including U+2003, is skipped.
TEST(StepReader, FileShape) {
  const std::string data = "DATA;\n#1=F();\nENDSEC;\n";
  // Data-section error positions count from just after "DATA;". In "#1=F()\nENDSEC;" the E of
  // ENDSEC is at 7.
  const FailureCase cases[] = {
      {"\xEF\xBB\xBFISO-10303-21;\n" + data, "Not a STEP Part 21 file"},
      {"iso-10303-21;\n" + data, "Not a STEP Part 21 file"},
      {"ISO-10303-21\n" + data, "Not a STEP Part 21 file"},
      {"", "Not a STEP Part 21 file"},
      {"solid x\nendsolid x\n", "Not a STEP Part 21 file"},
      {"\n\n \t\xE2\x80\x83ISO-10303-21;\n" + data, "no error"},
      {"ISO-10303-21;HEADER;ENDSEC;", "Parse error: missing DATA section"},
      {"ISO-10303-21;DATA;#1=F();", "Parse error: missing DATA section"},
      {"ISO-10303-21;DATA;#1=F()\nENDSEC;", "Parse error: expected ';' at position 7"},
      {"ISO-10303-21;\xFF" + data, "I/O error: stream did not contain valid UTF-8"},
      // A DATA; in a header string or comment starts nothing.
      {"ISO-10303-21;HEADER;FILE_NAME('DATA;#1=F(;');ENDSEC;DATA;#1=G();ENDSEC;", "no error"},
      {"ISO-10303-21;HEADER;/* DATA;#1=F(; */ENDSEC;DATA;#1=G();ENDSEC;", "no error"},
      // Nor does an ENDSEC; in a string or comment end the data.
      {"ISO-10303-21;DATA;#1=F('a ENDSEC; b');/* ENDSEC; */#2=G();ENDSEC;", "no error"},
      {"ISO-10303-21;DATA;#1=F('a ENDSEC; b',(;ENDSEC;",
       "Parse error: unexpected character ';' at position 20"},
      // Only the first data section is read.
      {"ISO-10303-21;DATA;#1=F();ENDSEC;DATA;#2=(;ENDSEC;", "no error"},
  };
  for (const auto& c : cases) EXPECT_EQ(import_failure(c.data), c.text) << c.data;
}

// Each failure path throws StepError, and kind() tells them apart. A missing file gives Io, with
// the system's message in the text, and a non-STEP input gives NotStep.
TEST(StepReader, FailuresHaveTheirKinds) {
  try {
    qvo_step::import_step("/nonexistent/dir/x.step");
    FAIL();
  } catch (const StepError& e) {
    EXPECT_EQ(e.kind(), StepErrorKind::Io);
    EXPECT_EQ(e.text(), "I/O error: No such file or directory (os error 2)");
  }
  try {
    qvo_step::import_step_bytes("x", "", qvo_step::Fallback::Skip);
    FAIL();
  } catch (const StepError& e) {
    EXPECT_EQ(e.kind(), StepErrorKind::NotStep);
  }
}

}  // namespace

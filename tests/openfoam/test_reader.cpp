// The byte cursor and the points, faces and integer-list readers: headers and
// comments before the data, the number and integer grammars, list shapes,
// hostile counts and every message with its byte position.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "openfoam/reader.hpp"
#include "support/common.hpp"

using namespace qvo_openfoam;
using qvo_test::failure_of;

namespace {

// The banner lines form a single block comment. The quoted note holds braces and an escaped quote,
// and a block comment hides a '}', so the header's brace matching must step over strings and
// comments or it would end early.
const char* kHeader =
    "/*--------------------------------*- C++ -*----------------------------------*\\\n"
    "| =========                 |                                                 |\n"
    "\\*---------------------------------------------------------------------------*/\n"
    "FoamFile\n"
    "{\n"
    "    version     2.0;\n"
    "    format      ascii;\n"
    "    class       vectorField;\n"
    "    note        \"a } in a string { and \\\" an escaped quote\";\n"
    "    location    \"constant/polyMesh\"; // a line comment\n"
    "    /* a block comment with } */\n"
    "    object      points;\n"
    "}\n"
    "// * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * //\n"
    "\n";

// The bare list every header variant must read back to: a count, '(' , one parenthesised triple
// per point, then ')'.
const char* kThreePoints = "3\n(\n(0 0 0)\n(1 0 0)\n(0 1 0)\n)\n";

// Runs the parse inside failure_of and returns the string it yields; the tables compare that
// string with the expected message.
std::string points_error(std::string_view text) {
  return failure_of([&] { parse_points_content(text); });
}

std::string faces_error(std::string_view text) {
  return failure_of([&] { parse_faces_content(text); });
}

std::string int_list_error(std::string_view text) {
  return failure_of([&] { parse_int_list_content(text); });
}

}  // namespace

// Whatever mix of headers, comments and whitespace comes first, the parse skips it and starts at
// the count, so each variant must equal the bare reading.
TEST(OpenfoamHeader, HeadersAndCommentsReadAsTheBareList) {
  const std::vector<Point> bare = parse_points_content(kThreePoints);
  ASSERT_EQ(bare.size(), 3u);
  EXPECT_EQ(bare[1], (Point{1, 0, 0}));
  for (const std::string& text : {
           std::string(kHeader) + kThreePoints,
           // Several headers and comments in any order.
           "// one\n/* two */ FoamFile { } // three\nFoamFile{a{b}c}/**/" +
               std::string(kThreePoints),
           // FoamFile without a block: the word stays skipped.
           "FoamFile " + std::string(kThreePoints),
           std::string("\f\r\t ") + kThreePoints,
       }) {
    // Whole vectors are compared, so every coordinate of every point must match.
    EXPECT_EQ(parse_points_content(text), bare) << text;
  }
}

TEST(OpenfoamHeader, FailuresBeforeTheData) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"FoamFile { a \"}\" ", "Parse error: unclosed brace block"},
      {"FoamFile { a \"}", "Parse error: unclosed brace block"},
      {"FoamFile { // }", "Parse error: unclosed brace block"},
      {"FoamFile { /* } ", "Parse error: unclosed block comment"},
      {"/* banner", "Parse error: unclosed block comment"},
      // The opener's star never closes the comment.
      {"/*/ 3()", "Parse error: unclosed block comment"},
      // Only a header: the integer is due at the text's end.
      {"FoamFile { a b; }\n", "Parse error: expected integer at pos 18"},
      {"// only a comment", "Parse error: expected integer at pos 17"},
      {"", "Parse error: expected integer at pos 0"},
      // A byte-order mark is no whitespace.
      {"\xEF\xBB\xBF"
       "3()",
       "Parse error: expected integer at pos 0"},
      // The vertical tab is no whitespace either.
      {"\v3()", "Parse error: expected integer at pos 0"},
      // A lone '/' ends the header region.
      {"/ 3()", "Parse error: expected integer at pos 0"},
      // Comments are known only before the data.
      {"3 /* c */ ((0 0 0))", "Parse error: expected '(' but found '/' at pos 2"},
      {"FoamFil 3()", "Parse error: expected integer at pos 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(points_error(c.text), c.message) << c.text;
}

// The cursor's member functions are driven directly here, so each position check shows exactly how
// many bytes an operation consumed, leading whitespace included.
TEST(OpenfoamCursor, OperationsMoveByBytes) {
  // read_word skips leading whitespace, then takes letters, digits and '_'. It stops at '-', so
  // the first call gives "abc_9" and leaves pos at 2 + 5 = 7. The second call starts on '-',
  // returns an empty word and does not move.
  CharReader words("  abc_9-x");
  EXPECT_EQ(words.read_word(), "abc_9");
  EXPECT_EQ(words.read_word(), "");
  EXPECT_EQ(words.pos(), 7u);
  // On whitespace-only input, the skip alone runs the cursor to the end (pos 3), and the word is
  // empty.
  CharReader blank("  \n");
  EXPECT_EQ(blank.read_word(), "");
  EXPECT_EQ(blank.pos(), 3u);

  CharReader comment("x/**/y");
  comment.skip_block_comment();  // not on an opener: nothing
  EXPECT_EQ(comment.pos(), 0u);
  comment.advance();
  comment.skip_block_comment();
  EXPECT_EQ(comment.pos(), 5u);

  // Leading zeros are accepted, and 2^64 - 1 still fits. For doubles, a trailing or leading '.'
  // and a signed exponent are all valid, and the last number leaves the cursor at the end.
  CharReader numbers(" 00012 18446744073709551615 1. .5 -2.5E+3 1e-05");
  EXPECT_EQ(numbers.read_usize(), 12u);
  EXPECT_EQ(numbers.read_usize(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(numbers.read_f64(), 1.0);
  EXPECT_EQ(numbers.read_f64(), 0.5);
  EXPECT_EQ(numbers.read_f64(), -2500.0);
  EXPECT_EQ(numbers.read_f64(), 1e-05);
  EXPECT_TRUE(numbers.at_end());

  // expect_char skips spaces and tabs before it matches, then consumes the '(' itself, ending at
  // pos 3.
  CharReader expect(" \t(");
  expect.expect_char('(');
  EXPECT_EQ(expect.pos(), 3u);
}

// Each case pairs an input with the one cursor call that must fail on it; a captureless lambda
// converts to the plain function pointer in run.
TEST(OpenfoamCursor, Failures) {
  struct Case {
    std::string text;
    std::string message;
    void (*run)(CharReader&);
  };
  auto usize = [](CharReader& r) { r.read_usize(); };
  auto f64 = [](CharReader& r) { r.read_f64(); };
  auto paren = [](CharReader& r) { r.expect_char('('); };
  // An integer takes no sign, so "+1" and "-1" fail where the sign stands. 18446744073709551616 is
  // 2^64, one past the maximum, and leading zeros do not save an oversized value. A token opened
  // by a sign, '.', a digit or 'e' is read whole and then rejected, quoting the token; "1e+ 2"
  // stops at the space, so only "1e+" is quoted.
  const Case cases[] = {
      {"  +1", "Parse error: expected integer at pos 2", usize},
      {"-1", "Parse error: expected integer at pos 0", usize},
      {"   ", "Parse error: expected integer at pos 3", usize},
      {"18446744073709551616", "Parse error: invalid integer '18446744073709551616'", usize},
      {"0099999999999999999999", "Parse error: invalid integer '0099999999999999999999'", usize},
      {" x", "Parse error: expected number at pos 1", f64},
      {"inf", "Parse error: expected number at pos 0", f64},
      {"nan", "Parse error: expected number at pos 0", f64},
      {"+", "Parse error: invalid number '+'", f64},
      {".", "Parse error: invalid number '.'", f64},
      {"-.e", "Parse error: invalid number '-.e'", f64},
      {"e5", "Parse error: invalid number 'e5'", f64},
      {"1e+ 2", "Parse error: invalid number '1e+'", f64},
      {"  ", "Parse error: expected '(' but reached end of file", paren},
      {" )", "Parse error: expected '(' but found ')' at pos 1", paren},
      // Bytes above 0x7F show as their Latin-1 characters, in UTF-8.
      {"\xC3\xA9", "Parse error: expected '(' but found '\xC3\x83' at pos 0", paren},
      {"\xFF", "Parse error: expected '(' but found '\xC3\xBF' at pos 0", paren},
      // Control characters, C1 included, show escaped.
      {std::string(1, '\0'), "Parse error: expected '(' but found '\\0' at pos 0", paren},
      {"\x85", "Parse error: expected '(' but found '\\x85' at pos 0", paren},
  };
  // A fresh cursor per case keeps a failed read from shifting the next case's positions.
  for (const auto& c : cases) {
    CharReader r(c.text);
    EXPECT_EQ(failure_of([&] { c.run(r); }), c.message) << c.text;
  }
}

// Each coordinate is read as a double and then rounded to float. 1e39 and 3.4028236e38 lie past
// the largest float and become infinities, 3.4028235e38 rounds to FLT_MAX, 1e-50 underflows to
// zero, and "-0" keeps its sign.
TEST(OpenfoamPoints, CoordinatesAreRoundedFromTheirDoubleValues) {
  const auto points = parse_points_content(
      "4((1. .5 -2.5E+3)(1e39 -1e39 3.4028235e38)(3.4028236e38 1e-50 -0)"
      "(1.000000059604644775390625 1.000000178813934326171875 0.1))");
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(points[0], (Point{1.0f, 0.5f, -2500.0f}));
  constexpr float kInf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(points[1], (Point{kInf, -kInf, FLT_MAX}));
  EXPECT_EQ(points[2][0], kInf);
  EXPECT_EQ(points[2][1], 0.0f);
  EXPECT_TRUE(std::signbit(points[2][2]));
  // Halfway cases go to the even neighbour.
  EXPECT_EQ(points[3][0], 1.0f);
  // 1.000000178813934326171875 is 1 + 3·2^-24, halfway between 1 + 2^-23 and 1 + 2^-22, and goes
  // to the even value, 1 + 2^-22.
  EXPECT_EQ(points[3][1], 1.0f + 0x1p-22f);
  EXPECT_EQ(points[3][2], 0.1f);
  // The text after the list's ')' is never looked at.
  EXPECT_EQ(parse_points_content("1((0 0 0)) \xFF junk").size(), 1u);
  // A zero count with an empty list is valid, and newlines between tokens are optional.
  EXPECT_EQ(parse_points_content("0()").size(), 0u);
  EXPECT_EQ(parse_points_content("2\n(\n(0 0 0)\n(1 1 1)\n)").size(), 2u);
  EXPECT_EQ(parse_points_content("2((0 0 0)(1 1 1))").size(), 2u);
}

TEST(OpenfoamPoints, Failures) {
  struct Case {
    std::string text;
    std::string message;
  };
  // "1((1 2))" wants a third number at the ')' at pos 6. "1((1.0d-3 0 0))" reads "1.0" and then
  // finds no number at the 'd'. With count 1, "1((0 0 0)(1 1 1))" wants the list's ')' at pos 9
  // but sees '('. Huge counts are read, and the parse then fails on the first point the input
  // lacks; only a count past 2^64 - 1 fails as an integer.
  const Case cases[] = {
      {"1((1 2))", "Parse error: expected number at pos 6"},
      {"1((1 2 3 4))", "Parse error: expected ')' but found '4' at pos 9"},
      {"1((1e+ 0 0))", "Parse error: invalid number '1e+'"},
      {"1((1.0d-3 0 0))", "Parse error: expected number at pos 6"},
      {"1((nan 0 0))", "Parse error: expected number at pos 3"},
      {"1((0 0 0)(1 1 1))", "Parse error: expected ')' but found '(' at pos 9"},
      {"2((0 0 0))", "Parse error: expected '(' but found ')' at pos 9"},
      {"1((0 0 0)", "Parse error: expected ')' but reached end of file"},
      {"2 (0 0 0)", "Parse error: expected '(' but found '0' at pos 3"},
      {"1 [(0 0 0)]", "Parse error: expected '(' but found '[' at pos 2"},
      // A hostile count fails at its first missing point, never allocates.
      {"99999999999999(", "Parse error: expected '(' but reached end of file"},
      {"18446744073709551615((0 0 0)", "Parse error: expected '(' but reached end of file"},
      {"99999999999999999999(", "Parse error: invalid integer '99999999999999999999'"},
  };
  for (const auto& c : cases) EXPECT_EQ(points_error(c.text), c.message) << c.text;
}

// Faces are stored flat: indices holds every point index in order. offsets has one more entry than
// there are faces, so face i spans offsets[i] to offsets[i+1]. Here lengths 3, 4, 0 and 2 give 0,
// 3, 7, 7, 9.
TEST(OpenfoamFaces, FlatIndicesWithOffsets) {
  const FaceList faces = parse_faces_content("4(3(0 1 2) 4(3 4 5 6)\n0() 2(7 8))");
  EXPECT_EQ(faces.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(faces.offsets, (std::vector<uint64_t>{0, 3, 7, 7, 9}));
  ASSERT_EQ(faces.size(), 4u);
  EXPECT_EQ(faces[1].size(), 4u);
  EXPECT_EQ(faces[1][0], 3u);
  EXPECT_TRUE(faces[2].empty());
  // Counts of 8 with '(' on the next line, without a blank, with zeros.
  EXPECT_EQ(parse_faces_content("2\n(1(5)\n1\n(6))").indices, (std::vector<uint32_t>{5, 6}));
  EXPECT_EQ(parse_faces_content("00001(1(5))").size(), 1u);
  // Indices keep their low 32 bits.
  EXPECT_EQ(parse_faces_content("1(3(4294967296 4294967297 18446744073709551615))").indices,
            (std::vector<uint32_t>{0, 1, 4294967295u}));
}

TEST(OpenfoamFaces, Failures) {
  struct Case {
    std::string text;
    std::string message;
  };
  // "1(3(0 1))" wants a third index at pos 7. "2(3(0 1 2))" wants the second face's count at the
  // ')' at pos 10. The hostile cases fail where the input runs out: byte 23 is past
  // "99999999999999(3(0 1 2)", and pos 28 is the ')' after the three indices.
  const Case cases[] = {
      {"1(3(0 1))", "Parse error: expected integer at pos 7"},
      {"1(3(0 1 2 3))", "Parse error: expected ')' but found '3' at pos 10"},
      {"1(3 0 1 2)", "Parse error: expected '(' but found '0' at pos 4"},
      {"2(3(0 1 2))", "Parse error: expected integer at pos 10"},
      {"1(3(0 -1 2))", "Parse error: expected integer at pos 6"},
      {"1(3(0 1 2)", "Parse error: expected ')' but reached end of file"},
      // Hostile counts of faces and of one face's points.
      {"99999999999999(3(0 1 2)", "Parse error: expected integer at pos 23"},
      {"1(18446744073709551615(0 1 2))", "Parse error: expected integer at pos 28"},
      {"1(18446744073709551616(0 1 2))", "Parse error: invalid integer '18446744073709551616'"},
  };
  for (const auto& c : cases) EXPECT_EQ(faces_error(c.text), c.message) << c.text;
}

// 4294967299 is 2^32 + 3, so the list keeps 3.
TEST(OpenfoamIntList, EntriesAndCounts) {
  EXPECT_EQ(parse_int_list_content(std::string(kHeader) + "3\n(\n1\n2\n4294967299\n)\n"),
            (std::vector<uint32_t>{1, 2, 3}));
  // count_int_list_content gives the entry count without storing entries; the loop below checks
  // that it fails exactly as the full parse does.
  EXPECT_EQ(count_int_list_content("3(1 2 3)"), 3u);
  EXPECT_EQ(count_int_list_content("0()"), 0u);
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"2(1 -2)", "Parse error: expected integer at pos 4"},
      {"2(1 2 3)", "Parse error: expected ')' but found '3' at pos 6"},
      {"3(1 2)", "Parse error: expected integer at pos 5"},
      {"18446744073709551615(1 2 3)", "Parse error: expected integer at pos 26"},
      {"2(1 2", "Parse error: expected ')' but reached end of file"},
      {"2 1 2", "Parse error: expected '(' but found '1' at pos 2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(int_list_error(c.text), c.message) << c.text;
    EXPECT_EQ(failure_of([&] { count_int_list_content(c.text); }), c.message) << c.text;
  }
}

// Older meshes (OpenFOAM 1.4's tank3D, the finiteArea sphere) give every
// face a neighbour, -1 on the boundary; the list is counted only.
TEST(OpenfoamIntList, SignedEntriesCounted) {
  // The signed form takes '+' or '-' directly before the digits, "-0" included. Only the entries
  // are signed: "-1(1)" fails because the count itself must be unsigned.
  EXPECT_EQ(count_signed_int_list_content(std::string(kHeader) + "4\n(\n1\n-1\n+2\n-0\n)\n"), 4u);
  EXPECT_EQ(count_signed_int_list_content("0()"), 0u);
  const std::pair<const char*, const char*> cases[] = {
      // The sign stands right before its digits.
      {"2(1 - 1)", "Parse error: expected integer at pos 4"},
      {"2(1 --1)", "Parse error: expected integer at pos 4"},
      {"1(-)", "Parse error: expected integer at pos 2"},
      {"1(1-)", "Parse error: expected ')' but found '-' at pos 3"},
      {"3(-1 2)", "Parse error: expected integer at pos 6"},
      {"1(-18446744073709551616)", "Parse error: invalid integer '18446744073709551616'"},
      {"-1(1)", "Parse error: expected integer at pos 0"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(failure_of([&] { count_signed_int_list_content(text); }), message) << text;
  }
}

// OpenFOAM writes a list whose entries are all equal as its count and the
// one value in braces: "6{0}" for the owners of a one-cell mesh.
TEST(OpenfoamUniformList, EveryListReadsTheCompactForm) {
  // "count{value}" expands to count copies of one value, whitespace may surround the braces, and
  // "0{5}" still reads the value but yields nothing.
  EXPECT_EQ(parse_int_list_content(std::string(kHeader) + "4{0}"),
            (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(parse_int_list_content("3 { 7 }"), (std::vector<uint32_t>{7, 7, 7}));
  EXPECT_EQ(parse_int_list_content("0{5}"), (std::vector<uint32_t>{}));
  EXPECT_EQ(count_int_list_content("6{0}"), 6u);
  EXPECT_EQ(count_signed_int_list_content("5{-1}"), 5u);
  EXPECT_EQ(parse_points_content("2{(1 2 3)}"), (std::vector<Point>{{1, 2, 3}, {1, 2, 3}}));
  const FaceList faces = parse_faces_content("2{4(0 1 2 3)}");
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(faces.indices, (std::vector<uint32_t>{0, 1, 2, 3, 0, 1, 2, 3}));
  // A face's own point list may be uniform too.
  const FaceList inner = parse_faces_content("2(3{4} 3(0 1 2))");
  EXPECT_EQ(inner.indices, (std::vector<uint32_t>{4, 4, 4, 0, 1, 2}));
  EXPECT_EQ(inner.offsets, (std::vector<uint64_t>{0, 3, 6}));
  const std::pair<std::string, std::string> cases[] = {
      {"4{0)", "Parse error: expected '}' but found ')' at pos 3"},
      {"4{0 1}", "Parse error: expected '}' but found '1' at pos 4"},
      {"4{}", "Parse error: expected integer at pos 2"},
      {"4{0", "Parse error: expected '}' but reached end of file"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(int_list_error(text), message) << text;
    EXPECT_EQ(failure_of([&] { count_int_list_content(text); }), message) << text;
  }
  EXPECT_EQ(points_error("2{(1 2 3))"), "Parse error: expected '}' but found ')' at pos 9");
}

// A few bytes can declare any number of copies: they are charged before
// they are made.
TEST(OpenfoamUniformList, HostileCountsFailBeforeAllocating) {
  // The message sets the limit at 268435456 bytes, which is 2^28. The check applies to the outer
  // list of points or faces and to a face's own point list alike.
  const std::string message = "Parse error: uniform list entries exceed 268435456 bytes";
  EXPECT_EQ(points_error("100000000{(0 0 0)}"), message);
  EXPECT_EQ(faces_error("100000000{3(0 1 2)}"), message);
  EXPECT_EQ(faces_error("1(100000000{0})"), message);
  EXPECT_EQ(int_list_error("18446744073709551615{0}"), message);
  // Counted only, never stored: any count reads.
  EXPECT_EQ(count_int_list_content("18446744073709551615{0}"), 18446744073709551615u);
}

// declares_binary_format returns true only when "format binary;" sits inside a closed FoamFile
// block. The same words in a comment, after the block, or in a header cut short give false, as
// does empty text. Bytes after the header have no effect on the answer.
TEST(OpenfoamHeader, BinaryFormatIsFoundInTheHeaderOnly) {
  const std::pair<std::string, bool> cases[] = {
      {"FoamFile\n{\n    version 2.0;\n    format      binary;\n}\n3(\x01\x02", true},
      {"/* banner */ // note\nFoamFile { note \"format binary;\"; arch \"LSB;label=32\"; "
       "format binary; }",
       true},
      {"FoamFile{format binary;}", true},
      {kHeader, false},
      {"FoamFile\n{\n    format      ascii;\n}\n// format binary;\n", false},
      {"// format binary;\n3(0 1 2)", false},
      {"FoamFile { version 2.0; }\nformat binary;", false},
      {"FoamFile { format", false},
      {"/* unclosed", false},
      {"", false},
  };
  for (const auto& [text, binary] : cases) EXPECT_EQ(declares_binary_format(text), binary) << text;
}

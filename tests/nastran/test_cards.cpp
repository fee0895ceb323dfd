// The card reader: lines into cards, fields by form, numbers from fields.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "nastran/cards.hpp"

namespace {

using qvo_nastran::card_fields;
using qvo_nastran::extract_card_name;
using qvo_nastran::get_float;
using qvo_nastran::get_int;
using qvo_nastran::NastranError;
using qvo_nastran::NastranErrorKind;
using qvo_nastran::RawCard;
using qvo_nastran::read_cards;
using Strings = std::vector<std::string>;

Strings names_of(const std::vector<RawCard>& cards) {
  Strings out;
  for (const auto& c : cards) out.push_back(c.name);
  return out;
}

Strings as_strings(const std::vector<std::string_view>& views) {
  return Strings(views.begin(), views.end());
}

// The fields of the only card of `text`.
Strings fields_of(const std::string& text) {
  const auto cards = read_cards(text);
  EXPECT_EQ(cards.size(), 1u) << text;
  if (cards.empty()) return {};
  return as_strings(card_fields(cards[0]).values);
}

TEST(NastranError, TextsAndKinds) {
  const NastranError io = NastranError::io("No such file or directory (os error 2)");
  EXPECT_EQ(io.kind(), NastranErrorKind::Io);
  EXPECT_EQ(io.text(), "No such file or directory (os error 2)");
  EXPECT_EQ(NastranError::parse("x").text(), "parse error: x");
  EXPECT_EQ(NastranError::parse("x").kind(), NastranErrorKind::Parse);
  EXPECT_EQ(NastranError::unsupported("y").text(), "unsupported: y");
  EXPECT_EQ(NastranError::unsupported("y").kind(), NastranErrorKind::Unsupported);
}

TEST(ReadCards, LineEnds) {
  const auto lf = read_cards("GRID,1\nGRID,2\n");
  const auto crlf = read_cards("GRID,1\r\nGRID,2\r\n");
  ASSERT_EQ(crlf.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(crlf[i].lines, lf[i].lines);
  // A CR not before an LF stays, on the last line too.
  const auto last = read_cards("GRID,1\rx\nGRID,2\r");
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0].lines[0], "GRID,1\rx");
  EXPECT_EQ(last[1].lines[0], "GRID,2\r");
  // A final line without a line end counts; an empty CRLF line is blank.
  const auto unended = read_cards("GRID,1\r\n\r\nGRID,2");
  ASSERT_EQ(unended.size(), 2u);
  EXPECT_EQ(unended[0].lines, std::vector<std::string_view>{"GRID,1"});
  EXPECT_EQ(unended[1].lines, std::vector<std::string_view>{"GRID,2"});
  EXPECT_TRUE(read_cards("").empty());
  EXPECT_TRUE(read_cards("\n\n$ comment\n   $ indented\n \t \n").empty());
}

TEST(ReadCards, LinesAndFieldsAreViewsIntoTheText) {
  const std::string text = "GRID    1\n+       2\n";
  const auto cards = read_cards(text);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].lines[0].data(), text.data());
  EXPECT_EQ(cards[0].lines[1].data(), text.data() + 10);
  EXPECT_EQ(card_fields(cards[0]).values[1].data(), text.data() + 18);
}

TEST(ReadCards, Assembly) {
  struct Case {
    const char* text;
    Strings names;
    std::vector<std::size_t> line_counts;
  };
  const Case cases[] = {
      {"GRID,1\n+,2\n 3\n", {"GRID"}, {3}},
      // Comments and blank lines do not interrupt a card.
      {"GRID,1\n$ c\n\n+,2\n", {"GRID"}, {2}},
      // A line opening with a tab continues the card as one opening with a
      // blank does, free-field ones too.
      {"GRID,1\n\tX,2\n", {"GRID"}, {2}},
      {"CQUAD4,1,2\n\t,5,6\n", {"CQUAD4"}, {2}},
      // A fixed-field line opening with a tab has blank marker columns.
      {"CHEXA\t1\n\t7\t8\nGRID\t1\n", {"CHEXA", "GRID"}, {2, 1}},
      {"\t7\nGRID\t1\n", {"GRID"}, {1}},
      // A free-field line opening with its comma continues the card.
      {"GRID,1\n,5,6\n+,7\n", {"GRID"}, {3}},
      // With no card open it has an empty name and is dropped; the
      // continuation after it opens a card of its own.
      {",5,6\n+,7\n", {"+"}, {1}},
      {"GRID,1\nX\n,5,6\n", {"GRID", "X"}, {1, 2}},
      {" abc,1\n+,2\n", {"ABC"}, {2}},
      {"BEGIN BULK\nGRID*   1\nENDDATA\n", {"BEGIN BU", "GRID*", "ENDDATA"}, {1, 1, 1}},
      // A "*" line continues a card in large field, whichever form its first
      // line has; the card is named with the star.
      {"GRID*   1\n*       2.\nGRID,1\n", {"GRID*", "GRID"}, {2, 1}},
      {"GRID*,1,,0.\n*,0.\n", {"GRID*"}, {2}},
      {"GRID   *       1\n*       0.\n+       1\n", {"GRID*"}, {3}},
      {"CQUAD4  1\n*       5\n*       6\n", {"CQUAD4*"}, {3}},
      // With no card open it opens one of its own.
      {"*       1\nGRID,1\n", {"*", "GRID"}, {1, 1}},
      // A "$" later in the line ends its data, the card's name included.
      {"PSHELL$x,1\n", {"PSHELL"}, {1}},
      {"GRID,1 $ a\n+,2 $ b\n", {"GRID"}, {2}},
  };
  for (const Case& c : cases) {
    const auto cards = read_cards(c.text);
    EXPECT_EQ(names_of(cards), c.names) << c.text;
    std::vector<std::size_t> counts;
    for (const auto& card : cards) counts.push_back(card.lines.size());
    EXPECT_EQ(counts, c.line_counts) << c.text;
  }
}

TEST(ReadCards, ByteOrderMarkIsPartOfTheFirstLine) {
  const auto cards = read_cards("\xEF\xBB\xBFGRID    1       0       1.0\n");
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].name, "\xEF\xBB\xBFGRID");
  // Its fixed fields are cut three columns early.
  EXPECT_EQ(as_strings(card_fields(cards[0]).values), (Strings{"   1    ", "   0    ", "   1.0"}));
}

TEST(ExtractCardName, Names) {
  const std::pair<const char*, const char*> cases[] = {
      {"GRID,1", "GRID"},
      {" grid ,1", "GRID"},
      {"ctria3  1", "CTRIA3"},
      {"BEGIN BULK", "BEGIN BU"},
      {"GRID*   1", "GRID*"},
      // Patran's form: the star in column 8, after blanks.
      {"GRID   *       1", "GRID*"},
      {"grid  * ,1", "GRID*"},
      {"*       1", "*"},
      {",1,2", ""},
      {"   ", ""},
      {"ENDDATA", "ENDDATA"},
      // Only ASCII letters change case.
      {"gr\xC3\xA9", "GR\xC3\xA9"},
      // A character across byte 8 is cut before it.
      {"GRIDAAA\xC3\xA9X", "GRIDAAA"},
      {"GRIDAA\xE2\x82\xACX", "GRIDAA"},
      // A tab moves a fixed-field line on to column 9.
      {"GRID\t1\t\t1.0", "GRID"},
      {"MAT1\t1", "MAT1"},
      {"CQUAD4\t\t1", "CQUAD4"},
      {"GRID,\t1", "GRID"},
      // A "$" ends the line's data.
      {"PSHELL$x,1", "PSHELL"},
      {"MAT1$,1", "MAT1"},
      {"$GRID", ""},
  };
  for (const auto& [line, name] : cases) EXPECT_EQ(extract_card_name(line), name) << line;
}

TEST(CardFields, FreeField) {
  const std::pair<const char*, Strings> cases[] = {
      {"GRID,1,,0.,0.,0.", {"1", "", "0.", "0.", "0."}},
      {"GRID,,7,1.0", {"7", "1.0"}},
      {"GRID,1,", {"1", ""}},
      {"GRID, 1 , 2 ", {"1", "2"}},
      {"GRID,,,", {}},
      // GRDSET's first field is blank by definition and stays.
      {"GRDSET,,5,,,,,34", {"", "5", "", "", "", "", "34"}},
      // Free-field lines are not cut at column 72.
      {"GRID,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30",
       {"1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11", "12", "13", "14", "15",
        "16", "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "30"}},
      // Continuation markers are not data: the text before a continuation
      // line's first comma and the "+" piece ending the line before it.
      {"GRID,1\n+,5,6", {"1", "5", "6"}},
      {"GRID,1\n ,5,6", {"1", "5", "6"}},
      {"CHEXA,81,1,32,56,64,48,7,20,+E81\n+E81,40,22",
       {"81", "1", "32", "56", "64", "48", "7", "20", "40", "22"}},
      // An empty marker: the line opens with its comma.
      {"CHEXA,1,1,1,2,3,4,5,6\n,7,8", {"1", "1", "1", "2", "3", "4", "5", "6", "7", "8"}},
      // Only the comma after a marker goes: a blank field may follow it.
      {"GRID,1\n,,5", {"1", "", "5"}},
      {"GRID,1\n+,,5", {"1", "", "5"}},
      // An empty ninth piece is the line's blank continuation field; an
      // empty piece elsewhere is a blank field.
      {"CHEXA,2,1,1,2,3,4,5,6,\n,7,8", {"2", "1", "1", "2", "3", "4", "5", "6", "7", "8"}},
      {"GRID,1,\n,5", {"1", "", "5"}},
      // The "+" piece is a marker only when a continuation line follows.
      {"GRID,1,+E1", {"1", "+E1"}},
      // A comma-less continuation of a free-field card is one field.
      {"GRID,7,,1.5,2.5,3.5\n+       9", {"7", "", "1.5", "2.5", "3.5", "+       9"}},
      // A comma-less first line is split from byte 8 on; the "+" marker of
      // the continuation gives no field.
      {"CTRIA3  1       2\n+,3,4,5", {"1       2", "3", "4", "5"}},
      // A card opened by a marker line keeps its text from column 1.
      {"+,5,6", {"+", "5", "6"}},
  };
  for (const auto& [text, fields] : cases) EXPECT_EQ(fields_of(text), fields) << text;
}

// The rest of a line after a "$" is a comment, in either form and on
// continuation lines; a comma in it makes no free field.
TEST(CardFields, DollarEndsTheLinesData) {
  const std::pair<std::string, Strings> cases[] = {
      {"GRID, 11, , 0., 0., 0.0 $ GROUND", {"11", "", "0.", "0.", "0.0"}},
      {"GRID,1,,0.,0.,0.$", {"1", "", "0.", "0.", "0."}},
      {"GRID    1011            0.      0.      0.      $ fixed",
       {"1011    ", "        ", "0.      ", "0.      ", "0.      "}},
      {"GRID    1               1.      2.$, 3.", {"1       ", "        ", "1.      ", "2."}},
      {"CQUAD4,1,2,3,4,5,6,7,8,+A $ c\n+A,9 $ d", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
      {"CHEXA   1       1       1       2       3       4       5       6       +\n"
       "+       7       8       $ last",
       {"1       ", "1       ", "1       ", "2       ", "3       ", "4       ", "5       ",
        "6       ", "7       ", "8       "}},
  };
  for (const auto& [text, fields] : cases) EXPECT_EQ(fields_of(text), fields) << text;
  // What stays of a line is still a view into the text.
  const std::string text = "GRID,1 $ one\nGRID,2\n";
  const auto cards = read_cards(text);
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].lines[0], "GRID,1 ");
  EXPECT_EQ(cards[0].lines[0].data(), text.data());
  EXPECT_EQ(cards[1].lines[0], "GRID,2");
}

TEST(CardFields, FixedField) {
  const std::string marker_line =
      "GRID    1       2       3       4       5       6       7       8       +C1     ";
  ASSERT_EQ(marker_line.size(), 80u);
  const std::pair<std::string, Strings> cases[] = {
      {"grid    1       0       1.0     2.0     3.0",
       {"1       ", "0       ", "1.0     ", "2.0     ", "3.0"}},
      {marker_line,
       {"1       ", "2       ", "3       ", "4       ", "5       ", "6       ", "7       ",
        "8       "}},
      {marker_line + "\n+C1     4.0",
       {"1       ", "2       ", "3       ", "4       ", "5       ", "6       ", "7       ",
        "8       ", "4.0"}},
      {"GRID    ", {}},
      {"GRID    1234567X", {"1234567X"}},
      {"GRID    1234567XY", {"1234567X", "Y"}},
      {"GRID            ", {"        "}},
      // A character across a field boundary goes with the field it starts in.
      {"GRID    1234567\xC3\xA9"
       "2",
       {"1234567",
        "\xC3\xA9"
        "2"}},
      {"GRID    1       2       3       4       5       6       7       123456\xE2\x82\xAC",
       {"1       ", "2       ", "3       ", "4       ", "5       ", "6       ", "7       ",
        "123456"}},
  };
  for (const auto& [text, fields] : cases) EXPECT_EQ(fields_of(text), fields) << text;
}

// Tabs go to the next 8-column stop before a fixed-field line is cut, as the
// solver and pyNastran read them; in free-field lines they are white space.
TEST(CardFields, TabsInFixedFieldLines) {
  const std::pair<std::string, Strings> cases[] = {
      {"GRID    1       \t1.0     2.0     3.0",
       {"1       ", "        ", "1.0     ", "2.0     ", "3.0"}},
      {"GRID\t1\t\t1.0\t2.0\t3.0", {"1       ", "        ", "1.0     ", "2.0     ", "3.0"}},
      {"MAT1    1       2.1+11\t\t0.3     7800.",
       {"1       ", "2.1+11  ", "        ", "0.3     ", "7800."}},
      // A tab inside a field pads it to its stop; one at a stop fills a
      // whole field.
      {"GRID    12\t3", {"12      ", "3"}},
      {"GRID    12345678\t3", {"12345678", "        ", "3"}},
      // Continuations: a "+" marker, or blank marker columns from a tab.
      {"CHEXA\t1\t1\t1\t2\t3\t4\t5\t6\t+\n\t7\t8",
       {"1       ", "1       ", "1       ", "2       ", "3       ", "4       ", "5       ",
        "6       ", "7       ", "8"}},
      {"CHEXA\t1\t1\t1\t2\t3\t4\t5\t6\n+\t7\t8",
       {"1       ", "1       ", "1       ", "2       ", "3       ", "4       ", "5       ", "6",
        "7       ", "8"}},
      // Only the counted columns count, however many tabs follow.
      {"GRID" + std::string(20, '\t') + "9",
       {"        ", "        ", "        ", "        ", "        ", "        ", "        ",
        "        "}},
      // Free field: a tab is white space around a value.
      {"GRID,\t1\t,,1.0,\t2.0,3.0", {"1", "", "1.0", "2.0", "3.0"}},
  };
  for (const auto& [text, fields] : cases) EXPECT_EQ(fields_of(text), fields) << text;
  // Bytes that only continue a character past the counted columns end the
  // copy after the three a character can have: the expanded lines of a card
  // keep to the room laid out for them, and the first line's fields stand.
  const Strings fields = fields_of("CQUAD4\t1\t2\t3\t4\t5\t6\n\t7\t8" + std::string(55, 'x') +
                                   std::string(4000, '\x80'));
  ASSERT_GE(fields.size(), 8u);
  EXPECT_EQ(fields[0], "1       ");
  EXPECT_LE(fields.back().size(), 8u + 3u);
}

TEST(GetInt, Grammar) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"  +12 ", 12},
      {"-0", 0},
      {"7", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"12.", std::nullopt},
      {"1e3", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"1 2", std::nullopt},
      {"+E81", std::nullopt},
      // Blank-padded, as fixed fields hold them, and other white space.
      {"1       ", 1},
      {"       1", 1},
      {"  -12   ", -12},
      {"00012", 12},
      {"\t5\t", 5},
      {"5 \t ", 5},
      {"\x0B"
       "7",
       7},
      {"\xC2\xA0"
       "5",
       5},
      {"5\xE3\x80\x80", 5},
      {"9223372036854775807     ", INT64_MAX},
      // Digits followed by anything but white space, or a sign astray.
      {"12      $", std::nullopt},
      {"12$", std::nullopt},
      {"5\xC2\xA0x", std::nullopt},
      {"1-2", std::nullopt},
      {"12.5", std::nullopt},
      {"- 5", std::nullopt},
      {"+ 1", std::nullopt},
      {"-+1", std::nullopt},
      {"--1", std::nullopt},
      {"\xD9\xA1", std::nullopt},
      {"9223372036854775808   ", std::nullopt},
      {"  -9223372036854775809", std::nullopt},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(get_int({text}, 0), value) << text;
  }
  EXPECT_EQ(get_int({"1"}, 1), std::nullopt);
}

TEST(GetFloat, Grammar) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"1", 1.0},
      {"-.5D2", -50.0},
      {"1.5D+3", 1500.0},
      {"2.0d-1", 0.2},
      {" 1. ", 1.0},
      {".5", 0.5},
      {"1e3", 1000.0},
      {"inf", INFINITY},
      {"-Infinity", -INFINITY},
      // Implicit exponents, as Nastran prints small-field reals.
      {"1.0-3", 0.001},
      {"2.1+11", 2.1e11},
      {"-.5-2", -0.005},
      {"+1.-3", 0.001},
      {"7+2", std::nullopt},
      {"1.0-", std::nullopt},
      {"1.0-3x", std::nullopt},
      {"1.0--3", std::nullopt},
      {".-3", std::nullopt},
      {"1.0E", std::nullopt},
      {"1.5 x", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"+", std::nullopt},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(get_float({text}, 0), value) << text;
  }
  const std::optional<double> nan = get_float({"NaN"}, 0);
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
  EXPECT_EQ(get_float({"1.0"}, 1), std::nullopt);
  // Long texts, beyond any fixed buffer, read the same way.
  const std::string long_real = "1." + std::string(200, '0') + "D-3";
  EXPECT_EQ(get_float({long_real}, 0), 0.001);
  const std::string long_implicit = "1." + std::string(200, '0') + "-3";
  EXPECT_EQ(get_float({long_implicit}, 0), 0.001);
}

}  // namespace

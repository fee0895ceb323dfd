// The deck reader: fields and parameters, logical lines, numbers, the
// keyword tables at the top level and in a step, and its error texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "abaqus/deck.hpp"
#include "abaqus/mapping.hpp"
#include "support/common.hpp"

using namespace qvo_abaqus;
using qvo_core::EntityFidelity;
using qvo_core::EntityStatus;
using qvo_core::Fidelity;
using qvo_core::FidelityReport;
using qvo_core::Quantity;
using qvo_core::Unit;

namespace {

std::string parse_failure(std::string_view text) {
  return qvo_test::failure_of([&] { read_deck(text); });
}

// The report of the deck's findings alone.
FidelityReport report_of(const AbaqusDeck& deck) {
  ImportCounts counts;
  counts.findings = deck.findings;
  return import_report(counts);
}

// The entries of the deck's findings when a part carries its conditions,
// without the units entry such a part brings.
std::vector<EntityFidelity> carried_entries(const AbaqusDeck& deck) {
  ImportCounts counts;
  counts.findings = deck.findings;
  counts.parts = 1;
  std::vector<EntityFidelity> out = import_report(counts).entities;
  std::erase_if(out, [](const EntityFidelity& e) { return e.entity == "units_assumed"; });
  return out;
}

std::vector<std::string> entity_names(const AbaqusDeck& deck) {
  std::vector<std::string> out;
  for (const auto& e : report_of(deck).entities) out.push_back(e.entity);
  return out;
}

std::vector<uint32_t> ids_of(const AbaqusDeck& deck, std::size_t element) {
  auto span = deck.nodes_of(deck.elements.at(element));
  return {span.begin(), span.end()};
}

}  // namespace

TEST(AbaqusError, TextsByKind) {
  EXPECT_EQ(AbaqusError::io("Is a directory (os error 21)").text(),
            "IO error: Is a directory (os error 21)");
  EXPECT_EQ(AbaqusError::parse("empty input").text(), "Parse error: empty input");
  EXPECT_EQ(AbaqusError::unsupported("x").text(), "Unsupported: x");
  EXPECT_EQ(AbaqusError::unsupported("x").kind(), AbaqusErrorKind::Unsupported);
}

TEST(Tokenize, SplitsAtCommasTrimsAndDropsEmptyPieces) {
  struct Case {
    const char* line;
    std::vector<std::string_view> fields;
  } cases[] = {
      {"1,, 2 ,", {"1", "2"}},         {"", {}}, {" , ,", {}}, {"a b, c\t", {"a b", "c"}},
      {"\u00a01\u2003,2", {"1", "2"}},  // Unicode white space is trimmed too
  };
  for (const auto& c : cases) EXPECT_EQ(tokenize(c.line), c.fields) << c.line;
}

TEST(ParseParameter, FirstMatchUpperCasedTrimmed) {
  struct Case {
    const char* line;
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"*Material, name=Steel", "NAME", "STEEL"},
      {"*Material, name=Steel", "name", "STEEL"},
      {"SOLID SECTION, ELSET = E1 , MATERIAL=M", "ELSET", "E1"},
      {"STEP, NLGEOM", "NLGEOM", ""},
      {"STEP, NLGEOM", "INC", std::nullopt},
      {"X, A=1, A=2", "A", "1"},
      {"X, A=B=C", "A", "B=C"},
      {"X, NAME=", "NAME", ""},
      {"X, ANAME=1", "NAME", std::nullopt},
      {"X, =1", "", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_parameter(c.line, c.key), c.value) << c.line;
}

TEST(LogicalLines, EmptyOrCommentOnlyDeckFails) {
  for (const char* text : {"", "\n\n  \r\n", "** one\n**two\n", "  ** indented\n", "\t \n**\n"}) {
    EXPECT_EQ(parse_failure(text), "Parse error: empty input") << text;
  }
}

TEST(LogicalLines, CommentsCutAndLinesTrimmed) {
  const AbaqusDeck deck = read_deck(" *NODE ** nodes\r\n 1, 1., 2., 3. ** first\n2,4,5,6**\n");
  ASSERT_EQ(deck.nodes.size(), 2u);
  EXPECT_EQ(deck.nodes[0], (AbaqusNode{1, {1, 2, 3}}));
  EXPECT_EQ(deck.nodes[1], (AbaqusNode{2, {4, 5, 6}}));
  EXPECT_TRUE(report_of(deck).entities.empty());
}

TEST(LogicalLines, ElementDataContinuesOverCommentsAfterATrailingComma) {
  const AbaqusDeck deck =
      read_deck("*ELEMENT, TYPE=C3D4\n1, 2,\n** between\n\n3, 4\n5, 6, 7, 8, 9\n");
  ASSERT_EQ(deck.elements.size(), 2u);
  EXPECT_EQ(ids_of(deck, 0), (std::vector<uint32_t>{2, 3, 4}));
  EXPECT_EQ(ids_of(deck, 1), (std::vector<uint32_t>{6, 7, 8, 9}));
}

// CalculiX ends every element line in a comma, complete or not: an element of
// a known type takes further lines only until it has its nodes.
TEST(LogicalLines, ElementLineEndsOnceItHoldsItsTypesNodes) {
  struct Case {
    const char* type;
    const char* data;
    std::vector<std::vector<uint32_t>> elements;
  } cases[] = {
      {"C3D8",
       "1, 1, 2, 3, 4, 5, 6, 7, 8, \n2, 2, 9, 10, 3, 6, 11, 12, 7, \n",
       {{1, 2, 3, 4, 5, 6, 7, 8}, {2, 9, 10, 3, 6, 11, 12, 7}}},
      {"C3D8R",
       "1, 1, 2, 3, 4,\n5, 6, 7, 8,\n2, 1, 2, 3, 4, 5, 6, 7, 8\n",
       {{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}}},
      {"C3D4", "1, 1, 2, 3, 4,\n2, 5, 6, 7, 8,\n", {{1, 2, 3, 4}, {5, 6, 7, 8}}},
      // More ids than the type holds end the line as well.
      {"C3D4", "1, 1, 2, 3, 4, 5,\n2, 5, 6, 7, 8\n", {{1, 2, 3, 4, 5}, {5, 6, 7, 8}}},
      // Empty fields are no ids; a line holding only the element id goes on.
      {"C3D4", "1, 1, 2, , 3,\n4\n", {{1, 2, 3, 4}}},
      {"C3D4", "1,\n1, 2, 3, 4,\n2, 5, 6, 7, 8\n", {{1, 2, 3, 4}, {5, 6, 7, 8}}},
      // gmsh: ten ids, a comma, the other ten; CalculiX: fifteen, then five.
      {"C3D20",
       "1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,\n11, 12, 13, 14, 15, 16, 17, 18, 19, 20\n"
       "2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,\n16, 17, 18, 19, 20,\n"
       "3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,\n",
       {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}}},
      {"C3D10",
       "1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,\n2, 1, 2, 3, 4,\n5, 6, 7, 8, 9, 10\n",
       {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}},
      {"C3D15",
       "1, 1, 2, 3, 4, 5, 6, 7, 8,\n9, 10, 11, 12, 13, 14, 15,\n2, 1, 2, 3, 4, 5, 6,\n",
       {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {1, 2, 3, 4, 5, 6}}},
      {"C3D6",
       "1, 1, 2, 3, 4, 5, 6,\n2, 7, 8, 9, 10, 11, 12,\n",
       {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}},
      {"S3", "1, 1, 2,\n3,\n2, 4, 5, 6,\n", {{1, 2, 3}, {4, 5, 6}}},
      {"S3R", "1, 1, 2, 3,\n2, 4, 5, 6\n", {{1, 2, 3}, {4, 5, 6}}},
      {"T3D2", "1, 1, 2,\n2, 2, 3,\n", {{1, 2}, {2, 3}}},
      {"TRUSS2", "1, 1, 2,\n2, 2, 3\n", {{1, 2}, {2, 3}}},
      // Types the importer does not map end by the node count their names
      // give: C3D8I eight (CalculiX writes ten ids, all on one line), beams
      // by their order.
      {"B31", "1, 1, 2,\n2, 2, 3\n", {{1, 2}, {2, 3}}},
      {"B32", "1, 1, 2,\n3,\n2, 2, 3, 4,\n", {{1, 2, 3}, {2, 3, 4}}},
      {"CPS4", "1, 1, 2, 3, 4,\n2, 5, 6, 7, 8\n3, 1, 2\n", {{1, 2, 3, 4}, {5, 6, 7, 8}, {1, 2}}},
      {"C3D8I",
       "1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, \n2, 4, 3, 21, 22, 8, 7, 23, 24, 11, 25, \n",
       {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {4, 3, 21, 22, 8, 7, 23, 24, 11, 25}}},
      {"C3D20R",
       "1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,\n16, 17, 18, 19, 20,\n"
       "2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,\n",
       {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}}},
      {"S8R",
       "1, 1, 2, 3, 4, 5, 6, 7, 8,\n2, 1, 2, 3, 4,\n5, 6, 7, 8,\n",
       {{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}}},
      {"CAX8R",
       "1, 1, 2, 3, 4, 5, 6, 7, 8,\n2, 1, 2, 3, 4, 5, 6, 7, 8,\n",
       {{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}}},
      {"SC8R",
       "1, 1, 2, 3, 4, 5, 6, 7, 8,\n2, 1, 2, 3, 4, 5, 6, 7, 8,\n",
       {{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}}},
      // A type whose name tells no count, or none: a trailing comma joins.
      {"USER1", "1, 1, 2,\n2, 2, 3\n", {{1, 2, 2, 2, 3}}},
      {nullptr, "1, 1, 2,\n2, 2, 3\n", {{1, 2, 2, 2, 3}}},
  };
  for (const auto& c : cases) {
    const std::string keyword = c.type ? std::string("*ELEMENT, TYPE=") + c.type : "*ELEMENT";
    const AbaqusDeck deck = read_deck(keyword + ", ELSET=E\n" + c.data + "*NSET, NSET=N\n1,\n");
    ASSERT_EQ(deck.elements.size(), c.elements.size()) << keyword << "\n" << c.data;
    for (std::size_t i = 0; i < c.elements.size(); ++i) {
      EXPECT_EQ(ids_of(deck, i), c.elements[i]) << keyword << " element " << i;
    }
    EXPECT_EQ(entity_names(deck), (std::vector<std::string>{"keyword_NSET, NSET=N"})) << keyword;
  }
}

TEST(LogicalLines, LeadingByteOrderMarkIsSkipped) {
  const AbaqusDeck deck = read_deck("\xEF\xBB\xBF*NODE\n1, 1, 2, 3\n");
  ASSERT_EQ(deck.nodes.size(), 1u);
  EXPECT_TRUE(report_of(deck).entities.empty());
  EXPECT_EQ(parse_failure("\xEF\xBB\xBF"), "Parse error: empty input");
  EXPECT_EQ(parse_failure("\xEF\xBB\xBF\n** comment\n"), "Parse error: empty input");
  // Only the first bytes of the deck: a mark further on is text.
  EXPECT_EQ(parse_failure("*NODE\n1, 0, 0, 0\n\xEF\xBB\xBF*NODE\n"),
            "Parse error: bad node id: \xEF\xBB\xBF*NODE");
}

TEST(LogicalLines, JoinedElementLineIsQuotedWhole) {
  EXPECT_EQ(parse_failure("*ELEMENT, TYPE=C3D4\n1, 2,\n** c\n3, -4\n"),
            "Parse error: bad node id in element: 1, 2,3, -4");
  EXPECT_EQ(parse_failure("*ELEMENT, TYPE=C3D4\n1, 1, 2, 3, -4\n"),
            "Parse error: bad node id in element: 1, 1, 2, 3, -4");
}

// A trailing comma outside element data ends the line: node, set and load
// lines written that way stand alone.
TEST(LogicalLines, TrailingCommaEndsOtherDataLines) {
  const AbaqusDeck deck = read_deck(
      "*NODE\n1, 0, 0, 0,\n2, 1, 0, 0, \n*NSET, NSET=A\n1,\n2,\n"
      "*STEP\n*CLOAD\n1, 1, 5.,\n2, 2, 6.,\n*END STEP\n");
  EXPECT_EQ(deck.nodes.size(), 2u);
  EXPECT_EQ(deck.cloads, (std::vector<CloadRecord>{{1, 1, 5.0}, {2, 2, 6.0}}));
  EXPECT_EQ(entity_names(deck), (std::vector<std::string>{"keyword_NSET, NSET=A", "point_load"}));
}

// A keyword line is never swallowed by data that ends in a comma, so every
// set of a gmsh deck is reported.
TEST(LogicalLines, KeywordAlwaysStartsALogicalLine) {
  const AbaqusDeck deck = read_deck(
      "*ELEMENT, TYPE=C3D4\n1, 1, 2, 3, 4,\n*ELSET,ELSET=a\n1, \n*ELSET,ELSET=b\n1, \n"
      "*NODE\n1, 0, 0, 0,\n*NSET,NSET=c\n1,\n");
  ASSERT_EQ(deck.elements.size(), 1u);
  EXPECT_EQ(ids_of(deck, 0), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(deck.nodes.size(), 1u);
  EXPECT_EQ(entity_names(deck),
            (std::vector<std::string>{"keyword_ELSET,ELSET=A", "keyword_ELSET,ELSET=B",
                                      "keyword_NSET,NSET=C"}));
}

TEST(LogicalLines, KeywordLinesContinueAfterATrailingComma) {
  const AbaqusDeck deck = read_deck("*ELEMENT, TYPE=C3D4,\n ELSET=E1\n1, 1, 2, 3, 4\n");
  ASSERT_EQ(deck.element_types, (std::vector<std::string>{"C3D4"}));
  ASSERT_EQ(deck.elements.size(), 1u);
  // The parameters of a continued keyword line reach the keyword text.
  const AbaqusDeck unknown = read_deck("*SURFACE, NAME=S,\n TYPE=ELEMENT\n1, S1\n");
  EXPECT_EQ(entity_names(unknown),
            (std::vector<std::string>{"keyword_SURFACE, NAME=S,TYPE=ELEMENT"}));
}

// CalculiX ends keyword lines in a comma right above their data: a line goes
// into the keyword only when it reads as parameters.
TEST(LogicalLines, KeywordLineEndingInACommaTakesOnlyParameters) {
  struct Case {
    const char* deck;
    std::vector<std::string> entities;
    std::size_t boundaries;
  } cases[] = {
      {"*STEP\n*BOUNDARY,\n1, 1, 3\n2, 1, 3\n*END STEP\n", {"boundary_condition"}, 2},
      {"*STEP\n*BOUNDARY, \n** note\n1, 1, 3\n*END STEP\n", {"boundary_condition"}, 1},
      // Parameters: a field with "=", or a bare word the keyword takes.
      {"*STEP\n*BOUNDARY,\nOP=NEW\n1, 1, 3\n*END STEP\n", {"boundary_condition"}, 1},
      {"*STEP\n*BOUNDARY,\nOP=NEW,\nFIXED\n1, 1, 3\n*END STEP\n", {"boundary_condition"}, 1},
      {"*NSET, NSET=A,\nGENERATE\n1, 10, 1\n", {"keyword_NSET, NSET=A,GENERATE"}, 0},
      {"*ELSET,\n elset=E1, generate\n1, 10\n", {"keyword_ELSET,ELSET=E1, GENERATE"}, 0},
      {"*STEP,\nNLGEOM\n*STATIC\n*END STEP\n",
       {"keyword_STEP,NLGEOM", "keyword_STATIC", "keyword_END STEP"},
       0},
      // A set name is data, so is a word another keyword takes.
      {"*STEP\n*BOUNDARY,\nFIX, 1, 3\n*END STEP\n", {"boundary_condition"}, 0},
      // A set named like a parameter is data too: its line is counted
      // (dropped, as node-set lines are), not joined to the keyword.
      {"*STEP\n*BOUNDARY,\nFIXED, 1, 3\n2, 1, 3\n*END STEP\n",
       {"boundary_condition", "boundary_condition"},
       1},
      {"*NSET, NSET=A,\nNLGEOM\n", {"keyword_NSET, NSET=A"}, 0},
      // At the model level the keyword's entry carries no data.
      {"*BOUNDARY,\n2,0,0,500\n7,0,0,500\n", {"keyword_BOUNDARY"}, 0},
      {"*FLUID SECTION,MATERIAL=GAS,ELSET=AGAS,OIL=MOBIL_OIL,\n100,600,11.28,2e-6,0\n",
       {"keyword_FLUID SECTION,MATERIAL=GAS,ELSET=AGAS,OIL=MOBIL_OIL"},
       0},
      {"*BOUNDARY,", {"keyword_BOUNDARY"}, 0},
  };
  for (const Case& c : cases) {
    const AbaqusDeck deck = read_deck(c.deck);
    EXPECT_EQ(entity_names(deck), c.entities) << c.deck;
    EXPECT_EQ(deck.boundaries.size(), c.boundaries) << c.deck;
  }
}

TEST(Numbers, IdentifiersAreUnsigned32BitDecimals) {
  struct Case {
    const char* id;
    bool ok;
  } cases[] = {{"+7", true},         {"007", true},
               {"4294967295", true}, {"4294967296", false},
               {"-1", false},        {"1.0", false},
               {"1e3", false},       {"+", false},
               {"x1", false},        {"99999999999999999999", false}};
  for (const auto& c : cases) {
    const std::string text = std::string("*NODE\n") + c.id + ", 0, 0, 0\n";
    EXPECT_EQ(parse_failure(text),
              c.ok ? "no error" : std::string("Parse error: bad node id: ") + c.id)
        << c.id;
  }
  EXPECT_EQ(parse_failure("*ELEMENT, TYPE=C3D4\n1.0, 1, 2, 3, 4\n"),
            "Parse error: bad elem id: 1.0");
}

TEST(Numbers, CoordinatesAreFloat32WithoutFortranExponents) {
  EXPECT_EQ(parse_failure("*NODE\n2, 1.5D0, 0, 0\n"), "Parse error: bad x: 1.5D0");
  EXPECT_EQ(parse_failure("*NODE\n2, 0, 1.5d0, 0\n"), "Parse error: bad y: 1.5d0");
  EXPECT_EQ(parse_failure("*NODE\n2, 0, 0, *nset\n"), "Parse error: bad z: *nset");
  EXPECT_EQ(parse_failure("*NODE\n2, 0, 0, 0x1p3\n"), "Parse error: bad z: 0x1p3");
  const AbaqusDeck deck =
      read_deck("*NODE\n1, 200., .5, -1E-2\n2, inf, -Infinity, NaN\n3, 0.1, 1e39, 1e-50\n");
  ASSERT_EQ(deck.nodes.size(), 3u);
  EXPECT_EQ(deck.nodes[0].xyz, (std::array<float, 3>{200.0f, 0.5f, -0.01f}));
  EXPECT_TRUE(std::isinf(deck.nodes[1].xyz[0]) && deck.nodes[1].xyz[1] < 0);
  EXPECT_TRUE(std::isnan(deck.nodes[1].xyz[2]));
  // Read straight to float: 0.1 is the float nearest 0.1, and magnitudes
  // beyond float range become infinity and zero.
  EXPECT_EQ(deck.nodes[2].xyz[0], 0.1f);
  EXPECT_TRUE(std::isinf(deck.nodes[2].xyz[1]));
  EXPECT_EQ(deck.nodes[2].xyz[2], 0.0f);
}

TEST(Numbers, FloatNearestItsDecimalNotTheDoubleRoundedAgain) {
  // 1.00000005960464477539062500000001 lies just above the halfway point
  // between 1 and the next float; rounding through double lands on the
  // halfway point and then ties to even (1.0f).
  const AbaqusDeck deck = read_deck("*NODE\n1, 1.00000005960464477539062500000001, 0, 0\n");
  EXPECT_EQ(deck.nodes.at(0).xyz[0], std::nextafter(1.0f, 2.0f));
}

TEST(Nodes, LastDefinitionWinsIdsAscendAndMissingCoordinatesAreZero) {
  // The line holding only its id (CalculiX writes the origin so) is a node.
  const AbaqusDeck deck = read_deck(
      "*NODE, NSET=ALL\n5, 1, 1, 1\n1, 0.0, 0.0\n3, 7\n5, 2, 2, 2, 9\n9\n, ,\n"
      "*Node\n1, 4, 4, 4\n5, 3, 3, 3\n");
  ASSERT_EQ(deck.nodes.size(), 4u);
  EXPECT_EQ(deck.nodes[0], (AbaqusNode{1, {4, 4, 4}}));
  EXPECT_EQ(deck.nodes[1], (AbaqusNode{3, {7, 0, 0}}));
  EXPECT_EQ(deck.nodes[2], (AbaqusNode{5, {3, 3, 3}}));
  EXPECT_EQ(deck.nodes[3], (AbaqusNode{9, {0, 0, 0}}));
  // Ids 1 and 5 are defined more than once (5 three times).
  EXPECT_EQ(deck.repeated_node_ids, 2u);
  EXPECT_EQ(read_deck("*NODE\n1\n2\n4\n").repeated_node_ids, 0u);
  EXPECT_EQ(read_deck("*NODE\n4\n2\n1\n").repeated_node_ids, 0u);
  EXPECT_EQ(read_deck("*NODE\n1\n1\n2\n2\n").repeated_node_ids, 2u);
}

// Cylindrical (r, theta, z) and spherical (r, theta, phi) nodes, angles in
// degrees, theta about z from x, phi up from the x-y plane; quarter turns
// exact.
TEST(Nodes, PolarSystemsAreConvertedToCartesian) {
  struct Case {
    const char* system;
    const char* line;
    std::array<float, 3> xyz;
  } cases[] = {
      {"C", "1, 1., 90., 0.", {0, 1, 0}},
      {"c", "1, 2., 180., 5.", {-2, 0, 5}},
      {"C", "1, 2., -90., 1.", {0, -2, 1}},
      {"C", "1, 2., 450., 0.", {0, 2, 0}},
      {"C", "1, 2., 60., 3.", {1.0f, static_cast<float>(2 * std::sin(M_PI / 3)), 3}},
      {"S", "1, 3., 0., 0.", {3, 0, 0}},
      {"S", "1, 3., 90., 0.", {0, 3, 0}},
      {"S", "1, 3., 0., 90.", {0, 0, 3}},
      {"S", "1, 2., 180., -90.", {0, 0, -2}},
      {"S", "1, 2., 90., 30.", {0, static_cast<float>(2 * std::cos(M_PI / 6)), 1.0f}},
      {"R", "1, 1., 90., 0.", {1, 90, 0}},
      {"C", "1, 4.", {4, 0, 0}},
  };
  for (const auto& c : cases) {
    const AbaqusDeck deck =
        read_deck(std::string("*NODE, SYSTEM=") + c.system + "\n" + c.line + "\n");
    ASSERT_EQ(deck.nodes.size(), 1u) << c.line;
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(deck.nodes[0].xyz[i], c.xyz[i], 2e-7) << c.system << " " << c.line;
    }
  }
  EXPECT_EQ(read_deck("*NODE, SYSTEM=C\n1, 1., 90., 0.\n").nodes[0].xyz,
            (std::array<float, 3>{0, 1, 0}));
  EXPECT_EQ(parse_failure("*NODE, SYSTEM=C\n1, 1., x, 0.\n"), "Parse error: bad y: x");
}

// Data lines in another file are not read, and said so; lines written in the
// deck itself still are.
TEST(Nodes, DataInAnotherFileIsReportedNotRead) {
  const AbaqusDeck deck = read_deck(
      "*NODE, INPUT=nodes.inp\n*Element, type=C3D4, input=elements.inp\n"
      "*NODE, NSET=N, INPUT=more.inp\n5, 1., 2., 3.\n");
  EXPECT_EQ(deck.nodes, (std::vector<AbaqusNode>{{5, {1, 2, 3}}}));
  const FidelityReport report = report_of(deck);
  EXPECT_EQ(report.overall, Fidelity::degraded);
  EXPECT_EQ(report.entities,
            (std::vector<EntityFidelity>{
                {"keyword_NODE, INPUT=NODES.INP", 1, EntityStatus::dropped,
                 "data lines in the file named by INPUT not read"},
                {"keyword_ELEMENT, TYPE=C3D4, INPUT=ELEMENTS.INP", 1, EntityStatus::dropped,
                 "data lines in the file named by INPUT not read"},
                {"keyword_NODE, NSET=N, INPUT=MORE.INP", 1, EntityStatus::dropped,
                 "data lines in the file named by INPUT not read"}}));
}

// Each part block numbers its nodes and elements anew; an instance keeps its
// translation line and its rotation line, numbers left out being 0.
TEST(Parts, BlocksHoldTheirOwnIdsAndInstancesTheirLines) {
  const AbaqusDeck deck = read_deck(
      "*NODE\n1, 9, 9, 9\n*Part, name=Lower\n*Node\n1, 0, 0, 0\n2, 1, 0, 0\n*Element, "
      "type=T3D2\n1, 1, 2\n*Solid Section, elset=E, material=M\n*End Part\n*Part, name=Upper\n"
      "*Node\n2, 5, 0, 0\n1, 4, 0, 0\n2, 6, 0, 0\n*End Part\n*Assembly, name=A\n"
      "*Instance, name=Up-1, part=upper\n1., 2.\n0, 0, 0, 0, 0, 1, 45.\n*End Instance\n"
      "*Instance, name=Low-1, part=Lower\n*End Instance\n*End Assembly\n*NODE\n2, 8, 8, 8\n");
  EXPECT_EQ(deck.nodes, (std::vector<AbaqusNode>{{1, {9, 9, 9}}, {2, {8, 8, 8}}}));
  EXPECT_TRUE(deck.elements.empty());
  EXPECT_TRUE(deck.sections.empty());
  ASSERT_EQ(deck.part_blocks.size(), 2u);
  const PartBlock& lower = deck.part_blocks[0];
  EXPECT_EQ(lower.name, "Lower");
  EXPECT_EQ(lower.nodes, (std::vector<AbaqusNode>{{1, {0, 0, 0}}, {2, {1, 0, 0}}}));
  ASSERT_EQ(lower.elements.size(), 1u);
  EXPECT_EQ(lower.sections.at("E"), "M");
  const PartBlock& upper = deck.part_blocks[1];
  EXPECT_EQ(upper.nodes, (std::vector<AbaqusNode>{{1, {4, 0, 0}}, {2, {6, 0, 0}}}));
  EXPECT_EQ(upper.repeated_node_ids, 1u);
  EXPECT_EQ(deck.repeated_node_ids, 0u);
  EXPECT_EQ(deck.instances,
            (std::vector<PartInstance>{{"Up-1", "UPPER", {1, 2, 0}, {0, 0, 0}, {0, 0, 1}, 45.0},
                                       {"Low-1", "LOWER", {}, {}, {}, 0.0}}));
  EXPECT_TRUE(report_of(deck).entities.empty());
}

TEST(Keywords, TopLevelTable) {
  struct Case {
    const char* keyword_line;
    bool reads_nodes;
    bool reads_elements;
  } cases[] = {
      {"*NODE", true, false},
      {"*node, nset=all", true, false},
      {"*NODES", true, false},
      {"*NODE, NSET=NFILE", false, false},  // FILE anywhere in the text
      {"*NODE PRINT", false, false},
      {"*NODE OUTPUT", false, false},
      {"*NODE FILE", false, false},
      {"*ELEMENT, TYPE=C3D4", false, true},
      {"*Element,type=C3D4", false, true},
      {"*ELEMENT, TYPE=C3D4, ELSET=PROFILE", false, false},
      {"*ELEMENT OUTPUT", false, false},
      {"*ELEMENTS, TYPE=C3D4", false, true},
      // Keywords go by their name, blanks around it trimmed, as HyperMesh
      // and FreeCAD write them.
      {"*NODE , NSET = NALL", true, false},
      {"* Node\t, nset=n", true, false},
      {"*ELEMENT , TYPE = C3D4 , ELSET = E", false, true},
      {"*NODE PRINT , NSET = N", false, false},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(c.keyword_line) + "\n1, 1, 2, 3, 4\n";
    const AbaqusDeck deck = read_deck(text);
    EXPECT_EQ(deck.nodes.size(), c.reads_nodes ? 1u : 0u) << c.keyword_line;
    EXPECT_EQ(deck.elements.size(), c.reads_elements ? 1u : 0u) << c.keyword_line;
    const bool unknown = !c.reads_nodes && !c.reads_elements;
    EXPECT_EQ(report_of(deck).entities.size(), unknown ? 1u : 0u) << c.keyword_line;
  }
}

TEST(Keywords, BlanksBeforeTheCommaLeaveTheModelWhole) {
  const AbaqusDeck deck = read_deck(
      "*NODE , NSET = NALL\n1, 0, 0, 0\n2, 1, 0, 0\n3, 0, 1, 0\n4, 0, 0, 1\n"
      "*ELEMENT , TYPE = C3D4 , ELSET = E\n1, 1, 2, 3, 4\n*MATERIAL , NAME = M\n"
      "*ELASTIC , TYPE = ISO\n7., .3\n*DENSITY ,\n2.\n*SOLID SECTION , ELSET = E , MATERIAL = M\n");
  EXPECT_EQ(deck.nodes.size(), 4u);
  ASSERT_EQ(deck.elements.size(), 1u);
  EXPECT_EQ(deck.type_of(deck.elements[0]), "C3D4");
  EXPECT_EQ(deck.materials.at("M").elastic_modulus, (Quantity{7.0, Unit::MPa}));
  EXPECT_EQ(deck.materials.at("M").density, (Quantity{2.0, Unit::kg_m3}));
  EXPECT_EQ(deck.sections.at("E"), "M");
  EXPECT_TRUE(report_of(deck).entities.empty());
}

TEST(Keywords, UnknownKeywordsAreDroppedEntriesWithTheirText) {
  const AbaqusDeck deck = read_deck(
      "*HEADING\nfree text, with commas\n*PREPRINT, ECHO=NO\n*Boundary\n1, 1, 3\n"
      "*Nset, nset=N1\n1\n*Cload\n1, 1, 5.\n*STATIC\n");
  const FidelityReport report = report_of(deck);
  EXPECT_EQ(report.overall, Fidelity::degraded);
  EXPECT_EQ(report.source_format, "abaqus");
  EXPECT_EQ(report.target_format, "qvo");
  ASSERT_EQ(report.entities.size(), 5u);
  EXPECT_EQ(report.entities[0],
            (EntityFidelity{"keyword_PREPRINT, ECHO=NO", 1, EntityStatus::dropped,
                            "unsupported keyword: PREPRINT, ECHO=NO"}));
  EXPECT_EQ(entity_names(deck),
            (std::vector<std::string>{"keyword_PREPRINT, ECHO=NO", "keyword_BOUNDARY",
                                      "keyword_NSET, NSET=N1", "keyword_CLOAD", "keyword_STATIC"}));
  EXPECT_TRUE(deck.boundaries.empty());
  EXPECT_TRUE(deck.cloads.empty());
}

TEST(Keywords, UpperCasingIsAsciiOnly) {
  // Unicode upper-casing would turn the ligature into FI (an output request
  // naming FILE) and the dotless i into I (a MATERIAL keyword); here only
  // ASCII letters change.
  const AbaqusDeck deck = read_deck("*node, nset=\uFB01le\n1, 0, 0, 0\n*materıal, name=ß\n");
  EXPECT_EQ(deck.nodes.size(), 1u);
  EXPECT_EQ(entity_names(deck), (std::vector<std::string>{"keyword_MATERıAL, NAME=ß"}));
}

TEST(Elements, TypeAndNodeIdsKeptShortLinesPassedOver) {
  const AbaqusDeck deck =
      read_deck("*ELEMENT, type=c3d8r, ELSET=E\n1\n2, 1, 2, 3, 4, 5, 6, 7, 8\n*ELEMENT\n3, 9\n");
  EXPECT_EQ(deck.element_types, (std::vector<std::string>{"C3D8R", ""}));
  ASSERT_EQ(deck.elements.size(), 2u);
  EXPECT_EQ(deck.type_of(deck.elements[0]), "C3D8R");
  EXPECT_EQ(ids_of(deck, 0), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(deck.type_of(deck.elements[1]), "");
  EXPECT_EQ(ids_of(deck, 1), (std::vector<uint32_t>{9}));
}

TEST(Materials, ElasticAndDensityValuesAsWritten) {
  const AbaqusDeck deck = read_deck(
      "*MATERIAL, name=steel\n*ELASTIC, TYPE=ISOTROPIC\n200., 0.3, 20.\n*DENSITY\n7.8e-9\n"
      "*MATERIAL\n*ELASTIC\nabc, 1.5D0\n*MATERIAL, NAME=short\n*ELASTIC\n5.\n*DENSITY\n");
  ASSERT_EQ(deck.materials.size(), 3u);
  const auto& steel = deck.materials.at("STEEL");
  EXPECT_EQ(steel.name, "STEEL");
  EXPECT_EQ(steel.elastic_modulus, (Quantity{200.0, Unit::MPa}));
  EXPECT_EQ(steel.poisson_ratio, 0.3);
  EXPECT_EQ(steel.density, (Quantity{7.8e-9, Unit::kg_m3}));
  // Values that are not numbers are 0; too few fields set nothing.
  const auto& unnamed = deck.materials.at("UNNAMED");
  EXPECT_EQ(unnamed.elastic_modulus, (Quantity{0.0, Unit::MPa}));
  EXPECT_EQ(unnamed.poisson_ratio, 0.0);
  const auto& short_one = deck.materials.at("SHORT");
  EXPECT_FALSE(short_one.elastic_modulus || short_one.poisson_ratio || short_one.density);
  EXPECT_TRUE(report_of(deck).entities.empty());
}

// Only isotropic constants are a modulus and a ratio; any other type's data
// lines are passed over whole, so the block goes on after them.
TEST(Materials, ElasticOfAnotherTypeKeepsNoValues) {
  struct Case {
    const char* elastic;
    const char* data;
    const char* dropped;  // the entry's type, or nullptr when E and nu are kept
  } cases[] = {
      {"*ELASTIC", "7., .3\n", nullptr},
      {"*Elastic, type=isotropic", "7., .3\n", nullptr},
      {"*ELASTIC, MODULI=LONG TERM", "7., .3\n", nullptr},
      {"*ELASTIC, TYPE=ENGINEERING CONSTANTS",
       "135000., 10000., 10000., 0.3, 0.3, 0.45, 5000., 5000.,\n3500.\n", "ENGINEERING CONSTANTS"},
      {"*ELASTIC, TYPE=LAMINA", "135000., 10000., 0.3, 5000., 5000., 3500.\n", "LAMINA"},
      {"*ELASTIC, TYPE=ORTHOTROPIC", "1., 2., 3., 4., 5., 6., 7., 8.\n9.\n", "ORTHOTROPIC"},
      {"*ELASTIC,TYPE=ANISOTROPIC", "1., 2., 3., 4., 5., 6., 7., 8.\n9., 10., 11.\n",
       "ANISOTROPIC"},
      // CalculiX's spelling of the isotropic type, in any case.
      {"*ELASTIC, TYPE=ISO", "7., .3\n", nullptr},
      {"*elastic, type=iso", "7., .3\n", nullptr},
      {"*ELASTIC, TYPE=ORTHO", "1., 2., 3., 4., 5., 6., 7., 8.\n9.\n", "ORTHO"},
      {"*ELASTIC, TYPE=ANISO", "1., 2., 3., 4., 5., 6., 7., 8.\n9., 10., 11.\n", "ANISO"},
  };
  for (const auto& c : cases) {
    const AbaqusDeck deck = read_deck(std::string("*MATERIAL, NAME=M\n") + c.elastic + "\n" +
                                      c.data + "*DENSITY\n1.5e-9\n");
    const auto& m = deck.materials.at("M");
    EXPECT_EQ(m.density, (Quantity{1.5e-9, Unit::kg_m3})) << c.elastic;
    if (c.dropped == nullptr) {
      EXPECT_EQ(m.elastic_modulus, (Quantity{7.0, Unit::MPa})) << c.elastic;
      EXPECT_EQ(m.poisson_ratio, 0.3) << c.elastic;
      EXPECT_TRUE(deck.findings.empty()) << c.elastic;
      continue;
    }
    EXPECT_FALSE(m.elastic_modulus || m.poisson_ratio) << c.elastic;
    const std::string type = c.dropped;
    EXPECT_EQ(report_of(deck).entities,
              (std::vector<EntityFidelity>{
                  {"elastic_" + type, 1, EntityStatus::dropped,
                   "only isotropic elasticity represented; no modulus or Poisson's ratio kept"}}))
        << c.elastic;
  }
}

TEST(Materials, BlockEndsAtItsFirstOtherLine) {
  // Data lines after the first are the values at other temperatures: the
  // first row is kept, the rest said, and the block goes on.
  const AbaqusDeck deck = read_deck(
      "*MATERIAL, NAME=M\n*ELASTIC, TYPE=ISO\n1., .2, 20.\n3., .4, 100.\n5., .4, 200.\n"
      "*DENSITY\n9., 20.\n8., 100.\n*SOLID SECTION, ELSET=E, MATERIAL=M\n");
  EXPECT_EQ(deck.materials.at("M").elastic_modulus, (Quantity{1.0, Unit::MPa}));
  EXPECT_EQ(deck.materials.at("M").poisson_ratio, 0.2);
  EXPECT_EQ(deck.materials.at("M").density, (Quantity{9.0, Unit::kg_m3}));
  EXPECT_EQ(report_of(deck).entities,
            (std::vector<EntityFidelity>{
                {"temperature_table_ELASTIC", 3, EntityStatus::approximate,
                 "ELASTIC of material M given at 3 temperatures; the first row kept"},
                {"temperature_table_DENSITY", 2, EntityStatus::approximate,
                 "DENSITY of material M given at 2 temperatures; the first row kept"}}));
  EXPECT_EQ(deck.sections.at("E"), "M");
  // Any other line ends it: the STEP after a material is no property.
  const AbaqusDeck step = read_deck("*MATERIAL, NAME=M\n*STEP\n*DENSITY\n9.\n*END STEP\n");
  EXPECT_FALSE(step.materials.at("M").density);
  // Property keywords need seven characters; an ELASTIC before any MATERIAL
  // is unknown; a material named again keeps its entry and takes new values.
  const AbaqusDeck again = read_deck(
      "*ELASTIC\n1., 2.\n*MATERIAL, NAME=M\n*DENSITY\n1.\n*MATERIAL, NAME=M\n*ELASTIC\n5., .1\n");
  EXPECT_EQ(entity_names(again), (std::vector<std::string>{"keyword_ELASTIC"}));
  EXPECT_EQ(again.materials.at("M").density, (Quantity{1.0, Unit::kg_m3}));
  EXPECT_EQ(again.materials.at("M").elastic_modulus, (Quantity{5.0, Unit::MPa}));
}

TEST(Materials, PlasticIsApproximateOncePerKeyword) {
  const AbaqusDeck deck = read_deck(
      "*MATERIAL, NAME=M\n*PLASTIC\n250., 0.\n300., .1\n*PLASTIC, HARDENING=ISOTROPIC\n1., 0.\n"
      "*ELASTIC\n7., .3\n");
  const FidelityReport report = report_of(deck);
  ASSERT_EQ(report.entities.size(), 2u);
  EXPECT_EQ(report.entities[0], (EntityFidelity{"plastic_behavior", 1, EntityStatus::approximate,
                                                "plastic behavior not represented"}));
  EXPECT_EQ(report.overall, Fidelity::approximate);
  EXPECT_EQ(deck.materials.at("M").elastic_modulus, (Quantity{7.0, Unit::MPa}));
}

// The material options a material has no field for are dropped, each said,
// and the block goes on to the ELASTIC and DENSITY after them.
TEST(Materials, OtherPropertiesKeepTheBlockOpen) {
  const AbaqusDeck deck = read_deck(
      "*MATERIAL,NAME=EL\n*CONDUCTIVITY\n50.,0.\n*ELASTIC\n210000.,.3\n"
      "*EXPANSION, TYPE=ISO, ZERO=20.\n12.E-6\n*Specific Heat\n446.E6\n*DENSITY\n7.8E-9\n"
      "*MATERIAL,NAME=GAS\n*FLUID CONSTANTS\n1.002353938E9,\n*SPECIFIC GAS CONSTANT\n287E6\n"
      "*DENSITY\n1.E-9\n*SOLID SECTION,ELSET=E,MATERIAL=EL\n*CONDUCTIVITY\n1.\n");
  const auto& el = deck.materials.at("EL");
  EXPECT_EQ(el.elastic_modulus, (Quantity{210000.0, Unit::MPa}));
  EXPECT_EQ(el.poisson_ratio, 0.3);
  EXPECT_EQ(el.density, (Quantity{7.8e-9, Unit::kg_m3}));
  EXPECT_EQ(deck.materials.at("GAS").density, (Quantity{1e-9, Unit::kg_m3}));
  auto dropped = [](const char* keyword, const char* material) {
    return EntityFidelity{std::string("keyword_") + keyword, 1, EntityStatus::dropped,
                          std::string("material property not represented: material ") + material};
  };
  EXPECT_EQ(
      report_of(deck).entities,
      (std::vector<EntityFidelity>{
          dropped("CONDUCTIVITY", "EL"),
          dropped("EXPANSION, TYPE=ISO, ZERO=20.", "EL"),
          dropped("SPECIFIC HEAT", "EL"),
          dropped("FLUID CONSTANTS", "GAS"),
          dropped("SPECIFIC GAS CONSTANT", "GAS"),
          // Outside a material block it is an unknown keyword.
          {"keyword_CONDUCTIVITY", 1, EntityStatus::dropped, "unsupported keyword: CONDUCTIVITY"},
      }));
}

// Abaqus knows many more material options than those listed anywhere here;
// any keyword that is not one of the model or of a step is taken for one.
TEST(Materials, AnyKeywordButAModelOrStepOneKeepsTheBlockOpen) {
  const AbaqusDeck deck = read_deck(
      "*MATERIAL, NAME=C\n*CONCRETE\n30., 0.\n*DRUCKER PRAGER\n30., 1.\n*MOHR COULOMB\n"
      "20., 5.\n*CONCRETE DAMAGED PLASTICITY\n38.\n*Concrete Tension Stiffening\n2.9, 0.\n"
      "*DENSITY\n2.4E-9\n*ELASTIC\n30000., .2\n");
  EXPECT_EQ(deck.materials.at("C").density, (Quantity{2.4e-9, Unit::kg_m3}));
  EXPECT_EQ(deck.materials.at("C").elastic_modulus, (Quantity{30000.0, Unit::MPa}));
  EXPECT_EQ(entity_names(deck),
            (std::vector<std::string>{"keyword_CONCRETE", "keyword_DRUCKER PRAGER",
                                      "keyword_MOHR COULOMB", "keyword_CONCRETE DAMAGED PLASTICITY",
                                      "keyword_CONCRETE TENSION STIFFENING"}));
  // A keyword of the model or of a step ends the block: the DENSITY after it
  // belongs to no material.
  for (const char* keyword :
       {"*NSET, NSET=N", "*Shell Section, elset=E, material=M", "*End Part", "*Part, name=P",
        "*Boundary", "*Orientation, name=O", "*Surface, name=S", "*Include, input=a.inp",
        "*Initial Conditions, type=temperature", "*Node Output", "*Amplitude, name=A",
        "*Beam Section, elset=E, material=M, section=RECT", "*Static", "*Step, name=S",
        "*Tie, name=T", "*Mass, elset=E", "*Heading", "*Contact Pair, interaction=I",
        "*Distributing Coupling, elset=E"}) {
    const AbaqusDeck ended =
        read_deck("*MATERIAL, NAME=M\n" + std::string(keyword) + "\n*DENSITY\n9.\n");
    EXPECT_FALSE(ended.materials.at("M").density) << keyword;
  }
}

TEST(Sections, NeedBothParametersLaterOnesReplace) {
  const AbaqusDeck deck = read_deck(
      "*SOLID SECTION, ELSET=E1, MATERIAL=A\n1.\n*Solid Section, elset=e2\n"
      "*SOLID SECTION, ELSET=E1, MATERIAL=B\n");
  EXPECT_EQ(deck.sections, (std::map<std::string, std::string>{{"E1", "B"}}));
  EXPECT_TRUE(report_of(deck).entities.empty());
}

TEST(Steps, BareStepReadsTypeBoundariesAndLoads) {
  const AbaqusDeck deck = read_deck(
      "*STEP\nstray data\n*STATIC\n1., 1.\n*BOUNDARY\nNSET1, 1, 3\n7, 2\n8, 1, x, 2.5\nFIX, "
      "ENCASTRE\n9\n"
      "*CLOAD\n5, 2, 100.0\n5, 2\n*DLOAD\n1, p2, 5.0\nEALL, GRAV, 9.81, 0, 0, -1\n1, P1\n"
      "*NODE PRINT\nU\n*EL FILE, FREQUENCY=2\nS\n*NSET, NSET=X\n1\n*END STEP\n");
  // The set NSET1 and the type ENCASTRE name no node's DOFs.
  EXPECT_EQ(deck.boundaries, (std::vector<BoundaryRecord>{{7, 2, 2, 0.0}, {8, 1, 1, 2.5}}));
  EXPECT_EQ(deck.cloads, (std::vector<CloadRecord>{{5, 2, 100.0}}));
  EXPECT_EQ(deck.dloads, (std::vector<DloadRecord>{{1, "P2", 5.0}, {0, "GRAV", 9.81}}));
  const std::vector<EntityFidelity> entries = carried_entries(deck);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], (EntityFidelity{"step_type_static", 1, EntityStatus::dropped,
                                        "step type recorded, no geometry extracted"}));
  EXPECT_EQ(entries[1],
            (EntityFidelity{"boundary_condition", 2, EntityStatus::lossless, "2 pinned DOFs"}));
  EXPECT_EQ(entries[2], (EntityFidelity{"boundary_condition", 2, EntityStatus::dropped,
                                        "2 lines name a node set or a non-displacement DOF"}));
  EXPECT_EQ(entries[3], (EntityFidelity{"point_load", 1, EntityStatus::dropped,
                                        "point load not representable; add BcType::Force"}));
}

// A record pins DOFs 1 to 6 of one node; sets, boundary types and other
// DOFs (11, an electric potential in CalculiX) are counted, not recorded.
TEST(Steps, BoundaryLinesThatPinNoNodeDisplacement) {
  struct Case {
    const char* line;
    std::optional<BoundaryRecord> record;
  } cases[] = {
      {"1, 1, 3", BoundaryRecord{1, 1, 3, 0.0}},
      {"+2, 6", BoundaryRecord{2, 6, 6, 0.0}},
      {"3, 4, 6, 0.5", BoundaryRecord{3, 4, 6, 0.5}},
      {"4, 3, 1", BoundaryRecord{4, 3, 1, 0.0}},  // backwards: kept, pins nothing
      {"5, 2, x", BoundaryRecord{5, 2, 2, 0.0}},
      {"99, 1", BoundaryRecord{99, 1, 1, 0.0}},  // a node id the deck may not define
      {"NSET1, 1, 3", std::nullopt},
      {"FIX, ENCASTRE", std::nullopt},
      {"1, ENCASTRE", std::nullopt},
      {"Nin, 11, 11, 2.", std::nullopt},
      {"1, 11, 11, 2.", std::nullopt},
      {"1, 1, 11", std::nullopt},
      {"1, 0", std::nullopt},
      {"1, 7", std::nullopt},
      {"-1, 1", std::nullopt},
      {"1.0, 1", std::nullopt},
  };
  for (const auto& c : cases) {
    const AbaqusDeck deck = read_deck(std::string("*STEP\n*BOUNDARY\n") + c.line + "\n*END STEP\n");
    EXPECT_EQ(deck.boundaries.size(), c.record ? 1u : 0u) << c.line;
    if (c.record) {
      EXPECT_EQ(deck.boundaries.at(0), *c.record) << c.line;
    }
    const auto& step = std::get<StepSummary>(deck.findings.at(0));
    EXPECT_EQ(step.boundary_records, c.record ? 1u : 0u) << c.line;
    EXPECT_EQ(step.boundary_lines_dropped, c.record ? 0u : 1u) << c.line;
  }
}

TEST(Steps, StepKeywordTable) {
  struct Case {
    const char* keyword;
    bool recorded;
  } cases[] = {
      {"*OUTPUT, FIELD", false},
      {"*Output", false},
      {"*EL PRINT", false},
      {"*NODE PRINT", false},
      {"*NODE OUTPUT", false},
      {"*ENERGY OUTPUT", false},
      {"*ELEMENT OUTPUT", false},
      {"*RESTART, WRITE", false},
      {"*FILE FORMAT, ASCII", false},
      {"*CONTACT PRINT", false},
      {"*CONTROLS, RESET", false},
      {"*NODE FILE, NSET=A", false},
      {"*EL FILE", false},
      {"*ELSET, ELSET=X", false},
      {"*NSET, NSET=X", false},
      {"*NODE PRINT, NSET=N1", true},
      {"*NODE OUTPUT, NSET=N1", true},
      {"*RESTART, WRITE, FREQUENCY=1", true},
      {"*MATERIAL, NAME=M", true},
      {"*NODE", true},
      {"*ELEMENT, TYPE=C3D4", true},
      {"*STEP", true},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("*STEP\n") + c.keyword + "\n1, 2, 3, 4, 5\n*END STEP\n";
    const AbaqusDeck deck = read_deck(text);
    const FidelityReport report = report_of(deck);
    ASSERT_EQ(report.entities.size(), c.recorded ? 1u : 0u) << c.keyword;
    EXPECT_TRUE(deck.nodes.empty() && deck.elements.empty() && deck.materials.empty());
    if (c.recorded) {
      EXPECT_EQ(report.entities[0],
                (EntityFidelity{"keyword_" + std::string(c.keyword + 1), 1, EntityStatus::dropped,
                                "unsupported step keyword"}))
          << c.keyword;
    }
  }
}

TEST(Steps, OnlyABareStepOpensAStep) {
  const AbaqusDeck deck = read_deck(
      "*Step, name=Load\n*STATIC\n*BOUNDARY\n1, 1, 3\n*END STEP\n*STEP, NLGEOM\n*DYNAMIC\n*END "
      "STEP\n");
  EXPECT_EQ(entity_names(deck),
            (std::vector<std::string>{
                "keyword_STEP, NAME=LOAD", "keyword_STATIC", "keyword_BOUNDARY", "keyword_END STEP",
                "keyword_STEP, NLGEOM", "keyword_DYNAMIC", "keyword_END STEP"}));
  EXPECT_TRUE(deck.boundaries.empty());
}

TEST(Steps, EachStepStartsEmptyAndTheLastOneStays) {
  const AbaqusDeck deck = read_deck(
      "*STEP\n*CLOAD\n5, 2, 100.0\n*END STEP\n*STEP\n*CLOAD\n6, 1, 50.0\n*END STEP\n"
      "*STATIC\n");
  EXPECT_EQ(deck.cloads, (std::vector<CloadRecord>{{6, 1, 50.0}}));
  EXPECT_EQ(entity_names(deck),
            (std::vector<std::string>{"point_load", "point_load", "keyword_STATIC"}));
  // A step that the deck never closes is closed at its end; a later type
  // replaces an earlier one.
  const AbaqusDeck open = read_deck("*STEP\n*STATIC\n*DYNAMIC\n*BOUNDARY\n1, 1, 3\n");
  EXPECT_EQ(entity_names(open),
            (std::vector<std::string>{"step_type_dynamic", "boundary_condition"}));
  const AbaqusDeck empty_step =
      read_deck("*STEP\n*END STEP\n*STEP\n*DLOAD\n1, P1, 2.\n*END STEP\n*STEP\n*END STEP\n");
  EXPECT_TRUE(empty_step.dloads.empty());
  EXPECT_TRUE(report_of(empty_step).entities.empty());
}

TEST(Steps, PinnedDofCountAndBackwardRangesCountZero) {
  // Ranges past DOF 6 pin no displacement: no record, however wide.
  const AbaqusDeck big = read_deck("*STEP\n*BOUNDARY\n1, 0, 4294967295\n2, 0, 4294967295\n");
  EXPECT_TRUE(big.boundaries.empty());
  EXPECT_EQ(report_of(big).entities,
            (std::vector<EntityFidelity>{{"boundary_condition", 2, EntityStatus::dropped,
                                          "2 lines name a node set or a non-displacement DOF"}}));
  const AbaqusDeck backwards = read_deck("*STEP\n*BOUNDARY\n1, 3, 1\n2, 1, 1\n");
  EXPECT_EQ(carried_entries(backwards).at(0),
            (EntityFidelity{"boundary_condition", 2, EntityStatus::lossless, "1 pinned DOFs"}));
  // Nothing pinned at all: no entry, though the records stay.
  const AbaqusDeck none = read_deck("*STEP\n*BOUNDARY\n1, 3, 1\n");
  EXPECT_TRUE(report_of(none).entities.empty());
  EXPECT_EQ(none.boundaries.size(), 1u);
}

TEST(Steps, MaterialBlockEndsAtAStep) {
  const AbaqusDeck deck = read_deck("*MATERIAL, NAME=M\n*STEP\n*ELASTIC\n1., 2.\n*END STEP\n");
  EXPECT_FALSE(deck.materials.at("M").elastic_modulus);
  EXPECT_EQ(entity_names(deck), (std::vector<std::string>{"keyword_ELASTIC"}));
}

TEST(Findings, WhatTheReaderMetInDeckOrderWithEachStepSummed) {
  const AbaqusDeck deck = read_deck(
      "*ORIENTATION\n*MATERIAL, NAME=M\n*PLASTIC\n1., 0.\n*ELASTIC, TYPE=LAMINA\n1., 2.\n"
      "*STEP\n*STATIC\n*BOUNDARY\n1, 1, 3\n2, 4\nALL, 1\n*CLOAD\n1, 1, 2.\n*SURFACE\n"
      "*END STEP\n*STEP\n*END STEP\n");
  EXPECT_EQ(deck.findings, (std::vector<DeckFinding>{
                               UnknownKeyword{"ORIENTATION", false}, PlasticBehavior{},
                               OtherElasticity{"LAMINA"}, UnknownKeyword{"SURFACE", true},
                               StepSummary{"static", 2, 4, 1, 1}, StepSummary{"", 0, 0, 0, 0}}));
}

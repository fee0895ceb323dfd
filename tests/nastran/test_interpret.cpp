// Card interpretation: the records each known card makes, the counts and the
// card-level report entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "nastran/interpret.hpp"

namespace {

using qvo_core::BcType;
using qvo_core::EntityFidelity;
using qvo_core::EntityStatus;
using qvo_core::Fidelity;
using qvo_core::FidelityReport;
using qvo_core::Unit;
using qvo_nastran::ElementList;
using qvo_nastran::import_report;
using qvo_nastran::interpret_cards;
using qvo_nastran::interpret_text;
using qvo_nastran::Interpretation;
using qvo_nastran::read_cards;
using Triangles = std::vector<std::array<int64_t, 3>>;

// Every test builds its report through this one call, so a change to how reports are made from an
// Interpretation reaches all the expectations below at once.
FidelityReport report_of(const Interpretation& in) {
  return import_report(in);
}

// The entry that each full report spelled out below ends with. It is lossless with a count of 1
// even when the text holds no cards.
const EntityFidelity kUnits{"units_assumed_SI", 1, EntityStatus::lossless,
                            "input assumed in SI unless unit spec present"};

// Flattens the triangles of all elements into one list: element order first, then the order
// triangles_of yields them. The per-element grouping is lost, so tests compare the whole sequence.
Triangles all_triangles(const ElementList& list) {
  Triangles out;
  for (const auto& e : list.elements) {
    for (const auto& t : list.triangles_of(e)) out.push_back(t);
  }
  return out;
}

// Both an empty text and one with only a comment and blank lines must give no grids, elements or
// conditions. The report must hold kUnits alone, which leaves the overall fidelity lossless.
TEST(Interpret, NoCardsGiveOnlyTheUnitsEntry) {
  for (const char* text : {"", "$ only a comment\n\n"}) {
    const Interpretation in = interpret_text(text);
    EXPECT_EQ(in.grids.size(), 0u);
    EXPECT_TRUE(in.elements.elements.empty());
    EXPECT_TRUE(in.conditions.empty());
    const FidelityReport report = report_of(in);
    EXPECT_EQ(report.entities, std::vector<EntityFidelity>{kUnits});
    EXPECT_EQ(report.overall, Fidelity::lossless);
  }
}

// The two routes, text straight in or read_cards then interpret_cards, must agree. Grid 3 is never
// defined, so the compared reports also carry the elements_missing_grids entry, not just lossless
// ones.
TEST(Interpret, CardsAndTextGiveTheSameTables) {
  const char* text = "GRID,1,,0.,0.,0.\nGRID,2,,1.,0.,0.\nCTRIA3,1,4,1,2,3\nPSHELL,4\n";
  const Interpretation a = interpret_text(text);
  const Interpretation b = interpret_cards(read_cards(text));
  EXPECT_EQ(a.grids.size(), b.grids.size());
  EXPECT_EQ(all_triangles(a.elements), all_triangles(b.elements));
  EXPECT_EQ(a.unsupported, b.unsupported);
  EXPECT_EQ(report_of(a), report_of(b));
}

TEST(Interpret, TriangleTables) {
  struct Case {
    const char* card;
    Triangles triangles;
  };
  const Case cases[] = {
      {"CTRIA3,1,1,11,12,13", {{11, 12, 13}}},
      {"CQUAD4,1,1,11,12,13,14", {{11, 12, 13}, {11, 13, 14}}},
      {"CTETRA,1,1,11,12,13,14", {{11, 12, 13}, {11, 13, 14}, {11, 14, 12}, {12, 14, 13}}},
      {"CHEXA,1,1,1,2,3,4,5,6,7,8",
       {{1, 2, 3},
        {1, 3, 4},
        {5, 7, 6},
        {5, 8, 7},
        {1, 5, 6},
        {1, 6, 2},
        {2, 6, 7},
        {2, 7, 3},
        {3, 7, 8},
        {3, 8, 4},
        {4, 8, 5},
        {4, 5, 1}}},
      // Repeated corners stay.
      {"CTRIA3,1,1,5,5,6", {{5, 5, 6}}},
  };
  // Streaming c.card names the failing case, since one loop runs them all.
  for (const Case& c : cases) {
    EXPECT_EQ(all_triangles(interpret_text(c.card).elements), c.triangles) << c.card;
  }
}

// Each case is one text, the number of elements it must make (0 or 1) and the property_id the
// first element must carry.
TEST(Interpret, ElementFields) {
  struct Case {
    const char* card;
    std::size_t elements;
    int64_t pid;
  };
  // In the fixed-field cases each field is 8 columns wide. In "CTRIA3  1               1       2
  // 3", the PID columns are blank, so the PID is 0 unless a PSHELL with the same id exists, as the
  // last case shows. A negative PID such as -4 is kept as written.
  const Case cases[] = {
      // A shell without its PID takes the PSHELL of its EID; without that
      // card, a solid's blank PID and one that does not read are 0.
      {"CTRIA3,10,,1,2,3\nPSHELL,10,1", 1, 10},
      {"PSHELL,11,1\nCQUAD4,11, ,1,2,3,4", 1, 11},
      {"CTRIA3,10,,1,2,3", 1, 0},
      {"CTRIA3,10,,1,2,3\nPSOLID,10,1", 1, 0},
      {"CTETRA,12,,1,2,3,4\nPSOLID,12,1", 1, 0},
      {"CQUAD4,13,x,1,2,3,4\nPSHELL,13,1", 1, 0},
      // Empty fields right after the name vanish: EID 10, PID 1, no G3.
      {"CTRIA3,,10,1,2,3", 0, 0},
      {"CQUAD4,1,2,1,2,3", 0, 0},
      {"CQUAD4,1,-4,1,2,3,4", 1, -4},
      {"CTETRA,x,1,1,2,3,4", 0, 0},
      {"CTRIA3  1               1       2       3", 1, 0},
      {"CTRIA3  1               1       2       3\nPSHELL  1       1", 1, 1},
  };
  for (const Case& c : cases) {
    const Interpretation in = interpret_text(c.card);
    // ASSERT stops here so the index below never reaches into an empty vector.
    ASSERT_EQ(in.elements.elements.size(), c.elements) << c.card;
    // The PID is only checked where an element was made.
    if (c.elements) {
      EXPECT_EQ(in.elements.elements[0].property_id, c.pid) << c.card;
    }
    // Counted whether or not it made an element.
    EXPECT_EQ(in.counts.ctria3 + in.counts.cquad4 + in.counts.ctetra, 1u) << c.card;
  }
}

// The ten GRID cards cover a later card replacing an earlier one, blank and missing coordinates,
// exponents written without E, and a card passed over. The last card is in 8-column fixed field.
TEST(Interpret, Grids) {
  const Interpretation in = interpret_text(
      "GRID,1,,0.,0.,0.\n"
      "GRID,1,,4.,5.,6.\n"   // the later card wins
      "GRID,2,0,1.,1.,1.\n"  // CP 0: no coordinate system
      "GRID,3,5,1.,1.,1.\n"  // CP 5
      "GRID,3,7,2.,2.,2.\n"  // and again: both cards count
      "GRID,4,5,1.,,1.\n"    // a blank X2 is 0.0, as Nastran reads it
      "GRID,5,,1.0-3,2.5+2,-.5-2\n"
      "GRID,6,5,1.,x,1.\n"  // an X2 that is no number: neither stored nor counted
      "GRID,7\n"            // no coordinates at all: the origin
      "GRID    8               1.0             \n");
  // One per GRID line, the passed-over grid 6 included.
  EXPECT_EQ(in.counts.grid, 10u);
  // Three from grid 3 twice (CP 5, then CP 7) and grid 4 (CP 5). Grid 6 is not among them.
  EXPECT_EQ(in.counts.nonzero_cp, 3u);
  // The ids 1, 2, 3, 4, 5, 7 and 8 are stored; a repeated id takes no second slot.
  ASSERT_EQ(in.grids.size(), 7u);
  EXPECT_EQ(*in.grids.find(1), (qvo_nastran::Coordinates{4., 5., 6.}));
  EXPECT_EQ(*in.grids.find(3), (qvo_nastran::Coordinates{2., 2., 2.}));
  EXPECT_EQ(*in.grids.find(4), (qvo_nastran::Coordinates{1., 0., 1.}));
  // A sign right after the mantissa starts the exponent: 1.0-3 reads 0.001, 2.5+2 reads 250, -.5-2
  // reads -0.005.
  EXPECT_EQ(*in.grids.find(5), (qvo_nastran::Coordinates{0.001, 250., -0.005}));
  // find gives nullptr for an id with no stored grid.
  EXPECT_EQ(in.grids.find(6), nullptr);
  EXPECT_EQ(*in.grids.find(7), (qvo_nastran::Coordinates{0., 0., 0.}));
  // Fixed field: CP and X2 are blank columns and X3 lies past the end of the line, so both read
  // 0.0.
  EXPECT_EQ(*in.grids.find(8), (qvo_nastran::Coordinates{1., 0., 0.}));
}

// GRID's PS constrains its grid as an SPC's components do; GRDSET gives the
// CP and PS of every GRID that leaves them blank, wherever it stands.
TEST(Interpret, GridPsAndGrdsetDefaults) {
  // fixed holds the grids of the conditions in order. rotations_only counts grids whose PS has
  // only components 4 to 6. nonzero_cp counts grids that end with a CP other than 0.
  struct Case {
    const char* text;
    std::vector<int64_t> fixed;  // the grids of the conditions, in order
    uint64_t rotations_only;
    uint64_t nonzero_cp;
  };
  // Worked case: "GRDSET,,5,,,,,12" comes last yet still applies. Grid 1 leaves CP and PS blank
  // and gets CP 5 and PS 12, so it is fixed and has a nonzero CP. Grid 2 gets CP 5 but keeps its
  // written PS 6, so it is rotations only. Grid 3 keeps its written CP 0 and gets PS 12, so it is
  // fixed. That gives {1, 3}, 1 and 2.
  const Case cases[] = {
      {"GRID,1,,0.,0.,0.,,123", {1}, 0, 0},
      {"GRID    2               0.      0.      0.              3456", {2}, 0, 0},
      {"GRID,3,,0.,0.,0.,,456", {}, 1, 0},
      {"GRID,4,,0.,0.,0.,,456\nGRID,5,,0.,0.,0.,,56", {}, 2, 0},
      // Written fields win over the defaults, which come after the grids.
      {"GRID,1,,0.,0.,0.\nGRID,2,,0.,0.,0.,,6\nGRID,3,0,1.,0.,0.\nGRDSET,,5,,,,,12", {1, 3}, 1, 2},
      {"GRID,1,,1.,90.,0.\nGRID,2,0,1.,0.,0.\nGRID,3,7,1.,0.,0.\nGRDSET,,5", {}, 0, 2},
      {"GRDSET          5                                       34\nGRID,1,,1.,0.,0.", {1}, 0, 1},
      {"GRDSET\t\t5\t\t\t\t\t2\nGRID\t1\t\t1.\t0.\t0.", {1}, 0, 1},
      {"GRDSET,,0,,,,,6\nGRID,1,,1.,0.,0.\nGRID,2,,1.,0.,0.", {}, 2, 0},
      // A GRID that is passed over takes no default.
      {"GRDSET,,5,,,,,3\nGRID,1,,x,0.,0.", {}, 0, 0},
  };
  for (const Case& c : cases) {
    const Interpretation in = interpret_text(c.text);
    std::vector<int64_t> fixed;
    // A fixing PS must yield a zero displacement in metres on its one grid, named by that grid's
    // id.
    for (const auto& r : in.conditions) {
      EXPECT_EQ(r.type, BcType::fixed_displacement) << c.text;
      EXPECT_EQ(r.value, (qvo_core::Quantity{0.0, Unit::m})) << c.text;
      ASSERT_EQ(r.grid_ids.size(), 1u) << c.text;
      EXPECT_EQ(r.name, std::to_string(r.grid_ids[0])) << c.text;
      fixed.push_back(r.grid_ids[0]);
    }
    EXPECT_EQ(fixed, c.fixed) << c.text;
    EXPECT_EQ(in.rotations_only.grids, c.rotations_only) << c.text;
    EXPECT_EQ(in.counts.nonzero_cp, c.nonzero_cp) << c.text;
  }
}

// Each case must leave one card name in skipped, with its count and the reason recorded first.
// That reason must reach a "<card>_skipped" report entry marked dropped.
TEST(Interpret, SkippedCardsAndTheirFirstReason) {
  struct Case {
    const char* text;
    const char* card;
    uint64_t skipped;
    const char* reason;
  };
  // In the second case two GRID cards fail, but only the first reason, the non-integer ID, is
  // kept. The SPC whose second pair (19, 4) also has no translational component is skipped once,
  // under the reason from C1.
  const Case cases[] = {
      {"GRID,1,,0.,0.,0.x $ origin", "GRID", 1, "X3 not a number: '0.x'"},
      {"GRID,x,,0.,0.,0.\nGRID,2,,0.,y", "GRID", 2, "ID not an integer: 'x'"},
      {"GRID", "GRID", 1, "ID missing"},
      // Empty fields right after the name vanish, so G3 is missing.
      {"CTRIA3,,10,1,2,3", "CTRIA3", 1, "G3 missing"},
      {"CQUAD4,1,1,1,2,3,4.5", "CQUAD4", 1, "G4 not an integer: '4.5'"},
      {"CTETRA,1,1,1,,3,4", "CTETRA", 1, "G2 missing"},
      {"CHEXA,1,1,1,2,3,4,5,6\n+,7", "CHEXA", 1, "G8 missing"},
      {"MAT1,,1.", "MAT1", 1, "MID not an integer: '1.'"},
      {"MAT8", "MAT8", 1, "MID missing"},
      {"PLOAD,3,1.5E,1,2,3", "PLOAD", 1, "P not a number: '1.5E'"},
      {"SPC,1,18,456", "SPC", 1, "C1 holds no translational component: '456'"},
      {"SPC,1,18", "SPC", 1, "C1 missing"},
      {"SPC,1,18,456,,19,4", "SPC", 1, "C1 holds no translational component: '456'"},
      {"SPC,1", "SPC", 1, "G1 missing"},
      {"PSHELL,x,1", "PSHELL", 1, "PID not an integer: 'x'"},
      {"PSOLID", "PSOLID", 1, "PID missing"},
  };
  for (const Case& c : cases) {
    const Interpretation in = interpret_text(c.text);
    ASSERT_EQ(in.skipped.size(), 1u) << c.text;
    // skipped is keyed by card name; the assert above makes this its only entry.
    const auto& [card, skipped] = *in.skipped.begin();
    EXPECT_EQ(card, c.card) << c.text;
    EXPECT_EQ(skipped.count, c.skipped) << c.text;
    const FidelityReport report = report_of(in);
    const std::string entity = std::string(c.card) + "_skipped";
    const auto entry = std::find_if(report.entities.begin(), report.entities.end(),
                                    [&](const EntityFidelity& e) { return e.entity == entity; });
    ASSERT_NE(entry, report.entities.end()) << c.text;
    EXPECT_EQ(*entry, (EntityFidelity{entity, c.skipped, EntityStatus::dropped, c.reason}));
  }
  // Cards that are used leave no trace; counted-only cards are never skipped.
  for (const char* text : {"GRID,1,,0.,0.,0.", "SPC,1,18,456,,19,3", "SPC,1,18,1", "FORCE",
                           "PSHELL,1", "CTRIA3,1,x,1,2,3"}) {
    EXPECT_TRUE(interpret_text(text).skipped.empty()) << text;
  }
}

// The elements come before the GRID cards, so whether their grids exist is settled after the whole
// text is read, not card by card.
TEST(Interpret, ElementsWhoseGridsAreMissing) {
  const Interpretation in = interpret_text(
      "CTRIA3,1,1,1,2,3\n"  // grids given after the element
      "CTRIA3,2,1,1,2,17\n"
      "CQUAD4,3,1,1,2,3,18\n"
      "GRID,1,,0.,0.,0.\nGRID,2,,1.,0.,0.\nGRID,3,,0.,1.,0.\n");
  const auto& elements = in.elements.elements;
  ASSERT_EQ(elements.size(), 3u);
  EXPECT_TRUE(elements[0].grids_found);
  EXPECT_FALSE(elements[1].grids_found);
  EXPECT_FALSE(elements[2].grids_found);
  // Elements 2 and 3 name grids 17 and 18. first_grid is 17, the first missing id met in element
  // order.
  EXPECT_EQ(in.missing_grids.elements, 2u);
  EXPECT_EQ(in.missing_grids.first_grid, 17);
  const FidelityReport report = report_of(in);
  // The entry sits just before the final kUnits.
  ASSERT_GE(report.entities.size(), 2u);
  EXPECT_EQ(report.entities[report.entities.size() - 2],
            (EntityFidelity{"elements_missing_grids", 2, EntityStatus::dropped,
                            "2 elements name grids without a GRID card (first: grid 17); they "
                            "make no triangles"}));
  EXPECT_EQ(report.overall, Fidelity::degraded);
}

// Grids with gaps in their ids, or ids past them: the look-ups find each.
TEST(Interpret, MissingGridsWhereverTheIdsLie) {
  // Each case pairs a text with the number of elements naming some undefined grid. In the fourth,
  // grids 2 to 4 exist: element 1 lacks grid 1 and element 2 lacks grid 5, giving 2. Negative and
  // zero ids are looked up like others: -1 and 0 exist, -2 does not, giving 1.
  const std::pair<const char*, uint64_t> cases[] = {
      {"GRID,1\nGRID,2\nGRID,3\nCTRIA3,1,1,1,2,3\nCTRIA3,2,1,3,2,1\n", 0},
      {"GRID,1\nGRID,3\nCTRIA3,1,1,1,3,1\n", 0},
      {"GRID,1\nGRID,3\nCTRIA3,1,1,1,2,3\n", 1},
      {"GRID,2\nGRID,3\nGRID,4\nCTRIA3,1,1,1,2,3\nCTRIA3,2,1,2,3,5\n", 2},
      {"GRID,-1\nGRID,0\nCTRIA3,1,1,-1,0,-2\n", 1},
      {"CTRIA3,1,1,1,2,3\n", 1},
  };
  for (const auto& [text, missing] : cases) {
    EXPECT_EQ(interpret_text(text).missing_grids.elements, missing) << text;
  }
}

TEST(Interpret, BulkDataWithoutItsEnd) {
  // Count 0: the entry marks the deck as a whole, not a number of cards.
  const EntityFidelity cut{"bulk_data_unended", 0, EntityStatus::approximate,
                           "no ENDDATA after BEGIN BULK: the deck may be cut short"};
  // BEGIN BULK is matched without regard to case. An ENDDATA closes only the section before it, so
  // a second BEGIN BULK leaves the deck unended again.
  const std::pair<const char*, bool> cases[] = {
      {"BEGIN BULK\nGRID,1,,0.,0.,0.\n", true},
      {"SOL 101\nCEND\nbegin bulk\nGRID,1,,0.,0.,0.\n", true},
      {"BEGIN BULK\nGRID,1,,0.,0.,0.\nENDDATA\n", false},
      {"BEGIN BULK\nENDDATA\nBEGIN BULK\nGRID,1,,0.,0.,0.\n", true},
      // Bulk data alone, as meshers write it, has no section to end.
      {"GRID,1,,0.,0.,0.\n", false},
  };
  for (const auto& [text, unended] : cases) {
    const Interpretation in = interpret_text(text);
    EXPECT_EQ(in.bulk_unended, unended) << text;
    const FidelityReport report = report_of(in);
    const bool recorded =
        std::find(report.entities.begin(), report.entities.end(), cut) != report.entities.end();
    EXPECT_EQ(recorded, unended) << text;
    // Right before the units entry.
    if (unended) {
      EXPECT_EQ(report.entities[report.entities.size() - 2], cut) << text;
    }
  }
}

TEST(Interpret, PropertyCardsNameTheirMaterials) {
  // PSHELL 5 leaves MID1 blank and gives the field after T, read as mid2. PSOLID 6 and 7 write
  // fields past MID, which psolid_settings counts. The last PCOMP has no PID and is skipped.
  const Interpretation in = interpret_text(
      "PSHELL,1,7,.001\n"
      "PSOLID,2,9\n"
      "PSHELL,3\n"          // no MID
      "PSHELL,4,x\n"        // nor here
      "PSHELL,5,,.001,6\n"  // MID2 alone
      "PSHELL,1,8\n"        // the later card wins
      "PSOLID,6,7,,,,,SMECH\n"
      "PSOLID  7       7       0\n"
      // Composite layups: their plies' materials are not read.
      "PCOMP,8,,,,,,,,2,.001,0.\n"
      "PCOMPG,9\n"
      "PCOMP\n");
  // Maps each PID to its (mid, mid2) pair so all nine properties compare at once.
  std::map<int64_t, std::pair<std::optional<int64_t>, std::optional<int64_t>>> mids;
  for (const auto& [pid, p] : in.properties) mids[pid] = {p.mid, p.mid2};
  EXPECT_EQ(mids, (decltype(mids){{1, {8, std::nullopt}},
                                  {2, {9, std::nullopt}},
                                  {3, {std::nullopt, std::nullopt}},
                                  {4, {std::nullopt, std::nullopt}},
                                  {5, {std::nullopt, 6}},
                                  {6, {7, std::nullopt}},
                                  {7, {7, std::nullopt}},
                                  {8, {std::nullopt, std::nullopt}},
                                  {9, {std::nullopt, std::nullopt}}}));
  std::map<int64_t, std::string_view> cards;
  for (const auto& [pid, p] : in.properties) cards[pid] = p.card;
  EXPECT_EQ(cards, (decltype(cards){{1, "PSHELL"},
                                    {2, "PSOLID"},
                                    {3, "PSHELL"},
                                    {4, "PSHELL"},
                                    {5, "PSHELL"},
                                    {6, "PSOLID"},
                                    {7, "PSOLID"},
                                    {8, "PCOMP"},
                                    {9, "PCOMPG"}}));
  // PCOMP and PCOMPG count as shells, and also as layups.
  EXPECT_TRUE(in.properties.at(1).shell);
  EXPECT_FALSE(in.properties.at(2).shell);
  EXPECT_FALSE(in.properties.at(1).layup);
  EXPECT_TRUE(in.properties.at(8).shell && in.properties.at(8).layup);
  EXPECT_TRUE(in.properties.at(9).shell && in.properties.at(9).layup);
  // Counts are per card line: the superseded PSHELL 1 and the ones with no MID are included, and
  // so is the skipped PCOMP among the two pcomp.
  EXPECT_EQ(in.counts.pshell, 5u);
  EXPECT_EQ(in.counts.psolid, 3u);
  EXPECT_EQ(in.counts.psolid_settings, 2u);
  EXPECT_EQ(in.counts.pcomp, 2u);
  EXPECT_EQ(in.counts.pcompg, 1u);
  EXPECT_TRUE(in.unsupported.empty());
  EXPECT_EQ(in.skipped.size(), 1u);  // the PCOMP without its PID
  const FidelityReport report = report_of(in);
  const char* kLayup =
      "composite layup (plies with their materials, thicknesses and angles) not read";
  // The layup entry comes with its skipped entry right after it, then PCOMPG. The PCOMP note gains
  // "; 1 skipped; see PCOMP_skipped", and the PCOMPG note does not.
  const auto pcomp = std::find_if(report.entities.begin(), report.entities.end(),
                                  [](const EntityFidelity& e) { return e.entity == "PCOMP"; });
  ASSERT_NE(pcomp, report.entities.end());
  EXPECT_EQ(*pcomp, (EntityFidelity{"PCOMP", 2, EntityStatus::dropped,
                                    std::string(kLayup) + "; 1 skipped; see PCOMP_skipped"}));
  EXPECT_EQ(pcomp[1], (EntityFidelity{"PCOMP_skipped", 1, EntityStatus::dropped, "PID missing"}));
  EXPECT_EQ(pcomp[2], (EntityFidelity{"PCOMPG", 1, EntityStatus::dropped, kLayup}));
}

// However its lines are laid out, a large-field card is one card, named with
// its star, whose fields are not read.
TEST(Interpret, LargeFieldCardsCountOnceUnderTheirName) {
  // "GRID*" and "GRID   *" both fold their "*" continuation lines into one card named GRID*. That
  // is why unsupported holds GRID* with 2 and CTRIA3* with 1, while the small-field GRID 3 and
  // CTRIA3 2 are read.
  const Interpretation in = interpret_text(
      "GRID*                  1                              0.              0.\n"
      "*                     0.\n"
      "GRID   *               2                              1.              0.\n"
      "*                     0.\n"
      "GRID,3,,0.,1.,0.\n"
      "CTRIA3*                1               1               1               2\n"
      "*                      3\n"
      "CTRIA3,2,1,1,2,3\n");
  // Only the small-field cards are read.
  EXPECT_EQ(in.grids.size(), 1u);
  EXPECT_EQ(in.elements.elements.size(), 1u);
  // The map's std::less<> comparator lets it be looked up by string_view as well as string.
  EXPECT_EQ(in.unsupported,
            (std::map<std::string, uint64_t, std::less<>>{{"CTRIA3*", 1}, {"GRID*", 2}}));
  const FidelityReport report = report_of(in);
  const char* kLargeField = "large-field card (16-column fields) not read";
  // CTRIA3 2 names grids 1, 2 and 3, and only grid 3 is read. So one element lacks grids, first
  // grid 1.
  const std::vector<EntityFidelity> expected{
      {"GRID", 1, EntityStatus::lossless, std::nullopt},
      {"CTRIA3", 1, EntityStatus::lossless, std::nullopt},
      {"CTRIA3*", 1, EntityStatus::dropped, kLargeField},
      {"GRID*", 2, EntityStatus::dropped, kLargeField},
      {"elements_missing_grids", 1, EntityStatus::dropped,
       "1 elements name grids without a GRID card (first: grid 1); they make no triangles"},
      kUnits,
  };
  EXPECT_EQ(report.entities, expected);
}

// A text that is no deck makes a card name of nearly every line: a few dozen
// names are listed, one entry counts the cards of the rest.
TEST(Interpret, CardNamesPastAFewDozenShareOneEntry) {
  // The three sizes cover just at the listed limit, one past it, and far past it.
  for (const std::size_t names : {std::size_t{32}, std::size_t{33}, std::size_t{1000}}) {
    std::string text;
    uint64_t cards = 0;
    // For 33 names, k runs 0 to 32 in 11 cycles of 1+2+3 cards, so 66 cards in all.
    for (std::size_t k = 0; k < names; ++k) {
      // Name k occurs k % 3 + 1 times.
      for (std::size_t n = 0; n <= k % 3; ++n, ++cards) text += "X" + std::to_string(k) + ",1\n";
    }
    const FidelityReport report = report_of(interpret_text(text));
    // At most 32 names get their own entry. Any further names share one "other_cards" entry.
    const std::size_t listed = std::min<std::size_t>(names, 32);
    const bool rest = names > listed;
    // Listed entries, the shared entry if any, and kUnits. With 33 names that is 32 + 1 + 1 = 34.
    ASSERT_EQ(report.entities.size(), listed + rest + 1) << names;
    uint64_t counted = 0;
    for (std::size_t i = 0; i < listed; ++i) {
      EXPECT_EQ(report.entities[i].note, "unsupported card type");
      counted += report.entities[i].count;
    }
    if (rest) {
      const EntityFidelity& others = report.entities[listed];
      EXPECT_EQ(others.entity, "other_cards");
      EXPECT_EQ(others.status, EntityStatus::dropped);
      // The note counts names, not cards. For 33 names it starts "1 more card names".
      EXPECT_EQ(others.note, std::to_string(names - listed) +
                                 " more card names, unsupported or in large field; not read");
      counted += others.count;
    }
    // No card is lost between the listed entries and the shared one.
    EXPECT_EQ(counted, cards) << names;
    EXPECT_EQ(report.entities.back(), kUnits);
  }
}

TEST(Interpret, GridTableLookUpDenseAndSparse) {
  // The two texts differ only in how far apart the ids lie: 5 apart, or nearly the whole int64
  // range.
  for (const char* text : {"GRID,3,,1.,0.,0.\nGRID,-2,,2.,0.,0.\n",
                           "GRID,3,,1.,0.,0.\nGRID,-9000000000000000000,,2.,0.,0.\n"}) {
    const Interpretation in = interpret_text(text);
    ASSERT_EQ(in.grids.size(), 2u);
    // Id 3 sits at slot 1 in both layouts.
    EXPECT_EQ(in.grids.slot(3), 1u) << text;
    EXPECT_EQ(in.grids.slot(0), qvo_nastran::GridTable::kNoSlot) << text;
    // Ids at both ends of the int64 range must come back as kNoSlot, like the absent 0.
    EXPECT_EQ(in.grids.slot(INT64_MAX), qvo_nastran::GridTable::kNoSlot) << text;
    EXPECT_EQ(in.grids.slot(INT64_MIN), qvo_nastran::GridTable::kNoSlot) << text;
    EXPECT_EQ((*in.grids.find(3))[0], 1.0) << text;
  }
}

TEST(Interpret, Materials) {
  // MAT8 1 follows MAT1 1 and replaces it. MAT1 2 writes its exponent with D. The MAT1 without MID
  // is counted but stores nothing.
  const Interpretation in = interpret_text(
      "MAT1,1,2.1+11,,0.3,7800.\n"
      "MAT8,1,1.5E11,9.E9,0.25,5.E9,,,1600.\n"
      "MAT1,2,7.0D10,,0.33\n"
      "MAT1,,1.,,0.3\n");
  // The MAT1 without MID is included in the count.
  EXPECT_EQ(in.counts.mat1, 3u);
  EXPECT_EQ(in.counts.mat8, 1u);
  ASSERT_EQ(in.materials.size(), 2u);
  const auto& m1 = in.materials.at(1);
  // The later MAT8 supplies E1, NU12 and RHO. RHO is its eighth field after the name, read as
  // 1600.
  EXPECT_TRUE(m1.composite);
  EXPECT_EQ(m1.modulus, 1.5e11);
  EXPECT_EQ(m1.poisson, 0.25);
  EXPECT_EQ(m1.density, 1600.0);
  const auto& m2 = in.materials.at(2);
  EXPECT_FALSE(m2.composite);
  EXPECT_EQ(m2.modulus, 7.0e10);
  EXPECT_EQ(m2.poisson, 0.33);
  // No RHO was written for material 2, so density stays empty rather than 0.
  EXPECT_EQ(m2.density, std::nullopt);
}

// Nastran derives the one of E, G and NU left blank from the other two.
TEST(Interpret, Mat1DerivesTheBlankOneOfEGAndNu) {
  using Opt = std::optional<double>;
  // Each case is one MAT1 and the E and NU it must end with, with nullopt where nothing is stored.
  // Worked: E 2.1e11 with G 8.0e10 gives NU = 2.1e11 / 1.6e11 - 1 = 0.3125. G 8.0e10 with NU 0.3
  // gives E = 2 * 1.3 * 8.0e10 = 2.08e11.
  struct Case {
    const char* card;
    Opt modulus, poisson;
  } cases[] = {
      {"MAT1,1,2.1+11,8.0+10,,7800.", 2.1e11, 2.1e11 / (2 * 8.0e10) - 1},
      {"MAT1,1,,8.0+10,0.3", 2 * 1.3 * 8.0e10, 0.3},
      {"MAT1    1       2.1+11  8.0+10", 2.1e11, 2.1e11 / (2 * 8.0e10) - 1},
      // E alone: NU is 0.0; G alone: E and NU are.
      {"MAT1,1,2.1+11", 2.1e11, 0.0},
      {"MAT1    1       2.1+11", 2.1e11, 0.0},
      {"MAT1,1,,8.0+10", 0.0, 0.0},
      {"MAT1,1,2.1+11,,,7800.", 2.1e11, 0.0},
      // G blank beside E and NU, or nothing written: nothing to derive.
      {"MAT1,1,2.1+11,,0.3", 2.1e11, 0.3},
      {"MAT1,1,,,0.3", std::nullopt, 0.3},
      {"MAT1,1", std::nullopt, std::nullopt},
      // Nor from a value that does not read.
      {"MAT1,1,x", std::nullopt, std::nullopt},
      {"MAT1,1,,x", std::nullopt, std::nullopt},
      {"MAT1,1,2.1+11,8.0+10,0.29", 2.1e11, 0.29},
      // A field written but not a number is not blank; G = 0 gives no ratio.
      {"MAT1,1,2.1+11,8.0+10,x", 2.1e11, std::nullopt},
      {"MAT1,1,x,8.0+10,0.3", std::nullopt, 0.3},
      {"MAT1,1,2.1+11,0.,", 2.1e11, std::nullopt},
      // Nor is a value that would not be finite.
      {"MAT1,1,1.e300,1.e-300", 1e300, std::nullopt},
      {"MAT1,1,,1.e308,1.e308", std::nullopt, 1e308},
  };
  // Each card must make exactly one material, id 1.
  for (const Case& c : cases) {
    const Interpretation in = interpret_text(c.card);
    ASSERT_EQ(in.materials.size(), 1u) << c.card;
    EXPECT_EQ(in.materials.at(1).modulus, c.modulus) << c.card;
    EXPECT_EQ(in.materials.at(1).poisson, c.poisson) << c.card;
  }
}

TEST(Interpret, MaterialValuesThatDoNotReadAreReported) {
  // MAT1 1 and 2 have an unreadable NU, and MAT8 4 an unreadable RHO. Each card still makes its
  // material, so the entry is approximate, not a skip. Only the first reason is quoted.
  const FidelityReport report = report_of(interpret_text(
      "MAT1,1,2.1+11,,0.3x\nMAT1,2,2.1+11,,abc,7800.\nMAT1,3,2.1+11\nMAT8,4,1.5E11,,,,,,dense\n"));
  const std::vector<EntityFidelity> expected{
      {"MAT1", 3, EntityStatus::approximate, "2 kept without a value: NU not a number: '0.3x'"},
      {"MAT8", 1, EntityStatus::approximate,
       "composite material approximated as isotropic using E1/NU12/RHO; 1 kept without a value: "
       "RHO not a number: 'dense'"},
      kUnits,
  };
  EXPECT_EQ(report.entities, expected);
}

// With BEGIN BULK, what comes before it is executive and case control, not
// cards; without it every line is bulk data.
TEST(Interpret, LinesBeforeBeginBulkAreControlNotCards) {
  // Six control lines precede BEGIN BULK: SOL, CEND, TITLE, SUBCASE and the two set lines. The
  // comment line is not counted. "SPC     = 12" is case control, so the one SPC counted is the
  // bulk card.
  const Interpretation in = interpret_text(
      "SOL 101\nCEND\nTITLE = plate\nSUBCASE 1\nSPC     = 12\n  LOAD = 1\n"
      "$ comment\nBEGIN BULK\nGRID,1,,0.,0.,0.\nSPC,12,1,123\nENDDATA\n");
  EXPECT_EQ(in.control_lines, 6u);
  EXPECT_EQ(in.solution, "SOL 101");
  EXPECT_EQ(in.counts.spc, 1u);
  EXPECT_EQ(in.conditions.size(), 1u);
  const std::vector<EntityFidelity> expected{
      {"GRID", 1, EntityStatus::lossless, std::nullopt},
      {"SPC", 1, EntityStatus::lossless, std::nullopt},
      {"case_control", 6, EntityStatus::dropped,
       "6 lines of executive and case control before BEGIN BULK; the solution (SOL 101) and "
       "case control are not kept"},
      kUnits,
  };
  EXPECT_EQ(report_of(in).entities, expected);
  // Without BEGIN BULK nothing is control; without a SOL line none is named.
  const Interpretation bare = interpret_text("SOL 101\nGRID,1,,0.,0.,0.\n");
  EXPECT_EQ(bare.control_lines, 0u);
  EXPECT_EQ(bare.unsupported.count("SOL 101"), 1u);
  const Interpretation unnamed = interpret_text("CEND\nBEGIN BULK\nGRID,1,,0.,0.,0.\nENDDATA\n");
  // The case_control entry sits at index 1, right after GRID. With no SOL line, the note drops the
  // parenthesised solution.
  EXPECT_EQ(report_of(unnamed).entities[1],
            (EntityFidelity{"case_control", 1, EntityStatus::dropped,
                            "1 lines of executive and case control before BEGIN BULK; the "
                            "solution and case control are not kept"}));
}

TEST(Interpret, Conditions) {
  // SPC records: 17, 19, and then 21, 22 and 24. The 456-only components of 18 and 23 make none,
  // and the shifted SPC of grid 20 makes none either. PLOAD 3 and 4 make records, and PLOAD 5,
  // with no P, makes none, which gives 6 SPC and 3 PLOAD counted but 7 conditions.
  const Interpretation in = interpret_text(
      "SPC,1,17,123,0.5\n"
      "SPC,1,18,456\n"     // no translational component: no record
      "SPC,1,19,123456\n"  // D absent: 0.0
      "SPC,,20,1\n"        // no SID: EID shifts, no record
      "PLOAD,3,1.5E3,1,2,3\n"
      "PLOAD,4,-2.\n"
      "PLOAD,5\n"
      // Two grids on one card; pyNastran writes its SPCs so.
      "SPC,1,21,123,0.5,22,3,0.25\n"
      "SPC,1,23,456,0.,24,12\n");
  EXPECT_EQ(in.counts.spc, 6u);
  EXPECT_EQ(in.counts.pload, 3u);
  ASSERT_EQ(in.conditions.size(), 7u);
  // Records follow card order, so index 0 is the SPC on grid 17.
  const auto& spc = in.conditions[0];
  EXPECT_EQ(spc.name, "17");
  EXPECT_EQ(spc.type, BcType::fixed_displacement);
  EXPECT_EQ(spc.value.value, 0.5);
  EXPECT_EQ(spc.value.unit, Unit::m);
  EXPECT_EQ(spc.grid_ids, std::vector<int64_t>{17});
  EXPECT_EQ(in.conditions[1].name, "19");
  EXPECT_EQ(in.conditions[1].value.value, 0.0);
  // A PLOAD record is named "pl_" plus its SID, its value is in pascals, and its grid_ids are the
  // card's grids.
  const auto& pl = in.conditions[2];
  EXPECT_EQ(pl.name, "pl_3");
  EXPECT_EQ(pl.type, BcType::pressure);
  EXPECT_EQ(pl.value.value, 1500.0);
  EXPECT_EQ(pl.value.unit, Unit::Pa);
  EXPECT_EQ(pl.grid_ids, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(in.conditions[3].name, "pl_4");
  // PLOAD 4 gives P but no grids; it still makes a record, with an empty grid list.
  EXPECT_TRUE(in.conditions[3].grid_ids.empty());
  // A two-pair SPC makes one record per usable pair. The pair of grid 24 has no D after it, so its
  // value is 0.0.
  const std::vector<std::pair<std::string, double>> pairs = {
      {in.conditions[4].name, in.conditions[4].value.value},
      {in.conditions[5].name, in.conditions[5].value.value},
      {in.conditions[6].name, in.conditions[6].value.value}};
  EXPECT_EQ(pairs,
            (std::vector<std::pair<std::string, double>>{{"21", 0.5}, {"22", 0.25}, {"24", 0.0}}));
  EXPECT_EQ(in.conditions[5].grid_ids, std::vector<int64_t>{22});
}

TEST(Interpret, ParabolicSolids) {
  // tetra and hexa are the expected parabolic_tetra and parabolic_hexa counts.
  struct Case {
    const char* text;
    uint64_t tetra, hexa;
  };
  // A mid-side field left blank or written as 0 makes no parabolic element. One nonzero mid-side
  // grid, such as 21 on the CHEXA, is enough to make one.
  const Case cases[] = {
      {"CTETRA,1,1,1,2,3,4,5,6,7,8,9,10", 1, 0},
      {"CTETRA,1,1,1,2,3,4,,0,0,,,0", 0, 0},
      {"CTETRA  1       1       1       2       3       4", 0, 0},
      {"CHEXA,1,1,1,2,3,4,5,6,7,8,0,0,21", 0, 1},
      // gmsh's free-field continuation markers are no mid-side grids.
      {"CHEXA,81,1,32,56,64,48,7,20,+E81\n+E81,40,22", 0, 0},
      {"CHEXA   1       1       1       2       3       4       5       6       +\n"
       "+       7       8",
       0, 0},
  };
  for (const Case& c : cases) {
    const Interpretation in = interpret_text(c.text);
    // Each text makes one element, parabolic or not.
    EXPECT_EQ(in.elements.elements.size(), 1u) << c.text;
    EXPECT_EQ(in.counts.parabolic_tetra, c.tetra) << c.text;
    EXPECT_EQ(in.counts.parabolic_hexa, c.hexa) << c.text;
  }
  // A parabolic element keeps its corners only.
  EXPECT_EQ(all_triangles(interpret_text("CTETRA,1,1,1,2,3,4,5,6,7,8,9,10").elements).size(), 4u);
}

TEST(Interpret, GmshFreeFieldHexahedronKeepsItsLastCorners) {
  // The "+E81" field ends the first line and names the continuation. The grids 40 and 22 that
  // follow it must become corners 7 and 8.
  const Interpretation in = interpret_text("CHEXA,81,1,32,56,64,48,7,20,+E81\n+E81,40,22\n");
  ASSERT_EQ(in.elements.elements.size(), 1u);
  const auto corners = in.elements.corners_of(in.elements.elements[0]);
  EXPECT_EQ(std::vector<int64_t>(corners.begin(), corners.end()),
            (std::vector<int64_t>{32, 56, 64, 48, 7, 20, 40, 22}));
}

TEST(Interpret, ReportEntriesInOrder) {
  // The cards are written roughly in the reverse of the order the report lists them in, so the
  // expected order does not follow the text. The final BEGIN BULK is counted as a card "BEGIN BU",
  // its first eight columns, and also leaves the bulk data unended.
  const Interpretation in = interpret_text(
      "SOL 101\nCEND\nBEGIN BULK\nENDDATA\n"
      "CPENTA,1\nCPENTA,2\nCPENTA,3\nPSHELL,1\nPSOLID,1,1,0\nPSOLID,2,1\n"
      "MOMENT,1\nFORCE,1\nSPC,1,1,1\nPLOAD,1,1.\nMAT8,1\nMAT1,2\n"
      "CHEXA,1,1,1,2,3,4,5,6,7,8,9\nCHEXA,2,1,1,2,3,4,5,6,7,8\n"
      "CTETRA,1,1,1,2,3,4,5\nCQUAD4,1\nCTRIA3,1\nGRDSET,,,,,,,6\nGRID,1,3,0.,0.,0.,,4\n"
      "BEGIN BULK\n");
  const FidelityReport report = report_of(in);
  // Worked: GRDSET gives PS 6, but GRID 1 writes CP 3 and PS 4, which feeds both GRID_PS and
  // coordinate_system. CHEXA 1 has a ninth grid and CTETRA 1 a fifth, so one of each is parabolic.
  // Those two elements and CHEXA 2 name grid 2, which is undefined, so three elements lack grids.
  const std::vector<EntityFidelity> expected{
      {"GRID", 1, EntityStatus::lossless, std::nullopt},
      {"GRID_PS", 1, EntityStatus::dropped,
       "1 grids' PS holds no translational component (first: grid 1, '4'); not kept"},
      {"GRDSET", 1, EntityStatus::lossless, std::nullopt},
      {"CTRIA3", 1, EntityStatus::approximate, "1 skipped; see CTRIA3_skipped"},
      {"CTRIA3_skipped", 1, EntityStatus::dropped, "G1 missing"},
      {"CQUAD4", 1, EntityStatus::approximate, "1 skipped; see CQUAD4_skipped"},
      {"CQUAD4_skipped", 1, EntityStatus::dropped, "G1 missing"},
      {"CTETRA", 1, EntityStatus::approximate, "1 parabolic tets had mid-side nodes dropped"},
      {"CHEXA", 2, EntityStatus::approximate, "1 parabolic hexes had mid-side nodes dropped"},
      {"PSHELL", 1, EntityStatus::approximate,
       "MID1 taken as the part's material; thickness and the other shell values not kept"},
      {"PSOLID", 2, EntityStatus::approximate,
       "MID taken as the part's material; 1 give CORDM, IN, STRESS, ISOP or FCTN, not kept"},
      {"MAT1", 1, EntityStatus::lossless, std::nullopt},
      {"MAT8", 1, EntityStatus::approximate,
       "composite material approximated as isotropic using E1/NU12/RHO"},
      {"PLOAD", 1, EntityStatus::lossless, std::nullopt},
      {"SPC", 1, EntityStatus::lossless, std::nullopt},
      {"FORCE", 1, EntityStatus::dropped, "point load type not represented"},
      {"MOMENT", 1, EntityStatus::dropped, "point load type not represented"},
      {"coordinate_system", 1, EntityStatus::dropped, "non-zero CP on GRID cards ignored"},
      {"BEGIN BU", 1, EntityStatus::dropped, "unsupported card type"},
      {"CPENTA", 3, EntityStatus::dropped, "unsupported card type"},
      {"case_control", 2, EntityStatus::dropped,
       "2 lines of executive and case control before BEGIN BULK; the solution (SOL 101) and "
       "case control are not kept"},
      {"elements_missing_grids", 3, EntityStatus::dropped,
       "3 elements name grids without a GRID card (first: grid 2); they make no triangles"},
      {"bulk_data_unended", 0, EntityStatus::approximate,
       "no ENDDATA after BEGIN BULK: the deck may be cut short"},
      kUnits,
  };
  EXPECT_EQ(report.entities, expected);
  EXPECT_EQ(report.overall, Fidelity::degraded);
}

TEST(Interpret, OverallFidelityFollowsTheWorstEntry) {
  // The overall value follows the worst entry. A dropped entry, such as a skipped GRID, missing
  // grids, FORCE or a large-field card, gives degraded. Approximate entries without a dropped one
  // give approximate. Only lossless entries give lossless.
  const std::pair<const char*, Fidelity> cases[] = {
      {"GRID,1,,0.,0.,0.\n", Fidelity::lossless},
      {"MAT8,1\n", Fidelity::approximate},
      {"GRID,1\nGRID,2\nGRID,3\nGRID,4\nCTETRA,1,1,1,2,3,4,5\n", Fidelity::approximate},
      {"GRID,1,,x\n", Fidelity::degraded},
      {"CTRIA3,1,1,1,2,3\n", Fidelity::degraded},
      {"FORCE,1\n", Fidelity::degraded},
      {"BEGIN BULK\n", Fidelity::approximate},
      // ENDDATA only ends the bulk data.
      {"BEGIN BULK\nENDDATA\n", Fidelity::lossless},
      {"GRID,1,,0.,0.,0.\nENDDATA\n", Fidelity::lossless},
      // A small whole plate: the shell's thickness is all it does not keep.
      {"BEGIN BULK\nGRID,1,,0.,0.,0.\nGRID,2,,1.,0.,0.\nGRID,3,,0.,1.,0.\n"
       "CTRIA3,1,1,1,2,3\nPSHELL,1,1,.001\nMAT1,1,2.1+11,,.3\nENDDATA\n",
       Fidelity::approximate},
      {"PSOLID,1,1\nMAT1,1,2.1+11,,.3\n", Fidelity::lossless},
      {"GRID*   1\n", Fidelity::degraded},
  };
  for (const auto& [text, overall] : cases)
    EXPECT_EQ(report_of(interpret_text(text)).overall, overall) << text;
}

}  // namespace

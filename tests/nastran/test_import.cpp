// The whole import: parts per property id, vertices, faces, materials,
// conditions, per-part report entries, provenance and the file errors.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "nastran/nastran.hpp"
#include "support/temp_dir.hpp"

namespace {

using qvo_core::BcType;
using qvo_core::Document;
using qvo_core::EntityFidelity;
using qvo_core::EntityStatus;
using qvo_core::Fidelity;
using qvo_core::FidelityReport;
using qvo_core::Part;
using qvo_core::Unit;
using qvo_nastran::import_nastran;
using qvo_nastran::import_nastran_bytes;
using qvo_nastran::NastranError;
using qvo_nastran::NastranErrorKind;
using Strings = std::vector<std::string>;

// Names in document order, so a comparison also checks the order of the parts.
Strings part_names(const Document& doc) {
  Strings out;
  for (const auto& p : doc.parts) out.push_back(p.name);
  return out;
}

// One entry per boundary condition, in order; for constraints the face group is the grid id as
// text.
Strings face_groups(const Part& part) {
  Strings out;
  for (const auto& bc : part.semantics.boundary_conditions) out.push_back(bc.face_group);
  return out;
}

// Callers pass only parts whose geometry gives a mesh, since the result is dereferenced at once.
const qvo_geom::Mesh& mesh_of(const Part& part) {
  return *part.geometry.mesh();
}

// The report entries after "units_assumed_SI": the per-part ones.
std::vector<EntityFidelity> part_entries(const FidelityReport& report) {
  // The entries before the marker are per-card ones such as "GRID", as GridsOnlyGiveNoParts shows.
  auto it = report.entities.begin();
  while (it != report.entities.end() && it->entity != "units_assumed_SI") ++it;
  EXPECT_NE(it, report.entities.end());
  return {it + 1, report.entities.end()};
}

// "2026-12-16T08:34:46Z": digits where the pattern has "9", the rest as it
// stands (a plain check; <regex> draws GCC 12 warnings at -O2).
bool is_utc_timestamp(std::string_view text) {
  // A '9' stands for any digit; every other character must match exactly.
  constexpr std::string_view kPattern = "9999-99-99T99:99:99Z";
  // The length check comes first so that indexing both views by i stays in range.
  if (text.size() != kPattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // For example index 10 must be 'T', and index 0 any digit.
    if (kPattern[i] == '9' ? !digit : text[i] != kPattern[i]) return false;
  }
  return true;
}

// Four grids, ids 1 to 4, at the corners of a unit square in the z = 0 plane; tests append element
// and property cards to them.
const char* const kFourGrids =
    "GRID,1,,0.,0.,0.\nGRID,2,,1.,0.,0.\nGRID,3,,1.,1.,0.\nGRID,4,,0.,1.,0.\n";

TEST(ImportNastran, PartNames) {
  struct Case {
    const char* elements;
    Strings names;
  };
  // Parts come out in ascending PID order, pid_-4 before pid_7; "nastran_model" appears when every
  // element falls under PID 0.
  const Case cases[] = {
      {"CQUAD4,1,2,1,2,3,4\nCQUAD4,2,1,1,2,3,4\n", {"pid_1", "pid_2"}},
      // A shell without a PID takes the PSHELL of its EID; without one, as
      // meshers write them, and for a solid, the PID is 0.
      {"CQUAD4,1,,1,2,3,4\nCTRIA3,2,,1,2,3\nPSHELL,1,1\nPSHELL,2,1\n", {"pid_1", "pid_2"}},
      {"CQUAD4,1,,1,2,3,4\nCTRIA3,2,,1,2,3\n", {"nastran_model"}},
      {"CQUAD4,1,,1,2,3,4\nCTRIA3,2,,1,2,3\nPSHELL,2,1\n", {"pid_0", "pid_2"}},
      {"CTETRA,1,,1,2,3,4\nCTETRA,2,,1,2,3,4\n", {"nastran_model"}},
      {"CQUAD4,1,3,1,2,3,4\nCTRIA3,2,,1,2,3\n", {"pid_0", "pid_3"}},
      {"CTRIA3,2,-4,1,2,3\nCTRIA3,3,7,1,2,3\n", {"pid_-4", "pid_7"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    // The empty case has grids but no elements and so no parts.
    const auto [doc, report] = import_nastran_bytes(std::string(kFourGrids) + c.elements);
    EXPECT_EQ(part_names(doc), c.names) << c.elements;
    // Numbers are taken in SI, as the report says: lengths in metres.
    for (const Part& part : doc.parts) {
      // Every part records metres as its length unit.
      EXPECT_EQ(part.semantics.coordinate_system.length_unit, Unit::m) << c.elements;
    }
  }
}

TEST(ImportNastran, GridsOnlyGiveNoParts) {
  const auto [doc, report] = import_nastran_bytes(kFourGrids);
  EXPECT_TRUE(doc.parts.empty());
  // Exactly two entries: the one for the GRID cards and the units marker, with no per-part entries
  // after it.
  ASSERT_EQ(report.entities.size(), 2u);
  EXPECT_EQ(report.entities[0].entity, "GRID");
  EXPECT_EQ(report.entities[1].entity, "units_assumed_SI");
  EXPECT_EQ(report.source_format, "nastran");
  EXPECT_EQ(report.target_format, "qvo");
}

TEST(ImportNastran, MaterialsByPropertyId) {
  // MAT1 fields here are MID 1, E 2.1e11 written with an implicit exponent, blank G, nu 0.3 and
  // rho 7.8e3.
  const auto [doc, report] = import_nastran_bytes(std::string(kFourGrids) +
                                                  "CQUAD4,1,1,1,2,3,4\nCQUAD4,2,2,1,2,3,4\n"
                                                  "MAT1,1,2.1+11,,0.3,7.8+3\n");
  ASSERT_EQ(part_names(doc), (Strings{"pid_1", "pid_2"}));
  const auto& mats = doc.parts[0].semantics.materials;
  ASSERT_EQ(mats.size(), 1u);
  EXPECT_EQ(mats[0].name, "mat_1");
  EXPECT_EQ(mats[0].elastic_modulus, (qvo_core::Quantity{2.1e11, Unit::Pa}));
  EXPECT_EQ(mats[0].poisson_ratio, 0.3);
  EXPECT_EQ(mats[0].density, (qvo_core::Quantity{7800.0, Unit::kg_m3}));
  EXPECT_EQ(mats[0].yield_strength, std::nullopt);
  EXPECT_TRUE(doc.parts[1].semantics.materials.empty());
  // Only PID 2 lacks a MAT1, so one dropped entry with count 1 is recorded.
  EXPECT_EQ(
      part_entries(report),
      (std::vector<EntityFidelity>{{"property_card_not_parsed", 1, EntityStatus::dropped,
                                    "PID 2 has no matching MAT1/MAT8; PSHELL/PSOLID not parsed"}}));
  // A dropped entry brings the overall fidelity down to degraded.
  EXPECT_EQ(report.overall, Fidelity::degraded);
}

TEST(ImportNastran, MaterialsByPropertyCard) {
  struct Case {
    const char* cards;
    std::vector<std::string> materials;  // of the one part, pid_1
    std::vector<std::string> part_entries;
    const char* note;  // of the last part entry, when it is checked
  };
  // One entity name serves several cases, so the note tells them apart.
  const char* kNotCarried = "property_material_not_carried";
  const Case cases[] = {
      // The property's own material, even where a material shares its id.
      {"PSHELL,1,7,.001\nMAT1,7,7.+10\nMAT1,1,2.1+11\n", {"mat_7"}, {}, nullptr},
      {"PSOLID,1,2\nMAT8,2,1.5E11\n", {"mat_2"}, {"MAT8_approximation"}, nullptr},
      // A property card whose material the deck does not hold as MAT1 or
      // MAT8 takes no other material, one that shares its id included.
      {"PSHELL,1,9\nMAT1,1,2.1+11\nMAT2,9,1.\n",
       {},
       {kNotCarried},
       "PSHELL 1 names MID 9, which no MAT1 or MAT8 card gives; no material carried"},
      {"PSOLID,1,9\n",
       {},
       {kNotCarried},
       "PSOLID 1 names MID 9, which no MAT1 or MAT8 card gives; no material carried"},
      {"PSHELL,1\nMAT1,1,2.1+11\n", {}, {kNotCarried}, "PSHELL 1 names no material"},
      {"PSHELL,1,,.001,7\nMAT1,7,1.\n",
       {},
       {kNotCarried},
       "PSHELL 1 gives no MID1 (membrane material), only MID2 7; no material carried"},
      // Without a property card of its own: the material of the same id.
      {"MAT1,1,2.1+11\n", {"mat_1"}, {}, nullptr},
      {"PSHELL,2,7\nMAT1,7,1.\n",
       {},
       {"property_card_not_parsed"},
       "PID 1 has no matching MAT1/MAT8; PSHELL/PSOLID not parsed"},
      // A composite layup is a property card: the material sharing its id
      // is not its plies'.
      {"PCOMP,1,,,,,,,,2,.001,0.\nMAT8,1,1.5E11\nMAT8,2,1.5E11\n",
       {},
       {kNotCarried},
       "PCOMP 1 is a composite layup, whose plies (their materials, thicknesses and angles) are "
       "not read; no material carried"},
      {"PCOMPG,1\n",
       {},
       {kNotCarried},
       "PCOMPG 1 is a composite layup, whose plies (their materials, thicknesses and angles) are "
       "not read; no material carried"},
  };
  for (const Case& c : cases) {
    // A single triangle with PID 1 over grids 1–3 always makes exactly one part; only the appended
    // cards vary.
    const auto [doc, report] =
        import_nastran_bytes(std::string(kFourGrids) + "CTRIA3,1,1,1,2,3\n" + c.cards);
    ASSERT_EQ(part_names(doc), (Strings{"pid_1"})) << c.cards;
    Strings materials;
    for (const auto& m : doc.parts[0].semantics.materials) materials.push_back(m.name);
    EXPECT_EQ(materials, c.materials) << c.cards;
    const std::vector<EntityFidelity> found = part_entries(report);
    Strings entries;
    for (const auto& e : found) entries.push_back(e.entity);
    EXPECT_EQ(entries, c.part_entries) << c.cards;
    // A null note skips the status and note checks, as for cases whose last entry is an
    // approximation or absent.
    if (c.note != nullptr) {
      EXPECT_EQ(found.back().status, EntityStatus::dropped) << c.cards;
      EXPECT_EQ(found.back().note, c.note) << c.cards;
    }
  }
  // Values are carried through the PSHELL to MID 7, for example 7.+10 read as 7.0e10 Pa.
  const auto [doc, report] = import_nastran_bytes(
      std::string(kFourGrids) + "CTRIA3,1,1,1,2,3\nPSHELL,1,7\nMAT1,7,7.+10,,0.33,2700.\n");
  const auto& m = doc.parts[0].semantics.materials.at(0);
  EXPECT_EQ(m.elastic_modulus, (qvo_core::Quantity{7.0e10, Unit::Pa}));
  EXPECT_EQ(m.poisson_ratio, 0.33);
  EXPECT_EQ(m.density, (qvo_core::Quantity{2700.0, Unit::kg_m3}));
}

TEST(ImportNastran, CompositeMaterialIsApproximated) {
  // MAT8 fields: MID 6, E1 1.5e11, E2 9e9, NU12 0.25, G12 5e9, two blanks, then RHO 1600; E1, NU12
  // and RHO are what is kept.
  const auto [doc, report] = import_nastran_bytes(
      std::string(kFourGrids) + "CTRIA3,1,6,1,2,3\nMAT8,6,1.5E11,9.E9,0.25,5.E9,,,1600.\n");
  ASSERT_EQ(doc.parts.size(), 1u);
  const auto& mats = doc.parts[0].semantics.materials;
  ASSERT_EQ(mats.size(), 1u);
  EXPECT_EQ(mats[0].name, "mat_6");
  EXPECT_EQ(mats[0].elastic_modulus->value, 1.5e11);
  EXPECT_EQ(mats[0].poisson_ratio, 0.25);
  EXPECT_EQ(mats[0].density->value, 1600.0);
  EXPECT_EQ(
      part_entries(report),
      (std::vector<EntityFidelity>{{"MAT8_approximation", 1, EntityStatus::approximate,
                                    "MAT8 composite MID 6 stored as isotropic approximation"}}));
  // An approximate entry with nothing dropped gives an overall of approximate rather than
  // degraded.
  EXPECT_EQ(report.overall, Fidelity::approximate);
}

// Each kind of per-part entry lists a few dozen parts, then one entry counts
// the rest: the counts of a kind sum to the parts it concerns.
TEST(ImportNastran, PerPartEntriesPastAFewDozenShareOneEntry) {
  struct Case {
    const char* property;  // the cards of property k, "{}" standing for k
    const char* entity;
    bool material_kept;
    const char* rest_note;
  };
  const char* kNotCarried =
      "property cards name no material that a MAT1 or MAT8 card gives, or are composite layups "
      "whose plies are not read; no material carried";
  const Case cases[] = {
      {"PSHELL,{},9999\n", "property_material_not_carried", false, kNotCarried},
      // A layup's plies name a material the deck gives, which it does not carry.
      {"PCOMP,{},,,,,,,,9999,.1\nMAT8,9999,1.5E11\n", "property_material_not_carried", false,
       kNotCarried},
      {"", "property_card_not_parsed", false,
       "PIDs have no matching MAT1/MAT8 and no property card read; no material carried"},
      {"MAT8,{},1.5E11\n", "MAT8_approximation", true,
       "MAT8 composite materials stored as isotropic approximation"},
  };
  // With 32 parts the list is exactly full and has no rest entry; with 1000 it holds 32 entries
  // plus one counting 968.
  for (const std::size_t parts : {std::size_t{32}, std::size_t{1000}}) {
    for (const Case& c : cases) {
      std::string text = kFourGrids;
      for (std::size_t k = 1; k <= parts; ++k) {
        const std::string pid = std::to_string(k);
        // Element k uses PID k, so every element makes a part of its own.
        text += "CTRIA3," + pid + "," + pid + ",1,2,3\n";
        std::string cards = c.property;
        // The search restarts after each replacement because the replaced text changes length and
        // may hold further "{}".
        for (std::size_t at; (at = cards.find("{}")) != std::string::npos;) {
          cards.replace(at, 2, pid);
        }
        text += cards;
      }
      const auto [doc, report] = import_nastran_bytes(text);
      ASSERT_EQ(doc.parts.size(), parts);
      uint64_t concerned = 0;
      for (const Part& part : doc.parts) {
        // The comparison adds 1 for each part in the state the entry reports: no material for the
        // dropping cases, a material for the MAT8 case.
        concerned += part.semantics.materials.empty() != c.material_kept;
      }
      const std::vector<EntityFidelity> entries = part_entries(report);
      // At most 32 parts get an entry of their own.
      const std::size_t listed = std::min<std::size_t>(parts, 32);
      // The bool adds one entry for the rest only when parts exceed the listed count: 1000 gives
      // 33 entries, 32 gives 32.
      ASSERT_EQ(entries.size(), listed + (parts > listed)) << c.entity << " " << parts;
      uint64_t counted = 0;
      for (const EntityFidelity& e : entries) {
        EXPECT_EQ(e.entity, c.entity);
        counted += e.count;
      }
      // Listed entries each count one part, so together with the rest entry the counts sum to the
      // parts concerned.
      EXPECT_EQ(counted, concerned) << c.entity;
      EXPECT_EQ(concerned, parts);
      if (parts > listed) {
        EXPECT_EQ(entries.back().count, parts - listed);
        // For 1000 parts the note reads "968 more " followed by the case's rest note.
        EXPECT_EQ(entries.back().note, std::to_string(parts - listed) + " more " + c.rest_note);
      }
    }
  }
}

TEST(ImportNastran, PropertyZeroWithoutMaterialRecordsNothing) {
  // A blank PID with no PSHELL for the EID gives PID 0, which is neither reported nor degrades the
  // result.
  const auto [doc, report] = import_nastran_bytes(std::string(kFourGrids) + "CTRIA3,1,,1,2,3\n");
  EXPECT_TRUE(part_entries(report).empty());
  EXPECT_EQ(report.overall, Fidelity::lossless);
}

TEST(ImportNastran, VerticesInAscendingGridIdAndElementsMissingGridsDropped) {
  // Grids are given out of id order, and the quadrilateral names grid 99, which no GRID card
  // gives.
  const auto [doc, report] = import_nastran_bytes(
      "GRID,30,,3.,0.,0.\nGRID,10,,1.,0.,0.\nGRID,20,,2.,0.,0.\nGRID,40,,4.,0.,0.\n"
      "CQUAD4,1,,40,10,20,99\n"
      "CTRIA3,2,,30,10,20\n");
  ASSERT_EQ(doc.parts.size(), 1u);
  const auto& mesh = mesh_of(doc.parts[0]);
  // The quadrilateral lacks grid 99: none of its triangles, nor grid 40.
  EXPECT_EQ(mesh.vertices, (std::vector<std::array<float, 3>>{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
  // The triangle over grids 30, 10, 20 maps to local indices 2, 0, 1.
  EXPECT_EQ(mesh.faces, (std::vector<std::array<uint32_t, 3>>{{2, 0, 1}}));
  // The entry just before the last one holds the count of dropped elements.
  EXPECT_EQ(report.entities[report.entities.size() - 2].entity, "elements_missing_grids");
  EXPECT_EQ(report.entities[report.entities.size() - 2].count, 1u);
  EXPECT_FALSE(mesh.normals.has_value());
  EXPECT_FALSE(mesh.uvs.has_value());
  EXPECT_FALSE(mesh.face_groups.has_value());
  EXPECT_TRUE(mesh.group_names.empty());
}

TEST(ImportNastran, CoordinatesRoundToNearestFloat) {
  // The degenerate triangle names grid 1 three times and so yields a single vertex.
  const auto [doc, report] = import_nastran_bytes("GRID,1,,0.1,1e300,-1D-50\nCTRIA3,1,,1,1,1\n");
  const auto& v = mesh_of(doc.parts[0]).vertices;
  ASSERT_EQ(v.size(), 1u);
  // 0.1 rounds to the nearest float, 1e300 overflows to infinity and -1e-50 underflows to negative
  // zero.
  EXPECT_EQ(v[0][0], 0.1f);
  EXPECT_EQ(v[0][1], INFINITY);
  EXPECT_EQ(v[0][2], -0.0f);
  // -0.0f compares equal to 0.0f, so the sign is checked on its own.
  EXPECT_TRUE(std::signbit(v[0][2]));
}

TEST(ImportNastran, EachPartHasItsOwnVertices) {
  // The two triangles share grids 1 and 3, yet each part gets its own copy of them.
  const auto [doc, report] =
      import_nastran_bytes(std::string(kFourGrids) + "CTRIA3,1,1,1,2,3\nCTRIA3,2,2,1,3,4\n");
  ASSERT_EQ(doc.parts.size(), 2u);
  for (const auto& part : doc.parts) {
    EXPECT_EQ(mesh_of(part).vertices.size(), 3u);
    EXPECT_EQ(mesh_of(part).faces, (std::vector<std::array<uint32_t, 3>>{{0, 1, 2}}));
  }
  // Part 2 uses grids 1, 3, 4, so grid 4 at (0, 1, 0) is its local vertex 2.
  EXPECT_EQ(mesh_of(doc.parts[1]).vertices[2], (std::array<float, 3>{0, 1, 0}));
}

TEST(ImportNastran, PartWithoutAnyGridIsEmpty) {
  // No GRID cards at all: the part still exists, with an empty mesh, a zero box and its material.
  const auto [doc, report] = import_nastran_bytes("CTRIA3,1,5,1,2,3\nMAT1,5,1.\n");
  ASSERT_EQ(doc.parts.size(), 1u);
  EXPECT_TRUE(mesh_of(doc.parts[0]).vertices.empty());
  EXPECT_TRUE(mesh_of(doc.parts[0]).faces.empty());
  EXPECT_EQ(doc.parts[0].bounding_box->min, (qvo_geom::Point3{0, 0, 0}));
  EXPECT_EQ(doc.parts[0].bounding_box->max, (qvo_geom::Point3{0, 0, 0}));
  EXPECT_EQ(doc.parts[0].semantics.materials.size(), 1u);
}

TEST(ImportNastran, ConditionsGoToEveryPartTheyTouch) {
  // PLOAD 7 covers grids 1–4 and so both triangles; SPC on grid 2 reaches only element 1, which
  // uses grids 1, 2, 3.
  const auto [doc, report] = import_nastran_bytes(std::string(kFourGrids) +
                                                  "GRID,5,,9.,9.,9.\n"
                                                  "CTRIA3,1,1,1,2,3\nCTRIA3,2,2,1,3,4\n"
                                                  "PLOAD,7,2.5,1,2,3,4\n"
                                                  "SPC,1,2,123,0.1\n"
                                                  "SPC,1,5,123\n"   // grid in no element
                                                  "PLOAD,8,1.\n");  // no grids
  ASSERT_EQ(doc.parts.size(), 2u);
  const auto& bc1 = doc.parts[0].semantics.boundary_conditions;
  const auto& bc2 = doc.parts[1].semantics.boundary_conditions;
  ASSERT_EQ(bc1.size(), 2u);
  EXPECT_EQ(bc1[0].face_group, "pl_7");
  EXPECT_EQ(bc1[0].type, BcType::pressure);
  EXPECT_EQ(bc1[0].value, (qvo_core::Quantity{2.5, Unit::Pa}));
  EXPECT_EQ(bc1[0].direction, std::nullopt);
  // An SPC's face group is the grid id, and its enforced value is taken in metres.
  EXPECT_EQ(bc1[1].face_group, "2");
  EXPECT_EQ(bc1[1].type, BcType::fixed_displacement);
  EXPECT_EQ(bc1[1].value, (qvo_core::Quantity{0.1, Unit::m}));
  ASSERT_EQ(bc2.size(), 1u);
  // The pressure touching both parts is stored identically in each.
  EXPECT_EQ(bc2[0], bc1[0]);
}

// A GRID's PS, written or GRDSET's, fixes the grid in every part using it;
// a PS of rotations alone is reported, not kept.
TEST(ImportNastran, PermanentConstraintsAreConditions) {
  // GRDSET's PS of 3 applies to grids 2, 4 and 5, which have none of their own; grid 1 has 123 and
  // grid 3 only the rotation 6.
  const auto [doc, report] = import_nastran_bytes(
      "GRID,1,,0.,0.,0.,,123\nGRID,2,,1.,0.,0.\nGRID,3,,1.,1.,0.,,6\nGRID,4,,0.,1.,0.\n"
      "GRID,5,,9.,9.,9.\nGRDSET,,,,,,,3\nCTRIA3,1,1,1,2,3\nCTRIA3,2,2,1,3,4\nMAT1,1,1.\n"
      "MAT1,2,1.\n");
  ASSERT_EQ(doc.parts.size(), 2u);
  for (const auto& part : doc.parts) {
    for (const auto& bc : part.semantics.boundary_conditions) {
      EXPECT_EQ(bc.type, BcType::fixed_displacement);
      EXPECT_EQ(bc.value, (qvo_core::Quantity{0.0, Unit::m}));
    }
  }
  // Part 1 holds grids 1, 2, 3 and part 2 grids 1, 3, 4; grid 3 is fixed in neither.
  EXPECT_EQ(face_groups(doc.parts[0]), (Strings{"1", "2"}));
  EXPECT_EQ(face_groups(doc.parts[1]), (Strings{"1", "4"}));
  // The GRID_PS entry comes right after the GRID entry.
  EXPECT_EQ(report.entities[1],
            (EntityFidelity{"GRID_PS", 1, EntityStatus::dropped,
                            "1 grids' PS holds no translational component (first: grid 3, "
                            "'6'); not kept"}));
}

// A shell without its PID is the property of its EID, and takes that
// property's material.
TEST(ImportNastran, BlankShellPropertyIdIsTheElementId) {
  // Fixed-field shell whose PID columns 17–24 are blank, so the PID is taken from EID 7.
  const auto [doc, report] = import_nastran_bytes(
      std::string(kFourGrids) +
      "CQUAD4  7               1       2       3       4\nPSHELL,7,3,.01\nMAT1,3,7.+10,,.33\n");
  ASSERT_EQ(part_names(doc), (Strings{"pid_7"}));
  ASSERT_EQ(doc.parts[0].semantics.materials.size(), 1u);
  EXPECT_EQ(doc.parts[0].semantics.materials[0].name, "mat_3");
  EXPECT_TRUE(part_entries(report).empty());
  // No per-part entries, yet the overall fidelity is approximate.
  EXPECT_EQ(report.overall, Fidelity::approximate);  // the shell's thickness
}

TEST(ImportNastran, ProvenanceAndContentHash) {
  // With the FORCE card in the deck the overall result is degraded, and the provenance holds that
  // same value.
  const auto [doc, report] =
      import_nastran_bytes(std::string(kFourGrids) + "CQUAD4,1,1,1,2,3,4\nFORCE,1\n");
  ASSERT_TRUE(doc.provenance.tool_of_origin.has_value());
  EXPECT_EQ(doc.provenance.tool_of_origin->name, "qvo-nastran");
  EXPECT_EQ(doc.provenance.tool_of_origin->version, "1.0.2");
  EXPECT_TRUE(is_utc_timestamp(doc.provenance.tool_of_origin->timestamp_iso));
  EXPECT_EQ(doc.provenance.conversion_fidelity, Fidelity::degraded);
  EXPECT_EQ(doc.provenance.conversion_fidelity, report.overall);
  EXPECT_EQ(doc.schema_version, "0.2");
  // Hashed once, before the provenance was set: a fresh hash is the same.
  EXPECT_EQ(doc.provenance.content_hash, doc.compute_content_hash());
}

TEST(ImportNastran, IsoTimestamp) {
  // The helper is checked against a real timestamp as well as the wrong forms below.
  EXPECT_TRUE(is_utc_timestamp(qvo_core::text::utc_timestamp_now()));
  // A space in place of the 'T' fails the literal match.
  EXPECT_FALSE(is_utc_timestamp("2026-12-16 08:34:46Z"));
  // A one-digit second makes the text one character short.
  EXPECT_FALSE(is_utc_timestamp("2026-12-16T08:34:4Z"));
}

TEST(ImportNastran, FileErrorsCarryTheBareOsText) {
  qvo_test::TempDir dir;
  // A lone 0xE9 byte is not valid UTF-8, and the read fails even though it sits in a comment line.
  const std::string latin1 = dir.write("latin1.bdf", "$ caf\xE9\nGRID,1,,0.,0.,0.\n");
  const std::pair<std::string, std::string> cases[] = {
      {dir.file("missing.bdf"), "No such file or directory (os error 2)"},
      {dir.path().string(), "Is a directory (os error 21)"},
      {latin1, "stream did not contain valid UTF-8"},
      {std::string("a\0b.bdf", 7), "file name contained an unexpected NUL byte"},
  };
  for (const auto& [path, text] : cases) {
    try {
      import_nastran(path);
      // Reached only when the import returned instead of throwing.
      ADD_FAILURE() << path;
    } catch (const NastranError& e) {
      EXPECT_EQ(e.kind(), NastranErrorKind::Io);
      EXPECT_EQ(e.text(), text);
    }
  }
  // The byte entry point also throws on invalid UTF-8.
  EXPECT_THROW(import_nastran_bytes("\xFF"), NastranError);
}

TEST(ImportNastran, FileAndBytesAgree) {
  qvo_test::TempDir dir;
  // The CRLF after the CQUAD4 line also checks that both entry points handle line ends alike.
  const std::string text = std::string(kFourGrids) + "CQUAD4,1,1,1,2,3,4\r\nMAT1,1,1.\n";
  const auto [a, ra] = import_nastran(dir.write("m.dat", text));
  const auto [b, rb] = import_nastran_bytes(text);
  EXPECT_EQ(ra, rb);
  ASSERT_EQ(a.parts.size(), 1u);
  EXPECT_EQ(a.parts[0].geometry, b.parts[0].geometry);
  EXPECT_EQ(a.parts[0].semantics, b.parts[0].semantics);
}

}  // namespace

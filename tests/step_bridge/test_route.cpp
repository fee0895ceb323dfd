// How files reach the fallback, and what its report says, through the
// importer's entry: a faceted file (polygons over planes, which the own
// mapping of advanced B-reps does not take) goes to OpenCASCADE; section
// keywords inside strings and comments keep a file with the own reading; a
// refusal is named in the report. The fixtures were written by OpenCASCADE
// (make_fixtures.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/os_files.hpp"
#include "step/step.hpp"

namespace {

using qvo_core::EntityStatus;
using qvo_core::Fidelity;
using qvo_core::FidelityReport;

std::string fixture(const std::string& name) {
  const qvo_core::Bytes bytes = qvo_core::read_whole_file(std::string(QVO_SOURCE_DIR) +
                                                          "/tests/fixtures/step_bridge/" + name);
  return std::string(bytes.view());
}

const qvo_core::EntityFidelity* entry(const FidelityReport& report, const std::string& entity) {
  const auto it = std::find_if(report.entities.begin(), report.entities.end(),
                               [&](const auto& e) { return e.entity == entity; });
  return it == report.entities.end() ? nullptr : &*it;
}

using Entry = std::tuple<std::string, uint64_t, EntityStatus, std::optional<std::string>>;

std::vector<Entry> entries(const FidelityReport& report) {
  std::vector<Entry> out;
  for (const auto& e : report.entities) out.emplace_back(e.entity, e.count, e.status, e.note);
  return out;
}

TEST(BridgeRoute, SectionKeywordsInStringsAndCommentsKeepTheOwnReading) {
  // DATA; in the description and in a comment, ENDSEC; in the product name.
  const std::string text = fixture("keywords_rack.step");
  ASSERT_NE(text.find("FILE_DESCRIPTION(('DATA;')"), std::string::npos);
  ASSERT_NE(text.find("/* DATA; */"), std::string::npos);
  const auto [doc, report] = qvo_step::import_step_bytes(text, "rack.step");
  EXPECT_EQ(doc.provenance.tool_of_origin->name, "qvo-step");
  ASSERT_EQ(doc.parts.size(), 1u);
  EXPECT_EQ(doc.parts[0].name, "a ENDSEC; b");
  EXPECT_EQ(doc.parts[0].geometry.brep()->faces.size(), 6u);
  ASSERT_EQ(doc.assembly.instances.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(doc.assembly.instances[i].part_ref, doc.parts[0].id);
  }
  EXPECT_EQ(entry(report, "fallback"), nullptr);
}

TEST(BridgeRoute, FacetedBoxComesThroughTheFallbackWithItsCorners) {
  const auto [doc, report] =
      qvo_step::import_step_bytes(fixture("faceted_box.step"), "dir/faceted_box.step");
  EXPECT_EQ(doc.provenance.tool_of_origin->name, "qvo-step (OCCT bridge)");
  ASSERT_EQ(doc.parts.size(), 1u);
  EXPECT_EQ(doc.parts[0].name, "faceted_box");
  const qvo_geom::BRep& brep = *doc.parts[0].geometry.brep();
  ASSERT_EQ(brep.faces.size(), 6u);
  EXPECT_EQ(brep.surface_params.size(), 6u);
  // Four polygon sides per facet, each a line with two vertices of its own.
  EXPECT_EQ(brep.edges.size(), 24u);
  EXPECT_EQ(brep.vertices.size(), 48u);
  for (const auto& edge : brep.edges) EXPECT_EQ(edge.curve, qvo_core::CurveType::line);
  EXPECT_EQ(doc.parts[0].bounding_box->min, (qvo_core::Point3{0.0, 0.0, 0.0}));
  // In the file's inches, as written.
  EXPECT_EQ(doc.parts[0].bounding_box->max,
            (qvo_core::Point3{1.181102362205, 0.787401574803, 0.393700787402}));
  EXPECT_EQ(doc.parts[0].semantics.coordinate_system.length_unit, qvo_core::Unit::inch);
  EXPECT_EQ(entries(report),
            (std::vector<Entry>{
                {"VERTEX_POINT", 48, EntityStatus::lossless, "OCCT bridge"},
                {"EDGE_CURVE", 24, EntityStatus::lossless, "OCCT bridge"},
                {"ADVANCED_FACE", 6, EntityStatus::lossless, "OCCT bridge"},
                // One product, named nowhere in the part.
                {"PRODUCT", 1, EntityStatus::dropped, "not carried by the OCCT bridge"},
            }));
}

TEST(BridgeRoute, WhatTheFallbackLeavesOutIsNamedWithItsCount) {
  // Two placed boxes of one coloured product under an assembly.
  const auto [doc, report] = qvo_step::import_step_bytes(fixture("faceted_rack.step"), "rack.step");
  EXPECT_EQ(doc.provenance.tool_of_origin->name, "qvo-step (OCCT bridge)");
  EXPECT_TRUE(doc.assembly.instances.empty());
  ASSERT_EQ(doc.parts.size(), 1u);
  EXPECT_EQ(doc.parts[0].geometry.brep()->faces.size(), 6u);
  // One box at its own place, not two in a row.
  EXPECT_EQ(doc.parts[0].bounding_box->max, (qvo_core::Point3{10.0, 6.0, 4.0}));
  const std::vector<Entry> all = entries(report);
  const std::vector<Entry> left_out(all.begin() + 3, all.end());
  EXPECT_EQ(left_out,
            (std::vector<Entry>{
                {"NEXT_ASSEMBLY_USAGE_OCCURRENCE", 2, EntityStatus::dropped,
                 "not carried by the OCCT bridge"},
                {"CONTEXT_DEPENDENT_SHAPE_REPRESENTATION", 2, EntityStatus::dropped,
                 "not carried by the OCCT bridge"},
                {"ITEM_DEFINED_TRANSFORMATION", 2, EntityStatus::dropped,
                 "not carried by the OCCT bridge"},
                {"PRODUCT", 2, EntityStatus::dropped, "not carried by the OCCT bridge"},
                {"STYLED_ITEM", 1, EntityStatus::dropped, "not carried by the OCCT bridge"},
            }));
  EXPECT_EQ(report.overall, Fidelity::degraded);
  EXPECT_EQ(doc.provenance.conversion_fidelity, Fidelity::degraded);
}

TEST(BridgeRoute, ARefusalIsNamedInTheReport) {
  // OpenCASCADE's scanner refuses a number this long; the own reading takes
  // it but maps no topology.
  std::string text = fixture("faceted_box.step");
  const std::string point = "#12 = CARTESIAN_POINT('',(0.,0.,0.));";
  text.replace(text.find(point), point.size(),
               "#12 = CARTESIAN_POINT('',(0." + std::string(20000, '0') + ",0.,0.));");
  for (int run = 0; run < 2; ++run) {
    const auto [doc, report] = qvo_step::import_step_bytes(text, "box.step");
    EXPECT_EQ(doc.provenance.tool_of_origin->name, "qvo-step");
    const auto* fallback = entry(report, "fallback");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->count, 0u);
    EXPECT_EQ(fallback->status, EntityStatus::dropped);
    // OpenCASCADE's clause naming the fault, without the framing and the
    // memory address it puts before it, so that every run says the same.
    EXPECT_EQ(fallback->note,
              "OCCT read: Standard_Failure: input buffer overflow, can't enlarge buffer because "
              "scanner us\u2026");
    EXPECT_EQ(report.overall, Fidelity::degraded);
    EXPECT_EQ(doc.provenance.conversion_fidelity, Fidelity::degraded);
  }
}

// OpenCASCADE refuses a text holding a string of 16,381 bytes or more; such
// strings only name or describe, so the reader is handed a text without
// them, and the part keeps the solid's name as the own reader reads it.
TEST(BridgeRoute, LongStringsNeitherEmptyThePartNorLoseItsName) {
  const std::string long_name = std::string(16381, 'n') + "'s end";
  const std::string description = "'" + std::string(20000, 'd') + "'";
  std::string text = fixture("faceted_box.step");
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"'Open CASCADE Shape Model'", description},
           {"PRODUCT('Open CASCADE STEP translator 7.6 5'", "PRODUCT(" + description},
           {"#15 = FACETED_BREP(''", "#15 = FACETED_BREP('" + std::string(16381, 'n') + "''s end'"},
       }) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  const auto [doc, report] = qvo_step::import_step_bytes(text, "box.step");
  EXPECT_EQ(doc.provenance.tool_of_origin->name, "qvo-step (OCCT bridge)");
  EXPECT_EQ(entry(report, "fallback"), nullptr);
  ASSERT_EQ(doc.parts.size(), 1u);
  EXPECT_EQ(doc.parts[0].name, long_name);
  EXPECT_EQ(doc.parts[0].geometry.brep()->faces.size(), 6u);
  EXPECT_EQ(doc.parts[0].geometry.brep()->edges.size(), 24u);
}

TEST(BridgeRoute, WithoutTheFallbackNothingIsSaidOfIt) {
  const auto [doc, report] = qvo_step::import_step_bytes(fixture("faceted_box.step"), "box.step",
                                                         qvo_step::Fallback::Skip);
  EXPECT_EQ(doc.provenance.tool_of_origin->name, "qvo-step");
  EXPECT_EQ(entry(report, "fallback"), nullptr);
}

}  // namespace

/*
 * Checks the content hash against the b3sum helper, first for the raw BLAKE3 digest and then for
 * whole documents. content_hash_text turns a Document into compact JSON made of its parts and its
 * assembly only. compute_content_hash is the hex digest of that text. Document::create stores that
 * digest in provenance, and it stays there unchanged until refresh_content_hash is called. The
 * tables at the end list which edits move the hash and which do not.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <limits>
#include <string>

#include "core/json/write.hpp"
#include "core/model.hpp"
#include "support/b3sum.hpp"

using namespace qvo_core;

namespace {

using qvo_test::b3sum;

// The sizes sit on each side of BLAKE3's 64-byte block and 1024-byte chunk boundaries. 0 covers
// the empty input, 2049 spans three chunks, and 1 << 20 builds a deep chunk tree.
TEST(Blake3, MatchesB3sumAcrossChunkBoundaries) {
  for (std::size_t size : {0u, 1u, 63u, 64u, 1023u, 1024u, 1025u, 2049u, 1u << 20}) {
    std::string bytes(size, '\0');
    // 251 is prime and shares no factor with 64 or 1024, so no two blocks or chunks get the same
    // bytes and a chunk-order mix-up would show.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    EXPECT_EQ(blake3_hex(bytes), b3sum(bytes)) << size << " bytes";
  }
}

// A document touching every record kind, with its hashed text written out
// by hand.
Document sample_document() {
  // The normals and face_groups are set so that the optional mesh keys appear in the expected
  // text; the third normal's -1.0 is kept as written.
  Mesh mesh;
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0.5f}};
  mesh.faces = {{0, 1, 2}};
  mesh.normals = std::vector<std::array<float, 3>>{{0, 0, 1}, {0, 0, 1}, {0, 0, -1}};
  mesh.face_groups = std::vector<uint32_t>{0};
  mesh.group_names = {"top"};
  // The embedded quotes check escaping: the expected text must hold plate \"A\". The box written
  // here is hashed as given, not recomputed.
  Part mesh_part{"p-1", "plate \"A\"", GeometryPayload{mesh}, Semantics::defaults(),
                 BoundingBox{{0, 0, 0}, {1, 1, 0.5}}};
  Material steel;
  steel.name = "steel";
  steel.poisson_ratio = 0.3;
  mesh_part.semantics.materials = {steel};
  // The direction is optional; once set, it shows up as "direction":[0.0,0.0,-1.0] after the
  // value.
  mesh_part.semantics.boundary_conditions = {
      {"top", BcType::pressure, {1.5, Unit::MPa}, Point3{0, 0, -1}}};

  BRep brep;
  brep.vertices = {{"v1", {0, 0, 0}}, {"v2", {2, 0, 0}}};
  brep.edges = {{"e1", CurveType::line, {"v1", "v2"}}};
  brep.faces = {{"f1", SurfaceType::Plane, {"e1"}}};
  // The curve params are inserted before the surface params, yet the expected text writes
  // surface_params first, so the writer's key order does not follow insertion order.
  brep.curve_params["e1"] = CurveParams{CurveParams::Line{{0, 0, 0}, {1, 0, 0}}};
  brep.surface_params["f1"] = SurfaceParams{SurfaceParams::Plane{{0, 0, 0}, {0, 0, 1}}};
  // With no bounding box, the expected text for p-2 has no bounding_box key at all.
  Part brep_part{"p-2", "edge", GeometryPayload{brep}, Semantics::defaults(), std::nullopt};
  // Only the length unit differs from the default frame, so p-2's coordinate_system is written out
  // in full with "m" instead of reusing kFrameMm.
  brep_part.semantics.coordinate_system.length_unit = Unit::m;

  Document doc;
  // The schema version and the uuid are set here but never appear in sample_hashed_text, because
  // neither is hashed.
  doc.schema_version = "0.2";
  doc.parts = {mesh_part, brep_part};
  Transform t = Transform::identity();
  // m[0][3] is the x translation; it appears as the last entry of the first transform row, -0.25.
  t.m[0][3] = -0.25;
  doc.assembly.instances = {{"p-2", "edge#1", t}};
  // The axis is nullopt and is left out of the text, while limits are written as [0.0,10.0].
  doc.assembly.mates = {
      {MateType::prismatic, {"p-1", "p-2"}, std::nullopt, std::array<double, 2>{0.0, 10.0}}};
  doc.provenance.uuid = "00000000-0000-4000-8000-000000000000";
  return doc;
}

// The default coordinate frame in compact form, shared by p-1's semantics. Every double is written
// with a decimal point, for example 0.0 rather than 0.
const char kFrameMm[] =
    R"({"origin":[0.0,0.0,0.0],"x_axis":[1.0,0.0,0.0],"z_axis":[0.0,0.0,1.0],"length_unit":"mm"})";

// The text is hand-written, key by key, in the writer's order: parts, then assembly. Only
// poisson_ratio is set on steel, so the other material fields are omitted.
std::string sample_hashed_text() {
  return std::string(R"({"parts":[)") +
         R"({"id":"p-1","name":"plate \"A\"","geometry":{"mesh":{)"
         R"("vertices":[[0.0,0.0,0.0],[1.0,0.0,0.0],[0.0,1.0,0.5]],"faces":[[0,1,2]],)"
         R"("normals":[[0.0,0.0,1.0],[0.0,0.0,1.0],[0.0,0.0,-1.0]],"face_groups":[0],)"
         R"("group_names":["top"]}},)"
         R"("semantics":{"materials":[{"name":"steel","poisson_ratio":0.3}],)"
         R"("boundary_conditions":[{"face_group":"top","type":"pressure",)"
         R"("value":{"value":1.5,"unit":"MPa"},"direction":[0.0,0.0,-1.0]}],)"
         R"("coordinate_system":)" +
         kFrameMm +
         R"(},"bounding_box":{"min":[0.0,0.0,0.0],"max":[1.0,1.0,0.5]}},)"
         R"({"id":"p-2","name":"edge","geometry":{"brep":{)"
         R"("vertices":[{"id":"v1","point":[0.0,0.0,0.0]},{"id":"v2","point":[2.0,0.0,0.0]}],)"
         R"("edges":[{"id":"e1","curve":"line","vertices":["v1","v2"]}],)"
         R"("faces":[{"id":"f1","surface":"plane","edges":["e1"]}],)"
         R"("surface_params":{"f1":{"kind":"plane","origin":[0.0,0.0,0.0],"normal":[0.0,0.0,1.0]}},)"
         R"("curve_params":{"e1":{"kind":"line","point":[0.0,0.0,0.0],"direction":[1.0,0.0,0.0]}}}},)"
         R"("semantics":{"coordinate_system":{"origin":[0.0,0.0,0.0],"x_axis":[1.0,0.0,0.0],)"
         R"("z_axis":[0.0,0.0,1.0],"length_unit":"m"}}}],)"
         R"("assembly":{"instances":[{"part_ref":"p-2","name":"edge#1","transform":)"
         R"([[1.0,0.0,0.0,-0.25],[0.0,1.0,0.0,0.0],[0.0,0.0,1.0,0.0],[0.0,0.0,0.0,1.0]]}],)"
         R"("mates":[{"type":"prismatic","parts":["p-1","p-2"],"limits":[0.0,10.0]}]}})";
}

// Both links are checked: the document maps to exactly this text, and the stored-format hash is
// b3sum of that text.
TEST(ContentHash, RecomputedOutsideOurCode) {
  const Document doc = sample_document();
  const std::string expected_text = sample_hashed_text();
  EXPECT_EQ(content_hash_text(doc), expected_text);
  EXPECT_EQ(doc.compute_content_hash(), b3sum(expected_text));

  Document empty;
  // An empty document still writes an empty parts list and an empty assembly object.
  EXPECT_EQ(content_hash_text(empty), R"({"parts":[],"assembly":{}})");
  // 26 is the exact character count of the text above, so any added whitespace or newline would
  // fail here.
  EXPECT_EQ(content_hash_text(empty).size(), 26u);
  EXPECT_EQ(empty.compute_content_hash(), b3sum(R"({"parts":[],"assembly":{}})"));
}

// Each create draws a fresh uuid, but both documents hash equal because the uuid is not part of
// the hashed text.
TEST(ContentHash, CreateDrawsUuidAndHashes) {
  const Document a = Document::create(sample_document().parts);
  const Document b = Document::create(sample_document().parts);
  EXPECT_EQ(a.schema_version, "0.2");
  EXPECT_EQ(a.assembly, Assembly{});
  EXPECT_NE(a.provenance.uuid, b.provenance.uuid);
  EXPECT_EQ(a.provenance.content_hash, b.provenance.content_hash);
  EXPECT_EQ(a.provenance.content_hash, a.compute_content_hash());
  EXPECT_TRUE(a.provenance.parent_hashes.empty());
  // A new document has neither a tool of origin nor a conversion fidelity.
  EXPECT_FALSE(a.provenance.tool_of_origin || a.provenance.conversion_fidelity);
  const std::string& h = a.provenance.content_hash;
  // 64 lowercase hex characters make up the 32-byte BLAKE3 digest.
  ASSERT_EQ(h.size(), 64u);
  EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// Editing a document does not touch the stored hash; only refresh_content_hash brings it up to
// date with compute_content_hash.
TEST(ContentHash, StaleUntilRefreshed) {
  Document doc = Document::create(sample_document().parts);
  const std::string before = doc.provenance.content_hash;
  doc.assembly.instances.push_back({"p-1", "again", Transform::identity()});
  EXPECT_EQ(doc.provenance.content_hash, before);
  EXPECT_NE(doc.compute_content_hash(), before);
  doc.refresh_content_hash();
  EXPECT_EQ(doc.provenance.content_hash, doc.compute_content_hash());
  EXPECT_NE(doc.provenance.content_hash, before);
}

using Change = void (*)(Document&);

// Each entry copies the base document, applies one edit and compares hashes. Schema version and
// provenance fields must not move the hash; every edit to parts or assembly must move it.
TEST(ContentHash, WhatCountsAndWhatDoesNot) {
  const float nanf = std::numeric_limits<float>::quiet_NaN();
  const float inff = std::numeric_limits<float>::infinity();
  const std::pair<const char*, Change> unchanged[] = {
      {"schema version", [](Document& d) { d.schema_version = "9.9"; }},
      {"uuid", [](Document& d) { d.provenance.uuid = "x"; }},
      {"stored hash", [](Document& d) { d.provenance.content_hash = "stale"; }},
      {"tool",
       [](Document& d) {
         // Even a filled tool of origin leaves the hash alone.
         d.provenance.tool_of_origin = ToolOfOrigin{"t", "1", "now"};
       }},
      {"fidelity", [](Document& d) { d.provenance.conversion_fidelity = Fidelity::degraded; }},
      {"parents", [](Document& d) { d.provenance.parent_hashes = {"abc"}; }},
  };
  // These edits are small on purpose: one trailing space, 1e-300 in one matrix entry, a
  // default-constructed instance, an empty box where there was none. Each must still change the
  // text.
  const std::pair<const char*, Change> changed[] = {
      {"part name", [](Document& d) { d.parts[0].name += " "; }},
      {"part order", [](Document& d) { std::swap(d.parts[0], d.parts[1]); }},
      {"new instance", [](Document& d) { d.assembly.instances.push_back({}); }},
      {"one transform entry",
       [](Document& d) { d.assembly.instances[0].transform.m[3][2] = 1e-300; }},
      {"bounding box filled", [](Document& d) { d.parts[1].bounding_box = BoundingBox{}; }},
      {"negative zero", [](Document& d) { d.parts[0].geometry.mesh()->vertices[0][0] = -0.0f; }},
      {"normals emptied", [](Document& d) { d.parts[0].geometry.mesh()->normals->clear(); }},
      {"normals absent", [](Document& d) { d.parts[0].geometry.mesh()->normals.reset(); }},
      {"mate limit", [](Document& d) { (*d.assembly.mates[0].limits)[1] = 10.5; }},
  };
  const Document base = sample_document();
  const std::string base_hash = base.compute_content_hash();
  for (const auto& [name, change] : unchanged) {
    Document d = base;
    change(d);
    EXPECT_EQ(d.compute_content_hash(), base_hash) << name;
  }
  for (const auto& [name, change] : changed) {
    Document d = base;
    change(d);
    EXPECT_NE(d.compute_content_hash(), base_hash) << name;
  }
  // Parameter maps hash the same whatever their insertion order.
  Document forward = base;
  Document backward = base;
  const SurfaceParams plane = base.parts[1].geometry.brep()->surface_params.at("f1");
  for (const char* id : {"f10", "F2", "f2"})
    forward.parts[1].geometry.brep()->surface_params[id] = plane;
  for (const char* id : {"f2", "F2", "f10"})
    backward.parts[1].geometry.brep()->surface_params[id] = plane;
  EXPECT_EQ(forward.compute_content_hash(), backward.compute_content_hash());
  EXPECT_NE(forward.compute_content_hash(), base_hash);

  // NaN and infinity are both written as null.
  Document with_nan = base;
  Document with_inf = base;
  with_nan.parts[0].geometry.mesh()->vertices[2][1] = nanf;
  with_inf.parts[0].geometry.mesh()->vertices[2][1] = -inff;
  EXPECT_EQ(with_nan.compute_content_hash(), with_inf.compute_content_hash());
  EXPECT_NE(with_nan.compute_content_hash(), base_hash);
}

}  // namespace

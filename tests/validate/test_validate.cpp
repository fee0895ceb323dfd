// The checks in their order, with their severities, messages and parts, one
// case per rule of the profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "validate/validate.hpp"

namespace qvo_validate {
// Readable failures.
void PrintTo(const Finding& f, std::ostream* os) {
  *os << "{" << f.check << ", " << severity_text(f.severity) << ", " << f.message << ", "
      << f.part.value_or("(none)") << "}";
}
}  // namespace qvo_validate

namespace {

using qvo_core::Document;
using qvo_core::Part;
using qvo_geom::Mesh;
using qvo_validate::Finding;
using qvo_validate::Profile;
using qvo_validate::ProfileKind;
using qvo_validate::Severity;

// Every comparison with a quiet NaN is false, so the stale-box check must count it as a mismatch
// rather than as within tolerance.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Only the name is set, which is enough to keep missing_material quiet.
qvo_core::Material material(std::string name) {
  qvo_core::Material m;
  m.name = std::move(name);
  return m;
}

// Only face_group is set, the field the face-group check compares against the mesh's group names.
qvo_core::BoundaryCondition condition(std::string face_group) {
  qvo_core::BoundaryCondition bc;
  bc.face_group = std::move(face_group);
  return bc;
}

// Stores vertices and faces exactly as given, so tests can build meshes that are empty or index
// past their vertices.
Mesh mesh_of(std::vector<std::array<float, 3>> vertices,
             std::vector<std::array<uint32_t, 3>> faces) {
  Mesh m;
  m.vertices = std::move(vertices);
  m.faces = std::move(faces);
  return m;
}

// Closed surface: each of its six edges appears in exactly two faces, so it is both manifold and
// watertight.
Mesh tetrahedron() {
  return mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                 {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}});
}

// Each edge is used by one face only, so the mesh is manifold but open.
Mesh open_triangle() {
  return mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
}

// The default name is non-empty, so empty_name stays quiet unless a test passes "".
Part mesh_part(Mesh m, std::string name = "p") {
  return Part::create(std::move(name), qvo_core::GeometryPayload{std::move(m)});
}

// One vertex at (1, 2, 3) and no faces; the stale-box test moves that point to the origin.
Part brep_part(std::string name = "b") {
  qvo_geom::BRep r;
  r.vertices.push_back({"v0", {1.0, 2.0, 3.0}});
  return Part::create(std::move(name), qvo_core::GeometryPayload{std::move(r)});
}

// A part that no profile finds fault with.
Part clean_part(Mesh m = tetrahedron()) {
  Part p = mesh_part(std::move(m));
  p.semantics.materials.push_back(material("steel"));
  // A default-constructed Tolerances still counts as specified, since its presence alone silences
  // missing_tolerances.
  p.semantics.tolerances = qvo_core::Tolerances{};
  return p;
}

// The untouched documents below never report stale_content_hash, so the hash that create leaves
// matches the content.
Document doc_of(std::vector<Part> parts) {
  return Document::create(std::move(parts));
}

// Part-level findings name their part by id.
Finding of_part(const Part& p, std::string check, Severity s, std::string message) {
  return Finding{std::move(check), s, std::move(message), p.id};
}

// The profile is built from its kind alone.
std::vector<Finding> run(const Document& doc, ProfileKind k) {
  return qvo_validate::validate(doc, Profile{k});
}

// All four profiles, for the cases whose outcome does not depend on the profile.
constexpr ProfileKind kAll[] = {ProfileKind::mech, ProfileKind::cfd, ProfileKind::fea,
                                ProfileKind::strict};

// Built by hand, not with clean_part, so tolerances are absent and only strict complains.
TEST(Validate, ClosedTetrahedronWithMaterialOnlyMissesTolerancesUnderStrict) {
  Part p = mesh_part(tetrahedron(), "tet");
  p.semantics.materials.push_back(material("steel"));
  const Document doc = doc_of({p});
  for (ProfileKind k : {ProfileKind::mech, ProfileKind::cfd, ProfileKind::fea}) {
    EXPECT_TRUE(run(doc, k).empty());
  }
  EXPECT_EQ(run(doc, ProfileKind::strict),
            std::vector<Finding>{
                of_part(p, "missing_tolerances", Severity::warning, "tolerances not specified")});
}

// The same open mesh is a warning under mech and an error under the other three profiles, with no
// non_manifold, because no edge is shared by three faces.
TEST(Validate, OpenMeshIsAWarningOnlyUnderMech) {
  const Document doc = doc_of({clean_part(open_triangle())});
  const Part& p = doc.parts[0];
  EXPECT_EQ(run(doc, ProfileKind::mech),
            std::vector<Finding>{
                of_part(p, "not_watertight", Severity::warning, "mesh is not watertight")});
  for (ProfileKind k : {ProfileKind::cfd, ProfileKind::fea, ProfileKind::strict}) {
    EXPECT_EQ(run(doc, k), std::vector<Finding>{of_part(p, "not_watertight", Severity::error,
                                                        "mesh is not watertight")});
  }
}

TEST(Validate, OutOfRangeCornersComeFaceByFaceThenTheEdgeChecks) {
  // Three faces on one edge (0,1) also make it non-manifold; indices beyond
  // the vertex list still count as edges.
  Mesh m = mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 5}, {7, 1, 0}, {0, 1, 2}, {9, 9, 9}});
  const Document doc = doc_of({clean_part(m)});
  const Part& p = doc.parts[0];
  auto corner = [&](int face, int index) {
    return of_part(p, "index_out_of_range", Severity::error,
                   "face " + std::to_string(face) + " references vertex index " +
                       std::to_string(index) + " but only 3 vertices exist");
  };
  // Expected order: corners face by face and corner by corner, with one finding per corner even
  // when it repeats (face 3 names 9 three times), then non_manifold, then not_watertight.
  EXPECT_EQ(run(doc, ProfileKind::mech),
            (std::vector<Finding>{
                corner(0, 5), corner(1, 7), corner(3, 9), corner(3, 9), corner(3, 9),
                of_part(p, "non_manifold", Severity::error, "mesh is non-manifold"),
                of_part(p, "not_watertight", Severity::warning, "mesh is not watertight")}));
}

TEST(Validate, SingleOutOfRangeTriangle) {
  const Document doc =
      doc_of({clean_part(mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 5}}))});
  const auto found = run(doc, ProfileKind::mech);
  // One range finding for index 5, then not_watertight; non_manifold is absent because no edge has
  // more than one face.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].message, "face 0 references vertex index 5 but only 3 vertices exist");
  EXPECT_EQ(found[1].check, "not_watertight");
}

TEST(Validate, EmptyMeshStopsTheOtherGeometryChecks) {
  // Vertices without faces, faces without vertices, and neither; the second case must not report
  // its indices as out of range.
  for (const Mesh& m : {mesh_of({{0, 0, 0}}, {}), mesh_of({}, {{0, 1, 2}}), Mesh{}}) {
    Part p = clean_part(m);
    p.bounding_box = qvo_geom::BoundingBox{{5, 5, 5}, {6, 6, 6}};  // stale, but not checked
    p.semantics.boundary_conditions.push_back(condition("nowhere"));
    const Document doc = doc_of({p});
    // Under every profile empty_mesh is the only finding, so the stale box and the condition on
    // "nowhere" are both passed over.
    for (ProfileKind k : kAll) {
      EXPECT_EQ(run(doc, k),
                std::vector<Finding>{of_part(doc.parts[0], "empty_mesh", Severity::error,
                                             "mesh has no vertices or faces")});
    }
  }
}

TEST(Validate, BoundaryConditionsNeedKnownGroupsOutsideMech) {
  Part p = clean_part();
  // clean_part's mesh starts with no group names; these two are the only ones known.
  p.geometry.mesh()->group_names = {"inlet", "wall"};
  p.semantics.boundary_conditions = {condition("wall"), condition("outlet"), condition("inlet"),
                                     condition("Wall")};
  const Document doc = doc_of({p});
  auto unknown = [&](const std::string& g) {
    return of_part(doc.parts[0], "unknown_face_group", Severity::error,
                   "boundary condition references unknown face_group '" + g + "'");
  };
  EXPECT_TRUE(run(doc, ProfileKind::mech).empty());
  for (ProfileKind k : {ProfileKind::cfd, ProfileKind::fea, ProfileKind::strict}) {
    // Matching is exact and case-sensitive: "Wall" is unknown although "wall" exists, and findings
    // follow the order of the conditions.
    EXPECT_EQ(run(doc, k), (std::vector<Finding>{unknown("outlet"), unknown("Wall")}));
  }
  // Without group names every condition is unknown.
  Part bare = clean_part();
  bare.semantics.boundary_conditions = {condition("a"), condition("b")};
  EXPECT_EQ(run(doc_of({bare}), ProfileKind::cfd).size(), 2u);
}

TEST(Validate, BoundaryConditionOnBrepIsNeverChecked) {
  Part p = brep_part();
  p.semantics.materials.push_back(material("m"));
  p.semantics.tolerances = qvo_core::Tolerances{};
  p.semantics.boundary_conditions.push_back(condition("nowhere"));
  const Document doc = doc_of({p});
  // A B-rep has no face groups to check against, so even "nowhere" raises nothing under any
  // profile.
  for (ProfileKind k : kAll) EXPECT_TRUE(run(doc, k).empty());
}

// One stored-box coordinate off by the given amount, for mesh and B-rep.
// Every computed coordinate is zero, so the difference is the amount exactly.
TEST(Validate, StaleBoundingBoxAtTheToleranceOrNaN) {
  struct Row {
    double delta;
    bool stale;
  };
  // The tolerance is 1e-6 and it is inclusive: 9.99e-7 passes, while exactly 1e-6 of either sign
  // is stale. Negative zero compares equal to zero.
  const Row rows[] = {{0.0, false}, {-0.0, false}, {9.99e-7, false},
                      {1e-6, true}, {-1e-6, true}, {kNaN, true}};
  Mesh collapsed = tetrahedron();
  // Same topology, so the mesh stays closed; only its computed box collapses to the origin.
  for (auto& v : collapsed.vertices) v = {0, 0, 0};
  Part brep = brep_part();
  brep.geometry.brep()->vertices[0].point = {0, 0, 0};
  for (const Row& row : rows) {
    for (int coordinate = 0; coordinate < 6; ++coordinate) {
      // Each copy gets its own box, so one coordinate set in one round does not carry into the
      // next.
      for (Part p : {clean_part(collapsed), brep}) {
        p.semantics.materials.push_back(material("m"));
        p.semantics.tolerances = qvo_core::Tolerances{};
        // Starts from the default box, then exactly one of the six coordinates is set to the row's
        // delta.
        p.bounding_box = qvo_geom::BoundingBox{};
        auto& box = *p.bounding_box;
        (coordinate < 3 ? box.min[coordinate] : box.max[coordinate - 3]) = row.delta;
        const Document doc = doc_of({p});
        const std::vector<Finding> expected =
            row.stale ? std::vector<Finding>{of_part(doc.parts[0], "stale_bounding_box",
                                                     Severity::warning,
                                                     "bounding_box does not match computed")}
                      : std::vector<Finding>{};
        // Only strict is run, because the clean setup leaves it with no other finding to report.
        EXPECT_EQ(run(doc, ProfileKind::strict), expected)
            << "delta " << row.delta << " coordinate " << coordinate;
      }
    }
  }
  // No stored box, no check.
  Part p = clean_part();
  // clean_part's parts have a stored box, so removing it is what disables the check.
  p.bounding_box.reset();
  EXPECT_TRUE(run(doc_of({p}), ProfileKind::strict).empty());
}

TEST(Validate, ComputedBoxWithNaNVerticesIsComparedAsComputed) {
  // The stored box that Part::create set and the one recomputed here come from the same NaN
  // vertex, so no stale finding may come of it, unlike the NaN row above, where only the stored
  // side differs.
  Part p = clean_part(mesh_of({{NAN, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, tetrahedron().faces));
  const Document doc = doc_of({p});
  EXPECT_TRUE(run(doc, ProfileKind::strict).empty());
}

TEST(Validate, DocumentChecksComeFirstAndConcernNoPart) {
  Document doc = doc_of({clean_part()});
  // Both edits come before the hash is computed, so the only mismatch is the letter case of the
  // stored hash.
  doc.schema_version.clear();
  doc.parts[0].name.clear();
  const std::string computed = doc.compute_content_hash();
  std::string upper = computed;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  doc.provenance.content_hash = upper;
  // Document findings carry no part and come before every part finding; the hash comparison is
  // case-sensitive and its message quotes both values.
  EXPECT_EQ(
      run(doc, ProfileKind::mech),
      (std::vector<Finding>{
          {"schema_version", Severity::error, "schema_version is missing", std::nullopt},
          {"stale_content_hash", Severity::error,
           "provenance.content_hash (" + upper + ") does not match computed (" + computed + ")",
           std::nullopt},
          of_part(doc.parts[0], "empty_name", Severity::error, "part has empty name")}));
}

TEST(Validate, DanglingInstancesNameTheirReference) {
  Document doc = doc_of({clean_part()});
  // One valid instance, one pointing at a missing id, and one with an empty reference and an empty
  // name.
  doc.assembly.instances = {{doc.parts[0].id, "ok"}, {"p9", "lost"}, {"", ""}};
  // The instances change the content, so the hash is refreshed to keep stale_content_hash out of
  // the expected list.
  doc.refresh_content_hash();
  // The valid instance raises nothing, and each dangling finding carries its reference as part,
  // even when that reference is empty.
  EXPECT_EQ(run(doc, ProfileKind::mech),
            (std::vector<Finding>{{"dangling_instance_ref", Severity::error,
                                   "instance 'lost' references nonexistent part 'p9'", "p9"},
                                  {"dangling_instance_ref", Severity::error,
                                   "instance '' references nonexistent part ''", ""}}));
}

// Neither part has materials or tolerances, and both names are empty; the tetrahedron is closed,
// so no geometry finding joins in.
TEST(Validate, PartChecksInPartOrderAndProfileOrder) {
  Document doc = doc_of({mesh_part(tetrahedron(), ""), brep_part("")});
  const Part& m = doc.parts[0];
  const Part& b = doc.parts[1];
  auto name = [](const Part& p) {
    return of_part(p, "empty_name", Severity::error, "part has empty name");
  };
  auto material = [](const Part& p) {
    return of_part(p, "missing_material", Severity::warning, "part has no materials assigned");
  };
  auto tolerances = [](const Part& p) {
    return of_part(p, "missing_tolerances", Severity::warning, "tolerances not specified");
  };
  // Each part's findings stay together ahead of the next part's, and within a part the order is
  // name, then material, then tolerances, as each profile adds its rules.
  EXPECT_EQ(run(doc, ProfileKind::mech), (std::vector<Finding>{name(m), name(b)}));
  EXPECT_EQ(run(doc, ProfileKind::cfd), (std::vector<Finding>{name(m), name(b)}));
  EXPECT_EQ(run(doc, ProfileKind::fea),
            (std::vector<Finding>{name(m), material(m), name(b), material(b)}));
  EXPECT_EQ(run(doc, ProfileKind::strict),
            (std::vector<Finding>{name(m), material(m), tolerances(m), name(b), material(b),
                                  tolerances(b)}));
}

TEST(Profile, NamesInAnyCase) {
  const std::pair<const char*, ProfileKind> rows[] = {
      {"mech", ProfileKind::mech},     {"MECH", ProfileKind::mech},
      {"Cfd", ProfileKind::cfd},       {"FEA", ProfileKind::fea},
      {"Strict", ProfileKind::strict}, {"STRICT", ProfileKind::strict}};
  for (const auto& [name, kind] : rows) {
    // Names match in any letter case.
    EXPECT_EQ(Profile::from_str(name).kind, kind) << name;
  }
}

TEST(Profile, UnknownNamesAreReportedLowerCased) {
  const std::pair<const char*, const char*> rows[] = {
      {"Xyz", "unknown profile: xyz"},
      {"", "unknown profile: "},
      {" mech", "unknown profile:  mech"},
      // The dotted capital I lower-cases to i and a combining dot above.
      {"STRİCT", "unknown profile: str\u0069\u0307ct"},
      {"ΣΑΣ", "unknown profile: σας"},
      // The Kelvin sign lower-cases to a plain k, the long s stays.
      {"\u212A", "unknown profile: k"},
      {"\u017Ftrict", "unknown profile: \u017Ftrict"}};
  // Unknown names appear fully Unicode lower-cased, not trimmed: the final sigma takes its final
  // form, the Kelvin sign becomes k, and the long s stays, so "ſtrict" does not match strict.
  for (const auto& [name, text] : rows) {
    try {
      Profile::from_str(name);
      // Reached only if from_str returned instead of throwing.
      ADD_FAILURE() << name;
    } catch (const qvo_validate::ValidateError& e) {
      EXPECT_EQ(e.text(), text);
      EXPECT_EQ(e.kind(), qvo_validate::ValidateErrorKind::UnknownProfile);
    }
  }
}

}  // namespace

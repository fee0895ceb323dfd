// The comparison of two documents: part matching, mesh and face changes,
// moved instances and semantic values by path, in the report's order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "diff/diff.hpp"

namespace {

using qvo_core::Document;
using qvo_core::Part;
using qvo_core::Quantity;
using qvo_core::Unit;
using qvo_diff::DiffReport;
using qvo_diff::JsonValue;
using qvo_diff::MetadataDelta;
using qvo_diff::ModifiedNode;
using qvo_diff::parse_json_value;
using qvo_geom::BRep;
using qvo_geom::Mesh;
using qvo_geom::SurfaceType;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Vertices are value-initialised to zero and every face repeats {0, 1, 2}. Only the counts matter,
// since the diff compares mesh sizes and not coordinates.
Mesh grid_mesh(uint32_t vertices, uint32_t faces) {
  Mesh m;
  m.vertices.resize(vertices);
  m.faces.resize(faces, {0, 1, 2});
  return m;
}

// Part::create assigns the identifier, so tests that depend on particular ids set them through
// with_id.
Part mesh_part(std::string name, uint32_t vertices = 8, uint32_t faces = 12) {
  return Part::create(std::move(name), qvo_core::GeometryPayload{grid_mesh(vertices, faces)});
}

// Faces get no edges. Only their ids and surface types feed the face comparison.
Part brep_part(std::string name, std::vector<std::pair<std::string, SurfaceType>> faces) {
  BRep r;
  for (auto& [id, type] : faces) r.faces.push_back({id, type, {}});
  return Part::create(std::move(name), qvo_core::GeometryPayload{std::move(r)});
}

Part with_id(Part p, std::string id) {
  p.id = std::move(id);
  return p;
}

Document doc_of(std::vector<Part> parts) {
  return Document::create(std::move(parts));
}

qvo_core::Material material(std::string name, std::optional<Quantity> density = std::nullopt) {
  qvo_core::Material m;
  m.name = std::move(name);
  m.density = density;
  return m;
}

qvo_core::BoundaryCondition condition(std::string face_group) {
  qvo_core::BoundaryCondition bc;
  bc.face_group = std::move(face_group);
  return bc;
}

// Parses both sides from JSON text, so expected deltas are written as JSON values such as "null"
// or "7850.0".
MetadataDelta change(std::string path, const char* old_json, const char* new_json) {
  return {std::move(path), parse_json_value(old_json), parse_json_value(new_json)};
}

TEST(Diff, IdenticalDocumentsGiveAnEmptyReport) {
  Document a = doc_of({mesh_part("m"), brep_part("b", {{"f1", SurfaceType::Plane}})});
  a.parts[0].semantics.materials.push_back(material("steel", Quantity{kNaN, Unit::kg_m3}));
  a.assembly.instances.push_back({a.parts[0].id, "i", qvo_geom::Transform::identity()});
  a.assembly.instances[0].transform.m[0][3] = kNaN;
  // A NaN density and a NaN transform entry still count as unchanged when compared with themselves
  // or a copy, so the diff does not treat NaN as unequal to NaN.
  EXPECT_TRUE(qvo_diff::diff(a, a).empty());
  EXPECT_TRUE(qvo_diff::diff(a, Document(a)).empty());
}

TEST(Diff, PartsMatchByIdThenByNameThenAreAddedOrRemoved) {
  const Document a =
      doc_of({with_id(mesh_part("kept"), "id1"), with_id(mesh_part("renamed"), "id2"),
              with_id(mesh_part("same name"), "id3"), with_id(mesh_part("gone"), "id4")});
  const Document b =
      doc_of({with_id(mesh_part("new"), "id9"), with_id(mesh_part("same name"), "id8"),
              with_id(mesh_part("kept"), "id1"), with_id(mesh_part("other name"), "id2")});
  // id1 and id2 match by identifier, id2 despite its new name. id3 and id8 share no identifier but
  // match by the name "same name". id4 is left over and removed, and id9 is added. The renaming
  // yields neither a topology entry nor a metadata entry.
  const DiffReport r = qvo_diff::diff(a, b);
  EXPECT_EQ(r.topology.added, std::vector<std::string>{"part:id9"});
  EXPECT_EQ(r.topology.removed, std::vector<std::string>{"part:id4"});
  EXPECT_TRUE(r.topology.modified.empty());
  EXPECT_TRUE(r.metadata.empty());
}

// The name pass takes the first part of B with that name not matched yet;
// B's parts matched by identifier are passed over.
TEST(Diff, NameMatchingSkipsMatchedPartsOfB) {
  const Document a =
      doc_of({with_id(mesh_part("x", 1, 1), "a1"), with_id(mesh_part("x", 2, 2), "a2"),
              with_id(mesh_part("x", 3, 3), "b1"), with_id(mesh_part("x", 4, 4), "a4")});
  const Document b =
      doc_of({with_id(mesh_part("x", 5, 5), "b1"), with_id(mesh_part("x", 6, 6), "b2"),
              with_id(mesh_part("x", 7, 7), "b3")});
  // The identifier pass pairs A's b1 with B's b1. The name pass then gives a1 the first unmatched
  // "x" of B, which is b2, and a2 the next, b3, leaving a4 removed. Entries carry A's identifiers,
  // and the identifier match is listed first although a1 precedes b1 in A.
  const DiffReport r = qvo_diff::diff(a, b);
  EXPECT_EQ(r.topology.modified,
            (std::vector<ModifiedNode>{{"b1", "mesh", "3 verts/3 faces", "5 verts/5 faces"},
                                       {"a1", "mesh", "1 verts/1 faces", "6 verts/6 faces"},
                                       {"a2", "mesh", "2 verts/2 faces", "7 verts/7 faces"}}));
  EXPECT_TRUE(r.topology.added.empty());
  EXPECT_EQ(r.topology.removed, std::vector<std::string>{"part:a4"});
}

// Two parts of A with one identifier both match B's first part with it.
TEST(Diff, IdentifierMatchingDoesNotSkipMatchedParts) {
  const Document a =
      doc_of({with_id(mesh_part("p", 1, 1), "s"), with_id(mesh_part("q", 2, 2), "s")});
  const Document b =
      doc_of({with_id(mesh_part("p", 3, 3), "s"), with_id(mesh_part("q", 4, 4), "s")});
  // Both parts of A pair with B's first "s", at 3 verts, so B's second part is never compared. It
  // is not reported as added either, and the name pass has no unmatched part of A left to try.
  const DiffReport r = qvo_diff::diff(a, b);
  EXPECT_EQ(r.topology.modified,
            (std::vector<ModifiedNode>{{"s", "mesh", "1 verts/1 faces", "3 verts/3 faces"},
                                       {"s", "mesh", "2 verts/2 faces", "3 verts/3 faces"}}));
  EXPECT_TRUE(r.topology.added.empty());
}

TEST(Diff, MeshCountsAndGeometryKinds) {
  Part p = mesh_part("m", 8, 12);
  Part grown = p;
  grown.geometry.mesh()->faces.push_back({0, 1, 2});
  Part moved = p;
  moved.geometry.mesh()->vertices[0] = {5, 5, 5};
  Part as_brep = p;
  as_brep.geometry = qvo_core::GeometryPayload{BRep{}};
  // Growing from 12 to 13 faces is reported in the "N verts/M faces" form. Moving a vertex keeps
  // both counts, and switching the part to an empty BRep reports nothing.
  const DiffReport r = qvo_diff::diff(doc_of({p}), doc_of({grown}));
  EXPECT_EQ(r.topology.modified,
            (std::vector<ModifiedNode>{{p.id, "mesh", "8 verts/12 faces", "8 verts/13 faces"}}));
  EXPECT_TRUE(qvo_diff::diff(doc_of({p}), doc_of({moved})).empty());
  EXPECT_TRUE(qvo_diff::diff(doc_of({p}), doc_of({as_brep})).empty());
}

TEST(Diff, FacesInOrderOfFirstAppearance) {
  const Part a = brep_part("b", {{"f3", SurfaceType::Plane},
                                 {"f1", SurfaceType::Plane},
                                 {"f2", SurfaceType::Sphere},
                                 {"f1", SurfaceType::Cone},
                                 {"f0", SurfaceType::Torus}});
  Part b = brep_part("b", {{"f9", SurfaceType::Plane},
                           {"f2", SurfaceType::Sphere},
                           {"f1", SurfaceType::Cylinder},
                           {"f1", SurfaceType::Plane},
                           {"f7", SurfaceType::Plane},
                           {"f9", SurfaceType::Plane}});
  b.id = a.id;
  // Added lists B's unknown face ids once each, in order of first appearance, so f9 appears once;
  // removed does the same for A. f2 keeps its type and yields nothing. Types here are spelled with
  // capitals, unlike the writer's lowercase.
  const DiffReport r = qvo_diff::diff(doc_of({a}), doc_of({b}));
  EXPECT_EQ(r.topology.added, (std::vector<std::string>{"face:f9", "face:f7"}));
  EXPECT_EQ(r.topology.removed, (std::vector<std::string>{"face:f3", "face:f0"}));
  // Each face of A meets B's first face with its identifier.
  EXPECT_EQ(r.topology.modified,
            (std::vector<ModifiedNode>{{"f1", "surface_type", "Plane", "Cylinder"},
                                       {"f1", "surface_type", "Cone", "Cylinder"}}));
}

TEST(Diff, FaceEntriesComeBeforePartEntries) {
  const Part a = brep_part("b", {{"f1", SurfaceType::Plane}});
  Part b = brep_part("b", {{"f2", SurfaceType::Plane}});
  const Part extra = with_id(mesh_part("extra"), "e");
  // The face entries come from matching part b, although part e stands first in B.
  const DiffReport r = qvo_diff::diff(doc_of({a}), doc_of({extra, b}));
  EXPECT_EQ(r.topology.added, (std::vector<std::string>{"face:f2", "part:e"}));
  EXPECT_EQ(r.topology.removed, std::vector<std::string>{"face:f1"});
}

// Only the first instance gets tx and the shift. i2 stays the identity in both documents, so it
// never moves.
Document placed(double tx, double entry_shift = 0.0) {
  Document d = doc_of({with_id(mesh_part("m"), "p")});
  d.assembly.instances.push_back({"p", "i1", qvo_geom::Transform::identity()});
  d.assembly.instances.push_back({"p", "i2", qvo_geom::Transform::identity()});
  auto& t = d.assembly.instances[0].transform.m;
  t[0][1] = 0.5;  // not the identity, so approx_eq decides
  t[0][3] = tx;
  for (auto& row : t)
    for (double& v : row) v += entry_shift;
  return d;
}

TEST(Diff, InstancesMatchByNameAndReportTheirTranslation) {
  // The translation is B's fourth column minus A's, so 3.0 - 2.0 gives 1.0 in x. A shift of 1e-10
  // on every entry falls within tolerance and reports nothing.
  const DiffReport r = qvo_diff::diff(placed(2.0), placed(3.0));
  ASSERT_EQ(r.transforms.size(), 1u);
  EXPECT_EQ(r.transforms[0].part, "i1");
  EXPECT_EQ(r.transforms[0].kind, "rigid_body");
  EXPECT_EQ(r.transforms[0].translation, (std::array<double, 3>{1.0, 0.0, 0.0}));
  EXPECT_TRUE(qvo_diff::diff(placed(2.0), placed(2.0, 1e-10)).transforms.empty());
  // Rotation alone: a translation of zeros.
  Document rotated = placed(2.0);
  // Changing only m[0][1] leaves the fourth column equal, so the move is reported with a zero
  // translation.
  rotated.assembly.instances[0].transform.m[0][1] = -0.5;
  ASSERT_EQ(qvo_diff::diff(placed(2.0), rotated).transforms.size(), 1u);
  EXPECT_EQ(qvo_diff::diff(placed(2.0), rotated).transforms[0].translation,
            (std::array<double, 3>{0.0, 0.0, 0.0}));
  // An instance only in B, or renamed, gives nothing.
  Document renamed = placed(9.0);
  renamed.assembly.instances[0].name = "other";
  EXPECT_TRUE(qvo_diff::diff(placed(2.0), renamed).transforms.empty());
  // A second instance of a name in B has no partner in A, nor in reverse.
  Document twice = placed(2.0);
  // B gains a second i1 at 7.0. The first i1 on each side pair up unchanged, and the extra one has
  // no partner, so nothing is reported.
  twice.assembly.instances.push_back(placed(7.0).assembly.instances[0]);
  EXPECT_TRUE(qvo_diff::diff(placed(2.0), twice).transforms.empty());
  EXPECT_TRUE(qvo_diff::diff(twice, placed(2.0)).transforms.empty());
}

Document at_heights(const std::vector<std::pair<std::string, double>>& instances) {
  Document d = doc_of({with_id(mesh_part("m"), "p")});
  for (const auto& [name, z] : instances) {
    qvo_geom::Transform t = qvo_geom::Transform::identity();
    // The height goes into m[2][3], the z translation.
    t.m[2][3] = z;
    d.assembly.instances.push_back({"p", name, t});
  }
  return d;
}

// Reduces a report to pairs of instance name and translation so whole lists can be compared.
std::vector<std::pair<std::string, std::array<double, 3>>> moves(const DiffReport& r) {
  std::vector<std::pair<std::string, std::array<double, 3>>> out;
  for (const auto& t : r.transforms) out.emplace_back(t.part, t.translation);
  return out;
}

// Instances sharing a name are paired in their order, the k-th of A with the
// k-th of B, whatever other names stand between them.
TEST(Diff, InstancesOfOneNamePairInTheirOrder) {
  using Moves = std::vector<std::pair<std::string, std::array<double, 3>>>;
  const Document bracket = at_heights({{"bracket", 0.0}, {"bracket", 0.025}});
  EXPECT_TRUE(qvo_diff::diff(bracket, bracket).empty());
  const Document bolts = at_heights({{"bolt", 0.0}, {"bolt", 3.0}, {"bolt", 6.0}});
  EXPECT_TRUE(qvo_diff::diff(bolts, bolts).empty());

  const struct {
    const char* what;
    Document b;
    Moves expected;
  } rows[] = {
      {"one raised", at_heights({{"bolt", 0.0}, {"bolt", 4.5}, {"bolt", 6.0}}),
       Moves{{"bolt", {0.0, 0.0, 1.5}}}},
      {"other names between",
       at_heights({{"nut", 9.0}, {"bolt", 0.0}, {"nut", 1.0}, {"bolt", 3.0}, {"bolt", 6.0}}),
       Moves{}},
      {"last one gone", at_heights({{"bolt", 0.0}, {"bolt", 3.0}}), Moves{}},
      {"one more", at_heights({{"bolt", 0.0}, {"bolt", 3.0}, {"bolt", 6.0}, {"bolt", 9.0}}),
       Moves{}},
      // Pairing goes by order alone: dropping the middle one pairs the third
      // of A with the second of B.
      {"middle one gone", at_heights({{"bolt", 0.0}, {"bolt", 6.0}}),
       Moves{{"bolt", {0.0, 0.0, 3.0}}}},
  };
  // The nuts leave bolt pairing untouched. In "middle one gone", A's bolts sit at 0, 3 and 6 and
  // B's at 0 and 6. The second bolts pair up, 3.0 against 6.0, giving a z move of 3.0, and A's
  // third bolt has no partner.
  for (const auto& row : rows)
    EXPECT_EQ(moves(qvo_diff::diff(bolts, row.b)), row.expected) << row.what;
}

TEST(Diff, NaNTransformsEqualEntryForEntryDoNotMove) {
  Document a = placed(kNaN);
  EXPECT_TRUE(qvo_diff::diff(a, a).transforms.empty());
  // A NaN against a number still fails both tolerance tests.
  const DiffReport r = qvo_diff::diff(a, placed(1.0));
  ASSERT_EQ(r.transforms.size(), 1u);
  // The translation is a difference of entries, so the NaN in A's x entry carries through to x.
  EXPECT_TRUE(std::isnan(r.transforms[0].translation[0]));
  // NaN in the identity part of both: equal entries, nothing.
  Document n = placed(0.0);
  n.assembly.instances[1].transform.m[3][3] = kNaN;
  EXPECT_TRUE(qvo_diff::diff(n, n).transforms.empty());
}

// The part is named "a.b" so paths show that the name goes into brackets unchanged. b_ starts as a
// copy of a_, each test edits one side, and metadata() reruns the diff on every call, so it
// reflects the latest edits.
class Semantics : public ::testing::Test {
 protected:
  void SetUp() override {
    Part p = mesh_part("a.b");
    p.semantics.materials.push_back(material("steel", Quantity{7850.0, Unit::kg_m3}));
    a_ = doc_of({p});
    b_ = a_;
  }
  qvo_core::Semantics& sb() { return b_.parts[0].semantics; }
  std::vector<MetadataDelta> metadata() const { return qvo_diff::diff(a_, b_).metadata; }
  Document a_, b_;
};

TEST_F(Semantics, GrowingListsAndNewOptionalValues) {
  sb().materials.push_back(material("alu"));
  sb().tolerances = qvo_core::Tolerances{Quantity{0.1, Unit::mm}, Quantity{0.5, Unit::deg}};
  // A new list element is reported whole, at its index, against null. Keys inside the JSON values
  // are sorted, angular before linear and unit before value, unlike the writer's order.
  EXPECT_EQ(
      metadata(),
      (std::vector<MetadataDelta>{
          change("parts[a.b].materials[1]", "null", R"({"name":"alu"})"),
          change("parts[a.b].tolerances", "null",
                 R"({"angular":{"unit":"deg","value":0.5},"linear":{"unit":"mm","value":0.1}})")}));
}

TEST_F(Semantics, ChangedValuesKeepTheirKinds) {
  sb().materials[0].density->value = 7800.0;
  sb().materials[0].density->unit = Unit::MPa;
  // Each changed leaf gets its own entry with its full path, ordered by key, so unit comes before
  // value.
  EXPECT_EQ(metadata(),
            (std::vector<MetadataDelta>{
                change("parts[a.b].materials[0].density.unit", R"("kg/m3")", R"("MPa")"),
                change("parts[a.b].materials[0].density.value", "7850.0", "7800.0")}));
}

TEST_F(Semantics, KeysOnlyInAComeBeforeKeysOnlyInB) {
  sb().materials[0].density.reset();
  sb().materials[0].poisson_ratio = 0.3;
  sb().materials[0].elastic_modulus = Quantity{2e5, Unit::MPa};
  // Removing density reports the whole old object against null, and it is listed before the two
  // keys that only B has.
  EXPECT_EQ(
      metadata(),
      (std::vector<MetadataDelta>{
          change("parts[a.b].materials[0].density", R"({"unit":"kg/m3","value":7850.0})", "null"),
          change("parts[a.b].materials[0].elastic_modulus", "null",
                 R"({"unit":"MPa","value":200000.0})"),
          change("parts[a.b].materials[0].poisson_ratio", "null", "0.3")}));
}

TEST_F(Semantics, NonFiniteValuesAreAllNull) {
  a_.parts[0].semantics.materials[0].density->value = kNaN;
  sb().materials[0].density->value = kInf;
  // NaN and infinity both become null, so they compare equal. A finite value against that null
  // counts as a change.
  EXPECT_TRUE(metadata().empty());
  sb().materials[0].density->value = 1.0;
  EXPECT_EQ(metadata(), std::vector<MetadataDelta>{
                            change("parts[a.b].materials[0].density.value", "null", "1.0")});
}

TEST_F(Semantics, PathsUseTheNameOfAsPart) {
  b_.parts[0].name = "renamed";
  sb().coordinate_system.origin = {0.0, 0.0, -0.0};
  // Paths keep A's name "a.b" although B renamed the part, and -0.0 equals 0.0, so these edits
  // alone report nothing.
  EXPECT_TRUE(metadata().empty());
  sb().coordinate_system.origin = {0.0, 2.0, 0.0};
  EXPECT_EQ(metadata(), std::vector<MetadataDelta>{
                            change("parts[a.b].coordinate_system.origin[1]", "0.0", "2.0")});
}

TEST_F(Semantics, ShrinkingListsAndTheWholeValueOfAKindChange) {
  a_.parts[0].semantics.boundary_conditions.push_back(condition("wall"));
  a_.parts[0].semantics.boundary_conditions.push_back(condition("inlet"));
  sb().boundary_conditions.push_back(condition("wall"));
  // B's list is one shorter, so index 1 is reported as the whole inlet condition against null,
  // carrying the type and quantity that a fresh BoundaryCondition held.
  EXPECT_EQ(metadata(),
            std::vector<MetadataDelta>{change(
                "parts[a.b].boundary_conditions[1]",
                R"({"face_group":"inlet","type":"pressure","value":{"unit":"mm","value":0.0}})",
                "null")});
}

}  // namespace

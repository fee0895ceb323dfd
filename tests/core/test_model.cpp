/*
 * Tests model-level behaviour that the readers and exporters rely on: tolerance checks on 4x4
 * transforms, the narrowing of placed doubles to float32, bounding boxes of meshes and B-reps,
 * edge counts for manifold and watertight checks, random v4 identifiers, fidelity reports, and the
 * defaults filled in by Part::create. Most tests are tables of cases, each checked with the case
 * index or name in the failure message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "core/json/write.hpp"
#include "core/model.hpp"

using namespace qvo_core;

namespace {

// Double-precision NaN, infinity and maximum, used for tolerances, entries and expected box
// bounds.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();

// Returns the identity with one entry replaced, so each case differs from identity in exactly one
// place.
Transform with_entry(int r, int c, double v) {
  Transform t = Transform::identity();
  t.m[r][c] = v;
  return t;
}

// is_identity passes when every entry is within the tolerance of the identity, with the bound
// itself included. A NaN or negative tolerance always fails, and so does a NaN entry. An infinite
// entry passes only with an infinite tolerance.
TEST(TransformChecks, ToleranceTable) {
  struct Case {
    Transform t;
    double tolerance;
    bool identity;
  };
  // For example, entry (1,2) = 1e-10 differs by 1e-10: that is within 1e-9, so it passes, but
  // above 1e-12, so it fails.
  const Case cases[] = {
      {Transform::identity(), 0.0, true},
      {with_entry(1, 2, 1e-10), 1e-9, true},
      {with_entry(1, 2, 1e-10), 1e-12, false},
      {with_entry(3, 3, 1.0 + 1e-10), 1e-9, true},
      {with_entry(0, 1, -0.0), 0.0, true},
      {with_entry(2, 3, 5.0), 5.0, true},  // the bound itself passes
      {Transform::identity(), kNaN, false},
      {Transform::identity(), -1.0, false},
      {with_entry(0, 0, kNaN), 1e9, false},
      {with_entry(3, 3, kInf), kInf, true},  // inf - 1 is inf, inf >= inf
      {with_entry(0, 3, 1.0), kInf, true},
      {Transform{}, 0.5, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(c.t.is_identity(c.tolerance), c.identity) << i;
  }
}

// approx_eq compares two transforms entry by entry. Because inf - inf is NaN, a transform with an
// infinite entry is not approximately equal even to itself.
TEST(TransformChecks, ApproxEq) {
  const Transform a = with_entry(0, 3, 10.0);
  EXPECT_TRUE(a.approx_eq(a, 0.0));
  EXPECT_TRUE(a.approx_eq(with_entry(0, 3, 10.0 + 1e-10), 1e-9));
  EXPECT_FALSE(a.approx_eq(with_entry(0, 3, 10.0 + 1e-10), 1e-12));
  EXPECT_FALSE(a.approx_eq(a, kNaN));
  EXPECT_FALSE(a.approx_eq(a, -1e-300));
  const Transform inf = with_entry(1, 1, kInf);
  EXPECT_FALSE(inf.approx_eq(inf, 1.0));  // inf - inf is NaN
  EXPECT_FALSE(with_entry(1, 1, kNaN).approx_eq(with_entry(1, 1, kNaN), 1.0));
}

// A value that would round to infinity as float32 is held at its largest
// value and counted; one that rounds to a float32, an infinity or a NaN is
// stored as it stands.
TEST(TransformChecks, PlacedPointsNarrowToFloat32WithoutOverflow) {
  // 0x1.fffffep127 is float32's largest value. Doubles up to just below the midpoint to 2^128
  // round down to it and are not counted; from the midpoint on they are held and counted in
  // beyond.
  constexpr float kFloatMax = std::numeric_limits<float>::max();
  const struct {
    double value;
    float stored;
    uint64_t beyond;
  } cases[] = {
      {0x1.fffffep127, kFloatMax, 0},
      {0x1.fffffefffffffp127, kFloatMax, 0},  // just below the midpoint
      {0x1.ffffffp127, kFloatMax, 1},         // the midpoint rounds up to 2^128
      {-1e39, -kFloatMax, 1},
      {kMax, kFloatMax, 1},
      {-kInf, -std::numeric_limits<float>::infinity(), 0},
      {0.1, 0.1f, 0},
  };
  // beyond is a fresh counter for each case, so each row's count is only its own value.
  for (const auto& c : cases) {
    uint64_t beyond = 0;
    EXPECT_EQ(qvo_geom::to_float32(c.value, beyond), c.stored) << c.value;
    EXPECT_EQ(beyond, c.beyond) << c.value;
  }
  uint64_t beyond = 0;
  // NaN passes through as NaN and adds nothing to beyond, which is still 0 for the translation
  // check below.
  EXPECT_TRUE(std::isnan(qvo_geom::to_float32(kNaN, beyond)));
  // Each coordinate counts: a translation by 1e39 along x and z.
  Transform t = with_entry(0, 3, 1e39);
  t.m[2][3] = -1e39;
  const std::array<double, 3> placed = t.place({1, 2, 3});
  std::array<float, 3> stored;
  for (int axis = 0; axis < 3; ++axis) stored[axis] = qvo_geom::to_float32(placed[axis], beyond);
  EXPECT_EQ(stored, (std::array<float, 3>{kFloatMax, 2, -kFloatMax}));
  EXPECT_EQ(beyond, 2u);
}

// Builds a mesh from vertex and face lists; the faces default to none.
Mesh mesh_of(std::vector<std::array<float, 3>> v, std::vector<std::array<uint32_t, 3>> f = {}) {
  Mesh m;
  m.vertices = std::move(v);
  m.faces = std::move(f);
  return m;
}

// The box spans every vertex, whether or not a face uses it, and skips NaN per coordinate. An axis
// where every value is NaN keeps the fold's start values, min kMax and max -kMax. A mesh with no
// vertices gives the zero box even when it has faces. Infinity counts as a value.
TEST(BoundingBoxes, MeshTable) {
  const float nanf = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Mesh mesh;
    BoundingBox box;
  };
  const Case cases[] = {
      {mesh_of({}, {{0, 1, 2}}), {{0, 0, 0}, {0, 0, 0}}},
      {mesh_of({{1, -2, 3}}), {{1, -2, 3}, {1, -2, 3}}},
      {mesh_of({{0.1f, 0, 0}}), {{0.10000000149011612, 0, 0}, {0.10000000149011612, 0, 0}}},
      {mesh_of({{nanf, 1, 2}, {nanf, -1, 5}}), {{kMax, -1, 2}, {-kMax, 1, 5}}},
      // An unreferenced vertex far away still counts.
      {mesh_of({{0, 0, 0}, {1, 1, 1}, {0, 1, 0}, {-100, 50, 7}}, {{0, 1, 2}}),
       {{-100, 0, 0}, {1, 50, 7}}},
      {mesh_of({{std::numeric_limits<float>::infinity(), 0, 0}, {1, 2, 3}}),
       {{1, 0, 0}, {kInf, 2, 3}}},
  };
  // The payload wrapper must give the same box as the mesh itself.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].mesh.bounding_box(), cases[i].box) << i;
    EXPECT_EQ(GeometryPayload{cases[i].mesh}.bounding_box(), cases[i].box) << i;
  }
}

// Only vertex points count: the sphere and line parameters do not widen the box, and a B-rep with
// no vertices gives BoundingBox{}. The NaN z of vertex b is skipped, so both z bounds come from a
// alone, 0.5.
TEST(BoundingBoxes, BrepCountsOnlyVertexPoints) {
  BRep b;
  b.surface_params["f"] = SurfaceParams{SurfaceParams::Sphere{{100, 100, 100}, 50}};
  b.curve_params["e"] = CurveParams{CurveParams::Line{{-9, -9, -9}, {1, 0, 0}}};
  EXPECT_EQ(GeometryPayload{b}.bounding_box(), BoundingBox{});
  b.vertices = {{"a", {1e300, -2, 0.5}}, {"b", {-1, 3, kNaN}}};
  EXPECT_EQ(b.bounding_box(), (BoundingBox{{-1, -2, 0.5}, {1e300, 3, 0.5}}));
}

// Edges are taken without direction, so mixed winding still pairs them up. An edge used by more
// than two faces makes the mesh non-manifold, and one used once is a boundary edge. Watertight
// needs at least one face and no boundary edge, and does not need manifold: four faces on each
// edge give no boundary.
TEST(EdgeTopology, Table) {
  struct Case {
    const char* name;
    std::vector<std::array<uint32_t, 3>> faces;
    bool manifold;
    uint64_t boundary;
    bool watertight;
  };
  const Case cases[] = {
      {"no triangles", {}, true, 0, false},
      {"one triangle", {{0, 1, 2}}, true, 3, false},
      {"tetrahedron", {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {2, 3, 0}}, true, 0, true},
      {"tetrahedron mixed winding", {{0, 1, 2}, {0, 1, 3}, {1, 3, 2}, {0, 2, 3}}, true, 0, true},
      {"three share an edge", {{0, 1, 2}, {0, 1, 3}, {1, 0, 4}}, false, 6, false},
      {"four share an edge", {{0, 1, 2}, {1, 0, 2}, {0, 1, 2}, {1, 0, 2}}, false, 0, true},
      {"repeated index", {{5, 5, 7}}, true, 1, false},
      {"indices beyond any vertex", {{4000000000u, 4294967295u, 7}}, true, 3, false},
      {"two triangles sharing an edge", {{0, 1, 2}, {2, 1, 3}}, true, 4, false},
  };
  for (const auto& c : cases) {
    // The vertex lists are empty: none of these checks reads a vertex.
    const Mesh m = mesh_of({}, c.faces);
    EXPECT_EQ(m.is_manifold(), c.manifold) << c.name;
    EXPECT_EQ(m.boundary_edge_count(), c.boundary) << c.name;
    EXPECT_EQ(m.is_watertight(), c.watertight) << c.name;
  }
}

// Each identifier must be 36 lowercase hex characters with dashes at 8, 13, 18 and 23. The version
// digit at 14 must be 4 and the variant digit at 19 one of 8, 9, a or b. All 2000 must be
// distinct.
TEST(Identifiers, Version4Format) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::string id = new_uuid();
    ASSERT_EQ(id.size(), 36u);
    for (std::size_t p = 0; p < id.size(); ++p) {
      if (p == 8 || p == 13 || p == 18 || p == 23) {
        ASSERT_EQ(id[p], '-') << id;
      } else {
        ASSERT_TRUE((id[p] >= '0' && id[p] <= '9') || (id[p] >= 'a' && id[p] <= 'f')) << id;
      }
    }
    ASSERT_EQ(id[14], '4') << id;
    ASSERT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 2000u);
}

// overall is the worst status recorded so far. No entries means lossless, and dropped counts as
// degraded. Entries keep their order, count and optional note.
TEST(FidelityReports, OverallNeverImproves) {
  using S = EntityStatus;
  struct Case {
    std::vector<S> statuses;
    Fidelity overall;
  };
  const Case cases[] = {
      {{}, Fidelity::lossless},
      {{S::lossless}, Fidelity::lossless},
      {{S::approximate, S::lossless}, Fidelity::approximate},
      {{S::degraded, S::approximate}, Fidelity::degraded},
      {{S::dropped}, Fidelity::degraded},
      {{S::approximate, S::dropped, S::lossless, S::approximate}, Fidelity::degraded},
      {{S::lossless, S::approximate, S::approximate}, Fidelity::approximate},
  };
  for (const auto& c : cases) {
    FidelityReport r = FidelityReport::create("stl", "qvo");
    for (S s : c.statuses) r.record("triangle", 0, s);
    EXPECT_EQ(r.overall, c.overall);
    ASSERT_EQ(r.entities.size(), c.statuses.size());
    for (std::size_t i = 0; i < c.statuses.size(); ++i)
      EXPECT_EQ(r.entities[i].status, c.statuses[i]);
  }
  FidelityReport r = FidelityReport::create("qvo", "obj");
  EXPECT_EQ(r.source_format, "qvo");
  EXPECT_EQ(r.target_format, "obj");
  r.record("part", 2, S::lossless, "first");
  r.record("part", 0, S::dropped);
  ASSERT_EQ(r.entities.size(), 2u);
  EXPECT_EQ(r.entities[0], (EntityFidelity{"part", 2, S::lossless, "first"}));
  EXPECT_EQ(r.entities[1], (EntityFidelity{"part", 0, S::dropped, std::nullopt}));
  EXPECT_EQ(r.overall, Fidelity::degraded);
}

// Part::create draws a 36-character random id, computes the box from the geometry and fills in
// default semantics. An empty mesh gives BoundingBox{}.
TEST(Parts, CreateFillsIdBoxAndDefaults) {
  const Part empty = Part::create("empty", GeometryPayload{Mesh{}});
  EXPECT_EQ(empty.bounding_box, BoundingBox{});
  EXPECT_EQ(empty.semantics, Semantics::defaults());
  EXPECT_EQ(empty.name, "empty");

  const Mesh m = mesh_of({{1, 2, 3}, {-1, 0, 4}}, {{0, 1, 1}});
  Part a = Part::create("p", GeometryPayload{m});
  Part b = Part::create("p", GeometryPayload{m});
  // The vertices are (1,2,3) and (-1,0,4), so the min is (-1,0,3) and the max is (1,2,4).
  EXPECT_EQ(a.bounding_box, (BoundingBox{{-1, 0, 3}, {1, 2, 4}}));
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.id.size(), 36u);
  // Once the ids match, the parts compare equal, so nothing else in create is random.
  b.id = a.id;
  EXPECT_EQ(a, b);

  std::string out;
  qvo_json::JsonWriter w(out, qvo_json::JsonLayout::compact);
  // Default semantics write only their coordinate system: empty material and condition lists and
  // absent tolerances are left out.
  write_json(w, a.semantics);
  EXPECT_EQ(out, R"({"coordinate_system":{"origin":[0.0,0.0,0.0],"x_axis":[1.0,0.0,0.0],)"
                 R"("z_axis":[0.0,0.0,1.0],"length_unit":"mm"}})");
}

// The default frame is at the origin with x along X, z along Z and lengths in millimetres.
TEST(Parts, DefaultFrame) {
  const CoordinateSystem cs = CoordinateSystem::defaults();
  EXPECT_EQ(cs.origin, (Point3{0, 0, 0}));
  EXPECT_EQ(cs.x_axis, (Point3{1, 0, 0}));
  EXPECT_EQ(cs.z_axis, (Point3{0, 0, 1}));
  EXPECT_EQ(cs.length_unit, Unit::mm);
  const Semantics s = Semantics::defaults();
  EXPECT_TRUE(s.materials.empty() && s.boundary_conditions.empty() && !s.tolerances);
}

}  // namespace

// What the mesh exporters share: placing in double precision, the vertices
// left out for coordinates that are not finite, narrowing placed copies to
// float32, and the report entries.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/mesh_export.hpp"
#include "support/common.hpp"

namespace {

using qvo_core::EntityFidelity;
using qvo_core::EntityStatus;
using qvo_core::Float32Narrowing;
using qvo_core::LeftOut;
using qvo_core::Placement;
using qvo_core::Vec3f;
using qvo_geom::Mesh;
using qvo_geom::Transform;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

Transform moved_by(double x, double y, double z) {
  Transform t = Transform::identity();
  t.m[0][3] = x;
  t.m[1][3] = y;
  t.m[2][3] = z;
  return t;
}

using qvo_test::cube_mesh;

TEST(LeftOut, VerticesWithACoordinateThatIsNotFiniteAndTheirTriangles) {
  Mesh m;
  m.vertices = {{0, 0, 0}, {kNaN, 0, 0}, {1, 0, 0}, {0, -kInf, 0}, {0, 1, 0}};
  m.faces = {{0, 2, 4}, {0, 1, 2}, {3, 2, 4}, {4, 2, 0}, {0, 2, 7}};
  const LeftOut l = LeftOut::stored(m);
  EXPECT_EQ(l.vertices(), 2u);
  EXPECT_EQ(l.triangles(), 2u);
  const bool keeps[] = {true, false, true, false, true};
  const uint32_t index[] = {0, 0, 1, 0, 2};
  for (uint32_t v = 0; v < 5; ++v) {
    EXPECT_EQ(l.keeps(v), keeps[v]) << v;
    if (keeps[v]) {
      EXPECT_EQ(l.index(v), index[v]) << v;
    }
  }
  // An index beyond the vertices is no vertex of the mesh: kept, shifted alike.
  EXPECT_TRUE(l.keeps(qvo_core::Face{0, 2, 7}));
  EXPECT_EQ(l.index(7), 5u);

  const LeftOut none = LeftOut::stored(cube_mesh(1));
  EXPECT_TRUE(none.none());
  EXPECT_EQ(none.index(3), 3u);
  // Whether float32 arithmetic on differences of corners may overflow: the
  // same pass tells coordinates from 2^30 on (in any of the 3n words).
  EXPECT_TRUE(none.small_coordinates());
  EXPECT_FALSE(l.small_coordinates());
  for (std::size_t word = 0; word < 24; ++word) {
    for (float big : {0x1p30f, -0x1p30f, 0x1.fffffep29f}) {
      Mesh far = cube_mesh(1);
      far.vertices[word / 3][word % 3] = big;
      EXPECT_EQ(LeftOut::stored(far).small_coordinates(), big == 0x1.fffffep29f) << word;
      EXPECT_TRUE(LeftOut::stored(far).none());
    }
  }
}

// A placement whose entries stay finite and moderate leaves out only the
// part's own such vertices; one that is not finite, or so large that a sum
// overflows, is looked at vertex by vertex.
TEST(LeftOut, PlacedCopiesLeaveOutWhatThePlacementMakesInfinite) {
  Mesh m = cube_mesh(1);
  m.vertices[5] = {kNaN, 0, 0};
  Transform huge = Transform::identity();
  huge.m[0][0] = 1e300;
  Transform nan = moved_by(0, std::nan(""), 0);
  const struct {
    Transform t;
    bool keeps_finite;
    uint64_t vertices;
  } cases[] = {
      {moved_by(1e30, 0, 0), true, 1},
      {moved_by(1e300, 0, 0), false, 1},  // finite however far
      {huge, false, 1},                   // x = ±0.5e300: finite
      {nan, false, 8},
  };
  for (const auto& c : cases) {
    const Placement p(c.t);
    EXPECT_EQ(p.keeps_finite(), c.keeps_finite);
    EXPECT_EQ(LeftOut::placed(m, p).vertices(), c.vertices);
  }
  // x, y and z of 0.5 (or all -0.5) add up beyond the largest double.
  huge.m[0] = {1.5e308, 1.5e308, 1.5e308, 0};
  EXPECT_EQ(LeftOut::placed(cube_mesh(1), Placement(huge)).vertices(), 2u);
}

// A 10 mm cube placed by a survey offset: float32's step at 6.8e6 is 0.5, so
// every vertex moves by far more than 1e-4 of the cube's size.
// The same cube at ordinary coordinates moves by less than 1e-4 of its size.
TEST(Float32Narrowing, FarPlacementsMoveVerticesOrdinaryOnesDoNot) {
  const Mesh m = cube_mesh(0.01f);
  const LeftOut none;
  std::vector<Vec3f> out;
  Float32Narrowing far;
  far.narrow(m, Placement(moved_by(512345.25, 120, -6789012.5)), none, out);
  EXPECT_EQ(far.counts().moved, 8u);
  // The cube collapses onto its centre in x and z: 5 mm off, against a
  // tolerance of 1e-4 of its 17 mm diagonal.
  EXPECT_GT(far.counts().largest_move, 0.005);
  EXPECT_EQ(far.counts().beyond, 0u);
  for (const auto& v : out) EXPECT_EQ(v[2], -6789012.5f);

  for (const Transform& t : {moved_by(1, 2, 3), moved_by(-0.7, 0.25, 12.5)}) {
    Float32Narrowing near;
    near.narrow(m, Placement(t), none, out);
    EXPECT_EQ(near.counts().moved, 0u);
  }
}

// Corners a float32 step apart merge without moving far: b and c stay
// within the tolerance of a 1000-long triangle, but its short edge is gone.
TEST(Float32Narrowing, CornersThatMergeAreCounted) {
  Mesh m;
  m.vertices = {{0, 0, 0}, {1000, 0, 0}, {1000, 0.0005f, 0}, {0, 0, 1}};
  m.faces = {{0, 1, 2}, {0, 1, 3}};
  std::vector<Vec3f> out;
  Float32Narrowing n;
  n.narrow(m, Placement(moved_by(0, 30000, 0)), LeftOut{}, out);
  EXPECT_EQ(out[1], out[2]);
  EXPECT_EQ(n.counts().moved, 2u);
  EXPECT_LT(n.counts().largest_move, 0.1);
}

// A coordinate beyond float32's range is held and counted apart, not as a
// moved vertex; a left-out vertex is not looked at.
TEST(Float32Narrowing, HeldCoordinatesAndLeftOutVerticesAreNotMoves) {
  Mesh m = cube_mesh(1);
  m.vertices[0] = {kNaN, 0, 0};
  const LeftOut l = LeftOut::stored(m);
  std::vector<Vec3f> out;
  Float32Narrowing n;
  n.narrow(m, Placement(moved_by(0, 0, 1e39)), l, out);
  EXPECT_EQ(n.counts().beyond, 7u);
  EXPECT_EQ(n.counts().moved, 0u);
  EXPECT_EQ(out[0], (Vec3f{0, 0, 0}));
  EXPECT_EQ(out[7][2], std::numeric_limits<float>::max());
}

// Normals of placements with entries far from 1 keep a direction: the
// cofactors are taken of the linear part scaled by a power of two.
TEST(Placement, NormalsStayFiniteUnderExtremeEntries) {
  for (double s : {1e300, 1e-300, 1e200}) {
    Transform t = Transform::identity();
    t.m[0][0] = s;
    t.m[1][1] = s;
    t.m[2][2] = -s;
    const Placement p(t);
    EXPECT_FALSE(p.flattens()) << s;
    EXPECT_TRUE(p.mirrors()) << s;
    EXPECT_EQ(p.unit_normal({0, 0, 1}), (Vec3f{0, 0, -1})) << s;
    EXPECT_EQ(p.unit_normal({1, 0, 0}), (Vec3f{1, 0, 0})) << s;
    EXPECT_EQ(p.normal_kept_length({0, 2, 0}), (Vec3f{0, 2, 0})) << s;
  }
  Transform flat = Transform::identity();
  flat.m[2][2] = 0;
  EXPECT_TRUE(Placement(flat).flattens());
  EXPECT_EQ(Placement(flat).normal_kept_length({1, 0, 0}), (Vec3f{0, 0, 0}));
}

TEST(MeshExportReport, SemanticsEntriesCountWhatThePartsHold) {
  std::vector<qvo_core::Part> parts(3);
  parts[0].semantics.materials.resize(2);
  parts[2].semantics.materials.resize(1);
  parts[2].semantics.boundary_conditions.resize(3);
  qvo_core::FidelityReport report = qvo_core::FidelityReport::create("qvo", "obj");
  qvo_core::record_semantics_left_out(report, parts, "OBJ");
  EXPECT_EQ(report.entities,
            (std::vector<EntityFidelity>{
                {"materials", 3, EntityStatus::dropped, "materials not supported in OBJ"},
                {"boundary_conditions", 3, EntityStatus::dropped,
                 "boundary conditions not supported in OBJ"}}));
  qvo_core::FidelityReport plain = qvo_core::FidelityReport::create("qvo", "obj");
  qvo_core::record_semantics_left_out(plain, std::vector<qvo_core::Part>(2), "OBJ");
  qvo_core::record_narrowing(plain, {});
  qvo_core::record_left_out(plain, 0, 0);
  EXPECT_TRUE(plain.entities.empty());
}

}  // namespace

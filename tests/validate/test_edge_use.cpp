// The flat edge count against the model's own map-based checks, on meshes
// small enough for edges to repeat often, with and without indices beyond
// the vertex list.
#include <gtest/gtest.h>

#include <random>

#include "validate/validate.hpp"

namespace {

using qvo_geom::Mesh;

Mesh random_mesh(std::mt19937& rng, uint32_t vertices, uint32_t faces, uint32_t index_limit) {
  Mesh m;
  m.vertices.resize(vertices);
  std::uniform_int_distribution<uint32_t> index(0, index_limit - 1);
  for (uint32_t f = 0; f < faces; ++f) m.faces.push_back({index(rng), index(rng), index(rng)});
  return m;
}

TEST(EdgeUse, AgreesWithTheModelChecks) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    const uint32_t vertices = 1 + rng() % 8;
    const uint32_t faces = rng() % 12;
    // Every third mesh reaches past its vertices.
    const uint32_t limit = round % 3 == 0 ? vertices + 3 : vertices;
    const Mesh m = random_mesh(rng, vertices, faces, limit);
    const qvo_validate::EdgeUse use = qvo_validate::edge_use(m);
    ASSERT_EQ(use.manifold, m.is_manifold()) << round;
    ASSERT_EQ(use.watertight, m.is_watertight()) << round;
  }
}

TEST(EdgeUse, ExtremeIndicesAndNoFaces) {
  Mesh m;
  EXPECT_TRUE(qvo_validate::edge_use(m).manifold);
  EXPECT_FALSE(qvo_validate::edge_use(m).watertight);
  // A closed surface named by the largest indices, far beyond the vertices.
  const uint32_t a = 0xFFFFFFFF, b = a - 1, c = a - 2, d = a - 3;
  m.vertices.resize(1);
  m.faces = {{a, c, b}, {a, b, d}, {b, c, d}, {a, d, c}};
  EXPECT_TRUE(qvo_validate::edge_use(m).manifold);
  EXPECT_TRUE(qvo_validate::edge_use(m).watertight);
  m.faces.push_back({a, b, 0});
  EXPECT_FALSE(qvo_validate::edge_use(m).manifold);
  EXPECT_FALSE(qvo_validate::edge_use(m).watertight);
}

}  // namespace

// The content hash of documents whose text is many times the hashing
// buffer: it must be the digest of the whole text, as b3sum computes it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstdio>
#include <random>
#include <string>

#include "core/json/write.hpp"
#include "core/model.hpp"
#include "support/b3sum.hpp"

using namespace qvo_core;

namespace {

using qvo_test::b3sum;

Mesh big_mesh(std::size_t vertices) {
  std::mt19937_64 rng(vertices);
  Mesh m;
  const auto f = [&] { return std::bit_cast<float>(static_cast<uint32_t>(rng())); };
  for (std::size_t i = 0; i < vertices; ++i) m.vertices.push_back({f(), f(), f()});
  for (std::size_t i = 0; i < vertices; ++i) {
    const auto n = static_cast<uint32_t>(vertices);
    m.faces.push_back({static_cast<uint32_t>(rng() % n), static_cast<uint32_t>(i), 4294967295u});
  }
  m.normals = std::vector<std::array<float, 3>>(m.vertices.rbegin(), m.vertices.rend());
  m.uvs = std::vector<std::array<float, 2>>(vertices, {0.25f, -0.0f});
  m.face_groups = std::vector<uint32_t>(vertices, 7);
  m.group_names = {"g"};
  return m;
}

TEST(ContentHashStream, LongTextHashesAsB3sumOfTheWholeText) {
  std::vector<Part> parts;
  parts.push_back(Part::create("big", GeometryPayload{big_mesh(40000)}));
  parts.push_back(Part::create("small", GeometryPayload{big_mesh(3)}));
  // One value longer than the buffer on its own.
  parts.push_back(Part::create(std::string(700000, 'n'), GeometryPayload{BRep{}}));
  Document doc = Document::create(std::move(parts));
  doc.assembly.instances.push_back(Instance{"x", "i", Transform::identity()});
  doc.refresh_content_hash();
  const std::string text = content_hash_text(doc);
  ASSERT_GT(text.size(), 4u << 20);  // crosses the buffer size many times
  EXPECT_EQ(doc.provenance.content_hash, b3sum(text));
  EXPECT_EQ(doc.provenance.content_hash, blake3_hex(text));
}

TEST(ContentHashStream, ShortTextsToo) {
  for (std::size_t n : {0u, 1u, 5000u}) {
    std::vector<Part> parts;
    parts.push_back(Part::create("p", GeometryPayload{big_mesh(n)}));
    const Document doc = Document::create(std::move(parts));
    EXPECT_EQ(doc.provenance.content_hash, b3sum(content_hash_text(doc))) << n << " vertices";
  }
  const Document empty = Document::create({});
  EXPECT_EQ(empty.provenance.content_hash, b3sum(R"({"parts":[],"assembly":{}})"));
}

}  // namespace

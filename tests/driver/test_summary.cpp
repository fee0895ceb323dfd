/*
 * Tests of append_fixed3, which formats a double with three decimals, and of summary_text, which
 * turns a document and its path into text. The summary's header gives the name (the path's stem),
 * the schema version and the stored content hash, followed by a part count and one line per part.
 * The fixed3 tests pin down rounding of the exact binary value and the spelling of special values,
 * and compare fixed3 against printf's "%.3f" on random bit patterns. The summary tests pin down
 * the line layout for mesh and brep parts, stored boxes and unusual paths.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "driver/summary.hpp"
#include "fixtures.hpp"

namespace {

// Wraps the appending form so each case can compare a whole string.
std::string fixed3(double v) {
  std::string out;
  qvo::append_fixed3(out, v);
  return out;
}

// 0.0625 is exact in binary, so it is a true tie and rounds to the even 0.062, while 0.1875 rounds
// to 0.188. The expected 0.0005 → 0.001 but 1.0005 → 1.000 fits only rounding of the stored binary
// value, not of the decimal literal. Negative zero and small negatives keep their sign, and NaN
// prints "NaN" whatever its sign.
TEST(Fixed3, RoundsTheExactBinaryValueTiesToEven) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.000"},
      {-0.0, "-0.000"},
      {1.0, "1.000"},
      {0.0625, "0.062"},
      {0.1875, "0.188"},
      {-0.0625, "-0.062"},
      {0.0005, "0.001"},
      {0.0015, "0.002"},
      {2.0005, "2.001"},
      {1.0005, "1.000"},
      {-0.0001, "-0.000"},
      {123456.789, "123456.789"},
      {1e20, "100000000000000000000.000"},
      {std::nan(""), "NaN"},
      {-std::nan(""), "NaN"},
      {inf, "inf"},
      {-inf, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed3(c.value), c.text) << c.value;
}

TEST(Fixed3, AgreesWithTheCLibraryOnFiniteValues) {
  // A fixed seed makes any mismatch repeat on every run.
  std::mt19937_64 random(7);
  std::uniform_int_distribution<uint64_t> bits;
  // The largest double printed with "%.3f" is 309 digits plus ".000", which fits in 400 bytes.
  char expected[400];
  for (int i = 0; i < 20000; ++i) {
    double v;
    const uint64_t b = bits(random);
    std::memcpy(&v, &b, sizeof v);
    // Non-finite patterns are skipped here because printf spells them differently; the table above
    // covers them.
    if (!std::isfinite(v)) continue;
    // On even iterations the fraction of v is scaled by 2^(i % 40 − 20), from 2^-20 at i = 0 to
    // 2^18 at i = 38. This gives many values whose third decimal sits near a rounding boundary,
    // which raw random bits rarely produce.
    if (i % 2 == 0) v = std::ldexp(std::fmod(v, 1.0), static_cast<int>(i % 40) - 20);
    std::snprintf(expected, sizeof expected, "%.3f", v);
    ASSERT_EQ(fixed3(v), expected) << v;
  }
  std::snprintf(expected, sizeof expected, "%.3f", std::numeric_limits<double>::max());
  EXPECT_EQ(fixed3(std::numeric_limits<double>::max()), expected);
  // The negative maximum is the positive text with a leading minus.
  EXPECT_EQ(fixed3(-std::numeric_limits<double>::max()), std::string("-") + expected);
}

// For the path "dir/empty.qvo" the name is "empty": the directory and the extension are dropped.
const char* const kHeaderOfEmpty = "name: empty\nschema_version: 0.2\ncontent_hash: ";

TEST(Summary, DocumentWithoutParts) {
  const auto doc = qvo_core::Document::create({});
  EXPECT_EQ(qvo::summary_text(doc, "dir/empty.qvo"),
            kHeaderOfEmpty + doc.provenance.content_hash + "\npart count: 0\n");
}

TEST(Summary, MeshLinesWithBoxAndWatertightness) {
  auto doc =
      qvo_core::Document::create({qvo_test::triangle_part("tri"), qvo_test::tetrahedron_part("")});
  // The summary shows the stored hash as it is, without recomputing it.
  doc.provenance.content_hash = "stored-not-recomputed";
  const std::string& tri = doc.parts[0].id;
  const std::string& tet = doc.parts[1].id;
  // Only the last extension is dropped, so "model.final.qvob" is named "model.final". The second
  // part has an empty name, which leaves two blanks after its colon, and only the closed
  // tetrahedron gets "watertight".
  EXPECT_EQ(qvo::summary_text(doc, "model.final.qvob"),
            "name: model.final\n"
            "schema_version: 0.2\n"
            "content_hash: stored-not-recomputed\n"
            "part count: 2\n"
            "  " +
                tri +
                ": tri \xE2\x80\x94 mesh (verts=3, faces=1)"
                " bbox=[0.000,0.000,0.000][1.000,1.000,0.000]\n"
                "  " +
                tet +
                ":  \xE2\x80\x94 mesh (verts=4, faces=4) watertight"
                " bbox=[0.000,0.000,0.000][1.000,1.000,1.000]\n");
}

TEST(Summary, StoredBoxIsShownAsStoredAndBrepWithoutBoxEndsAtParenthesis) {
  qvo_core::BRep brep;
  brep.vertices = {{"v1", {0, 0, 0}}, {"v2", {1, 0, 0}}};
  brep.edges = {{"e1", qvo_core::CurveType::line, {"v1", "v2"}}};
  auto brep_part = qvo_core::Part::create("solid", qvo_core::GeometryPayload{brep});
  // With no stored box, the brep line ends at its closing parenthesis.
  brep_part.bounding_box.reset();
  auto mesh_part = qvo_test::triangle_part("odd box");
  mesh_part.bounding_box = qvo_core::BoundingBox{
      {-0.0, 0.0625, std::nan("")}, {std::numeric_limits<double>::infinity(), -1e-4, 2.5}};
  auto doc = qvo_core::Document::create({brep_part, mesh_part});
  doc.schema_version = "0.1";
  // A file named ".qvo" keeps that whole text as its name, since its stem is the full file name.
  const std::string text = qvo::summary_text(doc, ".qvo");
  EXPECT_EQ(text.substr(0, 11), "name: .qvo\n");
  EXPECT_NE(text.find("schema_version: 0.1\n"), std::string::npos);
  EXPECT_NE(
      text.find("  " + brep_part.id + ": solid \xE2\x80\x94 brep (verts=2, edges=1, faces=0)\n"),
      std::string::npos);
  EXPECT_NE(text.find(": odd box \xE2\x80\x94 mesh (verts=3, faces=1)"
                      " bbox=[-0.000,0.062,NaN][inf,-0.000,2.500]\n"),
            std::string::npos);
}

TEST(Summary, PathWithoutFinalComponentIsUnknown) {
  const auto doc = qvo_core::Document::create({});
  // "/" has no final component, so the name falls back to "unknown".
  EXPECT_EQ(qvo::summary_text(doc, "/").substr(0, 14), "name: unknown\n");
}

}  // namespace

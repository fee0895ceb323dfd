// STL import (form detection, number grammar, welding, report) and export
// (binary and ASCII bytes, normals, report, refusals).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "fmt/common.hpp"
#include "fmt/stl.hpp"
#include "mesh_doc.hpp"
#include "support/common.hpp"
#include "support/temp_dir.hpp"

using namespace qvo_fmt;
using qvo_core::EntityFidelity;
using qvo_core::EntityStatus;
using qvo_core::Fidelity;
using qvo_core::utf8::is_utf8;
using Tri = std::array<std::array<float, 3>, 3>;

namespace {

// Builds a binary STL in memory: an 80-byte header, a 4-byte triangle count, then one 50-byte
// record per triangle, so n triangles give 84 + 50·n bytes (two give 184), plus `extra` trailing
// bytes.
std::string binary_stl(const std::vector<Tri>& tris, std::string_view header = "",
                       std::size_t extra = 0) {
  // Starts as 84 NUL bytes, so a short header is padded with NULs and the count slot is filled in
  // below.
  std::string out(84, '\0');
  // Header text longer than 80 bytes is cut to 80, so it can never spill into the count.
  std::memcpy(out.data(), header.data(), std::min<std::size_t>(header.size(), 80));
  uint32_t n = static_cast<uint32_t>(tris.size());
  // The count is copied in host byte order; STL stores it little-endian, so the expected byte
  // strings in these tests hold on a little-endian host.
  std::memcpy(out.data() + 80, &n, 4);
  for (const auto& t : tris) {
    // Each record's 12-byte facet normal and 2-byte attribute field stay zero, and only the 36
    // corner bytes are set from the triangle.
    char rec[50] = {};
    std::memcpy(rec + 12, t.data(), 36);
    out.append(rec, 50);
  }
  // The trailing bytes are 0x7f rather than NUL, so they cannot pass for an empty record.
  out.append(extra, '\x7f');
  return out;
}

// Gives the mesh of the first part; `at(0)` throws if the import produced no part.
const qvo_geom::Mesh& mesh_of(const qvo_core::Document& doc) {
  return *doc.parts.at(0).geometry.mesh();
}

// Runs the import and returns the message of the Parse-kind FmtError it throws; the case table
// below expects "no error" for input that imports.
std::string parse_error(std::string_view bytes) {
  return qvo_test::failure_of<FmtError>([&] { stl::import_stl_bytes(bytes); },
                                        FmtError::Kind::Parse);
}

// One facet with three distinct corners, used as a building block; its corners get indices 0, 1, 2
// in a fresh mesh.
const char* kFacet =
    "facet normal 0 0 1\n"
    "  outer loop\n"
    "    vertex 0 0 0\n"
    "    vertex 1 0 0\n"
    "    vertex 0 1 0\n"
    "  endloop\n"
    "endfacet\n";

}  // namespace

// A zero-count binary body and the bare keyword "solid" both import as one part with an empty
// mesh, but named by form.
TEST(StlImport, EmptyBinaryAndEmptyAscii) {
  // 84 bytes with count 0, so the binary reading needs no records; with no triangles the report
  // has no vertex_dedup entry.
  auto [doc, report] = stl::import_stl_bytes(binary_stl({}, "BINARY"));
  EXPECT_EQ(doc.parts.at(0).name, "binary_import");
  EXPECT_TRUE(mesh_of(doc).vertices.empty());
  EXPECT_EQ(report.source_format, "stl");
  EXPECT_EQ(report.target_format, "qvo");
  EXPECT_EQ(report.entities,
            (std::vector<EntityFidelity>{{"triangles", 0, EntityStatus::lossless, {}},
                                         {"vertices", 0, EntityStatus::lossless, {}}}));

  // Five bytes are too short for binary and start with "solid", so they are read as ASCII; a solid
  // with no name gives the default name.
  auto [doc2, report2] = stl::import_stl_bytes("solid");
  EXPECT_EQ(doc2.parts.at(0).name, "ascii_import");
  EXPECT_TRUE(mesh_of(doc2).faces.empty());
  const auto& tool = *doc2.provenance.tool_of_origin;
  EXPECT_EQ(tool.name, "qvo-fmt STL importer");
  EXPECT_EQ(tool.version, "1.0.2");
  // Twenty characters ending in 'Z' fits an ISO 8601 UTC time to whole seconds; only the length
  // and the suffix are checked, so the test holds whenever it runs.
  EXPECT_EQ(tool.timestamp_iso.size(), 20u);
  EXPECT_EQ(tool.timestamp_iso.back(), 'Z');
  // The stored hash must equal a fresh hash of the finished document, so provenance is filled in
  // after the mesh is built.
  EXPECT_EQ(doc2.provenance.content_hash, doc2.compute_content_hash());
  EXPECT_FALSE(doc2.provenance.conversion_fidelity.has_value());
}

TEST(StlImport, AsciiNamedFacetAndWelding) {
  // The second facet repeats two corners of the first and is indented by one space; the CR before
  // the first LF must not end up in the name.
  std::string text = std::string("solid part1\r\n") + kFacet +
                     "facet normal 0 0 1\n outer loop\n vertex 1 0 0\n vertex 1 1 0\n"
                     " vertex 0 1 0\n endloop\n endfacet\nendsolid part1\n";
  auto [doc, report] = stl::import_stl_bytes(text);
  EXPECT_EQ(doc.parts.at(0).name, "part1");
  const auto& m = mesh_of(doc);
  // Welded vertices keep first-appearance order: the only new corner of the second facet, (1,1,0),
  // becomes index 3.
  EXPECT_EQ(m.vertices,
            (std::vector<std::array<float, 3>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
  // Second face traced: (1,0,0) is index 1, (1,1,0) is the new index 3, (0,1,0) is index 2, giving
  // {1,3,2}.
  EXPECT_EQ(m.faces, (std::vector<std::array<uint32_t, 3>>{{0, 1, 2}, {1, 3, 2}}));
  // The facet normals in the text are not kept as per-vertex normals, and one solid gives no face
  // groups.
  EXPECT_FALSE(m.normals || m.uvs || m.face_groups);
  EXPECT_TRUE(m.group_names.empty());
  // Six corners read, two repeated, leave four unique vertices; the dedup entry carries those
  // counts in its note.
  EXPECT_EQ(report.entities,
            (std::vector<EntityFidelity>{{"triangles", 2, EntityStatus::lossless, {}},
                                         {"vertex_dedup", 0, EntityStatus::lossless,
                                          "deduplicated 6 raw vertices to 4 unique"},
                                         {"vertices", 4, EntityStatus::lossless, {}}}));
  EXPECT_EQ(report.overall, Fidelity::lossless);

  // One facet has no repeated corner, so nothing is merged and the report leaves out the
  // vertex_dedup entry.
  auto [one, r1] =
      stl::import_stl_bytes(std::string("solid part1\n") + kFacet + "endsolid part1\n");
  EXPECT_EQ(r1.entities.size(), 2u);  // no vertex_dedup
  EXPECT_EQ(mesh_of(one).faces, (std::vector<std::array<uint32_t, 3>>{{0, 1, 2}}));
}

TEST(StlImport, AsciiKeywordRules) {
  // Mixed-case keywords, Unicode blanks, ignored normal numbers, lines after
  // the third vertex skipped up to endfacet, later solids read as well.
  std::string text =
      "solid \xC2\xA0 My Part \t\n"
      "\n"
      "FACET NORMAL junk here\n"
      "  Outer Loop\n"
      "\xE2\x80\x83VERTEX +1.5 -2e1 .25 extra pieces\n"
      "    vertex inf -NaN 1E-2\n"
      "    Vertex 0 0 0\n"
      "    vertex 9 9 9\n"
      "  endloop\n"
      "EndFacet\n"
      "solid again\n"
      "endsolidx\n"
      "facet normal 0 0 0\n vertex 1 1 1\n vertex 1 1 1\n vertex 1 1 1\nendfacet\n"
      "ENDSOLID name\n"
      "facet normal 0 0 0\n vertex 2 2 2\n vertex 2 2 2\n vertex 2 2 2\nendfacet\n";
  // Three facets are read: the first solid's, the one after "endsolidx" (not taken as endsolid),
  // and the one after "ENDSOLID name".
  auto [doc, report] = stl::import_stl_bytes(text);
  // The leading Unicode blank and the trailing tab are trimmed off, but the space inside the name
  // stays.
  EXPECT_EQ(doc.parts.at(0).name, "My Part");
  const auto& m = mesh_of(doc);
  ASSERT_EQ(m.faces.size(), 3u);
  // Five vertices: three from the first facet, then one each for the two facets whose three
  // corners are identical and weld to one index.
  EXPECT_EQ(m.vertices.size(), 5u);
  // The number grammar takes a leading '+', an exponent and a missing integer part; words after
  // the third number are ignored.
  EXPECT_EQ(m.vertices[0], (std::array<float, 3>{1.5f, -20.0f, 0.25f}));
  EXPECT_TRUE(std::isinf(m.vertices[1][0]));
  // NaN never compares equal to itself, so the parsed value is checked by its exact bits.
  EXPECT_EQ(std::bit_cast<uint32_t>(m.vertices[1][1]), 0xffc00000u);
  EXPECT_EQ(m.vertices[1][2], 0.01f);
  // A degenerate facet is kept, not dropped; all three corners point at the one welded vertex.
  EXPECT_EQ(m.faces[1], (std::array<uint32_t, 3>{3, 3, 3}));
  EXPECT_EQ(m.faces[2], (std::array<uint32_t, 3>{4, 4, 4}));
  EXPECT_EQ(m.vertices[4], (std::array<float, 3>{2, 2, 2}));
}

TEST(StlImport, BitExactWelding) {
  // Welding below compares bit patterns, so it must disagree with float == on signed zeros and on
  // NaN.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto [doc, report] = stl::import_stl_bytes(binary_stl({
      {{{0.0f, 0, 0}, {-0.0f, 0, 0}, {nan, 1, 1}}},
      {{{nan, 1, 1}, {0.0f, 0, 0}, {-0.0f, 0, 0}}},
  }));
  const auto& m = mesh_of(doc);
  // 0.0 and -0.0 compare equal as floats yet stay two vertices, while NaN, which compares unequal
  // to itself, is welded into one.
  EXPECT_EQ(m.vertices.size(), 3u);
  // The second triangle reuses indices in its own corner order: NaN corner is 2, +0 is 0, -0 is 1.
  EXPECT_EQ(m.faces, (std::vector<std::array<uint32_t, 3>>{{0, 1, 2}, {2, 0, 1}}));
  // The second vertex is the -0.0 one, and its sign bit survives the import.
  EXPECT_TRUE(std::signbit(m.vertices[1][0]));
}

// A failed ASCII reading falls back to binary; when that fails too, a text
// (no NUL byte) is blamed at its line, a binary body keeps the binary error.
TEST(StlImport, FailedAsciiFallsBackToBinary) {
  // One input and the exact message it must give; "no error" marks input that imports.
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string facet_head = "solid t\nfacet normal 0 0 1\nouter loop\n";
  const std::string two_vertices = "vertex 0 0 0\nvertex 1 0 0\n";
  const Case cases[] = {
      {facet_head + "vertex 1 2\n",
       "Parse error: line 4: expected 'vertex' and three numbers, got 'vertex 1 2'"},
      {facet_head + two_vertices + "endloop\nendfacet\n",
       "Parse error: line 6: expected 'vertex', got 'endloop'"},
      {facet_head + "vertex 0x1 0 0\n",
       "Parse error: line 4: expected 'vertex' and three numbers, got 'vertex 0x1 0 0'"},
      {facet_head + "vertex 0 0 0\n",
       "Parse error: line 4: expected 'vertex', got the end of the file"},
      // A misspelt keyword is passed over; the facet then lacks a corner,
      // which is blamed on it rather than on the "endloop" after it.
      {facet_head + "  vertx 0 0 0\n" + two_vertices + "endloop\n",
       "Parse error: line 4: expected 'vertex', got 'vertx 0 0 0'"},
      {"solid t\r\n\r\n" + std::string(kFacet) + "facet normal\r\n\r\nendfacet\r\n",
       "Parse error: line 12: expected 'vertex', got 'endfacet'"},
      {"solid \xFF\n", "Parse error: line 1: not valid UTF-8"},
      {"solid a\r\rsolid \xC3\x28\n", "Parse error: line 3: not valid UTF-8"},
      // Text before "solid" that the binary reading tried first.
      {" \n\t" + facet_head + "vertex 1 2 three\n",
       "Parse error: line 5: expected 'vertex' and three numbers, got 'vertex 1 2 three'"},
      // Too short for binary, and text in any letter case: read as ASCII.
      {"Solid upper case is text", "no error"},
      {"", "Parse error: binary STL too short"},
      {std::string("solid t\0\nfacet normal\n", 21), "Parse error: binary STL too short"},
  };
  // The input is printed with any mismatch so the failing case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;

  // A failed ASCII reading of a real binary body succeeds as binary...
  std::string bin = binary_stl({{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}}, "solid but binary \xC3\x28");
  auto [doc, report] = stl::import_stl_bytes(bin);
  EXPECT_EQ(doc.parts.at(0).name, "binary_import");
  EXPECT_EQ(mesh_of(doc).vertices[2], (std::array<float, 3>{7, 8, 9}));
  // ...and one cut short keeps the binary reading's error.
  std::string cut = binary_stl(std::vector<Tri>(3, {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}), "solid x");
  EXPECT_EQ(parse_error(cut.substr(0, 120)),
            "Parse error: binary STL truncated: expected 234 bytes, got 120");
}

TEST(StlImport, BinaryLengthRules) {
  // Two records give a file of 84 + 2·50 = 184 bytes.
  std::string two =
      binary_stl({{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {{{1, 0, 0}, {0, 1, 0}, {1, 1, 1}}}});
  // 100 bytes hold the count but not both records, so the message gives the expected and actual
  // sizes.
  EXPECT_EQ(parse_error(two.substr(0, 100)),
            "Parse error: binary STL truncated: expected 184 bytes, got 100");
  // Fewer than 84 bytes cannot even hold the header and count, so a different message is given.
  EXPECT_EQ(parse_error(two.substr(0, 83)), "Parse error: binary STL too short");

  // Ten bytes after the only record are accepted, not treated as a truncated second record.
  std::string longer = binary_stl({{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}}, "", 10);
  auto [doc, report] = stl::import_stl_bytes(longer);
  EXPECT_EQ(mesh_of(doc).faces.size(), 1u);

  // A count that claims more records than bytes must fail before allocating.
  std::string huge = binary_stl({});
  // Sets the count to 0xFFFFFFFF; the expected size 4294967295·50 + 84 = 214748364834 shows it is
  // worked out without 32-bit overflow.
  std::memset(huge.data() + 80, 0xFF, 4);
  EXPECT_EQ(parse_error(huge),
            "Parse error: binary STL truncated: expected 214748364834 bytes, got 84");
}

TEST(StlImport, SolidHeaderedBinary) {
  // Zero records: valid UTF-8 throughout, so it reads as ASCII and keeps the
  // NUL bytes of its only line in the name.
  auto [empty, r0] = stl::import_stl_bytes(binary_stl({}, "solid"));
  // The name is everything after "solid" on the one line: 75 header NULs and 4 count NULs, 79 in
  // all, left untrimmed.
  EXPECT_EQ(empty.parts.at(0).name, std::string(79, '\0'));
  EXPECT_TRUE(mesh_of(empty).faces.empty());

  // With records whose bytes are all ASCII, the text reading finds no facet;
  // the exact record length makes it binary instead of an empty mesh.
  std::string bin = binary_stl({{{{0, 0, 0}, {0.5f, 0, 0}, {0, 2.0f, 0}}}}, "solid exported");
  ASSERT_TRUE(is_utf8(bin));
  // The text reading yields no facet, and 84 + 50·1 = 134 bytes matches the count exactly, so the
  // binary reading is preferred.
  auto [doc, report] = stl::import_stl_bytes(bin);
  EXPECT_EQ(doc.parts.at(0).name, "binary_import");
  EXPECT_EQ(mesh_of(doc).vertices,
            (std::vector<std::array<float, 3>>{{0, 0, 0}, {0.5f, 0, 0}, {0, 2.0f, 0}}));

  // Bytes after the records are ignored, and the report says so.
  auto [trailing, r2] = stl::import_stl_bytes(bin + "  \n");
  EXPECT_EQ(mesh_of(trailing).faces.size(), 1u);
  EXPECT_EQ(r2.entities.at(0).note,
            "read as binary: the header begins with \"solid\"; 3 bytes after the last record "
            "ignored");
  // Ignored trailing bytes are noted but do not lower the overall fidelity.
  EXPECT_EQ(r2.overall, Fidelity::lossless);
}

TEST(StlImport, FileErrors) {
  qvo_test::TempDir dir;
  try {
    // A missing file must throw an Io-kind error; reaching FAIL means nothing was thrown.
    stl::import_stl(dir.file("nope.stl"));
    FAIL();
  } catch (const FmtError& e) {
    EXPECT_EQ(e.kind(), FmtError::Kind::Io);
    // The message carries the operating system's error text and code.
    EXPECT_STREQ(e.what(), "I/O error: No such file or directory (os error 2)");
  }
  // The importer reads from a path as well as from bytes; this file has no endsolid.
  auto [doc, report] = stl::import_stl(dir.write("a.stl", std::string("solid a\n") + kFacet));
  EXPECT_EQ(mesh_of(doc).faces.size(), 1u);
}

namespace {

// What import_stl_bytes makes of `bytes`: the mesh, the report, or the error.
struct Reading {
  // Empty when the import threw.
  std::optional<qvo_geom::Mesh> mesh;
  // The report's entries; empty when the import threw.
  std::vector<EntityFidelity> entities;
  // The FmtError message; empty when the import succeeded.
  std::string error;
  // Compares mesh, entries and message together, so a file and its bytes must agree on all three.
  bool operator==(const Reading&) const = default;
};

template <class Import>
Reading reading_of(Import import) {
  Reading r;
  try {
    auto [doc, report] = import();
    r.mesh = mesh_of(doc);
    r.entities = report.entities;
  } catch (const FmtError& e) {
    r.error = e.what();
  }
  return r;
}

}  // namespace

// A plain binary file is read a piece at a time; every file gives what its
// bytes in memory give.
TEST(StlImport, FileReadsAsItsBytes) {
  std::vector<Tri> many;
  // 40,000 triangles give a body of 84 + 2,000,000 bytes; the corner values repeat every 1000 and
  // vary in y every 1000, so welding is exercised.
  for (uint32_t i = 0; i < 40'000; ++i) {
    const auto f = static_cast<float>(i % 1000);
    many.push_back({{{f, 0, 0}, {f + 1, 0, 0}, {f, static_cast<float>(i / 1000), 1}}});
  }
  const std::string big = binary_stl(many, "exported");
  // Cases by index: 0 plain, 1 trailing bytes, 2 one byte short, 3 "solid" header, 4 no records, 5
  // count with no records, 6 83 bytes, 7 empty, 8 ASCII.
  const std::vector<std::string> files = {
      big,
      big + "trailing bytes",
      big.substr(0, big.size() - 1),
      binary_stl(many, "solid but binary"),
      binary_stl({}),
      big.substr(0, 84),
      big.substr(0, 83),
      "",
      std::string("solid a\n") + kFacet + "endsolid a\n",
  };
  qvo_test::TempDir dir;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string path = dir.write("f" + std::to_string(i) + ".stl", files[i]);
    // The file path and the in-memory bytes must give the same mesh, report entries and error.
    const Reading from_file = reading_of([&] { return stl::import_stl(path); });
    EXPECT_EQ(from_file, reading_of([&] { return stl::import_stl_bytes(files[i]); })) << i;
    // Only indices 2 and 5 (truncated) and 6 and 7 (too short) fail.
    EXPECT_EQ(from_file.error.empty(), i != 2 && i != 5 && i != 6 && i != 7)
        << i << from_file.error;
  }
}

// ---- export -------------------------------------------------------------

namespace {

// Reads a float at any byte offset; memcpy avoids the alignment and aliasing problems of a cast.
float f32_at(const std::string& b, std::size_t off) {
  float v;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}

}  // namespace

TEST(StlExport, BinaryBytes) {
  qvo_test::TempDir dir;
  // Two triangles, the second degenerate because it uses vertex 0 twice; vertex 3 is only used by
  // it.
  auto doc = fmt_test::doc_of({fmt_test::mesh_part(
      "a", fmt_test::triangle_mesh({{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {1, 1, 1}},
                                   {{0, 1, 2}, {0, 0, 3}}))});
  auto report = stl::export_stl(doc, dir.file("o.stl"), false);
  std::string b = dir.read("o.stl");
  // 84 bytes of header and count plus two 50-byte records.
  ASSERT_EQ(b.size(), 84u + 100u);
  // A 25-character header text padded with 55 NULs to 80 bytes.
  EXPECT_EQ(b.substr(0, 80), std::string("qvo-fmt binary STL export") + std::string(55, '\0'));
  EXPECT_EQ(b.substr(80, 4), std::string("\x02\0\0\0", 4));
  // The first normal (0,0,1) is the normalised cross product of the edges (2,0,0) and (0,3,0).
  EXPECT_EQ(f32_at(b, 84), 0.0f);
  EXPECT_EQ(f32_at(b, 88), 0.0f);
  EXPECT_EQ(f32_at(b, 92), 1.0f);
  // Offset 84 + 12 + 12 is the x of the second corner, (2,0,0).
  EXPECT_EQ(f32_at(b, 84 + 12 + 12), 2.0f);
  // Offset 84 + 36 + 4 is the y of the third corner, (0,3,0).
  EXPECT_EQ(f32_at(b, 84 + 36 + 4), 3.0f);
  // The attribute field closes the record at offset 84 + 48 and is written as zero.
  EXPECT_EQ(b.substr(84 + 48, 2), std::string("\0\0", 2));
  // Degenerate: three positive zeros.
  EXPECT_EQ(b.substr(134, 12), std::string(12, '\0'));
  // Export reports only triangles; vertices are not counted.
  EXPECT_EQ(report.entities,
            (std::vector<EntityFidelity>{{"triangles", 2, EntityStatus::lossless, {}}}));
  EXPECT_EQ(report.source_format, "qvo");
  EXPECT_EQ(report.target_format, "stl");
}

TEST(StlExport, NormalComputedInSinglePrecision) {
  // Components chosen so that double arithmetic would round differently.
  std::array<float, 3> a{0.1f, 0.2f, 0.3f}, bb{1.7f, -0.3f, 2.9f}, c{-0.4f, 3.3f, 0.05f};
  // Edges and cross product in float, in the order the exporter is expected to use.
  float e1x = bb[0] - a[0], e1y = bb[1] - a[1], e1z = bb[2] - a[2];
  float e2x = c[0] - a[0], e2y = c[1] - a[1], e2z = c[2] - a[2];
  // volatile makes each component be stored and read back as a float before the length is taken.
  volatile float nx = e1y * e2z - e1z * e2y, ny = e1z * e2x - e1x * e2z, nz = e1x * e2y - e1y * e2x;
  // The sum is grouped as (x² + y²) + z², since another order may round differently.
  float len = std::sqrt((nx * nx + ny * ny) + nz * nz);
  qvo_test::TempDir dir;
  auto doc = fmt_test::doc_of(
      {fmt_test::mesh_part("p", fmt_test::triangle_mesh({a, bb, c}, {{0, 1, 2}}))});
  stl::export_stl(doc, dir.file("n.stl"), false);
  std::string b = dir.read("n.stl");
  // Bit patterns are compared so that any difference in rounding, sign of zero included, fails.
  EXPECT_EQ(std::bit_cast<uint32_t>(f32_at(b, 84)), std::bit_cast<uint32_t>(nx / len));
  EXPECT_EQ(std::bit_cast<uint32_t>(f32_at(b, 88)), std::bit_cast<uint32_t>(ny / len));
  EXPECT_EQ(std::bit_cast<uint32_t>(f32_at(b, 92)), std::bit_cast<uint32_t>(nz / len));
}

TEST(StlExport, AsciiText) {
  qvo_test::TempDir dir;
  auto doc = fmt_test::doc_of({fmt_test::mesh_part(
      "a",
      fmt_test::triangle_mesh({{0, 0, 0}, {-0.0f, 0.0078125f, 0}, {1e-9f, -1e-9f, 5}, {1, 0, 0}},
                              {{0, 3, 1}, {0, 1, 2}}))});
  stl::export_stl(doc, dir.file("a.stl"), true);
  // Facets follow face order and corners follow index order; the first face {0,3,1} lists (1,0,0)
  // as its second corner.
  EXPECT_EQ(dir.read("a.stl"),
            "solid qvo_export\n"
            "  facet normal 0.000000 -0.000000 1.000000\n"  // 0 * -0 - 1 * 0
            "    outer loop\n"
            "      vertex 0.000000 0.000000 0.000000\n"
            "      vertex 1.000000 0.000000 0.000000\n"
            "      vertex -0.000000 0.007812 0.000000\n"
            "    endloop\n"
            "  endfacet\n"
            "  facet normal 1.000000 0.000000 -0.000000\n"
            "    outer loop\n"
            "      vertex 0.000000 0.000000 0.000000\n"
            "      vertex -0.000000 0.007812 0.000000\n"
            "      vertex 0.000000 -0.000000 5.000000\n"
            "    endloop\n"
            "  endfacet\n"
            "endsolid qvo_export\n");
}

TEST(StlExport, NoPartsAndJoinedParts) {
  qvo_test::TempDir dir;
  auto empty = fmt_test::doc_of({});
  // With no parts the binary file is only the 84-byte header and a zero count.
  auto r = stl::export_stl(empty, dir.file("e.stl"), false);
  EXPECT_EQ(dir.read("e.stl").size(), 84u);
  EXPECT_EQ(r.entities,
            (std::vector<EntityFidelity>{{"triangles", 0, EntityStatus::lossless, {}}}));
  stl::export_stl(empty, dir.file("e2.stl"), true);
  // The ASCII form of no parts is the solid and endsolid lines alone.
  EXPECT_EQ(dir.read("e2.stl"), "solid qvo_export\nendsolid qvo_export\n");

  // Part b's one face lists its corners backwards, {2,1,0}.
  auto doc = fmt_test::doc_of(
      {fmt_test::mesh_part("a",
                           fmt_test::triangle_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}})),
       fmt_test::mesh_part(
           "b", fmt_test::triangle_mesh({{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}, {{2, 1, 0}}))});
  // Both parts go into one file, and reading it back gives one welded mesh.
  stl::export_stl(doc, dir.file("j.stl"), false);
  auto [back, report] = stl::import_stl(dir.file("j.stl"));
  const auto& m = mesh_of(back);
  // b's corners come back in face order (5,6,5), (6,5,5), (5,5,5), showing corners are written as
  // indexed, not as stored.
  EXPECT_EQ(m.vertices, (std::vector<std::array<float, 3>>{
                            {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 6, 5}, {6, 5, 5}, {5, 5, 5}}));
  // The second face gets indices 3, 4, 5 because the two parts share no corner.
  EXPECT_EQ(m.faces, (std::vector<std::array<uint32_t, 3>>{{0, 1, 2}, {3, 4, 5}}));
}

TEST(StlExport, ReportsWhatStlCannotCarry) {
  qvo_test::TempDir dir;
  auto m1 = fmt_test::triangle_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  m1.normals.emplace();  // empty lists count as carried
  // One face, one group entry.
  m1.face_groups = std::vector<uint32_t>{0};
  // m2 swaps the empty normals for empty UVs and keeps the face groups.
  auto m2 = m1;
  m2.normals.reset();
  m2.uvs.emplace();
  auto p1 = fmt_test::mesh_part("a", m1);
  p1.semantics.materials.push_back({"alu", {}, {}, {}, {}, {}});
  p1.semantics.boundary_conditions.push_back({"0", qvo_core::BcType::pressure, {}, {}});
  auto p2 = fmt_test::mesh_part("b", m2);
  p2.semantics.materials.push_back({"steel", {}, {}, {}, {}, {}});
  auto doc = fmt_test::doc_of({p1, p2});
  auto r = stl::export_stl(doc, dir.file("r.stl"), false);
  // Each dropped item is a separate entry; per-part attributes come first in part order, then
  // counts summed across parts, then triangles.
  const auto D = EntityStatus::dropped;
  // Per-part entries have count 0, while materials count 2 (one per part) and boundary conditions
  // count 1.
  EXPECT_EQ(r.entities,
            (std::vector<EntityFidelity>{
                {"normals", 0, D, "per-vertex normals not supported in STL"},
                {"face_groups", 0, D, "face groups not supported in STL"},
                {"uvs", 0, D, "texture coordinates not supported in STL"},
                {"face_groups", 0, D, "face groups not supported in STL"},
                {"materials", 2, D, "materials not supported in STL"},
                {"boundary_conditions", 1, D, "boundary conditions not supported in STL"},
                {"triangles", 2, EntityStatus::lossless, {}}}));
  // Any dropped entry makes the overall fidelity degraded.
  EXPECT_EQ(r.overall, Fidelity::degraded);
}

TEST(StlExport, RefusalsCreateNoFile) {
  qvo_test::TempDir dir;
  auto good = fmt_test::mesh_part(
      "good", fmt_test::triangle_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
  // Index 3 is out of range for three vertices, so the export must refuse.
  auto bad = fmt_test::mesh_part(
      "bad", fmt_test::triangle_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 3}}));
  struct Case {
    qvo_core::Document doc;
    std::string error;
  };
  // A BRep part refuses even next to a good mesh part; the index error names the part and its
  // vertex count.
  const Case cases[] = {
      {fmt_test::doc_of({good, fmt_test::brep_part("solid")}),
       "Unsupported: BRep geometry not supported for mesh format export"},
      {fmt_test::doc_of({good, bad}),
       "Unsupported: face index 3 out of range for part 'bad' with 3 vertices"},
  };
  std::string existing = dir.write("keep.stl", "precious");
  // Each refusal is tried in both forms, on a new path and on an existing file.
  for (const auto& c : cases) {
    for (bool ascii : {false, true}) {
      try {
        stl::export_stl(c.doc, dir.file("new.stl"), ascii);
        ADD_FAILURE();
      } catch (const FmtError& e) {
        EXPECT_EQ(e.kind(), FmtError::Kind::Unsupported);
        EXPECT_EQ(e.what(), c.error);
      }
      // Export over an existing file must also throw and leave the old content.
      EXPECT_THROW(stl::export_stl(c.doc, existing, ascii), FmtError);
    }
  }
  // The existing file is unchanged and no other entry was created, so checks run before anything
  // is written.
  EXPECT_EQ(dir.read("keep.stl"), "precious");
  EXPECT_EQ(dir.entry_count(), 1u);

  try {
    // A path under a missing directory fails when writing, with the Io kind rather than
    // Unsupported.
    stl::export_stl(fmt_test::doc_of({good}), dir.file("missing/dir/x.stl"), false);
    ADD_FAILURE();
  } catch (const FmtError& e) {
    EXPECT_EQ(e.kind(), FmtError::Kind::Io);
    EXPECT_STREQ(e.what(), "I/O error: No such file or directory (os error 2)");
  }
}

namespace {

// The corners of every record of a binary STL file, in file order.
std::vector<Tri> records_of(const std::string& b) {
  // Steps 50 bytes from offset 84 and skips each 12-byte normal; a partial last record is ignored.
  std::vector<Tri> out;
  for (std::size_t at = 84; at + 50 <= b.size(); at += 50) {
    Tri t;
    std::memcpy(t.data(), b.data() + at + 12, 36);
    out.push_back(t);
  }
  return out;
}

std::array<float, 3> normal_at(const std::string& b, std::size_t record) {
  std::array<float, 3> n;
  // The normal is the first 12 bytes of the record at 84 + 50·record.
  std::memcpy(n.data(), b.data() + 84 + 50 * record, 12);
  return n;
}

}  // namespace

// Each instance writes its part where the instance puts it, in instance
// order; a mirrored copy keeps its outward facet normal by reversing its
// winding; a part no instance places follows at its own coordinates.
TEST(StlExport, InstancesAreWrittenInPlace) {
  qvo_test::TempDir dir;
  auto doc = fmt_test::doc_of(
      {fmt_test::mesh_part("a",
                           fmt_test::triangle_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}})),
       fmt_test::mesh_part("b",
                           fmt_test::triangle_mesh({{0, 0, 0}, {0, 0, 2}, {0, 3, 0}}, {{0, 1, 2}})),
       fmt_test::mesh_part(
           "loose", fmt_test::triangle_mesh({{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}, {{0, 1, 2}}))});
  // A translation by 10 along x of part b, whose corners lie in the x = 0 plane.
  fmt_test::place(doc, 1, "b moved", fmt_test::rows({{{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}}}));
  // A quarter turn about z: (1,0,0) goes to (0,1,0) and (0,1,0) to (-1,0,0).
  fmt_test::place(doc, 0, "a turned",
                  fmt_test::rows({{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}}));
  // Negates x and moves z by 7; the negative determinant is what calls for reversed winding.
  fmt_test::place(doc, 1, "b mirrored",
                  fmt_test::rows({{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 7}}}));
  auto report = stl::export_stl(doc, dir.file("p.stl"), false);
  const std::string b = dir.read("p.stl");
  // Records follow instance order, not part order; the mirrored copy of (0,0,7), (0,0,9), (0,3,7)
  // is written with first and last corners swapped; parts a and b appear only through their
  // instances, and "loose" comes last.
  EXPECT_EQ(records_of(b), (std::vector<Tri>{{{{10, 0, 0}, {10, 0, 2}, {10, 3, 0}}},
                                             {{{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}}},
                                             {{{0, 3, 7}, {0, 0, 9}, {0, 0, 7}}},
                                             {{{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}}}));
  // b's own normal is the cross product of (0,0,2) and (0,3,0), (-6,0,0), normalised to (-1,0,0).
  EXPECT_EQ(normal_at(b, 0), (std::array<float, 3>{-1, 0, 0}));
  // Mirroring x turns it to (1,0,0); the reversed winding makes the written normal agree.
  EXPECT_EQ(normal_at(b, 2), (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(report.entities,
            (std::vector<EntityFidelity>{
                {"instances", 3, EntityStatus::lossless, "3 instances written in place"},
                {"triangles", 4, EntityStatus::lossless, {}}}));
}

// An identity placement changes no byte, not even the sign of a zero; a
// document without instances is written exactly as its parts stand.
TEST(StlExport, IdentityPlacementWritesThePartAsItStands) {
  qvo_test::TempDir dir;
  auto plain = fmt_test::doc_of({fmt_test::mesh_part(
      "a", fmt_test::triangle_mesh({{-0.0f, 0, 0}, {1, -0.0f, 0}, {0, 1, -0.0f}}, {{0, 1, 2}}))});
  auto placed = plain;
  // Placing the only part by the identity adds an instance but must change no byte, including the
  // signs of the three -0.0 components.
  fmt_test::place(placed, 0, "only", qvo_geom::Transform::identity());
  for (bool ascii : {false, true}) {
    stl::export_stl(plain, dir.file("plain.stl"), ascii);
    auto report = stl::export_stl(placed, dir.file("placed.stl"), ascii);
    EXPECT_EQ(dir.read("placed.stl"), dir.read("plain.stl"));
    EXPECT_EQ(report.entities.at(0).note, "1 instances written in place");
  }
}

TEST(StlExport, InstancesThatCannotBeWrittenAsTheyStandAreReported) {
  qvo_test::TempDir dir;
  auto doc = fmt_test::doc_of({fmt_test::mesh_part(
      "a", fmt_test::triangle_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}))});
  qvo_geom::Transform projective = qvo_geom::Transform::identity();
  // A last row of 0 0 0 2 makes the transform projective.
  projective.m[3] = {0, 0, 0, 2};
  fmt_test::place(doc, 0, "w", projective);
  // This instance names a part the document does not have.
  doc.assembly.instances.push_back({"no such part", "dangling", qvo_geom::Transform::identity()});
  auto report = stl::export_stl(doc, dir.file("i.stl"), false);
  // Only the projective instance is written; the dangling one yields no record.
  EXPECT_EQ(records_of(dir.read("i.stl")).size(), 1u);
  // The projective instance is written by its first three rows and is marked approximate; the
  // dangling one is dropped.
  EXPECT_EQ(report.entities,
            (std::vector<EntityFidelity>{
                {"instances", 1, EntityStatus::approximate,
                 "1 instances written in place; 1 with a last row other than 0 0 0 1, written "
                 "by their first three rows"},
                {"instances", 1, EntityStatus::dropped, "1 instances name no part of the document"},
                {"triangles", 1, EntityStatus::lossless, {}}}));
  EXPECT_EQ(report.overall, Fidelity::degraded);
}

// A placement can carry a coordinate past float32's range: it is written as
// the largest float32 of its sign, and said, never as "inf".
TEST(StlExport, PlacedCoordinatesBeyondFloat32AreHeldAndSaid) {
  qvo_test::TempDir dir;
  auto doc = fmt_test::doc_of({fmt_test::mesh_part(
      "a", fmt_test::triangle_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}))});
  // The y offset of -1e39 is beyond float32's largest value, about 3.4e38, for every corner.
  fmt_test::place(doc, 0, "far", fmt_test::rows({{{1, 0, 0, 0}, {0, 1, 0, -1e39}, {0, 0, 1, 0}}}));
  for (bool ascii : {false, true}) {
    auto report = stl::export_stl(doc, dir.file("far.stl"), ascii);
    const std::string text = dir.read("far.stl");
    if (!ascii) {
      constexpr float kLow = -std::numeric_limits<float>::max();
      // Each y is clamped to the lowest finite float32, while x and z are unchanged.
      EXPECT_EQ(records_of(text), (std::vector<Tri>{{{{0, kLow, 0}, {1, kLow, 0}, {0, kLow, 0}}}}));
    } else {
      // The ASCII form must not print infinity either.
      EXPECT_EQ(text.find("inf"), std::string::npos);
    }
    // Three coordinates are counted: the y of each of the three corners.
    EXPECT_EQ(report.entities,
              (std::vector<EntityFidelity>{
                  {"instances", 1, EntityStatus::lossless, "1 instances written in place"},
                  {"coordinates", 3, EntityStatus::approximate,
                   "3 placed coordinates beyond float32's range written as the largest float32 of "
                   "their sign (3.4028234663852886e38), not as infinity"},
                  {"triangles", 1, EntityStatus::lossless, {}}}));
  }
}

// Placed coordinates are narrowed to float32 from double precision. A 10 mm
// cube under a survey offset (float32's step is 0.5 at 6.8e6) loses its
// shape, and says so with the count; the same cube placed at ordinary
// coordinates keeps it, and says nothing.
TEST(StlExport, NarrowingAFarPlacementIsApproximateAnOrdinaryOneIsNot) {
  qvo_test::TempDir dir;
  // A cube mesh with 8 vertices and 12 triangles.
  auto doc = fmt_test::doc_of({fmt_test::mesh_part("cube", qvo_test::cube_mesh(0.01f))});
  // The far placement; its z offset near 6.8e6 sits where float32's step is 0.5, much coarser than
  // the 0.01 cube.
  fmt_test::place(doc, 0, "survey",
                  fmt_test::rows({{{1, 0, 0, 512345.25}, {0, 1, 0, 120}, {0, 0, 1, -6789012.5}}}));
  // A quarter turn plus a small shift, where float32 keeps the cube's shape.
  fmt_test::place(doc, 0, "near", fmt_test::rows({{{0, -1, 0, 1}, {1, 0, 0, 2}, {0, 0, 1, 3}}}));
  auto report = stl::export_stl(doc, dir.file("far.stl"), false);
  const auto records = records_of(dir.read("far.stl"));
  // Two instances of 12 triangles each give 24 records.
  ASSERT_EQ(records.size(), 24u);
  // Every corner is the float32 nearest to its place in double precision.
  const qvo_geom::Transform& far = doc.assembly.instances[0].transform;
  const auto& cube = *doc.parts[0].geometry.mesh();
  for (std::size_t t = 0; t < 12; ++t) {
    for (int k = 0; k < 3; ++k) {
      // The far instance's records come first, and the transform places each corner in double
      // precision.
      const auto placed = far.place(cube.vertices[cube.faces[t][k]]);
      for (int axis = 0; axis < 3; ++axis) {
        // Narrowing is one cast from the double result, not a float computation.
        EXPECT_EQ(records[t][k][axis], static_cast<float>(placed[axis]));
      }
    }
  }
  EXPECT_EQ(report.entities.at(1).entity, "vertices");
  // All 8 vertices of the far copy moved too much; the near copy adds none.
  EXPECT_EQ(report.entities.at(1).count, 8u);
  EXPECT_EQ(report.entities.at(1).status, EntityStatus::approximate);
  // Only the start of the note is fixed, since the rest is not checked.
  EXPECT_EQ(report.entities.at(1).note.value().substr(0, 67),
            "8 placed vertices moved by more than 1e-4 of their part's size, or ");
  EXPECT_EQ(report.overall, Fidelity::approximate);

  // With the far instance removed, only the near one remains, and its report has no vertices
  // entry.
  doc.assembly.instances.erase(doc.assembly.instances.begin());
  EXPECT_EQ(stl::export_stl(doc, dir.file("near.stl"), true).entities,
            (std::vector<EntityFidelity>{
                {"instances", 1, EntityStatus::lossless, "1 instances written in place"},
                {"triangles", 12, EntityStatus::lossless, {}}}));
}

// No STL holds a number that is not finite: a vertex with such a coordinate
// is left out with every triangle that uses it, in both forms.
TEST(StlExport, VerticesThatAreNotFiniteAreLeftOutWithTheirTriangles) {
  qvo_test::TempDir dir;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Vertex 2 holds a NaN and vertex 4 a -infinity; faces 1, 2 and 4 use at least one of them.
  auto m = fmt_test::triangle_mesh({{0, 0, 0}, {1, 0, 0}, {nan, 1, 0}, {0, 1, 0}, {0, -inf, 0}},
                                   {{0, 1, 3}, {0, 1, 2}, {2, 3, 4}, {3, 1, 0}, {4, 1, 0}});
  // Part b is written through its instance and part a at its own place, so each drops 2 vertices
  // and 3 triangles, 4 and 6 in all.
  auto doc = fmt_test::doc_of({fmt_test::mesh_part("a", m), fmt_test::mesh_part("b", m)});
  fmt_test::place(doc, 1, "moved", fmt_test::rows({{{1, 0, 0, 5}, {0, 1, 0, 0}, {0, 0, 1, 0}}}));
  for (bool ascii : {false, true}) {
    auto report = stl::export_stl(doc, dir.file("n.stl"), ascii);
    const std::string bytes = dir.read("n.stl");
    if (ascii) {
      EXPECT_EQ(bytes.find("nan"), std::string::npos);
      EXPECT_EQ(bytes.find("NaN"), std::string::npos);
      EXPECT_EQ(bytes.find("inf"), std::string::npos);
    } else {
      // The instance of b comes first, shifted by 5 in x, then loose part a; only faces {0,1,3}
      // and {3,1,0} of each survive.
      EXPECT_EQ(records_of(bytes), (std::vector<Tri>{{{{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}},
                                                     {{{5, 1, 0}, {6, 0, 0}, {5, 0, 0}}},
                                                     {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
                                                     {{{0, 1, 0}, {1, 0, 0}, {0, 0, 0}}}}));
      // The count holds the 4 records written, not the 10 faces in the parts.
      EXPECT_EQ(bytes.substr(80, 4), std::string("\x04\0\0\0", 4));
    }
    EXPECT_EQ(report.entities,
              (std::vector<EntityFidelity>{
                  {"instances", 1, EntityStatus::lossless, "1 instances written in place"},
                  {"vertices", 4, EntityStatus::dropped,
                   "4 vertices with a coordinate that is not finite (NaN or infinity) not written"},
                  {"triangles", 6, EntityStatus::dropped,
                   "6 triangles that use a vertex with a coordinate that is not finite not "
                   "written"},
                  {"triangles", 4, EntityStatus::lossless, {}}}));
  }
}

// Corners far apart near float32's range overflow the single-precision
// cross product; the facet normal is then taken in double precision.
TEST(StlExport, FacetNormalsOfHugeTrianglesAreFinite) {
  qvo_test::TempDir dir;
  // Edges of 6e38 overflow float32, so their float cross product would be infinite.
  const float big = 3e38f;
  auto doc = fmt_test::doc_of({fmt_test::mesh_part(
      "a",
      fmt_test::triangle_mesh({{-big, -big, 0}, {big, -big, 0}, {-big, big, 0}}, {{0, 1, 2}}))});
  stl::export_stl(doc, dir.file("h.stl"), false);
  // The normal is still the unit z axis, computed without overflow.
  EXPECT_EQ(normal_at(dir.read("h.stl"), 0), (std::array<float, 3>{0, 0, 1}));
}

namespace {

// Turns every LF into CR; input with CRLF would end up with doubled CRs.
std::string cr_only(std::string text) {
  for (char& c : text) {
    if (c == '\n') c = '\r';
  }
  return text;
}

}  // namespace

// Files real tools write that the reading once got wrong: each row gives the
// triangles read and the first entry's status and note.
TEST(StlImport, TextsAsRealToolsWriteThem) {
  // A complete one-facet solid that the cases below change in one way each.
  const std::string closed = std::string("solid a\n") + kFacet + "endsolid a\n";
  struct Case {
    std::string name;
    std::string bytes;
    std::size_t faces;
    EntityStatus status;
    std::string note;
  };
  // A byte-order mark, CR-only line ends, leading blanks and upper case each still read cleanly as
  // lossless.
  const Case cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF" + closed, 1, EntityStatus::lossless, ""},
      {"CR-only line ends", cr_only(closed), 1, EntityStatus::lossless, ""},
      {"blank before solid", " " + closed, 1, EntityStatus::lossless, ""},
      {"upper-case SOLID", "SOLID a\n" + std::string(kFacet) + "ENDSOLID a\n", 1,
       EntityStatus::lossless, ""},
      {"cut between facets", std::string("solid a\n") + kFacet + kFacet, 2,
       EntityStatus::approximate, "no endsolid after the last facet: the file may be cut short"},
      {"second solid open", closed + "solid b\n" + kFacet, 2, EntityStatus::approximate,
       "no endsolid after the last facet: the file may be cut short; 2 solids kept as face "
       "groups"},
  };
  for (const auto& c : cases) {
    // Only the first report entry, the triangles, is checked for status and note.
    auto [doc, report] = stl::import_stl_bytes(c.bytes);
    EXPECT_EQ(mesh_of(doc).faces.size(), c.faces) << c.name;
    EXPECT_EQ(report.entities.at(0).status, c.status) << c.name;
    EXPECT_EQ(report.entities.at(0).note.value_or(""), c.note) << c.name;
  }
  // With CR-only ends the name still stops at the first line end.
  EXPECT_EQ(stl::import_stl_bytes(cr_only(closed)).first.parts.at(0).name, "a");
}

// Every solid of a file is read into the one part, named after the first;
// with several, each solid is a face group named after it, in file order.
TEST(StlImport, SolidsAreKeptAsFaceGroups) {
  const std::string facet2 =
      "facet normal 0 0 1\n outer loop\n vertex 5 0 0\n vertex 6 0 0\n vertex 5 1 0\n"
      " endloop\nendfacet\n";
  // Four solids: inlet with two facets, empty with none, outlet wall repeating the first facet's
  // corners, and an unnamed one repeating facet2.
  const std::string text = std::string("solid inlet\n") + kFacet + facet2 +
                           "endsolid inlet\nsolid empty\nendsolid empty\n"
                           "solid outlet wall\n" +
                           kFacet + "endsolid outlet wall\nsolid\n" + facet2 + "endsolid\n";
  auto [doc, report] = stl::import_stl_bytes(text);
  EXPECT_EQ(doc.parts.size(), 1u);
  // The part takes the first solid's name; the unnamed solid's group gets the default name
  // ascii_import.
  EXPECT_EQ(doc.parts[0].name, "inlet");
  const auto& m = mesh_of(doc);
  EXPECT_EQ(m.faces.size(), 4u);
  // Corners repeated across solids are welded: 2 facets of distinct corners give 6 vertices.
  EXPECT_EQ(m.vertices.size(), 6u);  // welded across solids
  EXPECT_EQ(m.group_names,
            (std::vector<std::string>{"inlet", "empty", "outlet wall", "ascii_import"}));
  // Group 1 ("empty") keeps its name and index though no face refers to it.
  EXPECT_EQ(m.face_groups, (std::vector<uint32_t>{0, 0, 2, 3}));
  // The count of solids in the note includes the empty one.
  EXPECT_EQ(report.entities.at(0), (EntityFidelity{"triangles", 4, EntityStatus::lossless,
                                                   "4 solids kept as face groups"}));

  // One solid, or text before it, gives no face groups.
  for (const std::string& one : {std::string("solid a\n") + kFacet + "endsolid a\n",
                                 std::string("\n\n  solid a\n") + kFacet + "endsolid a\n"}) {
    auto [single, r1] = stl::import_stl_bytes(one);
    EXPECT_EQ(single.parts[0].name, "a");
    EXPECT_FALSE(mesh_of(single).face_groups.has_value());
    EXPECT_TRUE(mesh_of(single).group_names.empty());
    EXPECT_FALSE(r1.entities.at(0).note.has_value());
  }
}

TEST(StlImport, SolidHeaderedBinaryCutShortIsAnError) {
  // Two records after a "solid" header; cut short, the text reading fails and the length no longer
  // fits.
  const std::string bin = binary_stl(
      {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}}}, "solid binary");
  // 184 bytes expected, 177 given: the binary error is reported, not a text one.
  EXPECT_EQ(parse_error(bin.substr(0, bin.size() - 7)),
            "Parse error: binary STL truncated: expected 184 bytes, got 177");
  // A plain binary file cut short keeps its error.
  const std::string plain = binary_stl({{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}}, "exported");
  // One record needs 84 + 50 = 134 bytes; 100 bytes gives the truncation message.
  EXPECT_EQ(parse_error(plain.substr(0, 100)),
            "Parse error: binary STL truncated: expected 134 bytes, got 100");
}

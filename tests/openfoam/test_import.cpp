// The case import: the files it reads and in which order its failures win,
// the boundary mesh (fan split, first-use vertices, clipped patch ranges),
// the report entries with their notes, the document, and the cases that
// OpenFOAM's own tools wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include <sys/stat.h>

#include "openfoam/case.hpp"
#include "support/common.hpp"
#include "support/temp_dir.hpp"

using namespace qvo_openfoam;
using qvo_core::EntityFidelity;
using qvo_core::EntityStatus;
using qvo_core::Fidelity;
using qvo_test::failure_of;
namespace fs = std::filesystem;

namespace {

// A unit square's corners at z = 0 and 1, meshed as one patch of two quads.
const char* kPoints = "8((0 0 0)(1 0 0)(1 1 0)(0 1 0)(0 0 1)(1 0 1)(1 1 1)(0 1 1))";
// Three quads: bottom (0 1 2 3), top (4 5 6 7) and one side (0 1 5 4).
const char* kFaces = "3(4(0 1 2 3) 4(4 5 6 7) 4(0 1 5 4))";
// One owner per face, all the same cell, so the owner count matches the three faces.
const char* kOwner = "3(0 0 0)";
// bottom takes face 0 and top face 1. Face 2 lies in no patch and is never meshed, so the small
// case yields 2 quads × 2 triangles = 4 triangles over all 8 points.
const char* kBoundary = "2(bottom{type wall;nFaces 1;startFace 0;}top{nFaces 1;startFace 1;})";

// A complete small case named "case" inside a temporary directory. Tests overwrite or remove
// single files to reach the situation they check.
class Case {
 public:
  // Every Case starts as a valid, importable mesh, so a test changes only the file it is about.
  Case() {
    fs::create_directories(root() / "constant/polyMesh");
    mesh_file("points", kPoints);
    mesh_file("faces", kFaces);
    mesh_file("owner", kOwner);
    mesh_file("boundary", kBoundary);
  }
  // The directory name "case" is what SmallCase expects as the part name.
  fs::path root() const { return dir_.path() / "case"; }
  std::string path() const { return root().string(); }
  // Parent directories are made first because the file may sit in a folder that does not exist yet
  // (for example 0/U or 1/polyMesh/points). The write goes through dir_, whose paths are relative
  // to the temporary directory, hence the "case/" prefix.
  void file(const std::string& relative, std::string_view text) const {
    fs::create_directories((root() / relative).parent_path());
    dir_.write("case/" + relative, text);
  }
  void mesh_file(const std::string& name, std::string_view text) const {
    file("constant/polyMesh/" + name, text);
  }
  // remove_all works on a file or a directory alike, and returns without error when the path is
  // absent.
  void remove(const std::string& relative) const { fs::remove_all(root() / relative); }

 private:
  qvo_test::TempDir dir_;
};

// at(0) throws if the import produced no part, and the mesh pointer is dereferenced without a
// check.
const qvo_geom::Mesh& mesh_of(const qvo_core::Document& doc) {
  return *doc.parts.at(0).geometry.mesh();
}

// Returns the failure's text, or "no error" when the import succeeds; the fault tables rely on
// that string.
std::string import_error(const std::string& path) {
  return failure_of([&] { import_openfoam(path); });
}

// Entity names in report order, for checks that compare order but not counts or notes.
std::vector<std::string> entity_names(const qvo_core::FidelityReport& report) {
  std::vector<std::string> out;
  for (const auto& e : report.entities) out.push_back(e.entity);
  return out;
}

// Builds a boundary mesh straight from texts, with no owner list and no files. The summed text
// size is passed as the last argument; the triangle budget test depends on it.
qvo_geom::Mesh mesh_from(std::string_view points, std::string_view faces,
                         std::string_view boundary) {
  return build_boundary_mesh(parse_points_content(points), parse_faces_content(faces),
                             parse_boundary_content(boundary),
                             points.size() + faces.size() + boundary.size());
}

}  // namespace

// Trace: face 0 (10 11 12 13) gives vertices 0 to 3 and the fan (0,1,2) (0,2,3). Face 1 has two
// corners and adds nothing. The pentagon (3 12 4 10 5) maps to 4, 2, 5, 0, 6, since 3, 4 and 5 are
// new. Its fan from the first corner is (4,2,5) (4,5,0) (4,0,6). Point 0 and points 6 to 9 are
// never used, so they are not vertices.
TEST(OpenfoamMesh, FanSplitWithVerticesInFirstUseOrder) {
  // Points 10 to 13 first used in that order, then a pentagon reusing two.
  std::string points = "16(";
  // Point i sits at x = i, so each vertex shows which point it came from.
  for (int i = 0; i < 16; ++i) points += "(" + std::to_string(i) + " 0 0)";
  points += ")";
  const auto mesh = mesh_from(points, "3(4(10 11 12 13) 2(1 2) 5(3 12 4 10 5))",
                              "(a{nFaces 2;startFace 0;}b{nFaces 1;startFace 2;})");
  EXPECT_EQ(mesh.vertices,
            (std::vector<Point>{
                {10, 0, 0}, {11, 0, 0}, {12, 0, 0}, {13, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}}));
  EXPECT_EQ(mesh.faces, (std::vector<std::array<uint32_t, 3>>{
                            {0, 1, 2}, {0, 2, 3}, {4, 2, 5}, {4, 5, 0}, {4, 0, 6}}));
  EXPECT_EQ(mesh.face_groups, (std::vector<uint32_t>{0, 0, 1, 1, 1}));
  EXPECT_EQ(mesh.group_names, (std::vector<std::string>{"a", "b"}));
  // The import makes no normals or UVs.
  EXPECT_FALSE(mesh.normals.has_value());
  EXPECT_FALSE(mesh.uvs.has_value());
}

// Face 3 has one corner and makes no triangle, so a group entry appears only for faces 0 to 2 that
// fall in a range. Trace: a{5 from 2} keeps faces 2 and 3, giving one triangle. a{max from 1}
// stops at the list's end rather than wrapping, giving faces 1 and 2. A start of max or 99 keeps
// nothing.
TEST(OpenfoamMesh, PatchRangesAreClippedAndSaturate) {
  const char* faces = "4(3(0 1 2) 3(1 2 3) 3(2 3 0) 1(0))";
  const char* points = "4((0 0 0)(1 0 0)(0 1 0)(0 0 1))";
  struct Case {
    std::string boundary;
    std::vector<uint32_t> groups;
  };
  const Case cases[] = {
      // Nothing at startFace 0 with no faces, where start + n - 1 would wrap.
      {"(a{nFaces 0;startFace 0;}b{nFaces 1;startFace 1;})", {1}},
      {"(a{nFaces 5;startFace 2;})", {0}},
      {"(a{nFaces 18446744073709551615;startFace 1;})", {0, 0}},
      {"(a{nFaces 18446744073709551615;startFace 18446744073709551615;})", {}},
      {"(a{nFaces 2;startFace 99;}b{nFaces 2;startFace 0;})", {1, 1}},
      // Patches may overlap; each meshes its own range.
      {"(a{nFaces 2;startFace 0;}b{nFaces 2;startFace 1;})", {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    const auto mesh = mesh_from(points, faces, c.boundary);
    EXPECT_EQ(mesh.face_groups, c.groups) << c.boundary;
    // One group entry per triangle.
    EXPECT_EQ(mesh.faces.size(), c.groups.size());
  }
}

// With no patch at all there are no group names and no face_groups, and the unused point is not a
// vertex. With one patch of no faces the name is kept and face_groups exists but is empty.
TEST(OpenfoamMesh, GroupsOnlyWithPatches) {
  const auto none = mesh_from("1((0 0 0))", "1(3(0 0 0))", "0()");
  EXPECT_TRUE(none.vertices.empty());
  EXPECT_TRUE(none.faces.empty());
  EXPECT_TRUE(none.group_names.empty());
  EXPECT_FALSE(none.face_groups.has_value());
  const auto empty = mesh_from("1((0 0 0))", "1(3(0 0 0))", "(a{nFaces 0;startFace 0;})");
  EXPECT_EQ(empty.group_names, (std::vector<std::string>{"a"}));
  ASSERT_TRUE(empty.face_groups.has_value());
  EXPECT_TRUE(empty.face_groups->empty());
}

// The first case's patch covers faces 1 and 2. Face 2 has four corners and reaches point 3 while
// only points 0 to 2 exist. The message counts faces from the start of the face list.
TEST(OpenfoamMesh, PointBeyondThePointsIsAParseError) {
  EXPECT_EQ(failure_of([] {
              mesh_from("3((0 0 0)(1 0 0)(0 1 0))", "3(3(0 1 2) 3(0 1 2) 4(0 1 2 3))",
                        "(a{nFaces 2;startFace 1;})");
            }),
            "Parse error: face 2 references point 3 but only 3 points exist");
  // The index 4294967296, one past the 32-bit range, is reported as point 0 in the message.
  EXPECT_EQ(
      failure_of([] { mesh_from("0()", "1(3(4294967296 0 0))", "(a{nFaces 1;startFace 0;})"); }),
      "Parse error: face 0 references point 0 but only 0 points exist");
  // Faces outside every patch, and faces too short to mesh, are not looked at.
  EXPECT_NO_THROW(mesh_from("1((0 0 0))", "2(3(0 0 0) 3(7 8 9))", "(a{nFaces 1;startFace 0;})"));
  // A two-corner face is in the patch but makes no triangle, so its bad indices pass too.
  EXPECT_NO_THROW(mesh_from("1((0 0 0))", "1(2(7 8))", "(a{nFaces 1;startFace 0;})"));
}

// A few bytes may stand for a face of many corners (a uniform list), and
// patches may share faces: the triangles they make are bounded by the size
// of the texts, so that such a mesh fails instead of exhausting memory.
TEST(OpenfoamMesh, TrianglesBeyondTheBudgetAreAParseError) {
  // n patches that all name face 0, so that one face is meshed n times over.
  const auto patches = [](int n) {
    std::string out = "(";
    for (int i = 0; i < n; ++i) out += "p" + std::to_string(i) + "{nFaces 1;startFace 0;}";
    return out + ")";
  };
  // 2^24 triangles fill the 256 MiB a small mesh may take.
  EXPECT_EQ(failure_of([&] { mesh_from("1((0 0 0))", "1(4194304{0})", patches(5)); }),
            "Parse error: the boundary's faces make 20971510 triangles, more than 268435456 "
            "bytes hold");
  // Trace: 1000 corners give 998 fan triangles, times 5 patches = 4990, well within the budget.
  // The failing case gives 4194302 × 5 = 20971510.
  EXPECT_EQ(mesh_from("1((0 0 0))", "1(1000{0})", patches(5)).faces.size(), 4990u);
}

// The full import of the small case with every optional source present. It pins the report's
// entries and notes, the single part, and the document's provenance.
TEST(OpenfoamImport, SmallCase) {
  Case c;
  c.file("constant/transportProperties", "nu [0 2 -1 0 0 0 0] 1e-05;\n");
  c.file("system/controlDict", "application simpleFoam;\ndeltaT 0.005;\nendTime 10;\n");
  // Empty field files still count. "0" is the time directory chosen, and each file in it becomes
  // one field entry.
  c.file("0/U", "");
  c.file("0/p", "");
  const auto [doc, report] = import_openfoam(c.path());
  EXPECT_EQ(report.source_format, "openfoam");
  EXPECT_EQ(report.target_format, "qvo");
  const std::vector<EntityFidelity> expected{
      {"polyMesh points", 8, EntityStatus::lossless, std::nullopt},
      {"polyMesh faces", 3, EntityStatus::lossless, std::nullopt},
      {"polyMesh owner", 3, EntityStatus::lossless, std::nullopt},
      {"polyMesh boundary", 2, EntityStatus::lossless, std::nullopt},
      {"transportProperties", 1, EntityStatus::approximate,
       "fluid property values recorded in fidelity only; nu=1e-05"},
      {"system/controlDict", 1, EntityStatus::approximate,
       "simulation parameters preserved as notes; application=simpleFoam deltaT=0.005 "
       "endTime=10"},
      {"field U", 1, EntityStatus::approximate, "field metadata preserved only"},
      {"field p", 1, EntityStatus::approximate, "field metadata preserved only"},
  };
  EXPECT_EQ(report.entities, expected);
  // No entry is worse than approximate here, and one approximate entry makes the overall
  // approximate.
  EXPECT_EQ(report.overall, Fidelity::approximate);

  ASSERT_EQ(doc.parts.size(), 1u);
  const auto& part = doc.parts[0];
  EXPECT_EQ(part.name, "case");
  const auto& mesh = mesh_of(doc);
  EXPECT_EQ(mesh.group_names, (std::vector<std::string>{"bottom", "top"}));
  EXPECT_EQ(mesh.faces.size(), 4u);
  EXPECT_EQ(mesh.vertices.size(), 8u);
  // The side face lies in no patch, but the top and bottom still reach both corners of the box.
  EXPECT_EQ(part.bounding_box->max, (qvo_geom::Point3{1, 1, 1}));
  // The points' metres, as written.
  EXPECT_EQ(part.semantics.coordinate_system.length_unit, qvo_core::Unit::m);
  EXPECT_TRUE(doc.assembly.instances.empty());
  ASSERT_TRUE(doc.provenance.tool_of_origin.has_value());
  EXPECT_EQ(doc.provenance.tool_of_origin->name, "qvo-openfoam");
  EXPECT_EQ(doc.provenance.tool_of_origin->version, "1.0.2");
  // 20 characters ending in 'Z' fits a UTC time given to the second with no fraction.
  EXPECT_EQ(doc.provenance.tool_of_origin->timestamp_iso.size(), 20u);
  EXPECT_EQ(doc.provenance.tool_of_origin->timestamp_iso.back(), 'Z');
  EXPECT_EQ(doc.provenance.conversion_fidelity, report.overall);
  // The stored hash must equal one computed afresh from the finished document.
  EXPECT_EQ(doc.provenance.content_hash, doc.compute_content_hash());
}

// Each setup adds files to the plain small case. It expects the report entries beyond the four
// required ones, in order, and the overall fidelity that the report and the document's provenance
// share. With nothing added the import is lossless. Zones, time meshes and turbulence settings
// degrade it. Transport values and fields make it approximate.
TEST(OpenfoamImport, OptionalEntriesAndOverallFidelity) {
  struct Setup {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> extra_entities;
    Fidelity overall;
  };
  const Setup setups[] = {
      {{}, {}, Fidelity::lossless},
      {{{"constant/polyMesh/neighbour", "0()"}}, {"polyMesh neighbour"}, Fidelity::lossless},
      // A neighbour for every face, -1 on the boundary, as older meshes have it.
      {{{"constant/polyMesh/neighbour", "3(-1 -1 -1)"}},
       {"polyMesh neighbour"},
       Fidelity::lossless},
      // A mesh snappyHexMesh wrote into a time directory is not the one read.
      {{{"1/polyMesh/points", ""}}, {"time_meshes"}, Fidelity::degraded},
      {{{"constant/polyMesh/cellZones", ""}}, {"polyMesh cellZones"}, Fidelity::degraded},
      {{{"constant/polyMesh/pointZones", ""}, {"constant/polyMesh/faceZones", ""}},
       {"polyMesh faceZones", "polyMesh pointZones"},
       Fidelity::degraded},
      {{{"constant/transportProperties", "nu 0.01;"}},
       {"transportProperties"},
       Fidelity::approximate},
      {{{"constant/turbulenceProperties", ""}}, {"turbulenceProperties"}, Fidelity::degraded},
      // Present but without a value: no entry.
      {{{"constant/transportProperties", "nu x;"}, {"system/controlDict", "startTime 0;"}},
       {},
       Fidelity::lossless},
      // Optional texts that are not UTF-8 are passed over.
      {{{"constant/transportProperties", "nu 0.01;\xFF"}, {"system/controlDict", "deltaT 1;\xFF"}},
       {},
       Fidelity::lossless},
      // Fields only in the chosen time directory; a directory named 5 is not it.
      {{{"5/U", ""}, {"0/p", ""}}, {"field p"}, Fidelity::approximate},
      {{{"5/U", ""}, {"7/p", ""}}, {"field U"}, Fidelity::approximate},
  };
  for (const auto& s : setups) {
    Case c;
    for (const auto& [name, text] : s.files) c.file(name, text);
    const auto [doc, report] = import_openfoam(c.path());
    // The four entries every import reports; they are filtered out so only optional entries are
    // compared.
    const std::set<std::string> always{"polyMesh points", "polyMesh faces", "polyMesh owner",
                                       "polyMesh boundary"};
    std::vector<std::string> extra;
    for (const auto& name : entity_names(report)) {
      if (!always.contains(name)) extra.push_back(name);
    }
    // The file count is streamed to tell the failing setup apart.
    EXPECT_EQ(extra, s.extra_entities) << s.files.size();
    EXPECT_EQ(report.overall, s.overall);
    EXPECT_EQ(doc.provenance.conversion_fidelity, s.overall);
  }
}

// Required entries come first, so the tail from index 4 holds the optional ones. There is no
// neighbour entry because the small case has no neighbour file. Zones and turbulence settings are
// dropped with a note. The controlDict note lists only the keywords found, here without
// application.
TEST(OpenfoamImport, ReportNotes) {
  Case c;
  c.file("constant/polyMesh/cellZones", "");
  c.file("constant/turbulenceProperties", "");
  c.file("system/controlDict", "deltaT 0.005;\nendTime 10;\n");
  const auto [doc, report] = import_openfoam(c.path());
  const std::vector<EntityFidelity> tail(report.entities.begin() + 4, report.entities.end());
  EXPECT_EQ(tail,
            (std::vector<EntityFidelity>{
                {"polyMesh cellZones", 0, EntityStatus::dropped, "zones not imported"},
                {"turbulenceProperties", 1, EntityStatus::dropped, "turbulence model not imported"},
                {"system/controlDict", 1, EntityStatus::approximate,
                 "simulation parameters preserved as notes; deltaT=0.005 endTime=10"},
            }));
}

// Trace with 3 faces: a{5 from 2} keeps face 2, so 4 of its 5 lie past the list. In the second
// case b{2 from 2} loses face 3 and c{1 from 3} lies wholly past. The note names the first such
// patch and counts the rest. A patch of no faces at 9 runs past nothing, so the last case stays
// lossless.
TEST(OpenfoamImport, PatchesRunningPastTheFaceList) {
  // The small case has 3 faces.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"(a{nFaces 5;startFace 2;})", "patch 'a': 4 of its 5 faces lie past the face list"},
      {"(a{nFaces 1;startFace 0;}b{nFaces 2;startFace 2;}c{nFaces 1;startFace 3;})",
       "patch 'b': 1 of its 2 faces lie past the face list; 1 more patches run past it"},
      {"(a{nFaces 18446744073709551615;startFace 18446744073709551615;})",
       "patch 'a': 18446744073709551615 of its 18446744073709551615 faces lie past the face list"},
      {"(a{nFaces 3;startFace 0;}b{nFaces 0;startFace 9;})", std::nullopt},
  };
  for (const auto& [boundary, note] : cases) {
    Case c;
    c.mesh_file("boundary", boundary);
    const auto [doc, report] = import_openfoam(c.path());
    const EntityStatus status = note ? EntityStatus::approximate : EntityStatus::lossless;
    // Entry 1 is the faces entry. Its count stays 3, the faces that exist, and only its status and
    // note change.
    EXPECT_EQ(report.entities.at(1), (EntityFidelity{"polyMesh faces", 3, status, note}))
        << boundary;
    EXPECT_EQ(report.overall, note ? Fidelity::approximate : Fidelity::lossless) << boundary;
  }
}

// Each listed mesh file is swapped for a compressed-named one. The message lists the compressed
// names in the order points, faces, owner, neighbour, boundary.
TEST(OpenfoamImport, CompressedMeshIsRefusedByName) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"points"}, "Unsupported: compressed case files (points.gz); write the case uncompressed"},
      {{"points", "faces", "owner", "neighbour", "boundary"},
       "Unsupported: compressed case files (points.gz, faces.gz, owner.gz, neighbour.gz, "
       "boundary.gz); write the case uncompressed"},
      {{"neighbour"},
       "Unsupported: compressed case files (neighbour.gz); write the case uncompressed"},
  };
  for (const auto& [compressed, message] : cases) {
    Case c;
    for (const std::string& name : compressed) {
      c.remove("constant/polyMesh/" + name);
      // The content is a short byte pair, not a valid list; refusal rests on the file name alone.
      c.mesh_file(name + ".gz", "\x1F\x8B");
    }
    EXPECT_EQ(import_error(c.path()), message) << compressed.size();
  }
  // Beside its plain file a compressed one is not looked at.
  Case both;
  both.mesh_file("points.gz", "\x1F\x8B");
  // Here points.gz sits beside a plain points file, and the import succeeds.
  EXPECT_NO_THROW(import_openfoam(both.path()));
}

TEST(OpenfoamImport, MeshesInTimeDirectoriesAreNamed) {
  // Builds a case with the given directories and returns its time_meshes entry, or none.
  const auto time_meshes = [](const std::vector<std::string>& dirs) {
    Case c;
    for (const std::string& dir : dirs) fs::create_directories(c.root() / dir);
    const auto [doc, report] = import_openfoam(c.path());
    const auto it = std::find_if(report.entities.begin(), report.entities.end(),
                                 [](const EntityFidelity& e) { return e.entity == "time_meshes"; });
    return it == report.entities.end() ? std::optional<EntityFidelity>() : *it;
  };
  // In time order; a time directory without a polyMesh, a polyMesh that is
  // not a directory and a folder not named by a time are not meshes.
  EXPECT_EQ(time_meshes({"2/polyMesh", "1/polyMesh", "0.5/polyMesh", "0", "x/polyMesh"}),
            (EntityFidelity{"time_meshes", 3, EntityStatus::dropped,
                            "0.5/polyMesh, 1/polyMesh, 2/polyMesh not read; constant/polyMesh "
                            "imported"}));
  std::vector<std::string> many;
  for (int t = 1; t <= 7; ++t) many.push_back(std::to_string(t) + "/polyMesh");
  // Seven meshes: five are named, the rest are counted as "and 2 more".
  EXPECT_EQ(time_meshes(many)->note,
            "1/polyMesh, 2/polyMesh, 3/polyMesh, 4/polyMesh, 5/polyMesh and 2 more not read; "
            "constant/polyMesh imported");
  // Time directories without a polyMesh give no entry at all.
  EXPECT_EQ(time_meshes({"0", "1"}), std::nullopt);
  Case file_mesh;
  // A polyMesh that is a file, not a directory, is not counted as a mesh.
  file_mesh.file("3/polyMesh", "");
  const auto [doc, report] = import_openfoam(file_mesh.path());
  for (const auto& e : report.entities) EXPECT_NE(e.entity, "time_meshes");
}

// Trailing separators and "." components still resolve to the name "case". A bare "." or ".."
// gives the fallback "openfoam_case".
TEST(OpenfoamImport, PartNames) {
  Case c;
  EXPECT_EQ(import_openfoam(c.path() + "/").first.parts[0].name, "case");
  EXPECT_EQ(import_openfoam(c.path() + "//.").first.parts[0].name, "case");
  const fs::path before = fs::current_path();
  fs::current_path(c.root());
  const std::string dot = import_openfoam(".").first.parts[0].name;
  fs::current_path(c.root() / "constant");
  const std::string dotdot = import_openfoam("..").first.parts[0].name;
  // The working directory is restored before the checks, so a failed expectation does not leave it
  // changed for later tests.
  fs::current_path(before);
  EXPECT_EQ(dot, "openfoam_case");
  EXPECT_EQ(dotdot, "openfoam_case");
}

// A case directory whose name holds a byte that is not UTF-8 falls back to "openfoam_case".
TEST(OpenfoamImport, NonUtf8CaseNameFallsBack) {
  qvo_test::TempDir dir;
  const fs::path root = dir.path() / "ca\xFFse";
  fs::create_directories(root / "constant/polyMesh");
  for (const auto& [name, text] : {std::pair{"points", kPoints},
                                   {"faces", kFaces},
                                   {"owner", kOwner},
                                   {"boundary", kBoundary}}) {
    dir.write("ca\xFFse/constant/polyMesh/" + std::string(name), text);
  }
  EXPECT_EQ(import_openfoam(root.string()).first.parts[0].name, "openfoam_case");
}

// Path failures come first: a missing path, a file given as the case, an embedded NUL, and a
// directory with no constant/polyMesh below it.
TEST(OpenfoamImport, Failures) {
  Case c;
  EXPECT_EQ(import_error(c.path() + "/missing"), "I/O error: case directory not found");
  EXPECT_EQ(import_error(c.path() + "/constant/polyMesh/points"),
            "I/O error: case directory not found");
  // The explicit length keeps the NUL and the byte after it in the string.
  EXPECT_EQ(import_error(std::string("case\0x", 6)),
            "I/O error: file name contained an unexpected NUL byte");
  EXPECT_EQ(import_error(c.path() + "/constant"),
            "Parse error: constant/polyMesh directory not found");

  // Each fault breaks one mesh file of a fresh case and expects the whole failure text.
  struct Fault {
    std::string file;
    // An empty text cannot stand for an empty file: the file is removed instead.
    std::string text;  // empty: the file is removed
    std::string message;
    // Only the last fault replaces points: 4 points, while face 2 of kFaces, (0 1 5 4), reaches
    // point 5.
    std::string points = kPoints;
  };
  const Fault faults[] = {
      {"points", "", "I/O error: No such file or directory (os error 2)"},
      {"boundary", "", "I/O error: No such file or directory (os error 2)"},
      {"owner", "3(0 0 \xC3)", "I/O error: stream did not contain valid UTF-8"},
      {"neighbour", "1(\xFF)", "I/O error: stream did not contain valid UTF-8"},
      {"points", "1((0 0))", "Parse error: expected number at pos 6 in constant/polyMesh/points"},
      {"faces", "1(3(0 1 2)",
       "Parse error: expected ')' but reached end of file in constant/polyMesh/faces"},
      {"owner", "2(0)", "Parse error: expected integer at pos 3 in constant/polyMesh/owner"},
      {"neighbour", "2(0)",
       "Parse error: expected integer at pos 3 in constant/polyMesh/neighbour"},
      {"boundary", "(a{})",
       "Parse error: patch 'a' missing startFace in constant/polyMesh/boundary"},
      {"boundary", "(a{nFaces 1;startFace 2;})",
       "Parse error: face 2 references point 5 but only 4 points exist",
       "4((0 0 0)(1 0 0)(1 1 0)(0 1 0))"},
  };
  for (const auto& f : faults) {
    Case broken;
    broken.mesh_file("points", f.points);
    if (f.text.empty()) {
      broken.remove("constant/polyMesh/" + f.file);
    } else {
      broken.mesh_file(f.file, f.text);
    }
    EXPECT_EQ(import_error(broken.path()), f.message) << f.file << ": " << f.text;
  }
  // Every required text is read before any failure of a parse is shown, and
  // the parse failures come in the order points, faces, owner.
  struct Order {
    std::vector<std::pair<std::string, std::string>> files;
    std::string message;
  };
  // The first two rows show an I/O failure of a later file (missing boundary, owner not UTF-8)
  // beating an earlier list that does not parse. The last three show that among parse failures
  // points beats faces and faces beats owner, while boundary comes after owner.
  const Order orders[] = {
      {{{"points", "not a list"}, {"boundary", ""}},
       "I/O error: No such file or directory (os error 2)"},
      {{{"faces", "x"}, {"owner", "\xFF"}}, "I/O error: stream did not contain valid UTF-8"},
      {{{"points", "   p"}, {"faces", "x"}, {"owner", " -"}},
       "Parse error: expected integer at pos 3 in constant/polyMesh/points"},
      {{{"faces", "1(x"}, {"owner", "-"}},
       "Parse error: expected integer at pos 2 in constant/polyMesh/faces"},
      {{{"owner", "1(-"}, {"boundary", "x"}},
       "Parse error: expected integer at pos 2 in constant/polyMesh/owner"},
  };
  for (const auto& o : orders) {
    Case order;
    for (const auto& [name, text] : o.files) {
      if (text.empty()) {
        order.remove("constant/polyMesh/" + name);
      } else {
        order.mesh_file(name, text);
      }
    }
    EXPECT_EQ(import_error(order.path()), o.message) << o.files.size();
  }
  // A FIFO or a device is never read: it could block or never end.
  Case special;
  special.remove("constant/polyMesh/points");
  // A FIFO in place of points must be refused from its file type, without opening it for reading.
  ASSERT_EQ(::mkfifo((special.root() / "constant/polyMesh/points").c_str(), 0600), 0);
  EXPECT_EQ(import_error(special.path()), "I/O error: Is a FIFO, not a regular file");
  special.remove("constant/polyMesh/points");
  special.mesh_file("points", kPoints);
  // Through a symlink to /dev/zero, the optional neighbour file is refused as a character device.
  fs::create_symlink("/dev/zero", special.root() / "constant/polyMesh/neighbour");
  EXPECT_EQ(import_error(special.path()), "I/O error: Is a character device, not a regular file");
  special.remove("constant/polyMesh/neighbour");
  fs::create_symlink("/dev/zero", special.root() / "constant/transportProperties");
  // The same special file as an optional settings file is passed over, and the import succeeds.
  EXPECT_NO_THROW(import_openfoam(special.path()));
  // A required file that is a directory fails with the system's text.
  Case dir_owner;
  dir_owner.remove("constant/polyMesh/owner");
  // A directory named owner reports the system's error text with its number.
  fs::create_directory(dir_owner.root() / "constant/polyMesh/owner");
  EXPECT_EQ(import_error(dir_owner.path()), "I/O error: Is a directory (os error 21)");
}

// Builds the report from filled-in content with no files read. Every optional part is set, so each
// entry appears once and the full order is pinned: mesh lists, boundary, zones, time meshes,
// settings, controlDict, then fields.
TEST(OpenfoamImport, ReportOrderWithEveryEntry) {
  CaseContent content;
  content.mesh.points = 8;
  content.mesh.faces = 6;
  content.mesh.owner = 6;
  content.mesh.neighbour = 1;
  content.mesh.patches = 2;
  content.mesh.short_patches = {1, "a", 4, 2};
  content.mesh.zones = {"cellZones", "faceZones", "pointZones"};
  content.settings = {"0.01", true, "deltaT=1", {"U", "p"}, {"1/polyMesh"}};
  EXPECT_EQ(entity_names(import_report(content)),
            (std::vector<std::string>{
                "polyMesh points", "polyMesh faces", "polyMesh owner", "polyMesh neighbour",
                "polyMesh boundary", "polyMesh cellZones", "polyMesh faceZones",
                "polyMesh pointZones", "time_meshes", "transportProperties", "turbulenceProperties",
                "system/controlDict", "field U", "field p"}));
}

// is_case answers true only when constant/polyMesh below the path is a directory, reached through
// symlinks or not. A polyMesh file, a path inside the case, a missing or empty path, and a NUL
// anywhere all give false.
TEST(OpenfoamCase, IsCaseByItsMeshDirectory) {
  Case c;
  qvo_test::TempDir links;
  fs::create_directory_symlink(c.root(), links.path() / "to_case");
  fs::create_directories(links.path() / "mesh_link/constant");
  // Only the polyMesh directory is a link here; the case directory itself is real.
  fs::create_directory_symlink(c.root() / "constant/polyMesh",
                               links.path() / "mesh_link/constant/polyMesh");
  fs::create_directories(links.path() / "mesh_file/constant");
  links.write("mesh_file/constant/polyMesh", "");
  const std::pair<std::string, bool> cases[] = {
      {c.path(), true},
      {c.path() + "/", true},
      {c.path() + "//.", true},
      {(links.path() / "to_case").string(), true},
      {(links.path() / "mesh_link").string(), true},
      {(links.path() / "mesh_file").string(), false},
      {c.path() + "/constant", false},
      {c.path() + "/constant/polyMesh/points", false},
      {c.path() + "/missing", false},
      {"", false},
      // A NUL would cut the path the system sees short.
      {c.path() + std::string("\0/x", 3), false},
      {std::string("\0", 1) + c.path(), false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(is_case(path), expected) << path;
}

namespace {

// The small case's mesh texts, for a test to change; an empty neighbour
// text stands for no neighbour file.
struct MeshTexts {
  std::string points = kPoints;
  std::string faces = kFaces;
  std::string owner = kOwner;
  std::string neighbour;
  std::string boundary = kBoundary;

  // The optional neighbour view points into this object's string, so the object must outlive the
  // view's use.
  PolyMeshTexts view() const {
    std::optional<std::string_view> n;
    // An empty neighbour string means no neighbour list, matching write_to writing no file.
    if (!neighbour.empty()) n = neighbour;
    return {points, faces, owner, n, boundary};
  }
  void write_to(const Case& c) const {
    c.mesh_file("points", points);
    c.mesh_file("faces", faces);
    c.mesh_file("owner", owner);
    // Same rule as view(), so the bytes import and the directory import see the same inputs.
    if (!neighbour.empty()) c.mesh_file("neighbour", neighbour);
    c.mesh_file("boundary", boundary);
  }
};

}  // namespace

// The bytes import and the directory import of the same texts must agree on entries, mesh and
// semantics. They are checked without and with a neighbour list. Having no directory, the bytes
// import names its part "openfoam_case".
TEST(OpenfoamBytes, TheCaseImportFromTexts) {
  // Each literal is copied into a std::string, so texts.neighbour gets its own copy.
  for (const std::string neighbour : {"", "2(1 2)"}) {
    MeshTexts texts;
    texts.neighbour = neighbour;
    Case c;
    texts.write_to(c);
    const auto [doc, report] = import_openfoam_bytes(texts.view());
    const auto [case_doc, case_report] = import_openfoam(c.path());
    EXPECT_EQ(report.entities, case_report.entities);
    EXPECT_EQ(report.overall, Fidelity::lossless);
    EXPECT_EQ(mesh_of(doc), mesh_of(case_doc));
    EXPECT_EQ(doc.parts[0].name, "openfoam_case");
    EXPECT_EQ(doc.parts[0].semantics, case_doc.parts[0].semantics);
    EXPECT_EQ(doc.provenance.tool_of_origin->name, "qvo-openfoam");
    EXPECT_EQ(doc.provenance.content_hash, doc.compute_content_hash());
  }
}

// Each fault changes one text, chosen by a member pointer. It expects the same message from the
// bytes import and from the directory written from the same texts.
TEST(OpenfoamBytes, FailsAsTheCaseImportFails) {
  struct Fault {
    std::string MeshTexts::*file;
    std::string text;
    std::string message;
  };
  const Fault faults[] = {
      {&MeshTexts::points, "1((0 0))\xFF", "I/O error: stream did not contain valid UTF-8"},
      {&MeshTexts::boundary, "\xFF", "I/O error: stream did not contain valid UTF-8"},
      {&MeshTexts::neighbour, "1(\xFF)", "I/O error: stream did not contain valid UTF-8"},
      {&MeshTexts::points, "1((0 0))",
       "Parse error: expected number at pos 6 in constant/polyMesh/points"},
      {&MeshTexts::faces, "1(3(0 1 2)",
       "Parse error: expected ')' but reached end of file in constant/polyMesh/faces"},
      {&MeshTexts::owner, "2(0)",
       "Parse error: expected integer at pos 3 in constant/polyMesh/owner"},
      {&MeshTexts::neighbour, "2(0)",
       "Parse error: expected integer at pos 3 in constant/polyMesh/neighbour"},
      {&MeshTexts::boundary, "(a{})",
       "Parse error: patch 'a' missing startFace in constant/polyMesh/boundary"},
      {&MeshTexts::boundary, "(a{nFaces 1;startFace 9;})", "no error"},
      {&MeshTexts::faces, "1(3(0 1 8))",
       "Parse error: face 0 references point 8 but only 8 points exist"},
  };
  for (const auto& f : faults) {
    MeshTexts texts;
    // Writes the fault's text into the member named by the pointer.
    texts.*f.file = f.text;
    Case c;
    texts.write_to(c);
    EXPECT_EQ(failure_of([&] { import_openfoam_bytes(texts.view()); }), f.message) << f.text;
    EXPECT_EQ(import_error(c.path()), f.message) << f.text;
  }
  // A text that is not UTF-8 wins over an earlier list that does not parse,
  // and the parse failures come in the order points, faces, owner.
  MeshTexts texts;
  const auto bytes_failure = [&texts] {
    return failure_of([&texts] { import_openfoam_bytes(texts.view()); });
  };
  texts.points = "   x";
  texts.faces = "1(x";
  texts.owner = "\xFF";
  // Points, faces and owner all fail, and owner's bytes that are not UTF-8 win over the two parse
  // failures before it.
  EXPECT_EQ(bytes_failure(), "I/O error: stream did not contain valid UTF-8");
  texts.owner = "-";
  // With owner only unparseable, points, the first list, reports its failure.
  EXPECT_EQ(bytes_failure(), "Parse error: expected integer at pos 3 in constant/polyMesh/points");
  texts.points = kPoints;
  EXPECT_EQ(bytes_failure(), "Parse error: expected integer at pos 2 in constant/polyMesh/faces");
  texts.faces = kFaces;
  // Once faces is fixed, owner's "-" fails at its first byte.
  EXPECT_EQ(bytes_failure(), "Parse error: expected integer at pos 0 in constant/polyMesh/owner");
}

// ---- cases written by OpenFOAM 1912 and gmsh 4.8.4 --------------------------

namespace {

struct PatchCount {
  std::string name;
  uint64_t faces;
};

// Each patch's triangles, from the face groups.
std::vector<uint64_t> triangles_per_group(const qvo_geom::Mesh& mesh) {
  std::vector<uint64_t> out(mesh.group_names.size());
  for (uint32_t g : mesh.face_groups.value()) ++out.at(g);
  return out;
}

}  // namespace

// The cavity tutorial as blockMesh writes it, with transport, controlDict and two fields.
TEST(OpenfoamFixtures, CavityByBlockMesh) {
  const auto [doc, report] = import_openfoam(qvo_test::fixture_path("openfoam/cavity"));
  // The counts checkMesh gives in checkMesh_cavity.log.
  const std::vector<EntityFidelity> expected{
      {"polyMesh points", 882, EntityStatus::lossless, std::nullopt},
      {"polyMesh faces", 1640, EntityStatus::lossless, std::nullopt},
      {"polyMesh owner", 1640, EntityStatus::lossless, std::nullopt},
      {"polyMesh neighbour", 760, EntityStatus::lossless, std::nullopt},
      {"polyMesh boundary", 3, EntityStatus::lossless, std::nullopt},
      {"transportProperties", 1, EntityStatus::approximate,
       "fluid property values recorded in fidelity only; nu=0.01"},
      {"system/controlDict", 1, EntityStatus::approximate,
       "simulation parameters preserved as notes; application=icoFoam deltaT=0.005 "
       "endTime=0.5"},
      {"field U", 1, EntityStatus::approximate, "field metadata preserved only"},
      {"field p", 1, EntityStatus::approximate, "field metadata preserved only"},
  };
  EXPECT_EQ(report.entities, expected);
  const auto& mesh = mesh_of(doc);
  EXPECT_EQ(doc.parts[0].name, "cavity");
  EXPECT_EQ(mesh.group_names,
            (std::vector<std::string>{"movingWall", "fixedWalls", "frontAndBack"}));
  // Quadrilaterals: two triangles per face.
  EXPECT_EQ(triangles_per_group(mesh), (std::vector<uint64_t>{40, 120, 1600}));
  // frontAndBack holds every point of the one-cell-thick mesh.
  EXPECT_EQ(mesh.vertices.size(), 882u);
  EXPECT_TRUE(mesh.is_watertight());
  // The bounds are compared as floats, the precision Point3 holds.
  EXPECT_EQ(doc.parts[0].bounding_box->max, (qvo_geom::Point3{0.1f, 0.1f, 0.01f}));
}

// ideasUnvToFoam writes the owners of its one cell as 4{0}; the counts are
// checkMesh_unv_tet.log's.
TEST(OpenfoamFixtures, OneTetrahedronWithAUniformOwnerList) {
  // The mesh has one cell and so no internal faces: its neighbour count is 0 and its four
  // triangular faces make four triangles.
  const auto [doc, report] = import_openfoam(qvo_test::fixture_path("openfoam/unv_tet"));
  const std::vector<EntityFidelity> mesh_entries(report.entities.begin(),
                                                 report.entities.begin() + 5);
  EXPECT_EQ(mesh_entries, (std::vector<EntityFidelity>{
                              {"polyMesh points", 4, EntityStatus::lossless, std::nullopt},
                              {"polyMesh faces", 4, EntityStatus::lossless, std::nullopt},
                              {"polyMesh owner", 4, EntityStatus::lossless, std::nullopt},
                              {"polyMesh neighbour", 0, EntityStatus::lossless, std::nullopt},
                              {"polyMesh boundary", 1, EntityStatus::lossless, std::nullopt}}));
  const auto& mesh = mesh_of(doc);
  EXPECT_EQ(mesh.group_names, (std::vector<std::string>{"defaultFaces"}));
  EXPECT_EQ(mesh.faces.size(), 4u);
  EXPECT_TRUE(mesh.is_watertight());
}

// Refused by what its header says, not as text that is not UTF-8.
TEST(OpenfoamFixtures, BinaryCavityIsRefusedByName) {
  // The binary header is detected before the bytes are read as UTF-8 text.
  EXPECT_EQ(import_error(qvo_test::fixture_path("openfoam/cavity_binary")),
            "Unsupported: binary OpenFOAM format in constant/polyMesh/points");
}

// Two boundary meshes of one box, as gmsh exports them: one of tetrahedra, one of its dual
// polyhedra. Both carry cell, face and point zones, so every import ends degraded.
TEST(OpenfoamFixtures, GmshBoxAndItsDual) {
  struct Fixture {
    std::string name;
    std::vector<uint64_t> patch_faces;  // from its checkMesh log
    uint64_t points, faces, neighbour;
  };
  const Fixture fixtures[] = {
      {"gmsh_box", {14, 14, 56}, 45, 244, 160},
      {"gmsh_box_dual", {24, 24, 96}, 301, 331, 187},
  };
  for (const auto& f : fixtures) {
    const auto [doc, report] = import_openfoam(qvo_test::fixture_path("openfoam/" + f.name));
    const auto names = entity_names(report);
    // Past the five mesh entries come the three zone files and controlDict, with no transport or
    // fields.
    EXPECT_EQ(std::vector<std::string>(names.begin() + 5, names.end()),
              (std::vector<std::string>{"polyMesh cellZones", "polyMesh faceZones",
                                        "polyMesh pointZones", "system/controlDict"}))
        << f.name;
    EXPECT_EQ(report.overall, Fidelity::degraded);
    EXPECT_EQ(report.entities[0].count, f.points);
    EXPECT_EQ(report.entities[1].count, f.faces);
    // Owner has one entry per face, so its count equals the faces count.
    EXPECT_EQ(report.entities[2].count, f.faces);
    EXPECT_EQ(report.entities[3].count, f.neighbour);
    const auto& mesh = mesh_of(doc);
    EXPECT_EQ(mesh.group_names, (std::vector<std::string>{"inlet", "outlet", "walls"}));
    // The box's surface is closed, so its fan split is a closed triangulated
    // sphere: V = 2 + T / 2.
    EXPECT_TRUE(mesh.is_watertight()) << f.name;
    // Each edge is shared by two triangles, so E = 3T/2. Euler's V − E + T = 2 then gives V = 2 +
    // T/2.
    EXPECT_EQ(mesh.vertices.size(), 2 + mesh.faces.size() / 2) << f.name;
    const std::vector<uint64_t> tris = triangles_per_group(mesh);
    if (f.name == "gmsh_box") {
      EXPECT_EQ(tris, f.patch_faces);  // tetrahedra: triangle faces
    } else {
      // The dual's patch faces are polygons, so each patch makes more triangles than it has faces.
      for (std::size_t g = 0; g < tris.size(); ++g) EXPECT_GT(tris[g], f.patch_faces[g]);
    }
  }
}

// ---- tutorial meshes of OpenFOAM 1912 ------------------------------------------

TEST(OpenfoamFixtures, MotorBikePatchNamesAsSnappyHexMeshWritesThem) {
  // A subset of the motorBike tutorial with 58 patches, most of them empty.
  const auto [doc, report] = import_openfoam(qvo_test::fixture_path("openfoam/motorbike_fairing"));
  // The counts checkMesh gives in checkMesh_motorbike_fairing.log.
  const std::vector<EntityFidelity> mesh_entries(report.entities.begin(),
                                                 report.entities.begin() + 5);
  EXPECT_EQ(mesh_entries, (std::vector<EntityFidelity>{
                              {"polyMesh points", 194, EntityStatus::lossless, std::nullopt},
                              {"polyMesh faces", 217, EntityStatus::lossless, std::nullopt},
                              {"polyMesh owner", 217, EntityStatus::lossless, std::nullopt},
                              {"polyMesh neighbour", 28, EntityStatus::lossless, std::nullopt},
                              {"polyMesh boundary", 58, EntityStatus::lossless, std::nullopt},
                          }));
  const auto& mesh = mesh_of(doc);
  ASSERT_EQ(mesh.group_names.size(), 58u);
  EXPECT_EQ(mesh.group_names[5], "motorBike_frt-fairing:001%1");
  // The last patch holds the internal faces the subset turned into boundary.
  EXPECT_EQ(mesh.group_names[57], "oldInternalFaces");
  // Patches with faces, by checkMesh: each has at least one triangle per face.
  const std::vector<std::pair<std::string, uint64_t>> with_faces = {
      {"lowerWall", 5},
      {"motorBike_frt-fairing:001%1", 44},
      {"motorBike_frt-fairing%25", 1},
      {"motorBike_fr-mud-guard%33", 1},
      {"motorBike_fr-wh-tyre%37", 3},
      {"motorBike_fr-forks%39", 1},
      {"motorBike_rear-susp%45", 2},
      {"motorBike_water-pipe%54", 2},
      {"motorBike_engine%56", 2},
      {"motorBike_frt-fairing:001-shadow%74", 3},
      {"motorBike_radiator-shadow%86", 1},
      {"oldInternalFaces", 124},
  };
  const std::vector<uint64_t> tris = triangles_per_group(mesh);
  uint64_t patches_with_triangles = 0;
  for (std::size_t g = 0; g < tris.size(); ++g) {
    // Patches without triangles are skipped. Every patch that has them must be listed and make at
    // least one triangle per face.
    if (tris[g] == 0) continue;
    ++patches_with_triangles;
    const auto it = std::find_if(with_faces.begin(), with_faces.end(),
                                 [&](const auto& p) { return p.first == mesh.group_names[g]; });
    ASSERT_NE(it, with_faces.end()) << mesh.group_names[g];
    EXPECT_GE(tris[g], it->second) << mesh.group_names[g];
  }
  // The count check shows that no listed patch came out without triangles.
  EXPECT_EQ(patches_with_triangles, with_faces.size());
  // The subset's boundary closes the 41 cells.
  EXPECT_TRUE(mesh.is_watertight());
}

TEST(OpenfoamFixtures, CompressedTutorialIsRefusedByName) {
  // The refusal names the four compressed files in the same fixed order as the small cases.
  EXPECT_EQ(import_error(qvo_test::fixture_path("openfoam/sphere_transport")),
            "Unsupported: compressed case files (points.gz, faces.gz, owner.gz, neighbour.gz); "
            "write the case uncompressed");
}

TEST(OpenfoamFixtures, SnappyHexMeshStagesInTimeDirectories) {
  // Trace for a 3 × 3 × 3 block: 4³ = 64 points and 3 × 4 × 9 = 108 faces. The internal faces
  // number 3 × 2 × 9 = 54.
  const auto [doc, report] = import_openfoam(qvo_test::fixture_path("openfoam/snappy_sphere"));
  // constant/polyMesh is blockMesh's 3 x 3 x 3 background.
  EXPECT_EQ(report.entities[0].count, 64u);
  EXPECT_EQ(report.entities[1].count, 108u);
  EXPECT_EQ(report.entities[3].count, 54u);
  EXPECT_EQ(mesh_of(doc).group_names, std::vector<std::string>{"walls"});
  const auto it = std::find_if(report.entities.begin(), report.entities.end(),
                               [](const EntityFidelity& e) { return e.entity == "time_meshes"; });
  ASSERT_NE(it, report.entities.end());
  // Two snappyHexMesh stages lie in time directories 1 and 2; they are reported as dropped while
  // the background is imported.
  EXPECT_EQ(*it, (EntityFidelity{"time_meshes", 2, EntityStatus::dropped,
                                 "1/polyMesh, 2/polyMesh not read; constant/polyMesh imported"}));
  EXPECT_EQ(report.overall, Fidelity::degraded);
}

// Any mesh list of a case may be binary; each is refused by its name, before
// its bytes are taken for text.
TEST(OpenfoamImport, BinaryMeshListsAreRefusedByName) {
  for (const char* list : {"points", "faces", "owner", "neighbour"}) {
    Case c;
    // The header declares binary and the bytes after it are not text. Each mesh list is tried in
    // turn, and the message names the file.
    c.mesh_file(list, std::string("FoamFile { format binary; }\n3(\xff\xfe\x01\x02)"));
    EXPECT_EQ(import_error(c.path()),
              std::string("Unsupported: binary OpenFOAM format in constant/polyMesh/") + list);
  }
}

// The stages of the case import behind openfoam.hpp: the polyMesh lists
// read into the boundary surface and their counts, the case's settings
// read into plain findings, and the report made from both afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.hpp"
#include "openfoam/openfoam.hpp"
#include "openfoam/reader.hpp"

namespace qvo_openfoam {

// The case's mesh directory, relative to the case.
inline constexpr std::string_view kMeshDir = "constant/polyMesh";

// The patches' faces split into triangle fans, vertices in first-use order,
// one face group per patch. Faces shorter than 3 points add nothing; patch
// ranges are clipped to the faces that exist. A point index at or beyond the
// number of points is the Parse-kind OpenfoamError, and so are triangles
// taking more than 64 bytes per byte of the mesh's texts (`text_bytes`), or
// 256 MiB when that is more: a uniform list ("1(9000000{0})") or patches
// sharing faces would make them from a few bytes.
qvo_geom::Mesh build_boundary_mesh(std::span<const Point> points, const FaceList& faces,
                                   std::span<const Patch> patches, uint64_t text_bytes);

// The value text of the first "nu ... <number>;" line of a
// transportProperties text.
std::optional<std::string> extract_nu(std::string_view text);

// The first word after `keyword` on the first line that starts with it and
// holds more, trailing ';' removed.
std::optional<std::string> extract_keyword(std::string_view text, std::string_view keyword);

// The case's time directory: the one named zero, else the smallest value;
// none when no directory entry is named by a number.
std::optional<std::string> find_time_dir(const std::string& case_dir);

// "<time>/polyMesh" of every time directory that holds a polyMesh
// directory, in time order.
std::vector<std::string> find_time_meshes(const std::string& case_dir);

// Patches whose face range runs past the end of the face list, so that some
// of their faces are not there to mesh.
struct ShortPatches {
  uint64_t patches = 0;
  // The first of them, its declared face count and how many of those faces
  // lie past the list.
  std::string first_name;
  uint64_t first_n_faces = 0;
  uint64_t first_missing = 0;
};

// What the import keeps of constant/polyMesh: the boundary surface, the
// length of each list, the patches that lack faces and the zone files there
// are.
struct PolyMesh {
  qvo_geom::Mesh boundary;
  uint64_t points = 0;
  uint64_t faces = 0;
  uint64_t owner = 0;
  std::optional<uint64_t> neighbour;  // none: no neighbour file
  uint64_t patches = 0;
  ShortPatches short_patches;
  // Of cellZones, faceZones and pointZones, those present, in that order.
  std::vector<std::string> zones;
};

// Those of `patches` whose range runs past `face_count` faces.
ShortPatches find_short_patches(std::span<const Patch> patches, uint64_t face_count);

// What the case says beside its mesh; each finding is absent when its file
// is, or when the file holds no value the import reports.
struct CaseSettings {
  std::optional<std::string> nu;
  bool turbulence = false;
  // "application=... deltaT=... endTime=..." of those given; empty for none.
  std::string control_dict;
  // Of U and p, those in the time directory, in that order.
  std::vector<std::string> fields;
  // Time directories holding a polyMesh of their own ("1/polyMesh"), in
  // time order; the import reads constant/polyMesh only.
  std::vector<std::string> time_meshes;
};

struct CaseContent {
  PolyMesh mesh;
  CaseSettings settings;
};

// Reads and parses the list files of `mesh_dir`; every required file is
// read before the failure of any parse is shown, and a parse failure names
// its file. A mesh written compressed (points.gz, ...) is refused first.
PolyMesh read_poly_mesh(const std::string& mesh_dir);
// The same from texts in memory, failing as read_poly_mesh does on files
// with these texts.
PolyMesh parse_poly_mesh(const PolyMeshTexts& texts);
// Optional files that are absent, unreadable or not UTF-8 count as absent.
CaseSettings read_case_settings(const std::string& case_dir);

// The mesh's list counts (lossless, or approximate where patches lack
// faces), its zones and the time directories' meshes (dropped), then the
// settings and fields (approximate or dropped), each with its note.
qvo_core::FidelityReport import_report(const CaseContent& content);

}  // namespace qvo_openfoam

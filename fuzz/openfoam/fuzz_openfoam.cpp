// Arbitrary bytes through the binary-header check and one of the polyMesh
// list readers, chosen by the first byte, then through the boundary mesh
// builder with fixed lists for the others. Each step must give its result or
// a Parse error with a UTF-8 text; the mesh's indices must be in range with
// one group per triangle.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "base/utf8.hpp"
#include "openfoam/case.hpp"
#include "openfoam/openfoam.hpp"
#include "support/common.hpp"

using namespace qvo_openfoam;

namespace {

void check_error(const OpenfoamError& e) {
  if (e.kind() != OpenfoamError::Kind::Parse) __builtin_trap();
  if (!qvo_core::utf8::is_utf8(e.text())) __builtin_trap();
}

void check_mesh(const qvo_geom::Mesh& mesh, std::size_t patch_count) {
  if (mesh.group_names.size() != patch_count) __builtin_trap();
  if (mesh.face_groups.has_value() != (patch_count > 0)) __builtin_trap();
  const std::size_t groups = mesh.face_groups ? mesh.face_groups->size() : 0;
  if (groups != mesh.faces.size()) __builtin_trap();
  // With one name per patch this also holds every group below the patch count.
  if (!qvo_test::mesh_is_consistent(mesh)) __builtin_trap();
}

// A unit cube: its corners, its six quadrilaterals and two short faces.
std::vector<Point> cube_points() {
  return {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
}

FaceList cube_faces() {
  FaceList faces;
  const std::vector<std::vector<uint32_t>> quads = {
      {0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5},
      {2, 3, 7, 6}, {3, 0, 4, 7}, {0, 1},       {}};
  for (const auto& q : quads) faces.push_back(q);
  return faces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<Point> points = cube_points();
  FaceList faces = cube_faces();
  std::vector<Patch> patches = {{"low", 0, 3}, {"high", 3, std::numeric_limits<uint64_t>::max()}};
  // The header check reads any bytes, binary lists included.
  static_cast<void>(declares_binary_format(text));
  try {
    switch (data[0] % 4) {
      case 0:
        points = parse_points_content(text);
        break;
      case 1:
        faces = parse_faces_content(text);
        break;
      case 2: {
        // The entries as one face of the cube's points.
        const std::vector<uint32_t> list = parse_int_list_content(text);
        if (count_int_list_content(text) != list.size()) __builtin_trap();
        faces.push_back(list);
        break;
      }
      default:
        patches = parse_boundary_content(text);
        break;
    }
  } catch (const OpenfoamError& e) {
    check_error(e);
    return 0;
  }
  try {
    check_mesh(build_boundary_mesh(points, faces, patches, size), patches.size());
  } catch (const OpenfoamError& e) {
    check_error(e);
  }
  return 0;
}

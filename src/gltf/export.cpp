#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/os_files.hpp"
#include "core/mesh_export.hpp"
#include "gltf/glb.hpp"
#include "gltf/gltf.hpp"
#include "json/json_writer.hpp"

namespace qvo_gltf {

static_assert(std::endian::native == std::endian::little, "mesh arrays are written in place");

using qvo_core::Document;
using qvo_core::EntityStatus;
using qvo_core::FidelityReport;
using qvo_core::LeftOut;
using qvo_core::Part;
using qvo_core::Placement;
using qvo_geom::Mesh;
using qvo_geom::Transform;
using qvo_json::JsonWriter;

namespace {

constexpr uint64_t kGlbLimit = uint64_t{1} << 32;

using Vec3s = std::vector<std::array<float, 3>>;
using Faces = std::vector<std::array<uint32_t, 3>>;

// A mesh part with triangles, and what of it glTF carries.
struct PartPlan {
  const Part* part;
  const Mesh* mesh;
  bool normals;
  bool uvs;
  // The vertices with a coordinate that is not finite, which are not written.
  LeftOut left_out;
  // The normals rescaled to unit length, when some were not; else empty and
  // the mesh's own are written.
  Vec3s unit_normals;

  const Vec3s& normals_written() const {
    return unit_normals.empty() ? *mesh->normals : unit_normals;
  }
};

// One glTF mesh: a part's own, or a copy of it with a placement applied
// (`baked`, for a placement no glTF node can hold), without the vertices it
// leaves out and the triangles that use them. Its blocks follow one another
// from `offset`, their views and accessors numbered from `first_block`.
struct MeshPlan {
  const PartPlan* source;
  const Transform* baked;
  bool normals;
  const LeftOut* left_out;
  uint64_t offset = 0;
  uint32_t first_block = 0;

  const Part* part() const { return source->part; }
  const Mesh& mesh() const { return *source->mesh; }
  bool uvs() const { return source->uvs; }
  uint64_t vertices() const { return mesh().vertices.size() - left_out->vertices(); }
  uint64_t faces() const { return mesh().faces.size() - left_out->triangles(); }
  uint64_t vertex_bytes() const { return 12 * vertices(); }
  uint64_t uv_bytes() const { return 8 * vertices(); }
  uint64_t face_bytes() const { return 12 * faces(); }
  uint64_t size() const {
    return vertex_bytes() * (normals ? 2 : 1) + (uvs() ? uv_bytes() : 0) + face_bytes();
  }
  uint32_t block_count() const { return 2 + (normals ? 1 : 0) + (uvs() ? 1 : 0); }
};

// One node: an instance of a written part, or a part no instance places
// (no transform: the identity).
struct NodePlan {
  uint32_t mesh;
  const std::string* name;
  const Transform* transform;
};

struct Plan {
  std::vector<PartPlan> parts;
  std::vector<MeshPlan> meshes;
  std::vector<NodePlan> nodes;
  // What copies under a placement that makes finite points infinite leave out.
  std::deque<LeftOut> copies_left_out;
  uint64_t bin_size = 0;
  uint32_t blocks = 0;
  uint64_t vertices_left_out = 0;
  uint64_t triangles_left_out = 0;

  // Places `m` after the meshes planned so far; returns its mesh index.
  uint32_t add(MeshPlan m) {
    m.offset = bin_size;
    m.first_block = blocks;
    bin_size += m.size();
    blocks += m.block_count();
    vertices_left_out += m.left_out->vertices();
    triangles_left_out += m.left_out->triangles();
    meshes.push_back(std::move(m));
    return static_cast<uint32_t>(meshes.size() - 1);
  }
};

// A glTF node matrix must split into translation, rotation and scale: the
// columns of its linear part orthogonal, none of them zero (a mirror is a
// negative scale). The last row is written as 0 0 0 1 in any case.
// Orthogonal is judged with single precision's room: a rotation that went
// through 32-bit floats is some 1e-8 off, and glTF readers hold such
// matrices as 32-bit floats themselves, which is also why an entry beyond
// float32's range would be infinity to them (the copy is baked instead, its
// coordinates held and counted).
bool node_can_hold(const Transform& t) {
  for (int r = 0; r < 3; ++r) {
    for (double v : t.m[r]) {
      if (!std::isfinite(v) || qvo_geom::beyond_float32(v)) return false;
    }
  }
  double column[3][3];
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) column[c][r] = t.m[r][c];
  }
  auto dot = [&](int a, int b) {
    return column[a][0] * column[b][0] + column[a][1] * column[b][1] + column[a][2] * column[b][2];
  };
  for (int c = 0; c < 3; ++c) {
    const double squared = dot(c, c);
    if (!(squared > 0.0 && squared <= std::numeric_limits<double>::max())) return false;
  }
  for (int a = 0; a < 3; ++a) {
    const int b = (a + 1) % 3;
    if (!(std::fabs(dot(a, b)) <= 1e-6 * std::sqrt(dot(a, a) * dot(b, b)))) return false;
  }
  return true;
}

// A per-vertex attribute list of another length would overrun its block.
template <class List>
bool per_vertex(const std::optional<List>& list, const PartPlan& m, const char* entity,
                FidelityReport& report) {
  if (!list) return false;
  const std::size_t vertices = m.mesh->vertices.size();
  if (list->size() == vertices) return true;
  report.record(entity, 1, EntityStatus::dropped,
                "part '" + m.part->name + "' has " + std::to_string(list->size()) + " " + entity +
                    " for " + std::to_string(vertices) +
                    " vertices; glTF needs exactly one per vertex");
  return false;
}

double length_squared(const std::array<float, 3>& n) {
  const double x = n[0], y = n[1], z = n[2];
  return x * x + y * y + z * z;
}

// Normals within this of unit length are written as they stand, bit for
// bit; glTF readers (and the Khronos validator) allow far more.
bool unit_length(double squared) {
  return std::fabs(squared - 1.0) <= 2e-5;
}

// Whether every normal is of unit length, by a quick pass in single
// precision (its rounding stays far inside the tolerance) that the common
// case of unit normals takes alone.
bool all_unit_length(const Vec3s& normals) {
  uint64_t off = 0;
  for (const auto& n : normals) {
    const float squared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    off += std::fabs(squared - 1.0f) <= 2e-5f ? 0 : 1;
  }
  return off == 0;
}

// glTF normals are unit vectors. Others are rescaled; a zero or non-finite
// one has no direction to keep, so the part's normals are dropped.
bool unit_normals(PartPlan& m, FidelityReport& report) {
  const Vec3s& normals = *m.mesh->normals;
  if (all_unit_length(normals)) return true;
  uint64_t rescaled = 0;
  for (uint32_t i = 0; i < normals.size(); ++i) {
    if (!m.left_out.keeps(i)) continue;
    const double squared = length_squared(normals[i]);
    if (unit_length(squared)) continue;
    if (!(squared > 0.0 && squared <= std::numeric_limits<double>::max())) {
      report.record(
          "normals", 1, EntityStatus::dropped,
          "part '" + m.part->name + "' has a zero or non-finite normal; glTF needs unit normals");
      return false;
    }
    ++rescaled;
  }
  if (rescaled == 0) return true;
  m.unit_normals.reserve(normals.size());
  for (const auto& n : normals) {
    const double squared = length_squared(n);
    const double scale = unit_length(squared) ? 1.0 : 1.0 / std::sqrt(squared);
    m.unit_normals.push_back({static_cast<float>(n[0] * scale), static_cast<float>(n[1] * scale),
                              static_cast<float>(n[2] * scale)});
  }
  report.record("normals", rescaled, EntityStatus::approximate,
                "part '" + m.part->name + "': " + std::to_string(rescaled) +
                    " normals not of unit length written rescaled to unit length");
  return true;
}

// glTF readers take every float of an accessor as a number: a uv that is
// not finite leaves the part's uvs out.
bool finite_uvs(const PartPlan& m, FidelityReport& report) {
  const auto& uvs = *m.mesh->uvs;
  for (uint32_t i = 0; i < uvs.size(); ++i) {
    if (m.left_out.keeps(i) && !(std::isfinite(uvs[i][0]) && std::isfinite(uvs[i][1]))) {
      report.record("uvs", 1, EntityStatus::dropped,
                    "part '" + m.part->name + "' has a uv that is not finite; glTF needs numbers");
      return false;
    }
  }
  return true;
}

bool has_face_groups(const Mesh& mesh) {
  return !mesh.group_names.empty() || (mesh.face_groups && !mesh.face_groups->empty());
}

bool projective(const Transform& t) {
  return t.m[3][0] != 0.0 || t.m[3][1] != 0.0 || t.m[3][2] != 0.0 || t.m[3][3] != 1.0;
}

// What the instances entries say.
struct InstanceCounts {
  uint64_t written = 0;
  uint64_t unresolved = 0;
  uint64_t flattened = 0;     // a last row other than 0 0 0 1
  uint64_t baked = 0;         // a placement no node can hold
  uint64_t flat_normals = 0;  // copies flattened to no volume, written without normals
  uint64_t empty = 0;         // copies whose placement leaves no triangle to write
  // What placing copies in float32 did.
  qvo_core::Float32Narrowing narrowing;
};

void record_instances(const InstanceCounts& n, FidelityReport& report) {
  if (n.written > 0) {
    std::string note = std::to_string(n.written) + " instances written as nodes";
    note += n.baked == 0 ? std::string(" sharing their part's mesh")
                         : ", " + std::to_string(n.written - n.baked) +
                               " of them sharing their "
                               "part's mesh";
    if (n.flattened > 0) {
      note += "; " + std::to_string(n.flattened) +
              " with a last row other than 0 0 0 1, written by their first three rows";
    }
    if (n.baked > 0) {
      note += "; " + std::to_string(n.baked) +
              " with a shearing or flattening placement, which a glTF node cannot hold, written "
              "as meshes of their own with the placement applied";
    }
    const bool exact = n.flattened == 0 && n.baked == 0;
    report.record("instances", n.written,
                  exact ? EntityStatus::lossless : EntityStatus::approximate, std::move(note));
  }
  if (n.flat_normals > 0) {
    report.record("normals", n.flat_normals, EntityStatus::dropped,
                  std::to_string(n.flat_normals) +
                      " instances flatten their part to no volume: their copies carry no normals");
  }
  if (n.unresolved > 0) {
    report.record("instances", n.unresolved, EntityStatus::dropped,
                  std::to_string(n.unresolved) + " instances name no part of the document");
  }
  if (n.empty > 0) {
    report.record("instances", n.empty, EntityStatus::dropped,
                  std::to_string(n.empty) +
                      " instances place every triangle of their part at a coordinate that is not "
                      "finite");
  }
  qvo_core::record_narrowing(report, n.narrowing.counts());
}

using PartIndex = std::unordered_map<std::string_view, uint32_t>;

// Per written part, whether an instance places it, and whether a node shows
// its own mesh: an instance a node can hold places it, or none does.
struct PartUse {
  std::vector<uint8_t> placed;
  std::vector<uint8_t> own_mesh;
};

PartUse part_use(const Document& doc, const Plan& plan, const PartIndex& part_of) {
  PartUse use{std::vector<uint8_t>(plan.parts.size(), 0),
              std::vector<uint8_t>(plan.parts.size(), 0)};
  for (const auto& instance : doc.assembly.instances) {
    auto it = part_of.find(instance.part_ref);
    if (it == part_of.end()) continue;
    use.placed[it->second] = 1;
    use.own_mesh[it->second] |= node_can_hold(instance.transform) ? 1 : 0;
  }
  for (std::size_t k = 0; k < plan.parts.size(); ++k) use.own_mesh[k] |= use.placed[k] ? 0 : 1;
  return use;
}

// The node of one instance of part `k`: on the part's own mesh, or on a
// copy of it with the placement applied when no node can hold that.
// A copy is placed once here, to count what narrowing its coordinates to
// float32 does (in `scratch`), and again for its bounds and when it is written.
void plan_instance(Plan& plan, const qvo_core::Instance& instance, uint32_t k, uint32_t own_mesh,
                   InstanceCounts& n, Vec3s& scratch) {
  if (node_can_hold(instance.transform)) {
    ++n.written;
    plan.nodes.push_back({own_mesh, &instance.name, &instance.transform});
    n.flattened += projective(instance.transform) ? 1 : 0;
    return;
  }
  const PartPlan& part = plan.parts[k];
  const Placement placement(instance.transform);
  const LeftOut* left_out = &part.left_out;
  if (!placement.keeps_finite()) {
    left_out = &plan.copies_left_out.emplace_back(LeftOut::placed(*part.mesh, placement));
    if (left_out->triangles() == part.mesh->faces.size()) {
      ++n.empty;
      return;
    }
  }
  ++n.written;
  const bool flat = placement.flattens();
  n.flat_normals += part.normals && flat ? 1 : 0;
  n.flattened += projective(instance.transform) ? 1 : 0;
  plan.nodes.push_back({plan.add({&part, &instance.transform, part.normals && !flat, left_out}),
                        &instance.name, nullptr});
  ++n.baked;
  n.narrowing.narrow(*part.mesh, placement, *left_out, scratch);
}

// The meshes: each part's own where a node shows it, in part order, then a
// copy per instance whose placement no node can hold. The nodes: one per
// instance of a written part, in instance order, then one per part no
// instance places.
void plan_meshes_and_nodes(const Document& doc, Plan& plan, FidelityReport& report) {
  PartIndex part_of;
  for (uint32_t k = 0; k < plan.parts.size(); ++k) part_of.emplace(plan.parts[k].part->id, k);
  const PartUse use = part_use(doc, plan, part_of);
  std::vector<uint32_t> mesh_of(plan.parts.size(), 0);
  for (uint32_t k = 0; k < plan.parts.size(); ++k) {
    const PartPlan& part = plan.parts[k];
    if (use.own_mesh[k]) mesh_of[k] = plan.add({&part, nullptr, part.normals, &part.left_out});
  }
  std::unordered_set<std::string_view> part_ids;
  for (const Part& part : doc.parts) part_ids.insert(part.id);
  InstanceCounts n;
  Vec3s scratch;
  for (const auto& instance : doc.assembly.instances) {
    auto it = part_of.find(instance.part_ref);
    if (it != part_of.end()) {
      plan_instance(plan, instance, it->second, mesh_of[it->second], n, scratch);
    } else if (!part_ids.contains(instance.part_ref)) {
      ++n.unresolved;
    }
  }
  for (uint32_t k = 0; k < plan.parts.size(); ++k) {
    if (!use.placed[k]) plan.nodes.push_back({mesh_of[k], &plan.parts[k].part->name, nullptr});
  }
  record_instances(n, report);
}

// Everything recorded in part order, and every block's place in the buffer.
Plan plan_export(const Document& doc, FidelityReport& report) {
  Plan plan;
  uint64_t mesh_parts = 0;
  uint64_t without_triangles = 0;
  for (const Part& part : doc.parts) {
    const Mesh* mesh = part.geometry.mesh();
    if (mesh == nullptr) {
      report.record("brep", 1, EntityStatus::dropped, "brep not representable in glTF");
      continue;
    }
    ++mesh_parts;
    // A primitive without triangles is no valid glTF (an index accessor of
    // count 0): such a part gets no blocks, mesh or node.
    if (mesh->faces.empty()) {
      ++without_triangles;
      continue;
    }
    PartPlan m{&part, mesh, false, false, LeftOut::stored(*mesh), {}};
    if (m.left_out.triangles() == mesh->faces.size()) {
      ++without_triangles;
      plan.vertices_left_out += m.left_out.vertices();
      plan.triangles_left_out += m.left_out.triangles();
      continue;
    }
    m.normals = per_vertex(mesh->normals, m, "normals", report) && unit_normals(m, report);
    m.uvs = per_vertex(mesh->uvs, m, "uvs", report) && finite_uvs(m, report);
    if (has_face_groups(*mesh)) {
      report.record("face_groups", 1, EntityStatus::dropped,
                    "face groups not representable in glTF");
    }
    plan.parts.push_back(std::move(m));
  }
  plan_meshes_and_nodes(doc, plan, report);
  if (without_triangles > 0) {
    report.record("parts", without_triangles, EntityStatus::dropped,
                  "parts without triangles are not written (" + std::to_string(without_triangles) +
                      " of " + std::to_string(mesh_parts) + " mesh parts)");
  }
  qvo_core::record_left_out(report, plan.vertices_left_out, plan.triangles_left_out);
  qvo_core::record_semantics_left_out(report, doc.parts, "glTF");
  return plan;
}

void refuse_oversize(uint64_t bytes, const char* what) {
  if (bytes >= kGlbLimit) {
    throw GltfError::unsupported(std::string(what) + " of " + std::to_string(bytes) +
                                 " bytes does not fit GLB's 32-bit sizes (limit 4294967295)");
  }
}

// ---- JSON ------------------------------------------------------------------

struct Bounds {
  std::array<float, 3> min, max;
};

// The positions a baked copy writes, one per vertex of its part (a vertex
// left out has zeros), made in `scratch`.
const Vec3s& baked_positions(const MeshPlan& m, Vec3s& scratch) {
  qvo_core::Float32Narrowing narrowing;
  narrowing.narrow(m.mesh(), Placement(*m.baked), *m.left_out, scratch);
  return scratch;
}

// The bounds of the vertices the mesh writes.
Bounds bounds_of(const MeshPlan& m, Vec3s& scratch) {
  const Vec3s& vertices = m.baked == nullptr ? m.mesh().vertices : baked_positions(m, scratch);
  if (m.vertices() == 0) return {{0, 0, 0}, {0, 0, 0}};
  constexpr float kMax = std::numeric_limits<float>::max();
  Bounds b{{kMax, kMax, kMax}, {-kMax, -kMax, -kMax}};
  for (uint32_t i = 0; i < vertices.size(); ++i) {
    if (!m.left_out->keeps(i)) continue;
    for (int axis = 0; axis < 3; ++axis) {
      if (vertices[i][axis] < b.min[axis]) b.min[axis] = vertices[i][axis];
      if (vertices[i][axis] > b.max[axis]) b.max[axis] = vertices[i][axis];
    }
  }
  return b;
}

void f64_list(JsonWriter& w, const float* values, std::size_t n) {
  w.open_array();
  for (std::size_t i = 0; i < n; ++i) {
    w.element();
    w.f64(static_cast<double>(values[i]));
  }
  w.close_array();
}

void accessor(JsonWriter& w, uint32_t view, uint32_t component_type, uint64_t count,
              const char* type, const Bounds* bounds) {
  w.element();
  w.open_object();
  w.key("bufferView");
  w.u32(view);
  w.key("byteOffset");
  w.u32(0);
  w.key("componentType");
  w.u32(component_type);
  w.key("count");
  w.u64(count);
  if (bounds != nullptr) {
    w.key("max");
    f64_list(w, bounds->max.data(), 3);
    w.key("min");
    f64_list(w, bounds->min.data(), 3);
  }
  w.key("type");
  w.string(type);
  w.close_object();
}

void write_accessors(JsonWriter& w, const Plan& plan) {
  w.key("accessors");
  w.open_array();
  Vec3s scratch;
  for (const MeshPlan& m : plan.meshes) {
    const uint64_t vertices = m.vertices();
    uint32_t n = m.first_block;
    const Bounds bounds = bounds_of(m, scratch);
    accessor(w, n, 5126, vertices, "VEC3", &bounds);
    if (m.normals) accessor(w, ++n, 5126, vertices, "VEC3", nullptr);
    if (m.uvs()) accessor(w, ++n, 5126, vertices, "VEC2", nullptr);
    accessor(w, ++n, 5125, 3 * m.faces(), "SCALAR", nullptr);
  }
  w.close_array();
}

void buffer_view(JsonWriter& w, uint64_t& offset, uint64_t length) {
  w.element();
  w.open_object();
  w.key("buffer");
  w.u32(0);
  w.key("byteLength");
  w.u64(length);
  w.key("byteOffset");
  w.u64(offset);
  w.close_object();
  offset += length;
}

void write_buffer_views(JsonWriter& w, const Plan& plan) {
  w.key("bufferViews");
  w.open_array();
  for (const MeshPlan& m : plan.meshes) {
    uint64_t offset = m.offset;
    buffer_view(w, offset, m.vertex_bytes());
    if (m.normals) buffer_view(w, offset, m.vertex_bytes());
    if (m.uvs()) buffer_view(w, offset, m.uv_bytes());
    buffer_view(w, offset, m.face_bytes());
  }
  w.close_array();
}

void write_mesh(JsonWriter& w, const MeshPlan& m) {
  uint32_t n = m.first_block;
  const uint32_t positions = n;
  const uint32_t normals = m.normals ? ++n : 0;
  const uint32_t uvs = m.uvs() ? ++n : 0;
  const uint32_t indices = ++n;
  w.element();
  w.open_object();
  w.key("name");
  w.string(m.part()->name);
  w.key("primitives");
  w.open_array();
  w.element();
  w.open_object();
  w.key("attributes");
  w.open_object();
  if (m.normals) {
    w.key("NORMAL");
    w.u32(normals);
  }
  w.key("POSITION");
  w.u32(positions);
  if (m.uvs()) {
    w.key("TEXCOORD_0");
    w.u32(uvs);
  }
  w.close_object();
  w.key("indices");
  w.u32(indices);
  w.key("mode");
  w.u32(4);
  w.close_object();
  w.close_array();
  w.close_object();
}

// A placement's last row is 0 0 0 1 in glTF, so a projective one is
// written by its first three rows.
void write_matrix(JsonWriter& w, const Transform& t) {
  w.key("matrix");
  w.open_array();
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 3; ++r) {
      w.element();
      w.f64(t.m[r][c]);
    }
    w.element();
    w.f64(c == 3 ? 1.0 : 0.0);
  }
  w.close_array();
}

void write_node(JsonWriter& w, const NodePlan& node) {
  w.element();
  w.open_object();
  if (node.transform != nullptr && !node.transform->approx_eq(Transform::identity(), 1e-12)) {
    write_matrix(w, *node.transform);
  }
  w.key("mesh");
  w.u32(node.mesh);
  w.key("name");
  w.string(*node.name);
  w.close_object();
}

void write_asset(JsonWriter& w) {
  w.key("asset");
  w.open_object();
  w.key("generator");
  w.string("qvo-gltf");
  w.key("version");
  w.string("2.0");
  w.close_object();
}

// The one scene, of every node; a scene of none has no "nodes" (glTF
// allows no empty array).
void write_scene(JsonWriter& w, std::size_t nodes) {
  w.key("scene");
  w.u32(0);
  w.key("scenes");
  w.open_array();
  w.element();
  w.open_object();
  if (nodes > 0) {
    w.key("nodes");
    w.open_array();
    for (uint32_t k = 0; k < nodes; ++k) {
      w.element();
      w.u32(k);
    }
    w.close_array();
  }
  w.close_object();
  w.close_array();
}

// Nothing to draw: glTF allows neither an empty array nor a buffer of no
// bytes, so the file holds its asset and one empty scene, and no BIN chunk.
std::string empty_gltf_json() {
  std::string text;
  JsonWriter w(text, qvo_json::JsonLayout::compact);
  w.open_object();
  write_asset(w);
  write_scene(w, 0);
  w.close_object();
  return text;
}

std::string gltf_json(const Plan& plan) {
  std::string text;
  JsonWriter w(text, qvo_json::JsonLayout::compact);
  w.open_object();
  write_accessors(w, plan);
  write_asset(w);
  write_buffer_views(w, plan);
  w.key("buffers");
  w.open_array();
  w.element();
  w.open_object();
  w.key("byteLength");
  w.u64(plan.bin_size);
  w.close_object();
  w.close_array();
  w.key("meshes");
  w.open_array();
  for (const MeshPlan& m : plan.meshes) write_mesh(w, m);
  w.close_array();
  w.key("nodes");
  w.open_array();
  for (const NodePlan& node : plan.nodes) write_node(w, node);
  w.close_array();
  write_scene(w, plan.nodes.size());
  w.close_object();
  return text;
}

// ---- bytes -------------------------------------------------------------------

template <class T>
std::string_view bytes_of(const std::vector<T>& values) {
  return {reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T)};
}

// Empty lists have no data pointer to hand on.
template <class T>
void write_list(qvo_core::OutputFile& out, const std::vector<T>& values) {
  if (!values.empty()) out.write(bytes_of(values));
}

// The blocks of a baked copy, or of a mesh that leaves vertices out, made
// one at a time in `scratch`.
struct BlockScratch {
  Vec3s floats;
  Vec3s placed;
  std::vector<std::array<float, 2>> uvs;
  Faces faces;
};

// The values of the vertices kept, in order.
template <class T>
const std::vector<T>& kept(const std::vector<T>& values, const LeftOut& left_out,
                           std::vector<T>& scratch) {
  if (left_out.none()) return values;
  scratch.clear();
  for (uint32_t i = 0; i < values.size(); ++i) {
    if (left_out.keeps(i)) scratch.push_back(values[i]);
  }
  return scratch;
}

// The faces kept, renumbered to the kept vertices, and reversed where the
// placement mirrors.
const Faces& kept_faces(const Faces& faces, const LeftOut& left_out, bool mirrors, Faces& scratch) {
  if (left_out.none() && !mirrors) return faces;
  scratch.clear();
  scratch.reserve(faces.size() - left_out.triangles());
  for (const auto& f : faces) {
    if (!left_out.keeps(f)) continue;
    const uint32_t a = left_out.index(f[0]), b = left_out.index(f[1]), c = left_out.index(f[2]);
    scratch.push_back(mirrors ? std::array<uint32_t, 3>{a, c, b}
                              : std::array<uint32_t, 3>{a, b, c});
  }
  return scratch;
}

void write_blocks(qvo_core::OutputFile& out, const MeshPlan& m, BlockScratch& scratch) {
  const LeftOut& left_out = *m.left_out;
  const Mesh& mesh = m.mesh();
  if (m.baked == nullptr) {
    write_list(out, kept(mesh.vertices, left_out, scratch.floats));
    if (m.normals) write_list(out, kept(m.source->normals_written(), left_out, scratch.floats));
    if (m.uvs()) write_list(out, kept(*mesh.uvs, left_out, scratch.uvs));
    write_list(out, kept_faces(mesh.faces, left_out, false, scratch.faces));
    return;
  }
  const Placement placement(*m.baked);
  write_list(out, kept(baked_positions(m, scratch.placed), left_out, scratch.floats));
  if (m.normals) {
    const Vec3s& normals = m.source->normals_written();
    scratch.floats.clear();
    for (uint32_t i = 0; i < normals.size(); ++i) {
      if (left_out.keeps(i)) scratch.floats.push_back(placement.unit_normal(normals[i]));
    }
    write_list(out, scratch.floats);
  }
  if (m.uvs()) write_list(out, kept(*mesh.uvs, left_out, scratch.uvs));
  write_list(out, kept_faces(mesh.faces, left_out, placement.mirrors(), scratch.faces));
}

void write_file(const std::string& path, std::string_view bytes) {
  try {
    qvo_core::OutputFile out(path);
    out.write(bytes);
    out.commit();
  } catch (const qvo_core::OsError& e) {
    throw GltfError::io(e.text());
  }
}

}  // namespace

FidelityReport export_gltf(const Document& doc, const std::string& path) {
  static_assert(sizeof(std::array<float, 3>) == 12 && sizeof(std::array<float, 2>) == 8 &&
                sizeof(std::array<uint32_t, 3>) == 12);
  FidelityReport report = FidelityReport::create("qvo", "glTF 2.0 (GLB)");
  const Plan plan = plan_export(doc, report);
  if (plan.meshes.empty()) {
    write_file(path, glb_without_bin(empty_gltf_json()));
    return report;
  }
  refuse_oversize(glb_file_size(0, plan.bin_size), "GLB binary buffer and headers");
  const std::string json = gltf_json(plan);
  refuse_oversize(glb_file_size(json.size(), plan.bin_size), "GLB file");
  try {
    qvo_core::OutputFile out(path);
    out.write(glb_prefix(json, plan.bin_size));
    BlockScratch scratch;
    for (const MeshPlan& m : plan.meshes) write_blocks(out, m, scratch);
    out.write(glb_bin_padding(plan.bin_size));
    out.commit();
  } catch (const qvo_core::OsError& e) {
    throw GltfError::io(e.text());
  }
  return report;
}

}  // namespace qvo_gltf

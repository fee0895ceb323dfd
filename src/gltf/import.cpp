#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/input.hpp"
#include "base/text.hpp"
#include "gltf/accessors.hpp"
#include "gltf/budget.hpp"
#include "gltf/glb.hpp"
#include "gltf/gltf.hpp"
#include "gltf/gltf_json.hpp"
#include "gltf/node_transforms.hpp"

namespace qvo_gltf {

using qvo_core::Document;
using qvo_core::EntityStatus;
using qvo_core::FidelityReport;
using qvo_core::ImportBudget;
using qvo_core::Instance;
using qvo_core::Part;
using qvo_geom::Mesh;
using qvo_geom::Transform;

namespace {

constexpr uint64_t kVec3Cost = 12;
constexpr uint64_t kVec2Cost = 8;
constexpr uint64_t kFaceCost = 12;
constexpr uint64_t kPartCost = 512;
constexpr uint64_t kInstanceCost = 256;
// A node's world transform, its place in the walk up the tree and in the
// walk down from the scene.
constexpr uint64_t kNodeCost = sizeof(Transform) + 24;

struct Counts {
  uint64_t parts = 0;
  uint64_t positions = 0;
  uint64_t faces = 0;
  uint64_t normals = 0;
  uint64_t uvs = 0;
  uint64_t skipped_primitives = 0;
  // Sets of vertex attributes and morph targets the parts do not hold.
  uint64_t vertex_colors = 0;
  uint64_t uv_sets = 0;
  uint64_t other_attributes = 0;
  uint64_t morph_targets = 0;
  uint64_t node_transforms = 0;
  uint64_t nodes_outside_scene = 0;
};

struct Content {
  std::vector<Part> parts;
  std::vector<Instance> instances;
  Counts counts;
};

const GltfBufferView& view_at(const GltfRoot& root, uint32_t index, const std::string& text) {
  if (index >= root.buffer_views.size()) throw GltfError::parse(text);
  return root.buffer_views[index];
}

// An accessor without a buffer view is read only when a sparse substitution
// gives its elements (over zeros).
AccessorData resolve(const GltfRoot& root, uint32_t index, const std::string& label) {
  if (index >= root.accessors.size())
    throw GltfError::parse("invalid " + label + " accessor index");
  const GltfAccessor& accessor = root.accessors[index];
  AccessorData at{&accessor};
  if (accessor.buffer_view) {
    at.view = &view_at(root, *accessor.buffer_view, "invalid " + label + " bufferView index");
  } else if (!accessor.sparse) {
    throw GltfError::parse(label + " accessor missing bufferView");
  }
  if (accessor.sparse) {
    const std::string text = "invalid " + label + " sparse bufferView index";
    at.sparse_indices = &view_at(root, accessor.sparse->indices.buffer_view, text);
    at.sparse_values = &view_at(root, accessor.sparse->values.buffer_view, text);
  }
  return at;
}

const uint32_t* attribute(const GltfPrimitive& p, std::string_view name) {
  auto it = p.attributes.find(name);
  return it == p.attributes.end() ? nullptr : &it->second;
}

// The accessors of one triangle primitive, resolved and checked so that
// reading them cannot fail.
struct PrimitiveSources {
  AccessorData positions;
  std::optional<AccessorData> indices;
  std::optional<AccessorData> normals;
  std::optional<AccessorData> uvs;

  uint64_t face_count() const {
    return (indices ? indices->accessor->count : positions.accessor->count) / 3;
  }
  uint64_t cost() const {
    return kPartCost + kVec3Cost * positions.accessor->count + kFaceCost * face_count() +
           (normals ? kVec3Cost * normals->accessor->count : 0) +
           (uvs ? kVec2Cost * uvs->accessor->count : 0);
  }
};

PrimitiveSources check_primitive(const GltfRoot& root, std::string_view bin,
                                 const GltfPrimitive& p) {
  const uint32_t* position = attribute(p, "POSITION");
  if (position == nullptr) throw GltfError::parse("primitive missing POSITION attribute");
  PrimitiveSources s{resolve(root, *position, "POSITION"), {}, {}, {}};
  check_vec3(bin, s.positions);
  if (p.indices) {
    s.indices = resolve(root, *p.indices, "indices");
    check_indices(bin, *s.indices);
  }
  if (const uint32_t* normal = attribute(p, "NORMAL")) {
    s.normals = resolve(root, *normal, "NORMAL");
    check_vec3(bin, *s.normals);
  }
  if (const uint32_t* uv = attribute(p, "TEXCOORD_0")) {
    s.uvs = resolve(root, *uv, "TEXCOORD_0");
    check_vec2(bin, *s.uvs);
  }
  return s;
}

std::vector<std::array<uint32_t, 3>> sequential_faces(uint64_t vertex_count) {
  std::vector<std::array<uint32_t, 3>> faces(vertex_count / 3);
  for (uint32_t k = 0; k < faces.size(); ++k) faces[k] = {3 * k, 3 * k + 1, 3 * k + 2};
  return faces;
}

Mesh read_mesh(std::string_view bin, const PrimitiveSources& s) {
  Mesh mesh;
  mesh.vertices = read_accessor_vec3(bin, s.positions);
  mesh.faces =
      s.indices ? read_accessor_faces(bin, *s.indices) : sequential_faces(mesh.vertices.size());
  if (s.normals) mesh.normals = read_accessor_vec3(bin, *s.normals);
  if (s.uvs) mesh.uvs = read_accessor_vec2(bin, *s.uvs);
  return mesh;
}

std::string part_name(const GltfMesh& mesh, std::size_t i, std::size_t j) {
  std::string name = mesh.name ? *mesh.name : "mesh_" + std::to_string(i);
  return name + "_p" + std::to_string(j);
}

// glTF lengths are metres; the numbers are kept as written.
Part make_part(std::string name, Mesh mesh) {
  Part part = Part::create(std::move(name), qvo_core::GeometryPayload{std::move(mesh)});
  part.semantics.coordinate_system.length_unit = qvo_core::Unit::m;
  return part;
}

// Every attribute but POSITION, NORMAL and TEXCOORD_0, and every morph
// target, is left out of the part.
void count_left_out(Counts& counts, const GltfPrimitive& p) {
  for (const auto& [name, accessor] : p.attributes) {
    if (name == "POSITION" || name == "NORMAL" || name == "TEXCOORD_0") continue;
    if (name.starts_with("COLOR_")) {
      ++counts.vertex_colors;
    } else if (name.starts_with("TEXCOORD_")) {
      ++counts.uv_sets;
    } else {
      ++counts.other_attributes;
    }
  }
  counts.morph_targets += p.targets;
}

void count_mesh(Counts& counts, const Mesh& mesh) {
  counts.parts += 1;
  counts.positions += mesh.vertices.size();
  counts.faces += mesh.faces.size();
  counts.normals += mesh.normals ? mesh.normals->size() : 0;
  counts.uvs += mesh.uvs ? mesh.uvs->size() : 0;
}

// Every triangle primitive becomes a part; the parts made from each mesh,
// by mesh index.
std::vector<std::vector<std::size_t>> read_parts(const GltfRoot& root, std::string_view bin,
                                                 ImportBudget& budget, Content& out) {
  std::vector<std::vector<std::size_t>> parts_of_mesh(root.meshes.size());
  for (std::size_t i = 0; i < root.meshes.size(); ++i) {
    const GltfMesh& gltf_mesh = root.meshes[i];
    for (std::size_t j = 0; j < gltf_mesh.primitives.size(); ++j) {
      const GltfPrimitive& p = gltf_mesh.primitives[j];
      if (p.mode != 4) {
        ++out.counts.skipped_primitives;
        continue;
      }
      const PrimitiveSources sources = check_primitive(root, bin, p);
      budget.take(sources.cost());
      Mesh mesh = read_mesh(bin, sources);
      count_mesh(out.counts, mesh);
      count_left_out(out.counts, p);
      parts_of_mesh[i].push_back(out.parts.size());
      out.parts.push_back(make_part(part_name(gltf_mesh, i, j), std::move(mesh)));
    }
  }
  return parts_of_mesh;
}

void place_parts(const GltfRoot& root, const std::vector<std::vector<std::size_t>>& parts_of_mesh,
                 ImportBudget& budget, Content& out) {
  budget.take(root.nodes.size(), kNodeCost);
  const std::vector<uint8_t> shown = shown_nodes(root);
  uint64_t instance_count = 0;
  for (std::size_t n = 0; n < root.nodes.size(); ++n) {
    const std::optional<uint32_t> m = root.nodes[n].mesh;
    if (shown[n] && m && *m < parts_of_mesh.size()) instance_count += parts_of_mesh[*m].size();
  }
  budget.take(instance_count, kInstanceCost);
  const std::vector<Transform> world = world_transforms(root.nodes, shown);
  out.instances.reserve(instance_count);
  for (std::size_t n = 0; n < root.nodes.size(); ++n) {
    const GltfNode& node = root.nodes[n];
    if (!shown[n]) {
      ++out.counts.nodes_outside_scene;
      continue;
    }
    if (!node.mesh) continue;
    const uint32_t m = *node.mesh;
    if (!world[n].is_identity(1e-12)) ++out.counts.node_transforms;
    if (m >= parts_of_mesh.size()) continue;
    const std::string name = node.name ? *node.name : "node_m" + std::to_string(m);
    for (std::size_t part : parts_of_mesh[m]) {
      out.instances.push_back(Instance{out.parts[part].id, name, world[n]});
    }
  }
}

struct Dropped {
  const char* entity;
  uint64_t count;
  const char* note;
};

// One dropped entry for each count above 0, in the order given.
void record_dropped(FidelityReport& report, std::initializer_list<Dropped> entries) {
  for (const Dropped& e : entries) {
    if (e.count > 0) report.record(e.entity, e.count, EntityStatus::dropped, e.note);
  }
}

FidelityReport import_report(const GltfRoot& root, const Counts& c) {
  FidelityReport report = FidelityReport::create("glTF 2.0 (GLB)", "qvo");
  record_dropped(report, {{"materials", root.materials, "material support not implemented"},
                          {"textures", root.textures, "texture support not implemented"},
                          {"images", root.images, "image support not implemented"},
                          {"animations", root.animations, "animation support not implemented"},
                          {"skins", root.skins, "skin support not implemented"}});
  report.record("meshes", c.parts, EntityStatus::lossless);
  report.record("positions", c.positions, EntityStatus::lossless);
  report.record("indices", 3 * c.faces, EntityStatus::lossless);
  if (c.normals > 0) report.record("normals", c.normals, EntityStatus::lossless);
  if (c.uvs > 0) report.record("uvs", c.uvs, EntityStatus::lossless);
  record_dropped(
      report,
      {{"vertex_colors", c.vertex_colors, "vertex colors (COLOR_n) not imported"},
       {"uv_sets", c.uv_sets, "texture coordinate sets after TEXCOORD_0 not imported"},
       {"other_attributes", c.other_attributes,
        "vertex attributes other than POSITION, NORMAL, TEXCOORD_n and COLOR_n not imported"},
       {"morph_targets", c.morph_targets, "morph targets not imported"},
       {"primitives", c.skipped_primitives, "only triangle primitives (mode 4) are imported"}});
  if (c.node_transforms > 0) {
    report.record("node_transforms", c.node_transforms, EntityStatus::lossless);
  }
  if (c.nodes_outside_scene > 0) {
    report.record(
        "nodes_outside_scene", c.nodes_outside_scene, EntityStatus::dropped,
        "nodes not reachable from scene " + std::to_string(*shown_scene(root)) + " are not placed");
  }
  // glTF is Y-up; the parts keep the file's axes rather than being turned.
  if (c.parts > 0) report.record("up_axis", 1, EntityStatus::lossless, "glTF Y-up kept as written");
  return report;
}

void refuse_external_buffers(const GltfRoot& root) {
  for (const GltfBuffer& buffer : root.buffers) {
    if (buffer.uri) {
      throw GltfError::unsupported(
          "external buffer URIs not supported; only self-contained GLB is supported");
    }
  }
}

// The hash is computed once, over parts and instances together.
Document make_document(Content content) {
  Document doc = Document::create({});
  doc.parts = std::move(content.parts);
  doc.assembly.instances = std::move(content.instances);
  qvo_core::stamp_tool_of_origin(doc, "qvo-gltf", timestamp_iso());
  doc.refresh_content_hash();
  return doc;
}

}  // namespace

std::string timestamp_iso() {
  std::string text = qvo_core::text::utc_timestamp_now();
  if (!text.empty() && text.back() == 'Z') text.pop_back();
  return text;
}

std::pair<Document, FidelityReport> import_gltf_bytes(std::string_view bytes) {
  const GlbChunks chunks = read_glb_chunks(bytes);
  ImportBudget budget = gltf_budget_for(bytes.size());
  const GltfRoot root = read_gltf_root(chunks.json, budget);
  refuse_external_buffers(root);
  Content content;
  const auto parts_of_mesh = read_parts(root, chunks.bin, budget, content);
  place_parts(root, parts_of_mesh, budget, content);
  FidelityReport report = import_report(root, content.counts);
  return {make_document(std::move(content)), std::move(report)};
}

std::pair<Document, FidelityReport> import_gltf(const std::string& path) {
  const qvo_core::Bytes bytes = qvo_core::read_input_bytes(path, GltfError::io);
  return import_gltf_bytes(bytes.view());
}

}  // namespace qvo_gltf

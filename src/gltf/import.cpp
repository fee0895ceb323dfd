#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/input.hpp"
#include "base/text.hpp"
#include "gltf/budget.hpp"
#include "gltf/glb.hpp"
#include "gltf/gltf.hpp"
#include "gltf/gltf_json.hpp"
#include "gltf/node_transforms.hpp"
#include "gltf/parts.hpp"

namespace qvo_gltf {

using qvo_core::Document;
using qvo_core::EntityStatus;
using qvo_core::FidelityReport;
using qvo_core::ImportBudget;
using qvo_core::Instance;
using qvo_core::Part;
using qvo_geom::Transform;

namespace {

constexpr uint64_t kInstanceCost = 256;
// A node's world transform, its place in the walk up the tree and in the
// walk down from the scene.
constexpr uint64_t kNodeCost = sizeof(Transform) + 24;

// The meshes of one kind of use that no part was made of.
struct MeshesLeftOut {
  uint64_t meshes = 0;
  LeftOut primitives;

  void add(const LeftOut& mesh) {
    meshes += mesh.parts > 0 ? 1 : 0;
    primitives.parts += mesh.parts;
    primitives.faces += mesh.faces;
  }
};

struct Counts {
  PartCounts parts;
  MeshesLeftOut outside_scene;
  MeshesLeftOut unused;
  uint64_t node_transforms = 0;
  uint64_t nodes_outside_scene = 0;
  // Instances of EXT_mesh_gpu_instancing on the placed nodes.
  uint64_t gpu_instances = 0;
  // Per name of the file's extensionsUsed, the places that use it.
  std::vector<uint64_t> extension_places;
};

struct Content {
  std::vector<Part> parts;
  std::vector<Instance> instances;
  Counts counts;
};

void count_gpu_instances(const GltfRoot& root, const GltfNode& node, Counts& counts) {
  const std::optional<uint32_t> at = node.instancing_accessor;
  if (at && *at < root.accessors.size()) counts.gpu_instances += root.accessors[*at].count;
}

// Which nodes name a mesh: only nodes the file shows, only others, or none.
enum class MeshUse : uint8_t { none, outside_scene, shown };

// Per mesh. A file without nodes places nothing, and the meshes stand as
// they are: each counts as shown.
std::vector<MeshUse> mesh_uses(const GltfRoot& root, const std::vector<uint8_t>& shown) {
  std::vector<MeshUse> use(root.meshes.size(), root.nodes.empty() ? MeshUse::shown : MeshUse::none);
  for (std::size_t n = 0; n < root.nodes.size(); ++n) {
    const std::optional<uint32_t> m = root.nodes[n].mesh;
    if (!m || *m >= use.size()) continue;
    use[*m] = std::max(use[*m], shown[n] ? MeshUse::shown : MeshUse::outside_scene);
  }
  return use;
}

// The parts of the meshes the file shows; the others are counted.
MeshParts read_shown_parts(const GltfRoot& root, std::string_view bin,
                           const std::vector<uint8_t>& shown, ImportBudget& budget,
                           Counts& counts) {
  const std::vector<MeshUse> use = mesh_uses(root, shown);
  std::vector<uint8_t> wanted(use.size());
  for (std::size_t m = 0; m < use.size(); ++m) wanted[m] = use[m] == MeshUse::shown ? 1 : 0;
  MeshParts parts = read_mesh_parts(root, bin, wanted, budget);
  for (std::size_t m = 0; m < use.size(); ++m) {
    if (use[m] == MeshUse::outside_scene) counts.outside_scene.add(parts.left_out[m]);
    if (use[m] == MeshUse::none) counts.unused.add(parts.left_out[m]);
  }
  counts.parts = parts.counts;
  return parts;
}

void place_parts(const GltfRoot& root, const std::vector<uint8_t>& shown,
                 const std::vector<std::vector<std::size_t>>& parts_of_mesh, ImportBudget& budget,
                 Content& out) {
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
    count_gpu_instances(root, node, out.counts);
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

// Normals or uvs left out of their parts for another count than the
// vertices: the elements, with the primitives in the note.
void record_unpaired(FidelityReport& report, const char* entity, const char* attribute,
                     const char* one, const Unpaired& unpaired) {
  if (unpaired.primitives == 0) return;
  report.record(entity, unpaired.elements, EntityStatus::dropped,
                std::string(attribute) + " count is not the POSITION count (primitives: " +
                    std::to_string(unpaired.primitives) + "); a part holds one " + one +
                    " per vertex or none");
}

constexpr std::string_view kGpuInstancing = "EXT_mesh_gpu_instancing";
constexpr std::string_view kLights = "KHR_lights_punctual";

// None of the extensions a file uses is applied: each gets a dropped entry
// with the number of places that use it (for instancing, the instances it
// would place). A name that nothing uses drops nothing and gets none. The
// lights entry already stands for the lights extension.
void record_extensions(FidelityReport& report, const GltfRoot& root, const Counts& counts) {
  const std::vector<std::string>& names = root.extensions_used;
  std::set<std::string_view> recorded;
  // A file declaring any number of names keeps a report of bounded size.
  qvo_core::ListedEntries listed;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::string& name = names[k];
    if (!recorded.insert(name).second || (name == kLights && root.lights > 0)) continue;
    const uint64_t places = counts.extension_places[k];
    if (places == 0 || !listed.list(places)) continue;
    if (name == kGpuInstancing) {
      report.record(name, counts.gpu_instances, EntityStatus::dropped,
                    "instances of EXT_mesh_gpu_instancing not placed; each node using it is "
                    "placed once, by its own transform");
    } else {
      report.record(name, places, EntityStatus::dropped, "extension not applied");
    }
  }
  const uint64_t unlisted = listed.rest_items();
  if (unlisted > 0) {
    report.record("other_extensions", unlisted, EntityStatus::dropped,
                  std::to_string(unlisted) + " more extensions not applied, used in " +
                      std::to_string(listed.rest_count()) + " places");
  }
}

// Extensions of materials, textures and lights may be required: those are
// dropped whole anyway. Any other required extension changes what the
// geometry means (compressed or quantized arrays), so the file is refused.
bool ignorable_when_required(std::string_view name) {
  return name.starts_with("KHR_materials_") || name.starts_with("KHR_texture_") ||
         name.starts_with("EXT_texture_") || name == kLights;
}

void refuse_required_extensions(const GltfRoot& root) {
  for (const std::string& name : root.extensions_required) {
    if (!ignorable_when_required(name)) {
      throw GltfError::unsupported("required extension " + qvo_core::text::quote(name));
    }
  }
}

// `users` says by whom the meshes are used; it is asked only when some are
// left out.
template <class Users>
void record_left_out(FidelityReport& report, const MeshesLeftOut& left_out, Users users) {
  const LeftOut& p = left_out.primitives;
  if (p.parts == 0) return;
  report.record(
      "meshes", p.parts, EntityStatus::dropped,
      "meshes used " + users() + " are left out (meshes: " + std::to_string(left_out.meshes) +
          ", parts: " + std::to_string(p.parts) + ", triangles: " + std::to_string(p.faces) + ")");
}

FidelityReport import_report(const GltfRoot& root, const Counts& counts) {
  const PartCounts& c = counts.parts;
  FidelityReport report = FidelityReport::create("glTF 2.0 (GLB)", "qvo");
  record_dropped(report, {{"materials", root.materials, "material support not implemented"},
                          {"textures", root.textures, "texture support not implemented"},
                          {"images", root.images, "image support not implemented"},
                          {"animations", root.animations, "animation support not implemented"},
                          {"skins", root.skins, "skin support not implemented"},
                          {"cameras", root.cameras, "camera support not implemented"},
                          {"lights", root.lights, "light support not implemented"}});
  report.record("meshes", c.parts, EntityStatus::lossless);
  report.record("positions", c.positions, EntityStatus::lossless);
  report.record("indices", 3 * c.faces, EntityStatus::lossless);
  if (c.normals > 0) report.record("normals", c.normals, EntityStatus::lossless);
  if (c.uvs > 0) report.record("uvs", c.uvs, EntityStatus::lossless);
  record_unpaired(report, "normals_not_per_vertex", "NORMAL", "normal", c.unpaired_normals);
  record_unpaired(report, "uvs_not_per_vertex", "TEXCOORD_0", "uv", c.unpaired_uvs);
  record_dropped(
      report,
      {{"vertex_colors", c.vertex_colors, "vertex colors (COLOR_n) not imported"},
       {"uv_sets", c.uv_sets, "texture coordinate sets after TEXCOORD_0 not imported"},
       {"other_attributes", c.other_attributes,
        "vertex attributes other than POSITION, NORMAL, TEXCOORD_n and COLOR_n not imported"},
       {"morph_targets", c.morph_targets, "morph targets not imported"},
       {"primitives", c.skipped_primitives, "only triangle primitives (mode 4) are imported"}});
  if (c.repeated_primitives > 0) {
    report.record("repeated_primitives", c.repeated_primitives, EntityStatus::approximate,
                  "a primitive listed again in its mesh is the part already made, placed once per "
                  "node; its coinciding copy of the triangles is not repeated");
  }
  record_extensions(report, root, counts);
  if (counts.node_transforms > 0) {
    report.record("node_transforms", counts.node_transforms, EntityStatus::lossless);
  }
  if (counts.nodes_outside_scene > 0) {
    report.record(
        "nodes_outside_scene", counts.nodes_outside_scene, EntityStatus::dropped,
        "nodes not reachable from scene " + std::to_string(*shown_scene(root)) + " are not placed");
  }
  record_left_out(report, counts.outside_scene, [&] {
    return "only by nodes outside scene " + std::to_string(*shown_scene(root));
  });
  record_left_out(report, counts.unused, [] { return std::string("by no node"); });
  // glTF is Y-up; the parts keep the file's axes rather than being turned.
  if (c.parts > 0) report.record("up_axis", 1, EntityStatus::lossless, "glTF Y-up kept as written");
  return report;
}

void refuse_external_buffers(const GltfRoot& root) {
  for (const GltfBuffer& buffer : root.buffers) {
    if (!buffer.uri) continue;
    // URI schemes are matched ignoring case.
    if (qvo_core::text::starts_with_ci(*buffer.uri, "data:"))
      throw GltfError::unsupported("data URI buffers not supported");
    throw GltfError::unsupported(
        "external buffer URIs not supported; only self-contained GLB is supported");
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
  refuse_required_extensions(root);
  refuse_external_buffers(root);
  Content content;
  budget.take(root.nodes.size(), kNodeCost);
  const std::vector<uint8_t> shown = shown_nodes(root);
  MeshParts mesh_parts = read_shown_parts(root, chunks.bin, shown, budget, content.counts);
  content.parts = std::move(mesh_parts.parts);
  place_parts(root, shown, mesh_parts.parts_of_mesh, budget, content);
  if (!root.extensions_used.empty()) {
    content.counts.extension_places = count_extension_places(chunks.json, root.extensions_used);
  }
  FidelityReport report = import_report(root, content.counts);
  return {make_document(std::move(content)), std::move(report)};
}

std::pair<Document, FidelityReport> import_gltf(const std::string& path) {
  const qvo_core::Bytes bytes = qvo_core::read_input_bytes(path, GltfError::io);
  return import_gltf_bytes(bytes.view());
}

}  // namespace qvo_gltf

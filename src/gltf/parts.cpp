#include "gltf/parts.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>

#include "gltf/accessors.hpp"
#include "gltf/gltf_error.hpp"

namespace qvo_gltf {

using qvo_core::ImportBudget;
using qvo_core::Part;
using qvo_geom::Mesh;

namespace {

using Faces = std::vector<std::array<uint32_t, 3>>;
template <std::size_t W>
using Floats = std::vector<std::array<float, W>>;

constexpr uint64_t kFaceCost = 12;
constexpr uint64_t kPartCost = 512;
constexpr uint32_t kUnused = UINT32_MAX;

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
  // Elements of the NORMAL and TEXCOORD_0 accessors left out; none when
  // the attribute is kept or absent.
  std::optional<uint64_t> unpaired_normals;
  std::optional<uint64_t> unpaired_uvs;

  uint64_t face_count() const {
    return (indices ? indices->accessor->count : positions.accessor->count) / 3;
  }
};

// glTF gives every attribute of a primitive the vertex count, and a part
// holds one normal (uv) per vertex or none: an accessor of another count,
// checked all the same, is left out. Returns its element count then.
std::optional<uint64_t> leave_out_unpaired(std::optional<AccessorData>& at, uint64_t vertices) {
  if (!at || at->accessor->count == vertices) return std::nullopt;
  const uint64_t elements = at->accessor->count;
  at.reset();
  return elements;
}

PrimitiveSources check_primitive(const GltfRoot& root, std::string_view bin,
                                 const GltfPrimitive& p) {
  const uint32_t* position = attribute(p, "POSITION");
  if (position == nullptr) throw GltfError::parse("primitive missing POSITION attribute");
  PrimitiveSources s;
  s.positions = resolve(root, *position, "POSITION");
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
  const uint64_t vertices = s.positions.accessor->count;
  s.unpaired_normals = leave_out_unpaired(s.normals, vertices);
  s.unpaired_uvs = leave_out_unpaired(s.uvs, vertices);
  return s;
}

Faces sequential_faces(uint64_t vertex_count) {
  Faces faces(vertex_count / 3);
  for (uint32_t k = 0; k < faces.size(); ++k) faces[k] = {3 * k, 3 * k + 1, 3 * k + 2};
  return faces;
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

void count_unpaired(Unpaired& counts, std::optional<uint64_t> elements) {
  if (!elements) return;
  counts.elements += *elements;
  counts.primitives += 1;
}

// Every attribute but POSITION, NORMAL and TEXCOORD_0, and every morph
// target, is left out of the part, and so are a NORMAL and a TEXCOORD_0 of
// another count than the vertices.
void count_left_out(PartCounts& counts, const GltfPrimitive& p, const PrimitiveSources& s) {
  count_unpaired(counts.unpaired_normals, s.unpaired_normals);
  count_unpaired(counts.unpaired_uvs, s.unpaired_uvs);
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

void count_mesh(PartCounts& counts, const Mesh& mesh) {
  counts.parts += 1;
  counts.positions += mesh.vertices.size();
  counts.faces += mesh.faces.size();
  counts.normals += mesh.normals ? mesh.normals->size() : 0;
  counts.uvs += mesh.uvs ? mesh.uvs->size() : 0;
}

// ---- the plan: which primitives make parts --------------------------------------

// One distinct triangle primitive, checked, to be made a part.
struct Planned {
  PrimitiveSources sources;
  std::size_t mesh;
  std::size_t primitive;
};

// Two listings make the same part when they name the same accessors
// (materials are not held, so they do not tell parts apart).
struct SameAccessors {
  bool operator()(const GltfPrimitive* a, const GltfPrimitive* b) const {
    return std::tie(a->indices, a->attributes) < std::tie(b->indices, b->attributes);
  }
};

// A planned part, its place in the set of listings and its readers' counts.
constexpr uint64_t kPlannedCost = sizeof(Planned) + 256;

// The parts that read an accessor, and those of them not yet made.
struct Readers {
  uint32_t total = 0;
  uint32_t left = 0;
};

struct Plan {
  std::vector<Planned> parts;
  std::vector<std::vector<std::size_t>> parts_of_mesh;
  std::vector<LeftOut> left_out;
  // Per float accessor, how many planned parts read it.
  std::unordered_map<const GltfAccessor*, Readers> readers;
};

void count_readers(Plan& plan, const PrimitiveSources& s) {
  for (const std::optional<AccessorData>& at : {std::optional(s.positions), s.normals, s.uvs}) {
    if (!at) continue;
    Readers& r = plan.readers[at->accessor];
    ++r.total;
    ++r.left;
  }
}

// Every primitive is checked, in file order, before anything is read. What
// the parts leave out is counted only for the meshes wanted.
Plan plan_parts(const GltfRoot& root, std::string_view bin, const std::vector<uint8_t>& wanted,
                ImportBudget& budget, PartCounts& counts) {
  Plan plan;
  plan.parts_of_mesh.resize(root.meshes.size());
  plan.left_out.resize(root.meshes.size());
  for (std::size_t i = 0; i < root.meshes.size(); ++i) {
    const GltfMesh& mesh = root.meshes[i];
    std::set<const GltfPrimitive*, SameAccessors> listed;
    for (std::size_t j = 0; j < mesh.primitives.size(); ++j) {
      const GltfPrimitive& p = mesh.primitives[j];
      if (p.mode != 4) {
        counts.skipped_primitives += wanted[i] ? 1 : 0;
        continue;
      }
      budget.take(kPlannedCost);
      if (!listed.insert(&p).second) {
        counts.repeated_primitives += wanted[i] ? 1 : 0;
        continue;
      }
      const PrimitiveSources sources = check_primitive(root, bin, p);
      if (!wanted[i]) {
        plan.left_out[i].parts += 1;
        plan.left_out[i].faces += sources.face_count();
        continue;
      }
      count_readers(plan, sources);
      count_left_out(counts, p, sources);
      plan.parts_of_mesh[i].push_back(plan.parts.size());
      plan.parts.push_back({sources, i, j});
    }
  }
  return plan;
}

// ---- building the meshes -------------------------------------------------------

template <std::size_t W>
Floats<W> read_floats(std::string_view bin, const AccessorData& at) {
  if constexpr (W == 3) {
    return read_accessor_vec3(bin, at);
  } else {
    return read_accessor_vec2(bin, at);
  }
}

template <class T>
std::vector<T> gather(const std::vector<T>& from, const std::vector<uint32_t>& kept) {
  std::vector<T> out;
  out.reserve(kept.size());
  for (uint32_t v : kept) out.push_back(from[v]);
  return out;
}

// Float accessors that several parts read: read on first use, kept until
// the last of those parts is made. Every array built is charged first.
class PartBuilder {
 public:
  PartBuilder(std::string_view bin, ImportBudget& budget,
              std::unordered_map<const GltfAccessor*, Readers> readers)
      : bin_(bin), budget_(budget), readers_(std::move(readers)) {}

  Mesh build(const PrimitiveSources& s) {
    budget_.take(kPartCost);
    Mesh mesh = s.indices && shared(s.positions) ? from_shared(s) : whole(s, faces_of(s));
    release(s);
    return mesh;
  }

 private:
  bool shared(const AccessorData& at) const { return readers_.at(at.accessor).total > 1; }

  Faces faces_of(const PrimitiveSources& s) {
    budget_.take(s.face_count(), kFaceCost);
    return s.indices ? read_accessor_faces(bin_, *s.indices)
                     : sequential_faces(s.positions.accessor->count);
  }

  // Faces that name only vertices the array has keep just the vertices
  // they use (the attributes are one element per vertex); any other keeps
  // the whole array, as a primitive of its own does.
  Mesh from_shared(const PrimitiveSources& s) {
    Faces faces = faces_of(s);
    const Floats<3>& positions = cached<3>(s.positions);
    const uint64_t n = positions.size();
    const bool in_range = std::all_of(faces.begin(), faces.end(), [&](const auto& face) {
      return face[0] < n && face[1] < n && face[2] < n;
    });
    if (!in_range) return whole(s, std::move(faces));
    const std::vector<uint32_t> kept = renumber(faces, n);
    budget_.take(kept.size(), 12 + (s.normals ? 12 : 0) + (s.uvs ? 8 : 0));
    Mesh mesh;
    mesh.vertices = gather(positions, kept);
    mesh.faces = std::move(faces);
    if (s.normals) mesh.normals = picked<3>(*s.normals, kept);
    if (s.uvs) mesh.uvs = picked<2>(*s.uvs, kept);
    return mesh;
  }

  // Every element of each accessor, the faces as read.
  Mesh whole(const PrimitiveSources& s, Faces faces) {
    Mesh mesh;
    mesh.vertices = copy<3>(s.positions);
    mesh.faces = std::move(faces);
    if (s.normals) mesh.normals = copy<3>(*s.normals);
    if (s.uvs) mesh.uvs = copy<2>(*s.uvs);
    return mesh;
  }

  // The part's own list of the accessor's elements.
  template <std::size_t W>
  Floats<W> copy(const AccessorData& at) {
    budget_.take(at.accessor->count, 4 * W);
    return shared(at) ? cached<W>(at) : read_floats<W>(bin_, at);
  }

  // The kept vertices' elements: from the shared list, or from one read
  // for this part alone.
  template <std::size_t W>
  Floats<W> picked(const AccessorData& at, const std::vector<uint32_t>& kept) {
    if (shared(at)) return gather(cached<W>(at), kept);
    budget_.take(at.accessor->count, 4 * W);
    return gather(read_floats<W>(bin_, at), kept);
  }

  template <std::size_t W>
  const Floats<W>& cached(const AccessorData& at) {
    auto& cache = cache_of<W>();
    auto it = cache.find(at.accessor);
    if (it == cache.end()) {
      budget_.take(at.accessor->count, 4 * W);
      it = cache.emplace(at.accessor, read_floats<W>(bin_, at)).first;
    }
    return it->second;
  }

  // Renumbers the faces' vertices in order of first use; returns, for each
  // new number, the vertex it stands for.
  std::vector<uint32_t> renumber(Faces& faces, uint64_t vertex_count) {
    if (slot_.size() < vertex_count) {
      budget_.take(vertex_count - slot_.size(), sizeof(uint32_t));
      slot_.resize(vertex_count, kUnused);
    }
    const uint64_t most = std::min<uint64_t>(vertex_count, 3 * faces.size());
    budget_.take(most, sizeof(uint32_t));
    std::vector<uint32_t> kept;
    kept.reserve(most);
    for (auto& face : faces) {
      for (uint32_t& v : face) {
        uint32_t& slot = slot_[v];
        if (slot == kUnused) {
          slot = static_cast<uint32_t>(kept.size());
          kept.push_back(v);
        }
        v = slot;
      }
    }
    for (uint32_t v : kept) slot_[v] = kUnused;
    return kept;
  }

  // Shared lists no later part reads are freed.
  void release(const PrimitiveSources& s) {
    for (const std::optional<AccessorData>& at : {std::optional(s.positions), s.normals, s.uvs}) {
      if (at && --readers_.at(at->accessor).left == 0) {
        cache3_.erase(at->accessor);
        cache2_.erase(at->accessor);
      }
    }
  }

  template <std::size_t W>
  auto& cache_of() {
    if constexpr (W == 3) {
      return cache3_;
    } else {
      return cache2_;
    }
  }

  std::string_view bin_;
  ImportBudget& budget_;
  std::unordered_map<const GltfAccessor*, Readers> readers_;
  std::unordered_map<const GltfAccessor*, Floats<3>> cache3_;
  std::unordered_map<const GltfAccessor*, Floats<2>> cache2_;
  // Per vertex of a shared list, its new number while a part is renumbered.
  std::vector<uint32_t> slot_;
};

}  // namespace

MeshParts read_mesh_parts(const GltfRoot& root, std::string_view bin,
                          const std::vector<uint8_t>& wanted, ImportBudget& budget) {
  MeshParts out;
  Plan plan = plan_parts(root, bin, wanted, budget, out.counts);
  PartBuilder builder(bin, budget, std::move(plan.readers));
  out.parts.reserve(plan.parts.size());
  for (const Planned& planned : plan.parts) {
    Mesh mesh = builder.build(planned.sources);
    count_mesh(out.counts, mesh);
    const GltfMesh& gltf_mesh = root.meshes[planned.mesh];
    out.parts.push_back(
        make_part(part_name(gltf_mesh, planned.mesh, planned.primitive), std::move(mesh)));
  }
  out.parts_of_mesh = std::move(plan.parts_of_mesh);
  out.left_out = std::move(plan.left_out);
  return out;
}

}  // namespace qvo_gltf

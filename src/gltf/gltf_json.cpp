/*
 * Turns a GLB file's JSON text into a GltfRoot and counts where named extensions are used.
 * read_gltf_root runs the JSON reader, and read_root sends each field index that read_record
 * reports to a per-type reader, which fills one record in place. Lists of records go through
 * read_records, which charges the shared ImportBudget before each element is made. A record may
 * come as an object or a positional array: form_of peeks at the next character to choose the spec,
 * and object specs accept extra fields. Sections the importer only tallies are skipped and
 * counted, and reader failures are rethrown as GltfError::json.
 */
#include "gltf/gltf_json.hpp"

#include <unordered_map>

#include "gltf/budget.hpp"
#include "gltf/glb.hpp"
#include "json/json_reader.hpp"

namespace qvo_gltf {

namespace {

using qvo_json::Field;
using qvo_json::JsonReader;
using qvo_json::Presence;
using qvo_json::read_record;
using qvo_json::RecordSpec;

constexpr Presence kRequired = Presence::required;
constexpr Presence kDefaulted = Presence::defaulted;
constexpr Presence kOptional = Presence::optional;

constexpr Field kBufferViewFields[] = {{"buffer", kRequired},
                                       {"byteOffset", kDefaulted},
                                       {"byteLength", kRequired},
                                       {"byteStride", kOptional}};
// read_record reports each present field by its position in kBufferViewFields, and that position
// is the case number in read_buffer_view. Reordering the array means renumbering the switch.
constexpr RecordSpec kBufferViewSpec{"struct GltfBufferView",
                                     "struct GltfBufferView with 4 elements", kBufferViewFields};

constexpr Field kBufferFields[] = {{"byteLength", kRequired}, {"uri", kOptional}};
constexpr RecordSpec kBufferSpec{"struct GltfBuffer", "struct GltfBuffer with 2 elements",
                                 kBufferFields};

constexpr Field kPrimitiveFields[] = {{"attributes", kRequired},
                                      {"indices", kOptional},
                                      {"material", kOptional},
                                      {"mode", kDefaulted}};
constexpr RecordSpec kPrimitiveSpec{"struct GltfPrimitive", "struct GltfPrimitive with 4 elements",
                                    kPrimitiveFields};
// The object form also counts "targets"; the array form keeps its four values.
constexpr Field kPrimitiveObjectFields[] = {{"attributes", kRequired},
                                            {"indices", kOptional},
                                            {"material", kOptional},
                                            {"mode", kDefaulted},
                                            {"targets", kDefaulted}};
// The object spec shares the array spec's names and element text. Only its field list grows, so
// case 4 can arise only from object input.
constexpr RecordSpec kPrimitiveObjectSpec{
    "struct GltfPrimitive", "struct GltfPrimitive with 4 elements", kPrimitiveObjectFields};

constexpr Field kMeshFields[] = {{"name", kOptional}, {"primitives", kRequired}};
constexpr RecordSpec kMeshSpec{"struct GltfMesh", "struct GltfMesh with 2 elements", kMeshFields};

constexpr Field kNodeFields[] = {{"name", kOptional},        {"mesh", kOptional},
                                 {"children", kOptional},    {"matrix", kOptional},
                                 {"translation", kOptional}, {"rotation", kOptional},
                                 {"scale", kOptional}};
constexpr RecordSpec kNodeSpec{"struct GltfNode", "struct GltfNode with 7 elements", kNodeFields};
// The object form also reads "extensions"; the array form keeps its seven values.
constexpr Field kNodeObjectFields[] = {{"name", kOptional},        {"mesh", kOptional},
                                       {"children", kOptional},    {"matrix", kOptional},
                                       {"translation", kOptional}, {"rotation", kOptional},
                                       {"scale", kOptional},       {"extensions", kOptional}};
constexpr RecordSpec kNodeObjectSpec{"struct GltfNode", "struct GltfNode with 7 elements",
                                     kNodeObjectFields};

constexpr Field kSceneFields[] = {{"nodes", kDefaulted}};
constexpr RecordSpec kSceneSpec{"struct GltfScene", "struct GltfScene with 1 element",
                                kSceneFields};

constexpr Field kAccessorFields[] = {
    {"bufferView", kOptional}, {"byteOffset", kDefaulted}, {"componentType", kRequired},
    {"count", kRequired},      {"type", kRequired},        {"min", kOptional},
    {"max", kOptional}};
constexpr RecordSpec kAccessorSpec{"struct GltfAccessor", "struct GltfAccessor with 7 elements",
                                   kAccessorFields};
// The object form also reads "sparse" and "normalized"; the array form
// keeps its seven values.
constexpr Field kAccessorObjectFields[] = {
    {"bufferView", kOptional}, {"byteOffset", kDefaulted}, {"componentType", kRequired},
    {"count", kRequired},      {"type", kRequired},        {"min", kOptional},
    {"max", kOptional},        {"sparse", kOptional},      {"normalized", kDefaulted}};
constexpr RecordSpec kAccessorObjectSpec{
    "struct GltfAccessor", "struct GltfAccessor with 7 elements", kAccessorObjectFields};

constexpr Field kSparseFields[] = {
    {"count", kRequired}, {"indices", kRequired}, {"values", kRequired}};
constexpr RecordSpec kSparseSpec{"struct GltfSparse", "struct GltfSparse with 3 elements",
                                 kSparseFields};

constexpr Field kSparseIndicesFields[] = {
    {"bufferView", kRequired}, {"byteOffset", kDefaulted}, {"componentType", kRequired}};
constexpr RecordSpec kSparseIndicesSpec{
    "struct GltfSparseIndices", "struct GltfSparseIndices with 3 elements", kSparseIndicesFields};

constexpr Field kSparseValuesFields[] = {{"bufferView", kRequired}, {"byteOffset", kDefaulted}};
constexpr RecordSpec kSparseValuesSpec{
    "struct GltfSparseValues", "struct GltfSparseValues with 2 elements", kSparseValuesFields};

// The spec for a record in whichever form comes next.
const RecordSpec& form_of(JsonReader& r, const RecordSpec& array_form,
                          const RecordSpec& object_form) {
  // For example, "[0,1]" selects the array form. Any other first character, '{' or not, selects
  // the object spec and leaves the outcome to read_record.
  return r.peek() == '[' ? array_form : object_form;
}

constexpr Field kRootFields[] = {
    {"accessors", kDefaulted}, {"bufferViews", kDefaulted}, {"buffers", kDefaulted},
    {"meshes", kDefaulted},    {"nodes", kDefaulted},       {"scenes", kDefaulted},
    {"scene", kOptional},      {"materials", kDefaulted},   {"textures", kDefaulted},
    {"images", kDefaulted},    {"animations", kDefaulted},  {"skins", kDefaulted}};
// Every list here defaults; only "scene" may be absent outright.
constexpr RecordSpec kRootSpec{"struct GltfRoot", "struct GltfRoot with 12 elements", kRootFields};
// The object form also reads cameras, the extension lists and the root's
// extensions (for its lights); the array form keeps its twelve values.
constexpr Field kRootObjectFields[] = {
    {"accessors", kDefaulted}, {"bufferViews", kDefaulted},    {"buffers", kDefaulted},
    {"meshes", kDefaulted},    {"nodes", kDefaulted},          {"scenes", kDefaulted},
    {"scene", kOptional},      {"materials", kDefaulted},      {"textures", kDefaulted},
    {"images", kDefaulted},    {"animations", kDefaulted},     {"skins", kDefaulted},
    {"cameras", kDefaulted},   {"extensionsUsed", kDefaulted}, {"extensionsRequired", kDefaulted},
    {"extensions", kOptional}};
constexpr RecordSpec kRootObjectSpec{"struct GltfRoot", "struct GltfRoot with 12 elements",
                                     kRootObjectFields};

// A record takes far more memory than its shortest JSON text ("{}" makes a
// node of a few hundred bytes), so each is charged before it is made.
struct Reading {
  // Both members are references, so each record reader charges the one budget that the caller
  // owns.
  JsonReader& r;
  qvo_core::ImportBudget& budget;
};

// A list of records, each read by `read_one` into a fresh element.
template <class T, class ReadOne>
void read_records(Reading& in, std::vector<T>& out, ReadOne read_one) {
  // The charge comes before emplace_back, so each element is paid for before it exists.
  in.r.read_list([&] {
    // Twice the element size covers a vector's doubling growth. For example, n nodes cost 2n ×
    // sizeof(GltfNode).
    in.budget.take(2 * sizeof(T));  // the list's growth doubles
    read_one(in, out.emplace_back());
  });
}

// Per attribute entry: a map node with its key.
constexpr uint64_t kAttributeCost = 96;

// Neither plain number list is charged to the budget.
std::vector<uint32_t> read_u32_list(JsonReader& r) {
  std::vector<uint32_t> out;
  r.read_list([&] { out.push_back(r.read_u32()); });
  return out;
}

std::vector<float> read_f32_list(JsonReader& r) {
  std::vector<float> out;
  r.read_list([&] { out.push_back(r.read_f32()); });
  return out;
}

// Each item is skipped unread, so a section of any content costs only its count.
uint64_t count_values(JsonReader& r) {
  uint64_t n = 0;
  r.read_list([&] {
    r.skip_value();
    ++n;
  });
  return n;
}

template <std::size_t N>
std::array<double, N> read_numbers(JsonReader& r) {
  std::array<double, N> out{};
  r.read_f64_array(out.data(), N);
  return out;
}

// The four cases follow the order of kBufferViewFields.
void read_buffer_view(Reading& in, GltfBufferView& v) {
  JsonReader& r = in.r;
  read_record(r, kBufferViewSpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        v.buffer = r.read_u32();
        break;
      case 1:
        v.byte_offset = r.read_u32();
        break;
      case 2:
        v.byte_length = r.read_u32();
        break;
      case 3:
        v.byte_stride = r.read_u32();
        break;
    }
  });
}

void read_buffer(Reading& in, GltfBuffer& b) {
  JsonReader& r = in.r;
  read_record(r, kBufferSpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        b.byte_length = r.read_u32();
        break;
      case 1:
        b.uri = r.read_string();
        break;
    }
  });
}

void read_primitive(Reading& in, GltfPrimitive& p) {
  JsonReader& r = in.r;
  read_record(r, form_of(r, kPrimitiveSpec, kPrimitiveObjectSpec), [&](std::size_t field) {
    switch (field) {
      case 0:
        // Names map to accessor indices. A repeated name overwrites the earlier value, yet every
        // entry, repeats included, is charged kAttributeCost.
        r.read_map([&](std::string name) {
          in.budget.take(kAttributeCost);
          p.attributes[std::move(name)] = r.read_u32();
        });
        break;
      case 1:
        p.indices = r.read_u32();
        break;
      case 2:
        p.material = r.read_u32();
        break;
      case 3:
        p.mode = r.read_u32();
        break;
      case 4:
        // Morph targets are kept only as a count.
        p.targets = count_values(r);
        break;
    }
  });
}

void read_mesh(Reading& in, GltfMesh& m) {
  JsonReader& r = in.r;
  read_record(r, kMeshSpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        m.name = r.read_string();
        break;
      case 1:
        // Primitives nest through read_records, so they draw on the same budget as the outer
        // lists.
        read_records(in, m.primitives, read_primitive);
        break;
    }
  });
}

// Calls `entry(key)` for each entry of an object, reader before its value,
// and skips a value of any other kind: extension content is not this
// reader's to refuse.
template <class F>
void read_object_or_skip(JsonReader& r, F&& entry) {
  // For example, "extensions": 5 is skipped rather than refused.
  if (r.peek() != '{') {
    r.skip_value();
    return;
  }
  r.read_map(entry);
}

// Only EXT_mesh_gpu_instancing is looked into: the accessor that tells how
// many instances it places.
void read_node_extensions(JsonReader& r, GltfNode& n) {
  read_object_or_skip(r, [&](std::string name) {
    // The instancing object's other keys, and other extensions, are skipped whole.
    if (name != "EXT_mesh_gpu_instancing") return r.skip_value();
    read_object_or_skip(r, [&](std::string key) {
      if (key != "attributes") return r.skip_value();
      read_object_or_skip(r, [&](std::string) {
        const int next = r.peek();
        // Only a value starting with a digit is read as an index. A negative number, a string or
        // an object is skipped.
        if (next < '0' || next > '9') return r.skip_value();
        const uint32_t accessor = r.read_u32();
        // The first numeric attribute of any name wins. Later ones are consumed and ignored.
        if (!n.instancing_accessor) n.instancing_accessor = accessor;
      });
    });
  });
}

// The number of lights of KHR_lights_punctual; other root extensions are
// skipped.
uint64_t read_root_extensions(JsonReader& r) {
  uint64_t lights = 0;
  read_object_or_skip(r, [&](std::string name) {
    if (name != "KHR_lights_punctual") return r.skip_value();
    read_object_or_skip(r, [&](std::string key) {
      // A "lights" value that is not an array is skipped and leaves the count unchanged. A second
      // "lights" array replaces the first count.
      if (key != "lights" || r.peek() != '[') return r.skip_value();
      lights = count_values(r);
    });
  });
  return lights;
}

std::vector<std::string> read_names(Reading& in) {
  std::vector<std::string> out;
  in.r.read_list([&] {
    std::string_view name = in.r.read_str();
    // The charge covers the string object and its characters before the copy is made.
    in.budget.take(sizeof(std::string) + name.size());
    out.emplace_back(name);
  });
  return out;
}

void read_node(Reading& in, GltfNode& n) {
  JsonReader& r = in.r;
  read_record(r, form_of(r, kNodeSpec, kNodeObjectSpec), [&](std::size_t field) {
    switch (field) {
      case 0:
        n.name = r.read_string();
        break;
      case 1:
        n.mesh = r.read_u32();
        break;
      case 2:
        n.children = read_u32_list(r);
        break;
      case 3:
        n.matrix = read_numbers<16>(r);
        break;
      case 4:
        n.translation = read_numbers<3>(r);
        break;
      case 5:
        n.rotation = read_numbers<4>(r);
        break;
      case 6:
        n.scale = read_numbers<3>(r);
        break;
      case 7:
        read_node_extensions(r, n);
        break;
    }
  });
}

void read_scene(Reading& in, GltfScene& s) {
  JsonReader& r = in.r;
  // With a single field, the index needs no switch.
  read_record(r, kSceneSpec, [&](std::size_t) { s.nodes = read_u32_list(r); });
}

// The sparse readers take the bare reader and charge nothing to the budget.
void read_sparse_indices(JsonReader& r, GltfSparseIndices& i) {
  read_record(r, kSparseIndicesSpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        i.buffer_view = r.read_u32();
        break;
      case 1:
        i.byte_offset = r.read_u32();
        break;
      case 2:
        i.component_type = r.read_u32();
        break;
    }
  });
}

void read_sparse_values(JsonReader& r, GltfSparseValues& v) {
  read_record(r, kSparseValuesSpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        v.buffer_view = r.read_u32();
        break;
      case 1:
        v.byte_offset = r.read_u32();
        break;
    }
  });
}

GltfSparse read_sparse(JsonReader& r) {
  GltfSparse s;
  read_record(r, kSparseSpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        s.count = r.read_u32();
        break;
      case 1:
        read_sparse_indices(r, s.indices);
        break;
      case 2:
        read_sparse_values(r, s.values);
        break;
    }
  });
  return s;
}

void read_accessor(Reading& in, GltfAccessor& a) {
  JsonReader& r = in.r;
  read_record(r, form_of(r, kAccessorSpec, kAccessorObjectSpec), [&](std::size_t field) {
    switch (field) {
      case 0:
        a.buffer_view = r.read_u32();
        break;
      case 1:
        a.byte_offset = r.read_u32();
        break;
      case 2:
        a.component_type = r.read_u32();
        break;
      case 3:
        a.count = r.read_u32();
        break;
      case 4:
        a.type = r.read_string();
        break;
      case 5:
        a.min = read_f32_list(r);
        break;
      case 6:
        a.max = read_f32_list(r);
        break;
      case 7:
        // Only an object-form accessor reaches cases 7 and 8.
        a.sparse = read_sparse(r);
        break;
      case 8:
        // Only `true` sets it; a value of another kind is passed over, as
        // the keys this reader does not know are.
        a.normalized = r.peek() == 't';
        r.skip_value();
        break;
    }
  });
}

void read_root(Reading& in, GltfRoot& root) {
  JsonReader& r = in.r;
  read_record(r, form_of(r, kRootSpec, kRootObjectSpec), [&](std::size_t field) {
    switch (field) {
      case 0:
        read_records(in, root.accessors, read_accessor);
        break;
      case 1:
        read_records(in, root.buffer_views, read_buffer_view);
        break;
      case 2:
        read_records(in, root.buffers, read_buffer);
        break;
      case 3:
        read_records(in, root.meshes, read_mesh);
        break;
      case 4:
        read_records(in, root.nodes, read_node);
        break;
      case 5:
        read_records(in, root.scenes, read_scene);
        break;
      case 6:
        // The scene index is stored as read; it is not compared with the scenes list.
        root.scene = r.read_u32();
        break;
      case 7:
        // Materials, textures, images, animations, skins and cameras are kept only as counts.
        root.materials = count_values(r);
        break;
      case 8:
        root.textures = count_values(r);
        break;
      case 9:
        root.images = count_values(r);
        break;
      case 10:
        root.animations = count_values(r);
        break;
      case 11:
        root.skins = count_values(r);
        break;
      case 12:
        root.cameras = count_values(r);
        break;
      case 13:
        // Both name lists are charged per string through read_names.
        root.extensions_used = read_names(in);
        break;
      case 14:
        root.extensions_required = read_names(in);
        break;
      case 15:
        // Lights come from the root's "extensions" object, which only the object form reads.
        root.lights = read_root_extensions(r);
        break;
    }
  });
}

// Per extension name, where its count goes.
using PlaceIndex = std::unordered_map<std::string_view, std::size_t>;

// Every value of the document, counting the entries of the indexed names met
// inside "extensions" objects (which may nest extensions of their own).
// Application data ("extras") is no place of an extension. Below a depth no
// glTF object reaches, values are skipped (the skip has no nesting limit), so
// a file the reader takes is never refused for its extensions.
constexpr int kPlaceDepth = 64;

// Walks any value. Arrays and objects recurse at depth + 1, and a matching key inside an
// "extensions" object adds one to its count before its value is walked at depth + 2. For example,
// with names ["A"], {"nodes":[{"extensions":{"A":{"extensions":{"A":{}}}}}]} yields [2].
void count_places(JsonReader& r, const PlaceIndex& index, std::vector<uint64_t>& places,
                  int depth = 0) {
  const int next = r.peek();
  // At kPlaceDepth, even an array or object is skipped whole, uncounted.
  if (depth >= kPlaceDepth || (next != '[' && next != '{')) return r.skip_value();
  if (next == '[') return r.read_list([&] { count_places(r, index, places, depth + 1); });
  r.read_map([&](std::string key) {
    // "extras" is skipped at every level, so extension names inside it are never counted.
    if (key == "extras") return r.skip_value();
    // An "extensions" key whose value is not an object is walked like any other value.
    if (key != "extensions" || r.peek() != '{') return count_places(r, index, places, depth + 1);
    r.read_map([&](std::string name) {
      // A name not in the index is still walked, so extensions nested below it are counted.
      if (auto it = index.find(name); it != index.end()) ++places[it->second];
      count_places(r, index, places, depth + 2);
    });
  });
}

}  // namespace

std::vector<uint64_t> count_extension_places(std::string_view json,
                                             const std::vector<std::string>& names) {
  std::vector<uint64_t> places(names.size(), 0);
  PlaceIndex index;
  // try_emplace keeps the first index of a repeated name, so a later duplicate's slot stays 0. The
  // keys view strings in `names`, which outlive `index`.
  for (std::size_t k = 0; k < names.size(); ++k) index.try_emplace(names[k], k);
  try {
    qvo_json::read_all(json, qvo_json::InputKind::bytes,
                       [&](JsonReader& r) { count_places(r, index, places); });
  } catch (const qvo_json::JsonReadError& e) {
    // Only JsonReadError is converted; other exceptions pass through unchanged.
    throw GltfError::json(e.text());
  }
  return places;
}

GltfRoot read_gltf_root(std::string_view json) {
  // The budget is sized from the JSON text's length alone.
  qvo_core::ImportBudget budget = gltf_budget_for(json.size());
  return read_gltf_root(json, budget);
}

// This overload charges the caller's budget, so whatever that budget already spent counts against
// this read.
GltfRoot read_gltf_root(std::string_view json, qvo_core::ImportBudget& budget) {
  GltfRoot root;
  try {
    qvo_json::read_all(json, qvo_json::InputKind::bytes, [&](JsonReader& r) {
      Reading in{r, budget};
      // The root is filled in place. When an exception escapes, the partly filled root is dropped
      // with it.
      read_root(in, root);
    });
  } catch (const qvo_json::JsonReadError& e) {
    throw GltfError::json(e.text());
  }
  return root;
}

}  // namespace qvo_gltf

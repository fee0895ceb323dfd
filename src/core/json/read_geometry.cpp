// Geometry records: box, mesh and boundary representation.
#include "core/json/read.hpp"

namespace qvo_core {

using qvo_json::Field;
using qvo_json::Presence;
using qvo_json::RecordSpec;

namespace {

constexpr Presence kReq = Presence::required;
constexpr Presence kDef = Presence::defaulted;
constexpr Presence kOpt = Presence::optional;

// Each list element is an array of N floats read straight into a newly appended entry: N is 3 for
// vertices and normals and 2 for uvs.
template <std::size_t N>
void read_f32_list(JsonReader& r, std::vector<std::array<float, N>>& out) {
  r.read_list([&] { r.read_f32_array(out.emplace_back().data(), N); });
}

void read_string_list(JsonReader& r, std::vector<std::string>& out) {
  r.read_list([&] { out.emplace_back(r.read_str()); });
}

// Each element is read in place by the overload for T, which resets it before filling it.
template <class T>
void read_record_list(JsonReader& r, std::vector<T>& out) {
  r.read_list([&] { read_json(r, out.emplace_back()); });
}

// If read_map passes the same key twice, insert_or_assign keeps the later value.
template <class T>
void read_params_map(JsonReader& r, std::map<std::string, T>& out) {
  r.read_map([&](std::string key) {
    // The value is read into a local first, so the key is inserted only once its value has been
    // read without error.
    T params;
    read_json(r, params);
    out.insert_or_assign(std::move(key), std::move(params));
  });
}

}  // namespace

// Field 0 is "min" and field 1 is "max"; both are three doubles.
void read_json(JsonReader& r, BoundingBox& out) {
  static constexpr Field kFields[] = {{"min", kReq}, {"max", kReq}};
  static constexpr RecordSpec kSpec{"struct BoundingBox", "struct BoundingBox with 2 elements",
                                    kFields};
  out = BoundingBox{};
  qvo_json::read_record(r, kSpec, [&](std::size_t field) {
    r.read_f64_array(field == 0 ? out.min.data() : out.max.data(), 3);
  });
}

void read_json(JsonReader& r, Mesh& out) {
  static constexpr Field kFields[] = {{"vertices", kReq},    {"faces", kReq},
                                      {"normals", kOpt},     {"uvs", kOpt},
                                      {"face_groups", kOpt}, {"group_names", kDef}};
  static constexpr RecordSpec kSpec{"struct Mesh", "struct Mesh with 6 elements", kFields};
  // The reset makes a reused Mesh drop its old lists, so optionals absent from the input come out
  // empty.
  out = Mesh{};
  qvo_json::read_record(r, kSpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        read_f32_list(r, out.vertices);
        break;
      case 1:
        // Each face holds three vertex indices, which are not checked against the vertex count
        // here.
        r.read_list([&] { r.read_u32_array(out.faces.emplace_back().data(), 3); });
        break;
      case 2:
        // A present optional field is emplaced before its list is read, so an empty JSON list
        // still yields an engaged, empty vector.
        read_f32_list(r, out.normals.emplace());
        break;
      case 3:
        read_f32_list(r, out.uvs.emplace());
        break;
      // The braces give the `groups` reference its own scope inside the switch.
      case 4: {
        auto& groups = out.face_groups.emplace();
        // Entries are u32 values appended in input order; nothing here ties their count to the
        // faces.
        r.read_list([&] { groups.push_back(r.read_u32()); });
        break;
      }
      case 5:
        // Defaulted: an absent field leaves group_names empty.
        read_string_list(r, out.group_names);
        break;
    }
  });
}

void read_json(JsonReader& r, BrepVertex& out) {
  static constexpr Field kFields[] = {{"id", kReq}, {"point", kReq}};
  static constexpr RecordSpec kSpec{"struct BrepVertex", "struct BrepVertex with 2 elements",
                                    kFields};
  out = BrepVertex{};
  qvo_json::read_record(r, kSpec, [&](std::size_t field) {
    if (field == 0)
      out.id = r.read_str();
    else
      r.read_f64_array(out.point.data(), 3);
  });
}

void read_json(JsonReader& r, BrepEdge& out) {
  static constexpr Field kFields[] = {{"id", kReq}, {"curve", kReq}, {"vertices", kReq}};
  static constexpr RecordSpec kSpec{"struct BrepEdge", "struct BrepEdge with 3 elements", kFields};
  out = BrepEdge{};
  qvo_json::read_record(r, kSpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        out.id = r.read_str();
        break;
      case 1:
        read_json(r, out.curve);
        break;
      case 2:
        // Two vertex ids, each stored at the position that read_array passes.
        r.read_array(2, [&](std::size_t i) { out.vertices[i] = r.read_str(); });
        break;
    }
  });
}

void read_json(JsonReader& r, BrepFace& out) {
  static constexpr Field kFields[] = {{"id", kReq}, {"surface", kReq}, {"edges", kReq}};
  static constexpr RecordSpec kSpec{"struct BrepFace", "struct BrepFace with 3 elements", kFields};
  out = BrepFace{};
  qvo_json::read_record(r, kSpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        out.id = r.read_str();
        break;
      case 1:
        read_json(r, out.surface);
        break;
      case 2:
        // Edge ids are kept as strings; nothing here checks that they name edges of this BRep.
        read_string_list(r, out.edges);
        break;
    }
  });
}

// Both parameter maps are defaulted, so a BRep without them reads with empty maps, ordered by key
// whatever the input order.
void read_json(JsonReader& r, BRep& out) {
  static constexpr Field kFields[] = {{"vertices", kReq},
                                      {"edges", kReq},
                                      {"faces", kReq},
                                      {"surface_params", kDef},
                                      {"curve_params", kDef}};
  static constexpr RecordSpec kSpec{"struct BRep", "struct BRep with 5 elements", kFields};
  out = BRep{};
  qvo_json::read_record(r, kSpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        read_record_list(r, out.vertices);
        break;
      case 1:
        read_record_list(r, out.edges);
        break;
      case 2:
        read_record_list(r, out.faces);
        break;
      case 3:
        read_params_map(r, out.surface_params);
        break;
      case 4:
        read_params_map(r, out.curve_params);
        break;
    }
  });
}

}  // namespace qvo_core

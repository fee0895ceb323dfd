/*
 * Turns the document model into JSON text through JsonWriter and estimates how long that text will
 * be. Each public write_json overload emits one type, usually as an object built from entry calls
 * that pair a key with a value. put decides how a value goes out: mesh arrays use the writer's
 * bulk calls, types with a write_json use that, and vectors and std::array go element by element.
 * entry_if_present and entry_if_not_empty leave out absent members, while weights is written as
 * null. document_to_json and content_hash_text reserve the estimated size and then write, the
 * latter covering only parts and assembly in compact layout.
 */
#include "core/json/write.hpp"

#include <type_traits>

namespace qvo_core {

using qvo_json::JsonLayout;

namespace {

// Values without a record writer of their own.
void put(JsonWriter& w, const std::string& s) {
  w.string(s);
}
void put(JsonWriter& w, double v) {
  w.f64(v);
}
void put(JsonWriter& w, uint64_t v) {
  w.u64(v);
}

// Mesh arrays, by far the bulk of a document's text, in one call each.
void put(JsonWriter& w, const std::vector<std::array<float, 3>>& rows) {
  // These non-template overloads are exact matches, so overload resolution prefers them over the
  // generic vector template below, and each whole array reaches the writer in one call.
  w.f32_rows(rows);
}
void put(JsonWriter& w, const std::vector<std::array<float, 2>>& rows) {
  w.f32_rows(rows);
}
void put(JsonWriter& w, const std::vector<std::array<uint32_t, 3>>& rows) {
  w.u32_rows(rows);
}
void put(JsonWriter& w, const std::vector<uint32_t>& values) {
  w.u32_list(values);
}

// Accepts any type that has a write_json overload. The requires clause removes it for types
// without one, leaving vectors and std::array of them to the element-wise overloads.
template <class T>
void put(JsonWriter& w, const T& v) requires requires {
  write_json(w, v);
}
{ write_json(w, v); }

// Declared ahead of the vector overload so that vectors of std::array, and nested arrays such as a
// transform's rows, find it at instantiation. Argument-dependent lookup does not search this
// unnamed namespace.
template <class T, std::size_t N>
void put(JsonWriter& w, const std::array<T, N>& items);

// An empty vector still produces an empty array, unlike entry_if_not_empty, which omits the key
// entirely.
template <class T>
void put(JsonWriter& w, const std::vector<T>& items) {
  w.open_array();
  for (const auto& item : items) {
    w.element();
    put(w, item);
  }
  w.close_array();
}

// Same shape as the vector overload. A nested std::array, such as a 4-by-4 matrix, recurses into
// this overload once per row.
template <class T, std::size_t N>
void put(JsonWriter& w, const std::array<T, N>& items) {
  w.open_array();
  for (const auto& item : items) {
    w.element();
    put(w, item);
  }
  w.close_array();
}

// The key must precede its value; every object member in this file is written through this pair of
// calls.
template <class T>
void entry(JsonWriter& w, std::string_view key, const T& value) {
  w.key(key);
  put(w, value);
}

template <class T>
void entry_if_present(JsonWriter& w, std::string_view key, const std::optional<T>& value) {
  if (value) entry(w, key, *value);
}

template <class T>
void entry_if_not_empty(JsonWriter& w, std::string_view key, const std::vector<T>& list) {
  if (!list.empty()) entry(w, key, list);
}

// Parameter records always carry `weights`: null when the shape is not
// rational.
template <class T>
void entry_or_null(JsonWriter& w, std::string_view key, const std::optional<T>& value) {
  if (value) {
    entry(w, key, *value);
  } else {
    w.key(key);
    w.null();
  }
}

// std::map iterates in key order, so ids come out sorted and the same map always gives the same
// text. Each value goes through put and thus through its write_json overload.
template <class Params>
void write_params_map(JsonWriter& w, const std::map<std::string, Params>& params) {
  w.open_object();
  for (const auto& [id, p] : params) entry(w, id, p);
  w.close_object();
}

void write_curve(JsonWriter& w, const CurveParams::Line& v) {
  entry(w, "point", v.point);
  entry(w, "direction", v.direction);
}

void write_curve(JsonWriter& w, const CurveParams::Circle& v) {
  entry(w, "center", v.center);
  entry(w, "axis", v.axis);
  entry(w, "radius", v.radius);
}

void write_curve(JsonWriter& w, const CurveParams::Ellipse& v) {
  entry(w, "center", v.center);
  entry(w, "axis", v.axis);
  entry(w, "semi_major", v.semi_major);
  entry(w, "semi_minor", v.semi_minor);
}

void write_curve(JsonWriter& w, const CurveParams::NurbsCurve& v) {
  entry(w, "degree", v.degree);
  entry(w, "control_points", v.control_points);
  entry(w, "knots", v.knots);
  entry_or_null(w, "weights", v.weights);
}

void write_surface(JsonWriter& w, const SurfaceParams::Plane& v) {
  entry(w, "origin", v.origin);
  entry(w, "normal", v.normal);
}

void write_surface(JsonWriter& w, const SurfaceParams::Cylinder& v) {
  entry(w, "origin", v.origin);
  entry(w, "axis", v.axis);
  entry(w, "radius", v.radius);
}

void write_surface(JsonWriter& w, const SurfaceParams::Cone& v) {
  entry(w, "origin", v.origin);
  entry(w, "axis", v.axis);
  entry(w, "radius", v.radius);
  entry(w, "half_angle", v.half_angle);
}

void write_surface(JsonWriter& w, const SurfaceParams::Sphere& v) {
  entry(w, "center", v.center);
  entry(w, "radius", v.radius);
}

void write_surface(JsonWriter& w, const SurfaceParams::Torus& v) {
  entry(w, "center", v.center);
  entry(w, "axis", v.axis);
  entry(w, "major_radius", v.major_radius);
  entry(w, "minor_radius", v.minor_radius);
}

void write_surface(JsonWriter& w, const SurfaceParams::NurbsSurface& v) {
  entry(w, "degree_u", v.degree_u);
  entry(w, "degree_v", v.degree_v);
  entry(w, "control_points", v.control_points);
  entry(w, "knots_u", v.knots_u);
  entry(w, "knots_v", v.knots_v);
  entry_or_null(w, "weights", v.weights);
}

}  // namespace

// Each enum_text maps an enumerator to its JSON spelling. A value outside the listed enumerators
// reaches the return after the switch, whose text differs per enum: other here, 1 for Unit,
// pressure for BcType.
const char* enum_text(CurveType v) {
  switch (v) {
    case CurveType::line:
      return "line";
    case CurveType::circle:
      return "circle";
    case CurveType::ellipse:
      return "ellipse";
    case CurveType::nurbs:
      return "nurbs";
    case CurveType::other:
      return "other";
  }
  return "other";
}

const char* enum_text(SurfaceType v) {
  switch (v) {
    case SurfaceType::Plane:
      return "plane";
    case SurfaceType::Cylinder:
      return "cylinder";
    case SurfaceType::Cone:
      return "cone";
    case SurfaceType::Sphere:
      return "sphere";
    case SurfaceType::Torus:
      return "torus";
    case SurfaceType::Extrusion:
      return "extrusion";
    case SurfaceType::Nurbs:
      return "nurbs";
    case SurfaceType::Other:
      return "other";
  }
  return "other";
}

// Some spellings differ from the enumerator names: kg_m3 becomes kg/m3, W_mK becomes W/m.K and one
// becomes 1.
const char* enum_text(Unit v) {
  switch (v) {
    case Unit::mm:
      return "mm";
    case Unit::cm:
      return "cm";
    case Unit::m:
      return "m";
    case Unit::inch:
      return "inch";
    case Unit::deg:
      return "deg";
    case Unit::rad:
      return "rad";
    case Unit::kg:
      return "kg";
    case Unit::Pa:
      return "Pa";
    case Unit::MPa:
      return "MPa";
    case Unit::GPa:
      return "GPa";
    case Unit::kg_m3:
      return "kg/m3";
    case Unit::K:
      return "K";
    case Unit::W_mK:
      return "W/m.K";
    case Unit::one:
      return "1";
  }
  return "1";
}

const char* enum_text(BcType v) {
  switch (v) {
    case BcType::pressure:
      return "pressure";
    case BcType::fixed_displacement:
      return "fixed_displacement";
    case BcType::heat_flux:
      return "heat_flux";
    case BcType::convection:
      return "convection";
  }
  return "pressure";
}

const char* enum_text(MateType v) {
  switch (v) {
    case MateType::fixed:
      return "fixed";
    case MateType::revolute:
      return "revolute";
    case MateType::prismatic:
      return "prismatic";
  }
  return "fixed";
}

const char* enum_text(Fidelity v) {
  switch (v) {
    case Fidelity::lossless:
      return "lossless";
    case Fidelity::approximate:
      return "approximate";
    case Fidelity::degraded:
      return "degraded";
  }
  return "degraded";
}

const char* enum_text(EntityStatus v) {
  switch (v) {
    case EntityStatus::lossless:
      return "lossless";
    case EntityStatus::approximate:
      return "approximate";
    case EntityStatus::degraded:
      return "degraded";
    case EntityStatus::dropped:
      return "dropped";
  }
  return "dropped";
}

// Picks the kind by the variant's active index, so kKinds must hold one name per alternative of
// CurveParams::value, in the same order. These names differ from CurveType text, for example
// nurbs_curve against nurbs.
const char* kind_text(const CurveParams& v) {
  static constexpr const char* kKinds[] = {"line", "circle", "ellipse", "nurbs_curve"};
  return kKinds[v.value.index()];
}

// Same rule for surfaces: names must follow the alternative order of SurfaceParams::value.
const char* kind_text(const SurfaceParams& v) {
  static constexpr const char* kKinds[] = {"plane",  "cylinder", "cone",
                                           "sphere", "torus",    "nurbs_surface"};
  return kKinds[v.value.index()];
}

// Enumerations are always written as strings from enum_text, never as numbers.
void write_json(JsonWriter& w, CurveType v) {
  w.string(enum_text(v));
}
void write_json(JsonWriter& w, SurfaceType v) {
  w.string(enum_text(v));
}
void write_json(JsonWriter& w, Unit v) {
  w.string(enum_text(v));
}
void write_json(JsonWriter& w, BcType v) {
  w.string(enum_text(v));
}
void write_json(JsonWriter& w, MateType v) {
  w.string(enum_text(v));
}
void write_json(JsonWriter& w, Fidelity v) {
  w.string(enum_text(v));
}
void write_json(JsonWriter& w, EntityStatus v) {
  w.string(enum_text(v));
}

void write_json(JsonWriter& w, uint64_t v) {
  w.u64(v);
}

// An empty optional is written as null rather than omitted.
void write_json(JsonWriter& w, const std::optional<uint64_t>& v) {
  if (v) {
    w.u64(*v);
  } else {
    w.null();
  }
}

// Explicit template arguments send the point to the std::array overload, giving a three-element
// array of doubles.
void write_json(JsonWriter& w, const Point3& p) {
  put<double, 3>(w, p);
}

// m is written as nested arrays, one inner array per row, which the reader takes back as 4 rows of
// 4 doubles.
void write_json(JsonWriter& w, const Transform& v) {
  put(w, v.m);
}

void write_json(JsonWriter& w, const BoundingBox& v) {
  w.open_object();
  entry(w, "min", v.min);
  entry(w, "max", v.max);
  w.close_object();
}

// vertices and faces are always written. normals, uvs and face_groups appear only when set, and
// group_names only when it has entries.
void write_json(JsonWriter& w, const Mesh& v) {
  w.open_object();
  entry(w, "vertices", v.vertices);
  entry(w, "faces", v.faces);
  entry_if_present(w, "normals", v.normals);
  entry_if_present(w, "uvs", v.uvs);
  entry_if_present(w, "face_groups", v.face_groups);
  entry_if_not_empty(w, "group_names", v.group_names);
  w.close_object();
}

void write_json(JsonWriter& w, const BrepVertex& v) {
  w.open_object();
  entry(w, "id", v.id);
  entry(w, "point", v.point);
  w.close_object();
}

void write_json(JsonWriter& w, const BrepEdge& v) {
  w.open_object();
  entry(w, "id", v.id);
  entry(w, "curve", v.curve);
  entry(w, "vertices", v.vertices);
  w.close_object();
}

void write_json(JsonWriter& w, const BrepFace& v) {
  w.open_object();
  entry(w, "id", v.id);
  entry(w, "surface", v.surface);
  entry(w, "edges", v.edges);
  w.close_object();
}

// kind is written first and the active alternative's fields follow in the same object, giving one
// flat object per curve rather than a nested one.
void write_json(JsonWriter& w, const CurveParams& v) {
  w.open_object();
  w.key("kind");
  w.string(kind_text(v));
  std::visit([&](const auto& alt) { write_curve(w, alt); }, v.value);
  w.close_object();
}

void write_json(JsonWriter& w, const SurfaceParams& v) {
  w.open_object();
  w.key("kind");
  w.string(kind_text(v));
  std::visit([&](const auto& alt) { write_surface(w, alt); }, v.value);
  w.close_object();
}

// Each parameter map is left out when empty; otherwise it becomes an object keyed by id in sorted
// order.
void write_json(JsonWriter& w, const BRep& v) {
  w.open_object();
  entry(w, "vertices", v.vertices);
  entry(w, "edges", v.edges);
  entry(w, "faces", v.faces);
  if (!v.surface_params.empty()) {
    w.key("surface_params");
    write_params_map(w, v.surface_params);
  }
  if (!v.curve_params.empty()) {
    w.key("curve_params");
    write_params_map(w, v.curve_params);
  }
  w.close_object();
}

// Exactly one key is written: mesh when mesh() returns a pointer, brep otherwise.
void write_json(JsonWriter& w, const GeometryPayload& v) {
  w.open_object();
  if (const Mesh* mesh = v.mesh()) {
    entry(w, "mesh", *mesh);
  } else {
    entry(w, "brep", *v.brep());
  }
  w.close_object();
}

void write_json(JsonWriter& w, const Quantity& v) {
  w.open_object();
  entry(w, "value", v.value);
  entry(w, "unit", v.unit);
  w.close_object();
}

// Only name is always written. Each property appears when set, so the reader leaves absent ones
// empty on the way back.
void write_json(JsonWriter& w, const Material& v) {
  w.open_object();
  entry(w, "name", v.name);
  entry_if_present(w, "density", v.density);
  entry_if_present(w, "elastic_modulus", v.elastic_modulus);
  entry_if_present(w, "poisson_ratio", v.poisson_ratio);
  entry_if_present(w, "yield_strength", v.yield_strength);
  entry_if_present(w, "thermal_conductivity", v.thermal_conductivity);
  w.close_object();
}

void write_json(JsonWriter& w, const BoundaryCondition& v) {
  w.open_object();
  entry(w, "face_group", v.face_group);
  entry(w, "type", v.type);
  entry(w, "value", v.value);
  entry_if_present(w, "direction", v.direction);
  w.close_object();
}

void write_json(JsonWriter& w, const Tolerances& v) {
  w.open_object();
  entry(w, "linear", v.linear);
  entry(w, "angular", v.angular);
  w.close_object();
}

void write_json(JsonWriter& w, const CoordinateSystem& v) {
  w.open_object();
  entry(w, "origin", v.origin);
  entry(w, "x_axis", v.x_axis);
  entry(w, "z_axis", v.z_axis);
  entry(w, "length_unit", v.length_unit);
  w.close_object();
}

// coordinate_system is always written, even at its default value. The two lists and tolerances may
// be absent from the output.
void write_json(JsonWriter& w, const Semantics& v) {
  w.open_object();
  entry_if_not_empty(w, "materials", v.materials);
  entry_if_not_empty(w, "boundary_conditions", v.boundary_conditions);
  entry_if_present(w, "tolerances", v.tolerances);
  entry(w, "coordinate_system", v.coordinate_system);
  w.close_object();
}

void write_json(JsonWriter& w, const Part& v) {
  w.open_object();
  entry(w, "id", v.id);
  entry(w, "name", v.name);
  entry(w, "geometry", v.geometry);
  entry(w, "semantics", v.semantics);
  entry_if_present(w, "bounding_box", v.bounding_box);
  w.close_object();
}

// The explicit Part argument selects the vector overload of put, which writes each part through
// write_json for Part.
void write_json(JsonWriter& w, const std::vector<Part>& parts) {
  put<Part>(w, parts);
}

void write_json(JsonWriter& w, const Instance& v) {
  w.open_object();
  entry(w, "part_ref", v.part_ref);
  entry(w, "name", v.name);
  entry(w, "transform", v.transform);
  w.close_object();
}

void write_json(JsonWriter& w, const Mate& v) {
  w.open_object();
  entry(w, "type", v.type);
  entry(w, "parts", v.parts);
  entry_if_present(w, "axis", v.axis);
  entry_if_present(w, "limits", v.limits);
  w.close_object();
}

void write_json(JsonWriter& w, const Assembly& v) {
  w.open_object();
  entry_if_not_empty(w, "instances", v.instances);
  entry_if_not_empty(w, "mates", v.mates);
  w.close_object();
}

void write_json(JsonWriter& w, const ToolOfOrigin& v) {
  w.open_object();
  entry(w, "name", v.name);
  entry(w, "version", v.version);
  entry(w, "timestamp_iso", v.timestamp_iso);
  w.close_object();
}

void write_json(JsonWriter& w, const Provenance& v) {
  w.open_object();
  entry(w, "uuid", v.uuid);
  entry(w, "content_hash", v.content_hash);
  entry_if_not_empty(w, "parent_hashes", v.parent_hashes);
  entry_if_present(w, "tool_of_origin", v.tool_of_origin);
  entry_if_present(w, "conversion_fidelity", v.conversion_fidelity);
  w.close_object();
}

// All four members are always written, with schema_version first.
void write_json(JsonWriter& w, const Document& v) {
  w.open_object();
  entry(w, "schema_version", v.schema_version);
  entry(w, "parts", v.parts);
  entry(w, "assembly", v.assembly);
  entry(w, "provenance", v.provenance);
  w.close_object();
}

namespace {

// Typical compact bytes per item; indented text puts every number on its own
// deeply indented line, roughly four times as much.
constexpr std::size_t kBytesPerVertex = 36;
constexpr std::size_t kBytesPerFace = 24;
constexpr std::size_t kBytesPerUv = 24;
constexpr std::size_t kBytesPerGroupIndex = 4;
constexpr std::size_t kBytesPerBrepItem = 160;
constexpr std::size_t kBytesPerPart = 512;
constexpr std::size_t kBytesPerInstance = 400;
constexpr std::size_t kIndentFactor = 4;

// Each array counts at its own rate, and normals use the vertex rate. Example: 1000 vertices and
// 2000 faces with no optional arrays give 1000*36 + 2000*24 = 84000 bytes.
std::size_t compact_estimate(const Mesh& m) {
  std::size_t n = m.vertices.size() * kBytesPerVertex + m.faces.size() * kBytesPerFace;
  if (m.normals) n += m.normals->size() * kBytesPerVertex;
  if (m.uvs) n += m.uvs->size() * kBytesPerUv;
  if (m.face_groups) n += m.face_groups->size() * kBytesPerGroupIndex;
  return n;
}

// Every vertex, edge, face and parameter entry counts the same 160 bytes. For example, 10
// vertices, 15 edges, 6 faces and 6 surface params make 37 items, or 5920 bytes.
std::size_t compact_estimate(const BRep& b) {
  const std::size_t items = b.vertices.size() + b.edges.size() + b.faces.size() +
                            b.surface_params.size() + b.curve_params.size();
  return items * kBytesPerBrepItem;
}

// Adds 512 bytes per part on top of its geometry. visit calls the Mesh or BRep estimate for
// whichever alternative the part holds.
std::size_t compact_estimate(const std::vector<Part>& parts) {
  std::size_t n = 0;
  for (const auto& p : parts) {
    n += kBytesPerPart;
    std::visit([&](const auto& g) { n += compact_estimate(g); }, p.geometry.value);
  }
  return n;
}

std::size_t layout_factor(JsonLayout layout) {
  return layout == JsonLayout::indented ? kIndentFactor : 1;
}

}  // namespace

std::size_t estimate_json_size(const std::vector<Part>& parts, JsonLayout layout) {
  return compact_estimate(parts) * layout_factor(layout);
}

// Assembly entries are scaled by the layout factor, but the final kBytesPerPart is added once in
// either layout. One part holding the 84000-byte mesh, plus 3 instances and 2 mates, gives 84512 +
// 2000 + 512 = 87024 compact, or 338048 + 8000 + 512 = 346560 indented.
std::size_t estimate_json_size(const Document& doc, JsonLayout layout) {
  const std::size_t assembly =
      (doc.assembly.instances.size() + doc.assembly.mates.size()) * kBytesPerInstance;
  return estimate_json_size(doc.parts, layout) + assembly * layout_factor(layout) + kBytesPerPart;
}

std::string document_to_json(const Document& doc, JsonLayout layout) {
  std::string out;
  // The reserve is only a capacity hint: longer text makes the string grow, and shorter text
  // leaves spare capacity.
  out.reserve(estimate_json_size(doc, layout));
  JsonWriter w(out, layout);
  write_json(w, doc);
  return out;
}

// Writes only parts and assembly, so schema_version and provenance, including the hashes stored
// there, never affect this text.
void write_content_hash_object(JsonWriter& w, const Document& doc) {
  w.open_object();
  entry(w, "parts", doc.parts);
  entry(w, "assembly", doc.assembly);
  w.close_object();
}

std::string content_hash_text(const Document& doc) {
  std::string out;
  // Always compact, whatever layout the document is saved in, so the same content always yields
  // the same text.
  out.reserve(estimate_json_size(doc, JsonLayout::compact));
  JsonWriter w(out, JsonLayout::compact);
  write_content_hash_object(w, doc);
  return out;
}

}  // namespace qvo_core

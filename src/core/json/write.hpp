// Canonical JSON of every model record: one writer per record, appending the
// record's value at the writer's position (top level, entry value or array
// element, after the caller's key() or element()). Both layouts share the
// same keys, order and omissions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/model.hpp"
#include "json/json_writer.hpp"

namespace qvo_core {

// JSON string of each enumeration value (without quotes), shared with the
// reader and the report writers.
const char* enum_text(CurveType v);
const char* enum_text(SurfaceType v);
const char* enum_text(Unit v);
const char* enum_text(BcType v);
const char* enum_text(MateType v);
const char* enum_text(Fidelity v);
const char* enum_text(EntityStatus v);
// The "kind" tag of a parameter record ("line", ..., "nurbs_curve").
const char* kind_text(const CurveParams& v);
const char* kind_text(const SurfaceParams& v);

using qvo_json::JsonWriter;

void write_json(JsonWriter& w, CurveType v);
void write_json(JsonWriter& w, SurfaceType v);
void write_json(JsonWriter& w, Unit v);
void write_json(JsonWriter& w, BcType v);
void write_json(JsonWriter& w, MateType v);
void write_json(JsonWriter& w, Fidelity v);
void write_json(JsonWriter& w, EntityStatus v);

// Plain counts, for the storage layer's entries; an absent one is null.
void write_json(JsonWriter& w, uint64_t v);
void write_json(JsonWriter& w, const std::optional<uint64_t>& v);

// A point: an array of three 64-bit numbers.
void write_json(JsonWriter& w, const Point3& p);

void write_json(JsonWriter& w, const Transform& v);
void write_json(JsonWriter& w, const BoundingBox& v);
void write_json(JsonWriter& w, const Mesh& v);
void write_json(JsonWriter& w, const BrepVertex& v);
void write_json(JsonWriter& w, const BrepEdge& v);
void write_json(JsonWriter& w, const BrepFace& v);
void write_json(JsonWriter& w, const CurveParams& v);
void write_json(JsonWriter& w, const SurfaceParams& v);
void write_json(JsonWriter& w, const BRep& v);

void write_json(JsonWriter& w, const GeometryPayload& v);
void write_json(JsonWriter& w, const Quantity& v);
void write_json(JsonWriter& w, const Material& v);
void write_json(JsonWriter& w, const BoundaryCondition& v);
void write_json(JsonWriter& w, const Tolerances& v);
void write_json(JsonWriter& w, const CoordinateSystem& v);
void write_json(JsonWriter& w, const Semantics& v);
void write_json(JsonWriter& w, const Part& v);
void write_json(JsonWriter& w, const std::vector<Part>& parts);
void write_json(JsonWriter& w, const Instance& v);
void write_json(JsonWriter& w, const Mate& v);
void write_json(JsonWriter& w, const Assembly& v);
void write_json(JsonWriter& w, const ToolOfOrigin& v);
void write_json(JsonWriter& w, const Provenance& v);
void write_json(JsonWriter& w, const Document& v);

// One entry of an open object: the key, then the value by its writer.
template <class T>
void write_entry(JsonWriter& w, std::string_view key, const T& value) {
  w.key(key);
  write_json(w, value);
}

// Rough byte count of a document's text, for reserving the output buffer
// once instead of letting a large mesh grow it many times.
std::size_t estimate_json_size(const Document& doc, qvo_json::JsonLayout layout);
std::size_t estimate_json_size(const std::vector<Part>& parts, qvo_json::JsonLayout layout);

// The whole document as the top-level value, no line feed after it.
std::string document_to_json(const Document& doc, qvo_json::JsonLayout layout);

// The bytes the content hash covers: {"parts":[...],"assembly":{...}},
// written through `w` (compact), or returned whole.
void write_content_hash_object(JsonWriter& w, const Document& doc);
std::string content_hash_text(const Document& doc);

}  // namespace qvo_core

// Reading the canonical JSON of every model record back into the model.
// Each read_json overload is given the reader standing before the record's
// value and consumes exactly that value (see json/json_reader.hpp for the
// rules shared by all records). `out` is overwritten; fields the input does
// not give take their defaults.
#pragma once

#include <string_view>

#include "core/model.hpp"
#include "json/json_reader.hpp"

namespace qvo_core {

using qvo_json::JsonReader;
using qvo_json::JsonReadError;

// A whole document: exactly one Document value with only whitespace around
// it. Throws JsonReadError, whose what() ends in " at line L column C".
Document document_from_json_text(std::string_view text);
// The same over bytes: every text that is read must be valid UTF-8.
Document document_from_json_bytes(std::string_view bytes);

// The Document record alone, for containers that hold one under a key of
// their own (call r.finish() after the container's own value).
void read_json(JsonReader& r, Document& out);

void read_json(JsonReader& r, Part& out);
void read_json(JsonReader& r, Provenance& out);
void read_json(JsonReader& r, ToolOfOrigin& out);
void read_json(JsonReader& r, GeometryPayload& out);

void read_json(JsonReader& r, BoundingBox& out);
void read_json(JsonReader& r, Mesh& out);
void read_json(JsonReader& r, BRep& out);
void read_json(JsonReader& r, BrepVertex& out);
void read_json(JsonReader& r, BrepEdge& out);
void read_json(JsonReader& r, BrepFace& out);
void read_json(JsonReader& r, CurveParams& out);
void read_json(JsonReader& r, SurfaceParams& out);

void read_json(JsonReader& r, Quantity& out);
void read_json(JsonReader& r, Material& out);
void read_json(JsonReader& r, BoundaryCondition& out);
void read_json(JsonReader& r, Tolerances& out);
void read_json(JsonReader& r, CoordinateSystem& out);
void read_json(JsonReader& r, Semantics& out);

void read_json(JsonReader& r, Transform& out);
void read_json(JsonReader& r, Instance& out);
void read_json(JsonReader& r, Mate& out);
void read_json(JsonReader& r, Assembly& out);

void read_json(JsonReader& r, CurveType& out);
void read_json(JsonReader& r, SurfaceType& out);
void read_json(JsonReader& r, Unit& out);
void read_json(JsonReader& r, BcType& out);
void read_json(JsonReader& r, MateType& out);
void read_json(JsonReader& r, Fidelity& out);

}  // namespace qvo_core

// Wavefront OBJ: vertices, normals, texture coordinates, polygon faces and
// groups in; vertices, normals, faces and groups out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/model.hpp"
#include "fmt/fmt_error.hpp"

namespace qvo_fmt::obj {

// Throws FmtError.
std::pair<qvo_core::Document, qvo_core::FidelityReport> import_obj(const std::string& path);

// The same import from bytes already in memory.
std::pair<qvo_core::Document, qvo_core::FidelityReport> import_obj_bytes(std::string_view bytes);

// One index text of a face element against the number of entries of its kind
// read so far: the 0-based index, or the parse message.
std::variant<uint32_t, std::string> parse_face_element(std::string_view text, std::size_t count);

qvo_core::FidelityReport export_obj(const qvo_core::Document& doc, const std::string& path);

}  // namespace qvo_fmt::obj

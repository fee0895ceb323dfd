// STL, ASCII and binary: import into a one-part document with bit-exact
// vertex welding, export of every mesh part with computed facet normals.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/model.hpp"
#include "fmt/fmt_error.hpp"

namespace qvo_fmt::stl {

// Throws FmtError.
std::pair<qvo_core::Document, qvo_core::FidelityReport> import_stl(const std::string& path);

// The same import from bytes already in memory.
std::pair<qvo_core::Document, qvo_core::FidelityReport> import_stl_bytes(std::string_view bytes);

qvo_core::FidelityReport export_stl(const qvo_core::Document& doc, const std::string& path,
                                    bool ascii);

}  // namespace qvo_fmt::stl

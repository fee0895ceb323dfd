// Nastran bulk data (.bdf, .dat) into a document of triangle-mesh parts, one
// per property id, with materials and boundary conditions.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/model.hpp"
#include "nastran/error.hpp"

namespace qvo_nastran {

// Fails only with the Io-kind NastranError: the file cannot be read, or its
// bytes are not UTF-8.
std::pair<qvo_core::Document, qvo_core::FidelityReport> import_nastran(const std::string& path);

// The same import from bytes already in memory.
std::pair<qvo_core::Document, qvo_core::FidelityReport> import_nastran_bytes(
    std::string_view bytes);

}  // namespace qvo_nastran

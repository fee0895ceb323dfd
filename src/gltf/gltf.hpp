// Binary glTF 2.0 (GLB) import into a document and export of a document's
// mesh parts.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/model.hpp"
#include "gltf/gltf_error.hpp"

namespace qvo_gltf {

// Throws GltfError.
std::pair<qvo_core::Document, qvo_core::FidelityReport> import_gltf(const std::string& path);

// The same import from the bytes of a file already in memory.
std::pair<qvo_core::Document, qvo_core::FidelityReport> import_gltf_bytes(std::string_view bytes);

qvo_core::FidelityReport export_gltf(const qvo_core::Document& doc, const std::string& path);

// The current UTC time as "YYYY-MM-DDTHH:MM:SS" (no zone letter).
std::string timestamp_iso();

}  // namespace qvo_gltf

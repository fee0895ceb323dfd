// OpenFOAM case directories: the boundary surface of constant/polyMesh as a
// one-part triangle mesh with one face group per patch; the case's zones,
// physical settings, solver settings and fields recorded in the report only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/model.hpp"
#include "openfoam/error.hpp"

namespace qvo_openfoam {

std::pair<qvo_core::Document, qvo_core::FidelityReport> import_openfoam(
    const std::string& case_dir);

// The texts of a polyMesh directory's list files, already in memory.
struct PolyMeshTexts {
  std::string_view points;
  std::string_view faces;
  std::string_view owner;
  std::optional<std::string_view> neighbour;  // none: the case has no such file
  std::string_view boundary;
};

// The same import from the mesh texts alone, failing as the case import
// fails on files with these texts. With no directory there are no zones,
// settings or fields to report, and the part is named "openfoam_case", as
// for a case directory without a usable name.
std::pair<qvo_core::Document, qvo_core::FidelityReport> import_openfoam_bytes(
    const PolyMeshTexts& texts);

// True when `path` is a directory (following symbolic links) holding
// constant/polyMesh as a directory: a case this component imports. False for
// an empty path and, without touching the file system, for one holding NUL.
bool is_case(const std::string& path);

}  // namespace qvo_openfoam

// OpenFOAM case directories: the boundary surface of constant/polyMesh as a
// one-part triangle mesh with one face group per patch; the case's zones,
// physical settings, solver settings and fields recorded in the report only.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/model.hpp"
#include "openfoam/reader.hpp"

namespace qvo_openfoam {

std::pair<qvo_core::Document, qvo_core::FidelityReport> import_openfoam(
    const std::string& case_dir);

// The patches' faces split into triangle fans, vertices in first-use order,
// one face group per patch. Faces shorter than 3 points add nothing; patch
// ranges are clipped to the faces that exist. A point index at or beyond the
// number of points is the Parse-kind OpenfoamError.
qvo_geom::Mesh build_boundary_mesh(std::span<const Point> points, const FaceList& faces,
                                   std::span<const Patch> patches);

// The value text of the first "nu ... <number>;" line of a
// transportProperties text.
std::optional<std::string> extract_nu(std::string_view text);

// The first word after `keyword` on the first line that starts with it and
// holds more, trailing ';' removed.
std::optional<std::string> extract_keyword(std::string_view text, std::string_view keyword);

// The case's time directory: the one named zero, else the smallest value;
// none when no directory entry is named by a number.
std::optional<std::string> find_time_dir(const std::string& case_dir);

}  // namespace qvo_openfoam

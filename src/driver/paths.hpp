// Path texts as the driver reads them: the format a path implies (its exact
// extension bytes, never lower-cased) and the OpenFOAM case test.
#pragma once

#include <string>
#include <string_view>

namespace qvo {

// The format text a path implies: its extension, or "" when it has none.
std::string format_of_path(std::string_view path);

// True when `path` is a directory (following symbolic links) holding
// constant/polyMesh as a directory. Never touches a path holding NUL.
bool is_openfoam_case(const std::string& path);

}  // namespace qvo

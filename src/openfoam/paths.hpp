// File-system questions of the case importer, answered through stat(2)
// with symbolic links followed.
#pragma once

#include <string>
#include <string_view>

namespace qvo_openfoam {

// `dir` and `name` joined by one '/' (none added after a trailing one).
std::string join_path(std::string_view dir, std::string_view name);

bool path_exists(const std::string& path);
bool is_directory(const std::string& path);

}  // namespace qvo_openfoam

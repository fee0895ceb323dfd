// Path texts as the driver reads them: the final component, its extension
// (exact bytes, never lower-cased) and its stem.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvo {

// The last component of `path` that names something, ignoring trailing
// slashes and "." components; none for "/", "." or a path ending in "..".
std::optional<std::string_view> final_component(std::string_view path);

// The text after the last "." of the final component; none when that
// component has no ".", its only "." is its first character, or the
// extension is not valid UTF-8. A final "." gives the empty extension.
std::optional<std::string_view> extension_of(std::string_view path);

// The format text a path implies: its extension, or "" when it has none.
std::string format_of_path(std::string_view path);

// The final component without its extension (and without the dot before
// it); "unknown" when the path has no final component.
std::string file_stem(std::string_view path);

bool is_valid_utf8(std::string_view text);

// True when `path` is a directory (following symbolic links) holding
// constant/polyMesh as a directory. Never touches a path holding NUL.
bool is_openfoam_case(const std::string& path);

}  // namespace qvo

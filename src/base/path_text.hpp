// Path texts as the components read them: the final component, its
// extension (exact bytes) and its stem. Pure text work: nothing here touches
// the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvo_core::paths {

// The last component of `path` that names something, ignoring trailing
// slashes and "." components; none for "", "/", "." or a path ending in "..".
std::optional<std::string_view> final_component(std::string_view path);

// The text after the last "." of the final component; none when that
// component has no ".", its only "." is its first character, or the
// extension is not valid UTF-8. A final "." gives the empty extension.
std::optional<std::string_view> extension_of(std::string_view path);

// The final component without its extension (and without the dot before
// it); `fallback` when the path has no final component.
std::string file_stem(std::string_view path, std::string_view fallback = "unknown");

}  // namespace qvo_core::paths

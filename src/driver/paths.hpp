// Path texts as the driver reads them: the format a path implies (its exact
// extension bytes, never lower-cased).
#pragma once

#include <string>
#include <string_view>

namespace qvo {

// The format text a path implies: its extension, or "" when it has none.
std::string format_of_path(std::string_view path);

}  // namespace qvo

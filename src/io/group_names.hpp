// The `qvo_group_names` metadata text: a JSON array of strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvo_arrow::detail {

// The strings, or nothing when the text is not such an array.
std::optional<std::vector<std::string>> parse_group_names(std::string_view text);

}  // namespace qvo_arrow::detail

// Unicode lower-casing as Python's str.lower() does it: the full mapping
// (one code point may become two) and the final-sigma rule.
#pragma once

#include <string>
#include <string_view>

namespace qvo_validate {

// `text` lower-cased. Bytes that are not UTF-8 are copied unchanged and
// count as neither cased nor case-ignorable.
std::string unicode_lower(std::string_view text);

}  // namespace qvo_validate

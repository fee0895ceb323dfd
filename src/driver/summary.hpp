// The text summary that info returns.
#pragma once

#include <string>
#include <string_view>

#include "core/model.hpp"

namespace qvo {

// Fixed notation with three decimals, correctly rounded from the exact
// binary value (ties to even); "NaN", "inf" and "-inf" for the rest.
void append_fixed3(std::string& out, double value);

// Header lines (name, schema_version, content_hash, part count) and one line
// per part; every line ends in a line feed. `path` gives the name.
std::string summary_text(const qvo_core::Document& doc, std::string_view path);

}  // namespace qvo

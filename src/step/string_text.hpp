// The text of a Part-21 string as written between its apostrophes, read:
// each doubled apostrophe stands for one. Shared by the importer's reader
// and the fallback's hand-over, which must name things alike.
#pragma once

#include <string>
#include <string_view>

namespace qvo_step {

inline std::string unescape_step_string(std::string_view written) {
  std::string out;
  out.reserve(written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    out.push_back(written[i]);
    if (written[i] == '\'' && i + 1 < written.size() && written[i + 1] == '\'') ++i;
  }
  return out;
}

}  // namespace qvo_step

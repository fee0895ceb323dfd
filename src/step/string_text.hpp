// The text of a Part-21 string as written between its apostrophes, read:
// each doubled apostrophe stands for one, and line breaks are left out, since
// the lines of an exchange file carry no meaning (writers wrap long strings
// at a column). Backslash sequences stay as written. Shared by the
// importer's reader and the fallback's hand-over, which must name things
// alike.
#pragma once

#include <string>
#include <string_view>

namespace qvo_step {

inline bool is_line_break(char c) {
  return c == '\n' || c == '\r';
}

inline std::string unescape_step_string(std::string_view written) {
  std::string out;
  out.reserve(written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    const char c = written[i];
    if (is_line_break(c)) continue;
    out.push_back(c);
    if (c == '\'' && i + 1 < written.size() && written[i + 1] == '\'') ++i;
  }
  return out;
}

// The string as written with its line breaks left out, quotes still doubled.
inline std::string without_line_breaks(std::string_view written) {
  std::string out;
  out.reserve(written.size());
  for (const char c : written) {
    if (!is_line_break(c)) out.push_back(c);
  }
  return out;
}

}  // namespace qvo_step

// What the tests of error messages check a message against: how many
// characters it shows and whether anything in it would break a line.
#pragma once

#include <cstddef>
#include <string_view>

namespace qvo_test {

// Characters of a valid UTF-8 text.
inline std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// What a log line or Python's str.splitlines() would break at, or a raw
// control character a terminal acts on: C0, DEL, C1, U+2028 and U+2029.
inline bool holds_line_break_or_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (b == 0xC2 && next >= 0x80 && next <= 0x9F) return true;
    if (text.substr(i).starts_with("\xE2\x80\xA8") || text.substr(i).starts_with("\xE2\x80\xA9")) {
      return true;
    }
  }
  return false;
}

}  // namespace qvo_test

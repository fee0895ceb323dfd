// ASCII upper-casing, the only case folding deck keywords and names get.
#pragma once

#include <string>
#include <string_view>

namespace qvo_abaqus {

inline std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace qvo_abaqus

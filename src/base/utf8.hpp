// UTF-8 checks with the positions and texts that error messages report, and
// Unicode White_Space handling for the text formats.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qvo_core::utf8 {

struct Utf8Fault {
  std::size_t valid_up_to = 0;
  // Bytes of the invalid sequence; 0 when the text ends inside a sequence.
  std::size_t error_len = 0;
};

// The first fault, or nothing when all of `bytes` is UTF-8.
std::optional<Utf8Fault> first_fault(std::string_view bytes);

// "invalid utf-8 sequence of {n} bytes from index {i}" or
// "incomplete utf-8 byte sequence from index {i}".
std::string fault_text(const Utf8Fault& fault);

// Each invalid sequence replaced by U+FFFD.
std::string to_lossy(std::string_view bytes);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool is_utf8(std::string_view bytes) {
  return !first_fault(bytes).has_value();
}

// Length of the valid sequence at byte `at` of `bytes` with its code point in
// `cp`, or 0 when no valid sequence starts there.
std::size_t decode_at(std::string_view bytes, std::size_t at, char32_t& cp);

// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF).
void append(std::string& out, char32_t cp);

// Unicode White_Space, for code points.
bool is_white_space(char32_t c);

// Length of the white-space character starting at byte `i` of a UTF-8 text,
// or 0 when none starts there.
std::size_t white_space_at(std::string_view text, std::size_t i);

// `text` without Unicode White_Space at both ends (text must be UTF-8).
std::string_view trim_white_space(std::string_view text);

}  // namespace qvo_core::utf8

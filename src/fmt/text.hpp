// Byte and text helpers every file importer shares: whole-file reads with the
// OS error text, strict UTF-8, Unicode white space, the strict decimal number
// grammar, fixed six-decimal number text, the UTC timestamp and atomic output
// files (from the core). Nothing here knows a file format.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/os_files.hpp"
#include "core/utf8.hpp"

namespace qvo_fmt {

// Operating-system failures and output files are shared with storage and
// the driver.
using qvo_core::kNulInPathText;
using qvo_core::kWriteZeroText;
using qvo_core::os_error_text;
using qvo_core::OsError;
using qvo_core::OutputFile;
using qvo_core::read_whole_file;
using FileBytes = qvo_core::Bytes;

// The fixed texts of failures that are not OS errors.
inline constexpr std::string_view kInvalidUtf8Text = "stream did not contain valid UTF-8";

// UTF-8 and Unicode white space are the core's.
using qvo_core::utf8::is_utf8;
inline bool is_unicode_space(char32_t c) {
  return qvo_core::utf8::is_white_space(c);
}
// Trims Unicode white space from both ends; `text` must be valid UTF-8.
inline std::string_view trim_ws(std::string_view text) {
  return qvo_core::utf8::trim_white_space(text);
}

// The pieces of a valid UTF-8 text between runs of Unicode white space,
// without allocating: `while (split.next(piece))`.
class WsSplitter {
 public:
  explicit WsSplitter(std::string_view text) : rest_(text) {}
  bool next(std::string_view& piece);
  // The text after the last piece returned, untrimmed.
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// The decimal grammar: optional sign, digits with an optional point (at least
// one digit), optional exponent (e or E, optional sign, digits); or inf,
// infinity, nan in any case with an optional sign. Correctly rounded; out of
// range magnitudes give a signed infinity or zero. False for anything else.
bool parse_f32(std::string_view text, float& out);
bool parse_f64(std::string_view text, double& out);

// Fixed-point text with exactly six decimals, correctly rounded from the exact
// binary value (ties to even), "-" on every negative value including -0,
// "NaN", "inf", "-inf". Writes at most kFixed6Max bytes (a float has at most
// 39 integer digits), returns the length.
inline constexpr std::size_t kFixed6Max = 64;
std::size_t format_fixed6(float value, char* out);
void append_fixed6(std::string& out, float value);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC, whole seconds; times before 1970 give the
// epoch.
std::string system_time_to_iso(std::chrono::system_clock::time_point time);
std::string system_time_to_iso(int64_t seconds_since_epoch);

}  // namespace qvo_fmt

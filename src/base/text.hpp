// The text kit every file importer shares: Unicode white-space splitting,
// lines, ASCII case-insensitive keywords, the strict decimal number grammar,
// fixed six-decimal number text, the UTC timestamp, and input as an error
// message quotes it. Nothing here knows a file format or the document model.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace qvo_core::text {

// The text of a file that is not UTF-8 where a text format needs it.
inline constexpr std::string_view kInvalidUtf8Text = "stream did not contain valid UTF-8";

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

// Which bytes end a line: LF alone (a CR directly before it is dropped), or
// also a lone CR, as old Mac tools write.
enum class LineEnds { lf, lf_or_cr };

// Offset of the first CR or LF in `text` at or after `from`, or npos. One pass
// over the bytes, where find_first_of("\r\n") looks each byte up in the set.
std::size_t find_cr_or_lf(std::string_view text, std::size_t from = 0);

// The lines of a text. A final line without a line end counts; an empty text
// has no line.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text, LineEnds ends = LineEnds::lf)
      : text_(text), ends_(ends) {}
  bool next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    const std::size_t end =
        ends_ == LineEnds::lf ? text_.find('\n', pos_) : find_cr_or_lf(text_, pos_);
    if (end == std::string_view::npos) {
      line = text_.substr(pos_);
      pos_ = text_.size();
      return true;
    }
    line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (text_[end] == '\r') {
      if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    } else if (ends_ == LineEnds::lf && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    return true;
  }
  // Byte offset of the next line's start.
  std::size_t position() const { return pos_; }

 private:
  std::string_view text_;
  LineEnds ends_;
  std::size_t pos_ = 0;
};

// The UTF-8 byte-order mark, which some editors put before a text file.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
inline std::string_view skip_bom(std::string_view text) {
  return text.starts_with(kUtf8Bom) ? text.substr(kUtf8Bom.size()) : text;
}

// Input as an error message quotes it, so that every message stays one short
// line whatever the file held: CR, LF, tab and NUL as \r, \n, \t and \0, every
// other C0 or C1 control character and DEL as \xHH (the code point), U+2028
// and U+2029 (line breaks to many log readers) as \u2028 and \u2029, and a
// byte that starts no valid UTF-8 sequence as \xHH (the byte). A result longer
// than `max_chars` characters, each escape counted by its printed length, is
// cut between two characters or escapes and "…" is appended. Quote marks stay
// with the message; printable text up to the limit comes back unchanged.
// Reads at most what the cut keeps, however long `text` is.
inline constexpr std::size_t kQuoteMaxChars = 80;
inline constexpr std::string_view kQuoteEllipsis = "\xE2\x80\xA6";
// A path the caller gave is its own text and is shown further: its end (the
// file name and extension) is what a message about it is about, and working
// folders alone often pass 80 characters.
inline constexpr std::size_t kPathQuoteMaxChars = 300;
std::string quote(std::string_view text, std::size_t max_chars = kQuoteMaxChars);

// A whole error message as it leaves for a caller that shows it as one line
// (the Python module): the escapes of `quote`, cut so that it holds at most
// kMessageMaxChars characters, the "…" included. Every message built with
// `quote` around its input is already such a line and comes back unchanged;
// this guards texts that other libraries (the operating system, Arrow,
// OpenCASCADE) put into a message.
inline constexpr std::size_t kMessageMaxChars = 400;
std::string message_line(std::string_view message);

// ASCII case folding only: file keywords are ASCII, and no non-ASCII
// character lower-cases into a spelling of one, so this decides what Unicode
// lower-casing would. `lower_word` must already be lower case.
inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
// Upper-cases in place, ASCII letters only (deck keywords and names).
inline void ascii_upper_in_place(std::string& text) {
  for (char& c : text) c = ascii_upper(c);
}
inline std::string ascii_upper(std::string_view text) {
  std::string out(text);
  ascii_upper_in_place(out);
  return out;
}
bool starts_with_ci(std::string_view text, std::string_view lower_word);
bool equals_ci(std::string_view text, std::string_view lower_word);

// The decimal grammar: optional sign, digits with an optional point (at least
// one digit), optional exponent (e or E, optional sign, digits); or inf,
// infinity, nan in any case with an optional sign. Correctly rounded; out of
// range magnitudes give a signed infinity or zero. False for anything else.
bool parse_f32(std::string_view text, float& out);
bool parse_f64(std::string_view text, double& out);

// The nearest float to `d`, ties to even, with magnitudes from the midpoint
// between FLT_MAX and 2^128 upwards rounding to infinity, as IEEE rounding
// does; spelled out since a plain cast of an out-of-range double is undefined.
inline float nearest_f32(double d) {
  constexpr double kRoundsToInfinity = 0x1.ffffffp127;
  constexpr double kFloatMax = 0x1.fffffep127;
  if (d >= kRoundsToInfinity) return std::numeric_limits<float>::infinity();
  if (d <= -kRoundsToInfinity) return -std::numeric_limits<float>::infinity();
  if (d > kFloatMax) return static_cast<float>(kFloatMax);
  if (d < -kFloatMax) return static_cast<float>(-kFloatMax);
  return static_cast<float>(d);
}

// Fixed-point text with exactly six decimals, correctly rounded from the exact
// binary value (ties to even), "-" on every negative value including -0,
// "NaN", "inf", "-inf". Writes at most kFixed6Max bytes (a float has at most
// 39 integer digits), returns the length.
inline constexpr std::size_t kFixed6Max = 64;
std::size_t format_fixed6(float value, char* out);
// The same for a double of magnitude at most FLT_MAX (or not finite), which
// keeps the text within kFixed6Max bytes.
std::size_t format_fixed6(double value, char* out);
void append_fixed6(std::string& out, float value);

// The shortest text that reads back as `value`, without an exponent from
// 1e-6 up to 1e15 (the factors of units, as notes quote them).
std::string shortest_plain(double value);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC, whole seconds; times before 1970 give the
// epoch.
std::string system_time_to_iso(std::chrono::system_clock::time_point time);
std::string system_time_to_iso(int64_t seconds_since_epoch);
// The same text for the system clock's current time.
std::string utc_timestamp_now();

}  // namespace qvo_core::text

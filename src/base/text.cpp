#include "base/text.hpp"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "base/processor_paths.hpp"

#if QVO_SSE2_PATHS
#include <emmintrin.h>
#endif

#include "base/utf8.hpp"

namespace qvo_core::text {

namespace {

// Offset of the first byte at or after `from` that `is_hit` picks, or the
// size when none does. `hits_in` picks the same bytes of a 16-byte block at
// once, as the bits of a mask; the last bytes, which fill no whole block, go
// one at a time.
template <class HitsIn, class IsHit>
std::size_t first_hit(std::string_view text, std::size_t from, [[maybe_unused]] HitsIn hits_in,
                      IsHit is_hit) {
  const std::size_t n = text.size();
  std::size_t i = from;
#if QVO_SSE2_PATHS
  for (; i + 16 <= n; i += 16) {
    const unsigned mask = hits_in(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&text[i])));
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
#endif
  for (; i < n; ++i) {
    if (is_hit(static_cast<unsigned char>(text[i]))) return i;
  }
  return n;
}

bool is_line_end(unsigned char c) {
  return c == '\n' || c == '\r';
}

// Not printable ASCII: a space, a control, a byte of a multi-byte character.
bool is_not_printable(unsigned char c) {
  return c <= ' ' || c >= 0x80;
}

#if QVO_SSE2_PATHS
unsigned line_ends_in(__m128i block) {
  const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n')),
                                    _mm_cmpeq_epi8(block, _mm_set1_epi8('\r')));
  return static_cast<unsigned>(_mm_movemask_epi8(ends));
}

unsigned not_printable_in(__m128i block) {
  // As signed bytes, printable ASCII is exactly what exceeds the space.
  const __m128i printable = _mm_cmpgt_epi8(block, _mm_set1_epi8(' '));
  return ~static_cast<unsigned>(_mm_movemask_epi8(printable)) & 0xFFFF;
}
#else
// Without SSE2 every byte goes through the plain loop.
constexpr std::nullptr_t line_ends_in = nullptr;
constexpr std::nullptr_t not_printable_in = nullptr;
#endif

bool is_ascii_space(unsigned char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

}  // namespace

std::size_t find_cr_or_lf(std::string_view text, std::size_t from) {
  const std::size_t at = first_hit(text, from, line_ends_in, is_line_end);
  return at < text.size() ? at : std::string_view::npos;
}

// ASCII bytes, nearly all of a text, are decided here; only a byte that may
// start a multi-byte space goes to the Unicode look-up.
bool WsSplitter::next(std::string_view& piece) {
  std::size_t i = 0, n = rest_.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(rest_[i]);
    if (is_ascii_space(c)) {
      ++i;
      continue;
    }
    if (c < 0x80) break;
    const std::size_t w = utf8::white_space_at(rest_, i);
    if (w == 0) break;
    i += w;
  }
  if (i == n) {
    rest_ = {};
    return false;
  }
  const std::size_t start = i;
  while (true) {
    i = first_hit(rest_, i, not_printable_in, is_not_printable);
    if (i == n || utf8::white_space_at(rest_, i) != 0) break;
    ++i;
  }
  piece = rest_.substr(start, i - start);
  rest_ = rest_.substr(i);
  return true;
}

bool starts_with_ci(std::string_view text, std::string_view lower_word) {
  if (text.size() < lower_word.size()) return false;
  for (std::size_t i = 0; i < lower_word.size(); ++i) {
    if (ascii_lower(text[i]) != lower_word[i]) return false;
  }
  return true;
}

bool equals_ci(std::string_view text, std::string_view lower_word) {
  return text.size() == lower_word.size() && starts_with_ci(text, lower_word);
}

namespace {

void append_hex_escape(std::string& out, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[(value >> 4) & 0xF];
  out += kHex[value & 0xF];
}

struct QuotedUnit {
  std::size_t bytes;  // read from the input
  std::size_t chars;  // shown in the quote
};

// Appends how a quote shows the character, or the stray byte, at `at`.
QuotedUnit append_quoted_unit(std::string& out, std::string_view text, std::size_t at) {
  char32_t cp = 0;
  const std::size_t len = utf8::decode_at(text, at, cp);
  if (len == 0) {
    append_hex_escape(out, static_cast<unsigned char>(text[at]));
    return {1, 4};
  }
  const std::size_t start = out.size();
  switch (cp) {
    case U'\r':
      out += "\\r";
      break;
    case U'\n':
      out += "\\n";
      break;
    case U'\t':
      out += "\\t";
      break;
    case U'\0':
      out += "\\0";
      break;
    case U'\u2028':
      out += "\\u2028";
      break;
    case U'\u2029':
      out += "\\u2029";
      break;
    default:
      if (cp >= 0x20 && (cp < 0x7F || cp > 0x9F)) {
        out.append(text, at, len);
        return {len, 1};
      }
      append_hex_escape(out, static_cast<unsigned>(cp));
  }
  return {len, out.size() - start};
}

// Appends the escaped text, the whole of it when it shows at most
// `max_chars` characters and true; otherwise the units that fit and false.
bool append_escaped(std::string& out, std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t kept = out.size();
    const QuotedUnit unit = append_quoted_unit(out, text, at);
    chars += unit.chars;
    if (chars > max_chars) {
      out.resize(kept);
      return false;
    }
    at += unit.bytes;
  }
  return true;
}

}  // namespace

std::string quote(std::string_view text, std::size_t max_chars) {
  std::string out;
  if (!append_escaped(out, text, max_chars)) out += kQuoteEllipsis;
  return out;
}

// Cut only past the limit, and then with room for the "…" inside it.
std::string message_line(std::string_view message) {
  std::string out;
  if (append_escaped(out, message, kMessageMaxChars)) return out;
  out.clear();
  append_escaped(out, message, kMessageMaxChars - 1);
  out += kQuoteEllipsis;
  return out;
}

namespace {

inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Validates the decimal form and returns the power of ten of the leading
// significant digit (saturated), used to tell overflow from underflow.
bool scan_decimal(std::string_view s, int64_t& magnitude, bool& all_zero) {
  std::size_t i = 0, n = s.size();
  std::size_t int_digits = 0, frac_digits = 0;
  int64_t lead = 0;  // exponent of the first nonzero digit before the exponent part
  bool seen_nonzero = false;
  while (i < n && is_digit(s[i])) {
    if (!seen_nonzero && s[i] != '0') seen_nonzero = true;
    if (seen_nonzero) ++lead;
    ++int_digits;
    ++i;
  }
  if (i < n && s[i] == '.') {
    ++i;
    int64_t zeros = 0;
    while (i < n && is_digit(s[i])) {
      if (!seen_nonzero) {
        if (s[i] != '0') {
          seen_nonzero = true;
          lead = -zeros;
        } else {
          ++zeros;
        }
      }
      ++frac_digits;
      ++i;
    }
  }
  if (int_digits + frac_digits == 0) return false;
  int64_t exponent = 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == n) return false;
    while (i < n && is_digit(s[i])) {
      if (exponent < (int64_t{1} << 40)) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (negative) exponent = -exponent;
  }
  if (i != n) return false;
  all_zero = !seen_nonzero;
  magnitude = lead + exponent;
  return true;
}

template <typename F>
bool parse_float(std::string_view text, F& out) {
  if (text.empty()) return false;
  bool negative = false;
  std::string_view body = text;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // Digits are the common case; only a letter can start inf or nan.
  if (!body.empty() && (body[0] | 0x20) >= 'a' && (body[0] | 0x20) <= 'z') {
    if (equals_ci(body, "inf") || equals_ci(body, "infinity")) {
      out = negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
      return true;
    }
    if (equals_ci(body, "nan")) {
      F nan = std::numeric_limits<F>::quiet_NaN();
      out = negative ? -nan : nan;
      return true;
    }
    return false;
  }
  int64_t magnitude = 0;
  bool all_zero = false;
  if (!scan_decimal(body, magnitude, all_zero)) return false;
  F value{};
  auto [ptr, ec] =
      std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    value = (!all_zero && magnitude > 0) ? std::numeric_limits<F>::infinity() : F(0);
  } else if (ec != std::errc() || ptr != body.data() + body.size()) {
    return false;
  }
  out = negative ? -value : value;
  return true;
}

}  // namespace

bool parse_f32(std::string_view text, float& out) {
  return parse_float(text, out);
}
bool parse_f64(std::string_view text, double& out) {
  return parse_float(text, out);
}

std::size_t format_fixed6(double value, char* out) {
  if (std::isnan(value)) {
    std::memcpy(out, "NaN", 3);
    return 3;
  }
  if (std::isinf(value)) {
    if (value < 0) {
      std::memcpy(out, "-inf", 4);
      return 4;
    }
    std::memcpy(out, "inf", 3);
    return 3;
  }
  // to_chars keeps the sign of -0 and of negatives that round to zero.
  auto res = std::to_chars(out, out + kFixed6Max, value, std::chars_format::fixed, 6);
  return static_cast<std::size_t>(res.ptr - out);
}

std::size_t format_fixed6(float value, char* out) {
  // Widening is exact.
  return format_fixed6(static_cast<double>(value), out);
}

void append_fixed6(std::string& out, float value) {
  char buf[kFixed6Max];
  out.append(buf, format_fixed6(value, buf));
}

std::string shortest_plain(double value) {
  char buf[64];
  const bool plain = std::fabs(value) >= 1e-6 && std::fabs(value) < 1e15;
  const auto end = plain ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr
                         : std::to_chars(buf, buf + sizeof buf, value).ptr;
  return std::string(buf, end);
}

namespace {

bool is_leap(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

void append_padded(std::string& out, int64_t v, int width) {
  std::string digits = std::to_string(v);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace

std::string system_time_to_iso(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  int64_t of_day = seconds % 86400;
  int64_t days = seconds / 86400;
  int64_t year = 1970;
  for (;;) {
    int64_t len = is_leap(year) ? 366 : 365;
    if (days < len) break;
    days -= len;
    ++year;
  }
  static constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  for (; month < 11; ++month) {
    int len = kMonthDays[month] + (month == 1 && is_leap(year) ? 1 : 0);
    if (days < len) break;
    days -= len;
  }
  std::string out;
  out.reserve(20);
  append_padded(out, year, 4);
  out += '-';
  append_padded(out, month + 1, 2);
  out += '-';
  append_padded(out, days + 1, 2);
  out += 'T';
  append_padded(out, of_day / 3600, 2);
  out += ':';
  append_padded(out, of_day % 3600 / 60, 2);
  out += ':';
  append_padded(out, of_day % 60, 2);
  out += 'Z';
  return out;
}

std::string system_time_to_iso(std::chrono::system_clock::time_point time) {
  auto since = time.time_since_epoch();
  if (since.count() < 0) return system_time_to_iso(int64_t{0});
  return system_time_to_iso(
      static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count()));
}

std::string utc_timestamp_now() {
  return system_time_to_iso(std::chrono::system_clock::now());
}

}  // namespace qvo_core::text

#include "json/json_writer.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace qvo_json {

namespace {

// ---- decimal digits --------------------------------------------------------

constexpr std::array<char, 200> make_digit_pairs() {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}
constexpr std::array<char, 200> kDigitPairs = make_digit_pairs();

using u128 = unsigned __int128;

static_assert(std::endian::native == std::endian::little, "digit bytes are built in registers");

// The eight decimal digits of v < 10^8 as byte values 0-9, the first digit in
// the lowest byte: split into halves, quarters and digits with multiplications
// that work on all lanes of the register at once.
uint64_t spread_digits8(uint32_t v) {
  const uint64_t halves = (v / 10000) | (uint64_t{v % 10000} << 32);
  const uint64_t hundreds = ((halves * 5243) >> 19) & 0x0000007F0000007FULL;
  const uint64_t quarters = hundreds | ((halves - hundreds * 100) << 16);
  const uint64_t tens = ((quarters * 103) >> 10) & 0x000F000F000F000FULL;
  return tens | ((quarters - tens * 10) << 8);
}

// The decimal text of an integer, built in a register and stored at once,
// which avoids reading back bytes just written one pair at a time.
struct DigitText {
  u128 bytes;  // ASCII digits, the first one in the lowest byte, then zeros
  int count;
};

DigitText digit_text(uint32_t v) {
  constexpr uint64_t kAsciiZeros = 0x3030303030303030ULL;
  if (v < 100000000) {
    const uint64_t digits = spread_digits8(v);
    // Leading zero digits are zero bytes; bit 56 keeps the last digit of 0.
    const int leading = std::countr_zero(digits | (uint64_t{1} << 56)) >> 3;
    return {static_cast<u128>((digits + kAsciiZeros) >> (8 * leading)), 8 - leading};
  }
  const uint32_t head = v / 100000000;  // 1 to 42
  const u128 tail = spread_digits8(v % 100000000) + kAsciiZeros;
  if (head < 10) return {static_cast<u128>('0' + head) | (tail << 8), 9};
  uint16_t pair;
  std::memcpy(&pair, &kDigitPairs[2 * head], 2);
  return {static_cast<u128>(pair) | (tail << 16), 10};
}

// Writes 16 bytes: the digits and whatever follows them in the register.
void store16(char* p, u128 bytes) {
  std::memcpy(p, &bytes, 16);
}

// ---- shortest digits of a 32-bit float -----------------------------------
//
// Ryu's interval search (Adams, PLDI 2018) for binary32: scale the value and
// the two ends of its rounding interval by a power of ten with 64-bit
// fixed-point factors, drop decimal digits while the interval still holds a
// shorter number, then round the last kept digit (ties to even). The factors
// are computed at compile time from exact powers of five.

constexpr int kPow5InvBits = 59;
constexpr int kPow5Bits = 61;

// Bit length of 5^e (ceil(log2(5^e)), and 1 for e = 0).
constexpr int pow5_bits(int e) {
  return static_cast<int>((static_cast<uint32_t>(e) * 1217359) >> 19) + 1;
}
// floor(log10(2^e)) and floor(log10(5^e)) for the exponents of a float.
constexpr int log10_pow2(int e) {
  return static_cast<int>((static_cast<uint32_t>(e) * 78913) >> 18);
}
constexpr int log10_pow5(int e) {
  return static_cast<int>((static_cast<uint32_t>(e) * 732923) >> 20);
}

constexpr u128 pow5(int e) {
  u128 r = 1;
  for (int i = 0; i < e; ++i) r *= 5;
  return r;
}

// The leading kPow5Bits bits of 5^i.
constexpr uint64_t pow5_factor(int i) {
  const u128 p = pow5(i);
  const int bits = pow5_bits(i);
  return static_cast<uint64_t>(bits > kPow5Bits ? p >> (bits - kPow5Bits)
                                                : p << (kPow5Bits - bits));
}

// floor(2^(pow5_bits(i) - 1 + kPow5InvBits) / 5^i) + 1, by long division
// since the dividend outgrows 128 bits.
constexpr uint64_t pow5_inverse_factor(int i) {
  const u128 divisor = pow5(i);
  const int top = pow5_bits(i) - 1 + kPow5InvBits;
  u128 rest = 0;
  uint64_t quotient = 0;
  for (int bit = top; bit >= 0; --bit) {
    rest = (rest << 1) | (bit == top ? 1 : 0);
    quotient <<= 1;
    if (rest >= divisor) {
      rest -= divisor;
      quotient |= 1;
    }
  }
  return quotient + 1;
}

template <std::size_t N>
constexpr std::array<uint64_t, N> make_factors(uint64_t (*factor)(int)) {
  std::array<uint64_t, N> table{};
  for (std::size_t i = 0; i < N; ++i) table[i] = factor(static_cast<int>(i));
  return table;
}

// Indices reach 30 (largest exponent) and 47 (smallest subnormal).
constexpr std::array<uint64_t, 31> kPow5Inverse = make_factors<31>(pow5_inverse_factor);
constexpr std::array<uint64_t, 48> kPow5 = make_factors<48>(pow5_factor);

// floor(m factor / 2^shift) for shift >= 32, from two 32 x 32-bit products:
// cheaper than a 128-bit product shifted by a variable count.
uint32_t mul_shift(uint32_t m, uint64_t factor, int shift) {
  const uint64_t low = uint64_t{m} * (factor & 0xFFFFFFFF);
  const uint64_t high = uint64_t{m} * (factor >> 32);
  return static_cast<uint32_t>(((low >> 32) + high) >> (shift - 32));
}

bool multiple_of_pow5(uint32_t value, int p) {
  int count = 0;
  while (value % 5 == 0) {
    value /= 5;
    ++count;
  }
  return count >= p;
}

bool multiple_of_pow2(uint32_t value, int p) {
  return (value & ((1u << p) - 1)) == 0;
}

// value = digits × 10^exponent.
struct Decimal32 {
  uint32_t digits;
  int exponent;
};

// The scaled value and interval ends, and what the scaling dropped.
struct Scaled {
  uint32_t vr, vp, vm;
  int e10;
  bool vm_trailing_zeros = false;
  bool vr_trailing_zeros = false;
  uint32_t last_removed = 0;
};

Scaled scale_up(uint32_t mv, uint32_t mp, uint32_t mm, int e2, bool accept_bounds) {
  Scaled s;
  const int q = log10_pow2(e2);
  s.e10 = q;
  const int shift = -e2 + q + kPow5InvBits + pow5_bits(q) - 1;
  s.vr = mul_shift(mv, kPow5Inverse[q], shift);
  s.vp = mul_shift(mp, kPow5Inverse[q], shift);
  s.vm = mul_shift(mm, kPow5Inverse[q], shift);
  if (q != 0 && (s.vp - 1) / 10 <= s.vm / 10) {
    const int l = -e2 + q - 1 + kPow5InvBits + pow5_bits(q - 1) - 1;
    s.last_removed = mul_shift(mv, kPow5Inverse[q - 1], l) % 10;
  }
  if (q <= 9) {
    if (mv % 5 == 0) {
      s.vr_trailing_zeros = multiple_of_pow5(mv, q);
    } else if (accept_bounds) {
      s.vm_trailing_zeros = multiple_of_pow5(mm, q);
    } else {
      s.vp -= multiple_of_pow5(mp, q);
    }
  }
  return s;
}

Scaled scale_down(uint32_t mv, uint32_t mp, uint32_t mm, int e2, bool accept_bounds,
                  bool mm_shift) {
  Scaled s;
  const int q = log10_pow5(-e2);
  s.e10 = q + e2;
  const int i = -e2 - q;
  const int shift = q - (pow5_bits(i) - kPow5Bits);
  s.vr = mul_shift(mv, kPow5[i], shift);
  s.vp = mul_shift(mp, kPow5[i], shift);
  s.vm = mul_shift(mm, kPow5[i], shift);
  if (q != 0 && (s.vp - 1) / 10 <= s.vm / 10) {
    const int l = q - 1 - (pow5_bits(i + 1) - kPow5Bits);
    s.last_removed = mul_shift(mv, kPow5[i + 1], l) % 10;
  }
  if (q <= 1) {
    s.vr_trailing_zeros = true;
    if (accept_bounds) {
      s.vm_trailing_zeros = mm_shift;
    } else {
      --s.vp;
    }
  } else if (q < 31) {
    s.vr_trailing_zeros = multiple_of_pow2(mv, q - 1);
  }
  return s;
}

// The rare path: an interval end or the value itself is exactly a decimal,
// so which end is inside and how a tie rounds depend on the dropped digits.
uint32_t shorten_exact(Scaled& s, bool accept_bounds, int& removed) {
  while (s.vp / 10 > s.vm / 10) {
    s.vm_trailing_zeros &= s.vm % 10 == 0;
    s.vr_trailing_zeros &= s.last_removed == 0;
    s.last_removed = s.vr % 10;
    s.vr /= 10;
    s.vp /= 10;
    s.vm /= 10;
    ++removed;
  }
  if (s.vm_trailing_zeros) {
    while (s.vm % 10 == 0) {
      s.vr_trailing_zeros &= s.last_removed == 0;
      s.last_removed = s.vr % 10;
      s.vr /= 10;
      s.vp /= 10;
      s.vm /= 10;
      ++removed;
    }
  }
  if (s.vr_trailing_zeros && s.last_removed == 5 && s.vr % 2 == 0) s.last_removed = 4;
  const bool round_up =
      (s.vr == s.vm && (!accept_bounds || !s.vm_trailing_zeros)) || s.last_removed >= 5;
  return s.vr + round_up;
}

uint32_t shorten(Scaled& s, int& removed) {
  while (s.vp / 10 > s.vm / 10) {
    s.last_removed = s.vr % 10;
    s.vr /= 10;
    s.vp /= 10;
    s.vm /= 10;
    ++removed;
  }
  return s.vr + (s.vr == s.vm || s.last_removed >= 5);
}

// Shortest round-trip digits of a positive finite nonzero float given by its
// bits, without trailing zeros.
Decimal32 shortest_f32(uint32_t bits) {
  const uint32_t mantissa = bits & 0x7FFFFF;
  const uint32_t biased = bits >> 23;
  const int e2 = (biased == 0 ? 1 : static_cast<int>(biased)) - 127 - 23 - 2;
  const uint32_t m2 = biased == 0 ? mantissa : (mantissa | 0x800000);
  const bool accept_bounds = (m2 & 1) == 0;
  const bool mm_shift = mantissa != 0 || biased <= 1;
  const uint32_t mv = 4 * m2;
  const uint32_t mp = mv + 2;
  const uint32_t mm = mv - 1 - mm_shift;
  Scaled s = e2 >= 0 ? scale_up(mv, mp, mm, e2, accept_bounds)
                     : scale_down(mv, mp, mm, e2, accept_bounds, mm_shift);
  int removed = 0;
  uint32_t digits = s.vm_trailing_zeros || s.vr_trailing_zeros
                        ? shorten_exact(s, accept_bounds, removed)
                        : shorten(s, removed);
  int exponent = s.e10 + removed;
  while (digits % 10 == 0) {
    digits /= 10;
    ++exponent;
  }
  return {digits, exponent};
}

// ---- number layout ---------------------------------------------------------

// Shortest round-trip digits of a positive finite value: the digits without
// trailing zeros and the decimal exponent of the first one.
struct Decimal {
  char digits[24];
  int count = 0;
  int exponent = 0;
};

template <class Float>
Decimal shortest_decimal(Float magnitude) {
  // Scientific shortest form, e.g. "1.2345e+02": one digit, optional
  // fraction, then the exponent.
  char text[48];
  auto res = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
  const char* end = res.ptr;
  Decimal d;
  const char* p = text;
  d.digits[d.count++] = *p++;
  if (*p == '.') {
    for (++p; *p != 'e'; ++p) d.digits[d.count++] = *p;
  }
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  ++p;  // 'e'
  bool negative = *p == '-';
  ++p;
  int magnitude_exp = 0;
  std::from_chars(p, end, magnitude_exp);
  d.exponent = negative ? -magnitude_exp : magnitude_exp;
  return d;
}

char* put_zeros(char* p, int n) {
  std::memset(p, '0', static_cast<std::size_t>(n));
  return p + n;
}

char* put_digits(char* p, const char* digits, int n) {
  std::memcpy(p, digits, static_cast<std::size_t>(n));
  return p + n;
}

char* put_exponent(char* p, int exponent) {
  *p++ = 'e';
  *p++ = exponent < 0 ? '-' : '+';
  const auto magnitude = static_cast<uint32_t>(exponent < 0 ? -exponent : exponent);
  const DigitText text = digit_text(magnitude);
  std::memcpy(p, &text.bytes, static_cast<std::size_t>(text.count));
  return p + text.count;
}

char* lay_out_positional(char* p, const Decimal& d) {
  const int n = d.count;
  const int k = d.exponent;
  if (k >= n - 1) {
    p = put_digits(p, d.digits, n);
    p = put_zeros(p, k - n + 1);
    *p++ = '.';
    *p++ = '0';
  } else if (k >= 0) {
    p = put_digits(p, d.digits, k + 1);
    *p++ = '.';
    p = put_digits(p, d.digits + k + 1, n - k - 1);
  } else {
    *p++ = '0';
    *p++ = '.';
    p = put_zeros(p, -k - 1);
    p = put_digits(p, d.digits, n);
  }
  return p;
}

char* lay_out_scientific(char* p, const Decimal& d) {
  *p++ = d.digits[0];
  if (d.count >= 2) {
    *p++ = '.';
    p = put_digits(p, d.digits + 1, d.count - 1);
  }
  return put_exponent(p, d.exponent);
}

// Positional form for min_exp <= k <= max_exp, scientific otherwise.
template <class Float>
std::size_t format_float(Float value, char* out, int min_exp, int max_exp) {
  if (!std::isfinite(value)) {
    std::memcpy(out, "null", 4);
    return 4;
  }
  char* p = out;
  if (std::signbit(value)) *p++ = '-';
  if (value == 0) {
    std::memcpy(p, "0.0", 3);
    return static_cast<std::size_t>(p + 3 - out);
  }
  const Decimal d = shortest_decimal(std::fabs(value));
  if (d.exponent >= min_exp && d.exponent <= max_exp) {
    p = lay_out_positional(p, d);
  } else {
    p = lay_out_scientific(p, d);
  }
  return static_cast<std::size_t>(p - out);
}

// The same layouts as above, straight from the digits as an integer. The
// pieces go out as 16-byte stores and fills, which may write past the text's
// end but never past kNumberScratch bytes from `p`.
char* lay_out_f32(char* p, Decimal32 d) {
  const DigitText text = digit_text(d.digits);
  const int n = text.count;  // at most nine
  const int k = d.exponent + n - 1;
  if (k < -6 || k > 12) {
    p[0] = static_cast<char>(text.bytes);
    p[1] = '.';
    store16(p + 2, text.bytes >> 8);
    p += n >= 2 ? n + 1 : 1;
    *p++ = 'e';
    *p++ = k < 0 ? '-' : '+';
    const int magnitude = k < 0 ? -k : k;  // two digits at most
    if (magnitude >= 10) {
      std::memcpy(p, &kDigitPairs[2 * magnitude], 2);
      return p + 2;
    }
    *p = static_cast<char>('0' + magnitude);
    return p + 1;
  }
  if (k >= n - 1) {  // a whole number: k <= 12
    store16(p, text.bytes);
    std::memset(p + n, '0', 16);
    p[k + 1] = '.';
    p[k + 2] = '0';
    return p + k + 3;
  }
  if (k >= 0) {
    const int whole = k + 1;
    store16(p, text.bytes);
    p[whole] = '.';
    store16(p + whole + 1, text.bytes >> (8 * whole));
    return p + n + 1;
  }
  const int zeros = -k - 1;  // at most five
  p[0] = '0';
  p[1] = '.';
  std::memset(p + 2, '0', 8);
  store16(p + 2 + zeros, text.bytes);
  return p + 2 + zeros + n;
}

// Bytes of a string that must be escaped: the control range, '"' and '\\'.
constexpr std::array<bool, 256> make_escape_table() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}
constexpr std::array<bool, 256> kNeedsEscape = make_escape_table();

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out.append("\\\"", 2);
      return;
    case '\\':
      out.append("\\\\", 2);
      return;
    case '\b':
      out.append("\\b", 2);
      return;
    case '\t':
      out.append("\\t", 2);
      return;
    case '\n':
      out.append("\\n", 2);
      return;
    case '\f':
      out.append("\\f", 2);
      return;
    case '\r':
      out.append("\\r", 2);
      return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(esc, 6);
    }
  }
}

// Bytes a formatter may store from a number's start: its text and the tail
// of its last 16-byte store (a float's text is at most 17 bytes,
// "-0.00000123456789", but a store may reach 26).
template <class T>
constexpr std::size_t kNumberReach = 0;
template <>
constexpr std::size_t kNumberReach<float> = 26;
template <>
constexpr std::size_t kNumberReach<uint32_t> = 16;
static_assert(kNumberReach<float> <= kNumberScratch && kNumberReach<uint32_t> <= kNumberScratch);
// Rows written between two checks of the buffer size.
constexpr std::size_t kRowsPerChunk = 2048;

std::size_t format_value(float v, char* out) {
  return format_f32(v, out);
}
std::size_t format_value(uint32_t v, char* out) {
  return format_u32(v, out);
}

}  // namespace

std::size_t format_f64(double value, char* out) {
  return format_float(value, out, -5, 15);
}

std::size_t format_f32(float value, char* out) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  if ((bits & 0x7F800000) == 0x7F800000) {
    std::memcpy(out, "null", 4);
    return 4;
  }
  // The sign of mesh coordinates is a coin toss: no branch on it.
  out[0] = '-';
  char* p = out + (bits >> 31);
  const uint32_t magnitude = bits & 0x7FFFFFFF;
  if (magnitude == 0) {
    std::memcpy(p, "0.0", 3);
    return static_cast<std::size_t>(p + 3 - out);
  }
  return static_cast<std::size_t>(lay_out_f32(p, shortest_f32(magnitude)) - out);
}

std::size_t format_u32(uint32_t value, char* out) {
  const DigitText text = digit_text(value);
  store16(out, text.bytes);
  return static_cast<std::size_t>(text.count);
}

JsonWriter::JsonWriter(std::string& out, JsonLayout layout) : out_(out), layout_(layout) {
  has_items_.reserve(32);
}

void JsonWriter::set_sink(Sink sink, std::size_t threshold) {
  sink_ = std::move(sink);
  threshold_ = threshold;
}

void JsonWriter::flush() {
  if (!sink_ || out_.empty()) return;
  sink_(std::string_view(out_));
  out_.clear();
}

void JsonWriter::flush_if_full() {
  if (sink_ && out_.size() >= threshold_) flush();
}

void JsonWriter::open_object() {
  out_.push_back('{');
  has_items_.push_back(false);
}

void JsonWriter::open_array() {
  out_.push_back('[');
  has_items_.push_back(false);
}

void JsonWriter::close_object() {
  close('}');
}

void JsonWriter::close_array() {
  close(']');
}

void JsonWriter::close(char bracket) {
  if (has_items_.empty()) {  // unbalanced close: keep the text, skip the layout
    out_.push_back(bracket);
    return;
  }
  const bool had_items = has_items_.back();
  has_items_.pop_back();
  if (layout_ == JsonLayout::indented && had_items) {
    out_.push_back('\n');
    out_.append(2 * has_items_.size(), ' ');
  }
  out_.push_back(bracket);
}

void JsonWriter::separate() {
  flush_if_full();
  if (has_items_.empty()) return;  // the top-level value
  if (has_items_.back()) {
    out_.push_back(',');
  } else {
    has_items_.back() = true;
  }
  if (layout_ == JsonLayout::indented) {
    out_.push_back('\n');
    out_.append(2 * has_items_.size(), ' ');
  }
}

void JsonWriter::key(std::string_view k) {
  separate();
  string(k);
  if (layout_ == JsonLayout::indented) {
    out_.append(": ", 2);
  } else {
    out_.push_back(':');
  }
}

void JsonWriter::element() {
  separate();
}

void JsonWriter::string(std::string_view text) {
  out_.push_back('"');
  const char* run = text.data();
  const char* end = run + text.size();
  for (const char* p = run; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (!kNeedsEscape[c]) continue;
    out_.append(run, static_cast<std::size_t>(p - run));
    append_escape(out_, c);
    run = p + 1;
  }
  out_.append(run, static_cast<std::size_t>(end - run));
  out_.push_back('"');
}

void JsonWriter::u32(uint32_t v) {
  char scratch[kNumberScratch];
  out_.append(scratch, format_u32(v, scratch));
}

void JsonWriter::u64(uint64_t v) {
  char scratch[kNumberScratch];
  const auto res = std::to_chars(scratch, scratch + sizeof scratch, v);
  out_.append(scratch, static_cast<std::size_t>(res.ptr - scratch));
}

void JsonWriter::f64(double v) {
  char scratch[kNumberScratch];
  out_.append(scratch, format_f64(v, scratch));
}

void JsonWriter::f32(float v) {
  char scratch[kNumberScratch];
  out_.append(scratch, format_f32(v, scratch));
}

void JsonWriter::null() {
  out_.append("null", 4);
}

template <class T, std::size_t W>
void JsonWriter::rows_indented(std::span<const std::array<T, W>> rows) {
  open_array();
  for (const auto& row : rows) {
    element();
    open_array();
    for (T v : row) {
      element();
      char scratch[kNumberScratch];
      out_.append(scratch, format_value(v, scratch));
    }
    close_array();
  }
  close_array();
}

// Compact rows go straight into the buffer, a chunk at a time: room for the
// longest possible chunk is made, then the unused tail is cut off again.
template <class T, std::size_t W>
void JsonWriter::rows_compact(std::span<const std::array<T, W>> rows) {
  constexpr std::size_t kMaxRow = W * (kNumberReach<T> + 1) + 3;
  out_.push_back('[');
  for (std::size_t first = 0; first < rows.size(); first += kRowsPerChunk) {
    flush_if_full();
    const std::size_t count = std::min(kRowsPerChunk, rows.size() - first);
    const std::size_t start = out_.size();
    out_.resize(start + count * kMaxRow);
    char* const base = out_.data();
    char* p = base + start;
    for (std::size_t r = first; r < first + count; ++r) {
      if (r != 0) *p++ = ',';
      *p++ = '[';
      for (std::size_t i = 0; i < W; ++i) {
        if (i != 0) *p++ = ',';
        p += format_value(rows[r][i], p);
      }
      *p++ = ']';
    }
    out_.resize(static_cast<std::size_t>(p - base));
  }
  out_.push_back(']');
}

void JsonWriter::f32_rows(std::span<const std::array<float, 3>> rows) {
  if (layout_ == JsonLayout::indented) return rows_indented(rows);
  rows_compact(rows);
}

void JsonWriter::f32_rows(std::span<const std::array<float, 2>> rows) {
  if (layout_ == JsonLayout::indented) return rows_indented(rows);
  rows_compact(rows);
}

void JsonWriter::u32_rows(std::span<const std::array<uint32_t, 3>> rows) {
  if (layout_ == JsonLayout::indented) return rows_indented(rows);
  rows_compact(rows);
}

void JsonWriter::u32_list(std::span<const uint32_t> values) {
  open_array();
  for (uint32_t v : values) {
    element();
    u32(v);
  }
  close_array();
}

}  // namespace qvo_json

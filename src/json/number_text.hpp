// Number text of the JSON writer: shortest round-trip digits of 32-bit and
// 64-bit floats and decimal integers, laid out in the canonical forms.
// Internal to the writer; defined here, inline, so that the writer's row
// loops compile each number into the loop.
//
// The digits come from the Schubfach method (R. Giulietti, "The Schubfach
// way to render doubles", 2020): the value and both ends of its rounding
// interval are scaled by a power of ten chosen so that the interval holds at
// most one multiple of ten and at least one integer; one multiplication per
// bound, rounded to odd so that comparisons with even integers stay exact,
// then decides between the one shorter candidate and the two nearest ones.
// No loop runs over the digits.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qvo_json::number_text {

// Inlined by force: these functions are the writer's inner loop, and the
// compiler's size limits would otherwise keep some of them out of it.
#define QVO_NUMBER_INLINE [[gnu::always_inline]] inline

using u128 = unsigned __int128;

static_assert(std::endian::native == std::endian::little, "digit bytes are built in registers");

// ---- decimal digits --------------------------------------------------------

constexpr std::array<char, 200> make_digit_pairs() {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}
inline constexpr std::array<char, 200> kDigitPairs = make_digit_pairs();
inline constexpr uint64_t kAsciiZeros = 0x3030303030303030ULL;

// The eight decimal digits of v < 10^8 as byte values 0-9, the first digit in
// the lowest byte: split into halves, quarters and digits with multiplications
// that work on all lanes of the register at once.
QVO_NUMBER_INLINE uint64_t spread_digits8(uint32_t v) {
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

QVO_NUMBER_INLINE DigitText digit_text(uint32_t v) {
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
QVO_NUMBER_INLINE void store16(char* p, u128 bytes) {
  std::memcpy(p, &bytes, 16);
}

QVO_NUMBER_INLINE char* put_u32(char* p, uint32_t v) {
  const DigitText text = digit_text(v);
  store16(p, text.bytes);
  return p + text.count;
}

// ---- powers of ten -------------------------------------------------------

struct Pow10Factor {
  uint64_t hi;  // upper 63 bits of g(e)
  uint64_t lo;  // lower 63 bits
};

#include "json/pow10_table.inc"

// floor(q log10 2), floor(log10(3/4 2^q)) and floor(e log2 10) for the
// exponents of 64-bit floats (checked exactly by make_pow10_table.py).
constexpr int floor_log10_pow2(int q) {
  return (q * 315653) >> 20;
}
constexpr int floor_log10_three_quarters_pow2(int q) {
  return (q * 315653 - 131237) >> 20;
}
constexpr int floor_log2_pow10(int e) {
  return (e * 1741647) >> 19;
}

QVO_NUMBER_INLINE uint64_t mul_high(uint64_t a, uint64_t b) {
  return static_cast<uint64_t>((static_cast<u128>(a) * b) >> 64);
}

// ---- shortest digits ---------------------------------------------------------

// value = digits × 10^exponent; the digits may end in zeros.
template <class Uint>
struct Decimal {
  Uint digits;
  int exponent;
};

// A positive finite float as c × 2^q, with what its rounding interval needs.
template <class Uint>
struct Binary {
  Uint c;
  int q;
  bool irregular;  // c is a power of two whose lower neighbour is nearer
};

// Shared by both widths: `vb`, `vbl` and `vbr` are the value and the ends of
// its rounding interval times 4 × 10^-k, rounded to odd; `odd` tells whether
// the ends are outside the interval (c odd) or inside it. Every candidate is
// weighed and the answer picked by selection rather than by branches, which
// the digits of real data would mispredict about every other number.
template <class Uint>
QVO_NUMBER_INLINE Decimal<Uint> choose_digits(Uint vb, Uint vbl, Uint vbr, bool odd, int k) {
  const Uint s = vb >> 2;
  const Uint t = s + 1;
  // Both s and t inside: the nearer one, the even one on a tie.
  const Uint middle = 4 * s + 2;
  const bool s_nearer = (vb < middle) | ((vb == middle) & ((s & 1) == 0));
  const bool s_in = vbl + odd <= s << 2;
  const bool t_in = (t << 2) + odd <= vbr;
  // Selections as arithmetic: the compiler turns conditionals on these into
  // branches.
  const Uint nearest = t - static_cast<Uint>(s_in & (!t_in | s_nearer));
  // The one multiple of ten that may lie inside gives a shorter text.
  const Uint sp10 = s / 10 * 10;
  const Uint tp10 = sp10 + 10;
  const bool sp10_in = vbl + odd <= sp10 << 2;
  const bool tp10_in = (tp10 << 2) + odd <= vbr;
  const Uint shorter = tp10 - 10 * static_cast<Uint>(sp10_in);
  const Uint use_shorter = Uint{0} - static_cast<Uint>((s >= 10) & (sp10_in != tp10_in));
  return {(shorter & use_shorter) | (nearest & ~use_shorter), k};
}

template <class Uint>
QVO_NUMBER_INLINE Binary<Uint> split_binary(Uint bits, int fraction_bits, int exponent_bias) {
  const Uint fraction = bits & ((Uint{1} << fraction_bits) - 1);
  const int biased = static_cast<int>(bits >> fraction_bits);
  if (biased == 0) return {fraction, 1 - exponent_bias - fraction_bits, false};
  return {fraction | (Uint{1} << fraction_bits), biased - exponent_bias - fraction_bits,
          fraction == 0 && biased > 1};
}

// The decimal exponent k of the search: 10^k at most the interval's width.
template <class Uint>
QVO_NUMBER_INLINE int search_exponent(const Binary<Uint>& b) {
  return b.irregular ? floor_log10_three_quarters_pow2(b.q) : floor_log10_pow2(b.q);
}

// x × g / 2^95 for a 63-bit g, rounded to odd.
QVO_NUMBER_INLINE uint32_t round_to_odd32(uint64_t g, uint64_t x) {
  const uint64_t product = mul_high(g, x);
  return static_cast<uint32_t>(product >> 31) |
         static_cast<uint32_t>(((product & 0xFFFFFFFF) + 0xFFFFFFFF) >> 32);
}

// x × (g1 2^63 + g0) / 2^127, rounded to odd.
QVO_NUMBER_INLINE uint64_t round_to_odd64(const Pow10Factor& g, uint64_t x) {
  constexpr uint64_t kLow63 = (uint64_t{1} << 63) - 1;
  const uint64_t x1 = mul_high(g.lo, x);
  const u128 y = static_cast<u128>(g.hi) * x;
  const uint64_t z = (static_cast<uint64_t>(y) >> 1) + x1;
  const uint64_t rounded = static_cast<uint64_t>(y >> 64) + (z >> 63);
  return rounded | (((z & kLow63) + kLow63) >> 63);
}

// Shortest round-trip digits of a positive finite nonzero 32-bit float
// given by its bits.
QVO_NUMBER_INLINE Decimal<uint32_t> shortest_f32(uint32_t bits) {
  const Binary<uint32_t> b = split_binary<uint32_t>(bits, 23, 127);
  const int k = search_exponent(b);
  const int h = b.q + floor_log2_pow10(-k) + 33;
  const uint64_t g = kPow10Factors[-k - kPow10Min].hi + 1;
  const uint64_t cb = uint64_t{b.c} << 2;
  const uint64_t cbl = b.irregular ? cb - 1 : cb - 2;
  return choose_digits<uint32_t>(round_to_odd32(g, cb << h), round_to_odd32(g, cbl << h),
                                 round_to_odd32(g, (cb + 2) << h), b.c & 1, k);
}

// Shortest round-trip digits of a positive finite nonzero 64-bit float.
QVO_NUMBER_INLINE Decimal<uint64_t> shortest_f64(uint64_t bits) {
  const Binary<uint64_t> b = split_binary<uint64_t>(bits, 52, 1023);
  const int k = search_exponent(b);
  const int h = b.q + floor_log2_pow10(-k) + 2;
  const Pow10Factor& g = kPow10Factors[-k - kPow10Min];
  const uint64_t cb = b.c << 2;
  const uint64_t cbl = b.irregular ? cb - 1 : cb - 2;
  return choose_digits<uint64_t>(round_to_odd64(g, cb << h), round_to_odd64(g, cbl << h),
                                 round_to_odd64(g, (cb + 2) << h), b.c & 1, k);
}

// ---- digits of a float, in registers ------------------------------------------

// The ASCII digits of a shortest decimal, first digit in byte 0 of `lo`,
// digit 16 (of 64-bit floats only) in byte 0 of `hi`, zero bytes after the
// last digit. Kept in registers: the layouts below store them at odd offsets,
// and reading back bytes just stored would stall on every number.
struct DigitBytes {
  u128 lo;
  uint64_t hi;
  int count;        // digits of the integer, without leading zeros
  int significant;  // the same without trailing zeros
  // Sixteen digits from digit i, 1 <= i <= 16.
  u128 from(int i) const;
};

inline constexpr u128 kAscii16 = (static_cast<u128>(kAsciiZeros) << 64) | kAsciiZeros;

// Bytes up to the highest nonzero one (0 for zero).
QVO_NUMBER_INLINE int used_bytes(uint64_t v) {
  return (71 - std::countl_zero(v)) >> 3;
}

// Digits of 0 < v < 10^9, in 64-bit pieces and without a branch on the
// count (which real data changes from number to number): nine digits as the
// first one and eight more, or up to eight shifted down past their leading
// zero positions.
QVO_NUMBER_INLINE DigitBytes digit_bytes(uint32_t v) {
  const uint64_t eight = spread_digits8(v % 100000000);
  const uint32_t head = v / 100000000;
  // Nine digits.
  const uint64_t nine_lo = ('0' + head) | ((eight + kAsciiZeros) << 8);
  const uint64_t nine_hi = (eight + kAsciiZeros) >> 56;
  const int nine_significant = eight == 0 ? 1 : 1 + used_bytes(eight);
  // Up to eight: bit 56 keeps the last digit of a value below 10.
  const int leading = std::countr_zero(eight | (uint64_t{1} << 56)) >> 3;
  const uint64_t few_lo = (eight + kAsciiZeros) >> (8 * leading);
  const int few_significant = used_bytes(eight >> (8 * leading));
  const bool nine = head != 0;
  return {nine ? (static_cast<u128>(nine_hi) << 64) | nine_lo : few_lo, 0, nine ? 9 : 8 - leading,
          nine ? nine_significant : few_significant};
}

QVO_NUMBER_INLINE u128 DigitBytes::from(int i) const {
  if (i >= 16) return hi;  // only digit 16 is left
  return (lo >> (8 * i)) | (static_cast<u128>(hi) << (128 - 8 * i));
}

// Digits of 0 < v < 10^17: those of the part above 10^8, then eight more.
QVO_NUMBER_INLINE DigitBytes digit_bytes(uint64_t v) {
  if (v < 100000000) return digit_bytes(static_cast<uint32_t>(v));
  const DigitBytes upper = digit_bytes(static_cast<uint32_t>(v / 100000000));
  const uint64_t lower = spread_digits8(static_cast<uint32_t>(v % 100000000));
  const uint64_t lower_text = lower + kAsciiZeros;
  const int count = upper.count + 8;
  return {upper.lo | (static_cast<u128>(lower_text) << (8 * upper.count)),
          upper.count == 9 ? lower_text >> 56 : 0, count,
          lower == 0 ? upper.significant : upper.count + used_bytes(lower)};
}

// ---- layout ------------------------------------------------------------------

// 'e', the sign and one to three exponent digits.
QVO_NUMBER_INLINE char* put_exponent(char* p, int exponent) {
  *p++ = 'e';
  *p++ = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude >= 100) {
    *p++ = static_cast<char>('0' + magnitude / 100);
    std::memcpy(p, &kDigitPairs[2 * (magnitude % 100)], 2);
    return p + 2;
  }
  if (magnitude >= 10) {
    std::memcpy(p, &kDigitPairs[2 * magnitude], 2);
    return p + 2;
  }
  *p = static_cast<char>('0' + magnitude);
  return p + 1;
}

// "0." and fourteen zeros.
inline constexpr u128 kZeroPoint = (kAscii16 << 16) | 0x2E30;

// The canonical forms of the digits, the first standing for 10^k:
// positional for min_exp <= k <= max_exp, scientific otherwise. Every piece
// goes out as a whole 16-byte (or 8-byte) store, which may write past the
// text's end: at most 25 bytes from `p` for 32-bit floats, 32 for 64-bit ones.
template <bool kSeventeenDigits>
QVO_NUMBER_INLINE char* lay_out(char* p, const DigitBytes& d, int k, int min_exp, int max_exp) {
  const int n = d.significant;
  if (k < min_exp || k > max_exp) {
    store16(p, d.lo);
    p[1] = '.';
    store16(p + 2, d.from(1));
    return put_exponent(p + (n >= 2 ? n + 1 : 1), k);
  }
  if (k >= n - 1) {  // a whole number of k + 1 <= 16 digits
    // The zero bytes after the digits become '0's; digits stay as they are.
    store16(p, d.lo | kAscii16);
    p[k + 1] = '.';
    p[k + 2] = '0';
    return p + k + 3;
  }
  if (k >= 0) {
    store16(p, d.lo);
    p[k + 1] = '.';
    store16(p + k + 2, d.from(k + 1));
    return p + n + 1;
  }
  const int zeros = -k - 1;  // at most five
  store16(p, kZeroPoint);
  store16(p + 2 + zeros, d.lo);
  if constexpr (kSeventeenDigits) std::memcpy(p + 18 + zeros, &d.hi, 8);
  return p + 2 + zeros + n;
}

// "null" for NaN and infinities, the sign, "0.0" for zero; else `digits`
// writes the magnitude. Returns the end of the text.
template <class Uint, class Digits>
QVO_NUMBER_INLINE char* put_float(char* out, Uint bits, Digits digits) {
  constexpr int kSignShift = 8 * sizeof(Uint) - 1;
  constexpr Uint kMagnitude = ~Uint{0} >> 1;
  constexpr Uint kExponent =
      static_cast<Uint>(sizeof(Uint) == 4 ? 0x7F800000ull : 0x7FF0000000000000ull);
  if ((bits & kExponent) == kExponent) {
    std::memcpy(out, "null", 4);
    return out + 4;
  }
  // The sign of mesh coordinates is a coin toss: no branch on it.
  out[0] = '-';
  char* p = out + (bits >> kSignShift);
  const Uint magnitude = bits & kMagnitude;
  if (magnitude == 0) {
    std::memcpy(p, "0.0", 3);
    return p + 3;
  }
  return digits(p, magnitude);
}

QVO_NUMBER_INLINE char* put_f32(char* out, float value) {
  return put_float(out, std::bit_cast<uint32_t>(value), [](char* p, uint32_t magnitude) {
    const Decimal<uint32_t> d = shortest_f32(magnitude);
    const DigitBytes digits = digit_bytes(d.digits);
    return lay_out<false>(p, digits, d.exponent + digits.count - 1, -6, 12);
  });
}

QVO_NUMBER_INLINE char* put_f64(char* out, double value) {
  return put_float(out, std::bit_cast<uint64_t>(value), [](char* p, uint64_t magnitude) {
    const Decimal<uint64_t> d = shortest_f64(magnitude);
    const DigitBytes digits = digit_bytes(d.digits);
    return lay_out<true>(p, digits, d.exponent + digits.count - 1, -5, 15);
  });
}

#undef QVO_NUMBER_INLINE

}  // namespace qvo_json::number_text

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

#include "base/processor_paths.hpp"

#if QVO_X86_64_PATHS
#include <immintrin.h>
#endif

// Hidden, so that the tables are addressed directly rather than through the
// global offset table (the code is position-independent).
#pragma GCC visibility push(hidden)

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

// "null" for NaN and infinities, "0.0" for zero (with the sign): the end of
// the text; else null, with `p` after the sign and `magnitude` set.
template <class Uint>
QVO_NUMBER_INLINE char* put_special(char* out, Uint bits, char*& p, Uint& magnitude) {
  constexpr int kSignShift = 8 * sizeof(Uint) - 1;
  constexpr Uint kExponent =
      static_cast<Uint>(sizeof(Uint) == 4 ? 0x7F800000ull : 0x7FF0000000000000ull);
  if ((bits & kExponent) == kExponent) {
    std::memcpy(out, "null", 4);
    return out + 4;
  }
  // The sign of mesh coordinates is a coin toss: no branch on it.
  out[0] = '-';
  p = out + (bits >> kSignShift);
  magnitude = bits & (~Uint{0} >> 1);
  if (magnitude == 0) {
    std::memcpy(p, "0.0", 3);
    return p + 3;
  }
  return nullptr;
}

// The special texts as put_special writes them; else `digits` writes the
// magnitude. Returns the end of the text.
template <class Uint, class Digits>
QVO_NUMBER_INLINE char* put_float(char* out, Uint bits, Digits digits) {
  char* p;
  Uint magnitude;
  if (char* end = put_special(out, bits, p, magnitude)) return end;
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

#if QVO_X86_64_PATHS

// ---- single numbers by byte shuffles (AVX2) ---------------------------------
//
// The same text as above, laid out without a branch on the digits: real
// data changes the form and the length from number to number, and each
// wrong guess throws away a whole chain of multiplications. The digits are
// first scaled to a fixed count (9 for 32-bit floats, 17 for 64-bit ones),
// so that each stands in a fixed byte and the text needs no shift by a
// count; each form (the position of the point, or the scientific form) is
// then one byte shuffle from a table, its length a lookup by the count of
// significant digits, the exponent text another. Integers drop their
// leading zero places by one shuffle. Single calls are bounded less by the
// work than by the length of each number's chain of dependent steps (the
// processor overlaps only a few numbers), so the digits come in groups from
// a table rather than one by one. Callers check
// number_rows::vector_path_available() first.
//
// Comparisons are made as the sign of a 64-bit difference (below()), not
// as flags: GCC turns a flag into a mask by "sbb r, r", which on Intel
// processors waits for the register's previous value, often the last result
// of the number before; the numbers that the processor would otherwise
// format side by side are then formatted one after the other.

#define QVO_FAST_TARGET "avx2,bmi,bmi2,lzcnt"
#define QVO_FAST [[gnu::target(QVO_FAST_TARGET), gnu::always_inline]] inline

// 1 if a < b, for |a - b| < 2^63.
QVO_FAST uint64_t below(uint64_t a, uint64_t b) {
  return (a - b) >> 63;
}

// if_one where bit is 1, if_zero where it is 0.
QVO_FAST uint64_t select(uint64_t bit, uint64_t if_one, uint64_t if_zero) {
  return if_zero ^ ((if_zero ^ if_one) & (uint64_t{0} - bit));
}

inline constexpr std::array<uint64_t, 20> kPow10U64 = [] {
  std::array<uint64_t, 20> p{};
  uint64_t v = 1;
  for (auto& e : p) {
    e = v;
    v *= 10;
  }
  return p;
}();

// floor(i log10 2) + 1, the digits of 2^i, as (i × 1233) >> 12 + 1 gives it.
constexpr int digits_of_pow2(int i) {
  return ((i * 1233) >> 12) + 1;
}
static_assert([] {
  for (int i = 0; i < 64; ++i) {
    const uint64_t pow2 = uint64_t{1} << i;
    const int digits = digits_of_pow2(i);
    if (pow2 < kPow10U64[digits - 1] || (digits < 20 && pow2 >= kPow10U64[digits])) return false;
  }
  return true;
}());

// Decimal digits of v < 2^62 (1 for 0): those of the power of two just
// below, plus one if v reaches the next power of ten.
QVO_FAST int decimal_digits(uint64_t v) {
  const int digits = digits_of_pow2(63 - static_cast<int>(std::countl_zero(v | 1)));
  return digits + static_cast<int>(1 - below(v, kPow10U64[digits]));
}

// Shuffle controls and the bytes added after the shuffle for each form of a
// float with kDigits digits: positional with the first digit standing for
// 10^(form + min_exp), or scientific (the last form). Digit j lies in the
// source as a byte value at byte place(j) (for 32-byte shuffles, which take
// bytes 16-31 from the upper half, at byte place(j) there for the digits it
// holds). A control byte with its high bit set gives a zero, which the added
// '0' turns into the digit 0 (the zeros of "0.000d" and of whole numbers),
// or the point where '.' is added.
template <int kBytes, int kDigits, int kForms>
struct ShuffleForms {
  alignas(32) int8_t control[kForms][kBytes];
  alignas(32) uint8_t add[kForms][kBytes];
  uint8_t length[kForms][32];  // by significant digits, without the exponent
};

template <int kBytes, int kDigits, int kForms, class Place>
constexpr ShuffleForms<kBytes, kDigits, kForms> make_shuffle_forms(int min_exp, Place place) {
  ShuffleForms<kBytes, kDigits, kForms> t{};
  for (int form = 0; form < kForms; ++form) {
    const bool scientific = form == kForms - 1;
    const int first = form + min_exp;
    // The text is `zeros` zero digits, then the digits, with the point
    // after the first `point` of them.
    const int zeros = scientific || first >= 0 ? 0 : -first;
    const int point = scientific || first < 0 ? 1 : first + 1;
    for (int j = 0; j < kBytes; ++j) {
      const int digit = j - zeros - (j > point ? 1 : 0);
      const int source = digit >= 0 && digit < kDigits ? place(digit, j >= 16) : -1;
      const bool in_source = source >= 0 && source < 16;
      t.control[form][j] = static_cast<int8_t>(j == point || !in_source ? -128 : source);
      t.add[form][j] = static_cast<uint8_t>(j == point ? '.' : '0');
    }
    for (int n = 1; n <= kDigits; ++n) {
      const int width = n + zeros;
      t.length[form][n] =
          static_cast<uint8_t>(scientific ? (n >= 2 ? n + 1 : 1)
                                          : std::max(width, point) + 1 + (width <= point ? 1 : 0));
    }
  }
  return t;
}

// The exponent text of the scientific form ("e-7", "e+38", "e-324") for each
// exponent of the first digit from `min_first`, its length in byte 7; no
// text for the exponents of the positional forms.
template <int kCount>
constexpr std::array<uint64_t, kCount> make_exponent_texts(int min_first, int min_exp,
                                                           int max_exp) {
  std::array<uint64_t, kCount> t{};
  for (int i = 0; i < kCount; ++i) {
    const int e = i + min_first;
    if (e >= min_exp && e <= max_exp) continue;
    const int magnitude = e < 0 ? -e : e;
    char text[8] = {'e', e < 0 ? '-' : '+'};
    int length = 2;
    if (magnitude >= 100) text[length++] = static_cast<char>('0' + magnitude / 100);
    if (magnitude >= 10) text[length++] = static_cast<char>('0' + magnitude / 10 % 10);
    text[length++] = static_cast<char>('0' + magnitude % 10);
    uint64_t word = uint64_t(length) << 56;
    for (int b = 0; b < length; ++b) word |= uint64_t(static_cast<uint8_t>(text[b])) << (8 * b);
    t[i] = word;
  }
  return t;
}

inline constexpr int kF32MinExp = -6, kF32MaxExp = 12, kF32MinFirst = -45;
inline constexpr int kF64MinExp = -5, kF64MaxExp = 15, kF64MinFirst = -324;
// 32-bit floats: nine digit places in three groups of three, four bytes
// apart, of which the first 0, 1 or 2 are leading zeros (a table each).
constexpr auto make_f32_forms(int leading) {
  return make_shuffle_forms<16, 9, kF32MaxExp - kF32MinExp + 2>(
      kF32MinExp, [leading](int digit, bool) {
        const int place = digit + leading;
        return 4 * (place / 3) + place % 3;
      });
}
alignas(64) inline constexpr std::array kF32Forms = {make_f32_forms(0), make_f32_forms(1),
                                                     make_f32_forms(2)};
// 64-bit floats: digits 0-15 in order in the lower half, 8-16 in the upper.
alignas(64) inline constexpr auto kF64Forms =
    make_shuffle_forms<32, 17, kF64MaxExp - kF64MinExp + 2>(kF64MinExp, [](int digit, bool upper) {
      return digit - (upper ? 8 : 0);
    });
alignas(64) inline constexpr auto kF32ExponentTexts =
    make_exponent_texts<38 - kF32MinFirst + 1>(kF32MinFirst, kF32MinExp, kF32MaxExp);
alignas(64) inline constexpr auto kF64ExponentTexts =
    make_exponent_texts<308 - kF64MinFirst + 1>(kF64MinFirst, kF64MinExp, kF64MaxExp);

// The form of a first-digit exponent: positional ones by the exponent, the
// scientific one last.
QVO_FAST int form_of(int first, int min_exp, int max_exp) {
  const uint64_t positional = static_cast<uint32_t>(first - min_exp);
  const uint64_t scientific = static_cast<uint64_t>(max_exp - min_exp + 1);
  return static_cast<int>(select(below(positional, scientific), positional, scientific));
}

// Writes the exponent text (if any) at `p`, returns the end of the number.
QVO_FAST char* put_exponent_text(char* p, uint64_t text) {
  std::memcpy(p, &text, 8);
  return p + (text >> 56);
}

// choose_digits without flags, on products scaled by 2^shift: candidate c is
// inside the interval's lower end when lower + open <= c << shift, inside its
// upper end when (c << shift) + open <= upper. The comparisons are kept as
// the sign bits of differences, combined, and shifted down once per
// decision (shifts share two ports with every other use of a flag). Uint is
// the width of the division by ten.
template <class Uint>
QVO_FAST uint64_t choose(uint64_t product, uint64_t lower, uint64_t upper, uint64_t open,
                         int shift) {
  const uint64_t s = product >> shift;
  const uint64_t s_scaled = s << shift;
  const uint64_t t_scaled = s_scaled + (uint64_t{1} << shift);
  const uint64_t low = lower + open;
  // Sign bits: s outside the lower end, t outside the upper end, s nearer
  // than t (the even one on a tie).
  const uint64_t s_out = s_scaled - low;
  const uint64_t t_out = upper - (t_scaled + open);
  const uint64_t s_nearer = product - (s_scaled + (uint64_t{1} << (shift - 1)) + (~s & 1));
  const uint64_t nearest = s + 1 - ((~s_out & (t_out | s_nearer)) >> 63);
  const uint64_t sp10 = static_cast<Uint>(s) / 10 * uint64_t{10};
  const uint64_t sp10_scaled = sp10 << shift;
  const uint64_t sp10_out = sp10_scaled - low;
  const uint64_t tp10_out = upper - (sp10_scaled + (uint64_t{10} << shift) + open);
  // The one multiple of ten inside, if exactly one is (and s >= 10).
  const uint64_t use_shorter = ((9 - s) & (sp10_out ^ tp10_out)) >> 63;
  const uint64_t shorter = sp10 + 10 * (sp10_out >> 63);
  return select(use_shorter, shorter, nearest);
}

// What the search of a normal 32-bit float needs from its exponent field
// (and whether it is irregular), at index biased + 256 × (fraction == 0).
struct F32Scale {
  uint64_t g;     // the factor, as shortest_f32 takes it
  int8_t left;    // h of shortest_f32
  uint8_t lower;  // 2, or 1 below an irregular value
  int8_t k;       // decimal exponent of the digits' last place
  uint8_t unused[5];
};

constexpr std::array<F32Scale, 512> make_f32_scales() {
  std::array<F32Scale, 512> t{};
  for (int index = 0; index < 512; ++index) {
    const int biased = std::max(index & 255, 1);
    const bool irregular = index >= 256 && biased > 1;
    const int q = biased - 150;
    const int k = irregular ? floor_log10_three_quarters_pow2(q) : floor_log10_pow2(q);
    t[index] = {kPow10Factors[-k - kPow10Min].hi + 1,
                static_cast<int8_t>(q + floor_log2_pow10(-k) + 33),
                static_cast<uint8_t>(irregular ? 1 : 2),
                static_cast<int8_t>(k),
                {}};
  }
  return t;
}
alignas(64) inline constexpr std::array<F32Scale, 512> kF32Scales = make_f32_scales();

// Shortest digits of a normal 32-bit float as shortest_f32 finds them, the
// comparisons made on the 64-bit products themselves: for the multiples of
// four that the candidates are, "rounded to odd, at most" is "the product,
// at most" and "rounded to odd, less than" is "the product, less than", the
// candidates shifted up by the 31 bits the rounding drops.
QVO_FAST Decimal<uint32_t> shortest_normal_f32(uint32_t magnitude) {
  const uint32_t fraction = magnitude & 0x7FFFFF;
  const F32Scale& e = kF32Scales[(magnitude >> 23) | (uint32_t{fraction == 0} << 8)];
  const uint64_t cb = uint64_t{fraction | 0x800000} << 2;
  const uint64_t product = mul_high(e.g, cb << e.left);
  const uint64_t lower = mul_high(e.g, (cb - e.lower) << e.left);
  const uint64_t upper = mul_high(e.g, (cb + 2) << e.left);
  // An odd significand: the ends are outside the interval.
  return {static_cast<uint32_t>(choose<uint32_t>(product, lower, upper, fraction & 1, 33)), e.k};
}

// The digits of 0-999 as byte values in bytes 0-2, and in byte 3 the
// places up to the last nonzero one (0 for 0).
inline constexpr std::array<uint32_t, 1000> kThreeDigits = [] {
  std::array<uint32_t, 1000> t{};
  for (uint32_t v = 0; v < 1000; ++v) {
    const uint32_t significant = v == 0 ? 0 : v % 100 == 0 ? 1 : v % 10 == 0 ? 2 : 3;
    t[v] = v / 100 | (v / 10 % 10) << 8 | (v % 10) << 16 | significant << 24;
  }
  return t;
}();

// v < 10^9 as three groups of three digits, each found from v directly so
// that no division waits for another's remainder.
struct ThreeGroups {
  uint64_t millions, thousands, ones;
};

QVO_FAST ThreeGroups three_groups(uint64_t v) {
  const uint64_t millions = (v * 1125899907) >> 50;   // v / 10^6
  const uint64_t thousands = (v * 1099511628) >> 40;  // v / 1000
  return {millions, thousands - millions * 1000, v - thousands * 1000};
}

// The digits of v < 10^8 as spread_digits8 gives them, from the table.
QVO_FAST uint64_t spread8_by_table(uint64_t v) {
  const ThreeGroups groups = three_groups(v);
  const uint64_t a = kThreeDigits[groups.millions] >> 8 & 0xFFFF;  // two digits
  const uint64_t b = kThreeDigits[groups.thousands] & 0xFFFFFF;
  const uint64_t c = kThreeDigits[groups.ones];  // byte 3 is shifted out
  return a | b << 16 | c << 40;
}

// The text of a normal 32-bit float's digits: 7 to 9 of them (the
// significand, at least 2^23, times a power of ten that leaves it below ten
// times itself), as nine places in three groups of three, each looked up in
// a table (a shorter chain of multiplications than splitting digit by
// digit); the shuffle tables skip the leading zero places. Stores 16 bytes
// from `p` and 8 after the digits (at most 25 from `p`).
QVO_FAST char* lay_out_f32_places(char* p, uint32_t digits, int first, uint32_t leading) {
  const auto& forms = kF32Forms[leading];
  const ThreeGroups groups = three_groups(digits);
  const uint32_t a = kThreeDigits[groups.millions];
  const uint32_t b = kThreeDigits[groups.thousands];
  const uint32_t c = kThreeDigits[groups.ones];
  // The places up to the last nonzero group's last nonzero digit.
  const uint32_t places = (c >> 24) != 0 ? 6 + (c >> 24) : (b >> 24) != 0 ? 3 + (b >> 24) : a >> 24;
  const __m128i bytes =
      _mm_set_epi64x(static_cast<int64_t>(c), static_cast<int64_t>(a | uint64_t{b} << 32));
  const int form = form_of(first, kF32MinExp, kF32MaxExp);
  const __m128i text = _mm_add_epi8(
      _mm_shuffle_epi8(bytes,
                       _mm_load_si128(reinterpret_cast<const __m128i*>(forms.control[form]))),
      _mm_load_si128(reinterpret_cast<const __m128i*>(forms.add[form])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), text);
  return put_exponent_text(p + forms.length[form][places - leading],
                           kF32ExponentTexts[first - kF32MinFirst]);
}

QVO_FAST char* lay_out_normal_f32(char* p, uint32_t digits, int exponent) {
  const uint64_t eight_or_more = 1 - below(digits, 10000000);
  const uint64_t nine = 1 - below(digits, 100000000);
  return lay_out_f32_places(p, digits, exponent + 6 + static_cast<int>(eight_or_more + nine),
                            static_cast<uint32_t>(2 - eight_or_more - nine));
}

// Digits of a subnormal (any count) scaled to nine, for the same layout.
QVO_FAST char* lay_out_subnormal_f32(char* p, uint32_t digits, int exponent) {
  const int count = decimal_digits(digits);
  return lay_out_f32_places(p, digits * static_cast<uint32_t>(kPow10U64[9 - count]),
                            exponent + count - 1, 0);
}

// The text of a normal 64-bit float's digits: 16 or 17 of them (as above),
// scaled to 17. Stores 32 bytes from `p` and 8 after the digits (at most 32
// from `p`).
QVO_FAST char* lay_out_normal_f64(char* p, uint64_t digits, int exponent) {
  const uint64_t all = 1 - below(digits, 10000000000000000);
  const uint64_t scaled = digits * (10 - 9 * all);
  const int first = exponent + 15 + static_cast<int>(all);
  const uint64_t head = scaled / 10000000000000000;
  const uint64_t hundred_millions = scaled / 100000000;
  const uint64_t upper_digits = spread8_by_table(hundred_millions - head * 100000000);
  const uint64_t lower_digits = spread8_by_table(scaled - hundred_millions * 100000000);
  const uint64_t lower_used = static_cast<uint64_t>(used_bytes(lower_digits));
  const uint64_t significant = select((lower_used + 7) >> 3, 9 + lower_used,
                                      1 + static_cast<uint64_t>(used_bytes(upper_digits)));
  // Digits 1-16 as bytes 0-15, then digits 0-15 and 8-16.
  const __m128i sixteen =
      _mm_set_epi64x(static_cast<int64_t>(lower_digits), static_cast<int64_t>(upper_digits));
  const __m128i low =
      _mm_or_si128(_mm_slli_si128(sixteen, 1), _mm_cvtsi32_si128(static_cast<int>(head)));
  const __m128i high = _mm_srli_si128(sixteen, 7);
  const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
  const int form = form_of(first, kF64MinExp, kF64MaxExp);
  const __m256i text = _mm256_add_epi8(
      _mm256_shuffle_epi8(
          bytes, _mm256_load_si256(reinterpret_cast<const __m256i*>(kF64Forms.control[form]))),
      _mm256_load_si256(reinterpret_cast<const __m256i*>(kF64Forms.add[form])));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), text);
  return put_exponent_text(p + kF64Forms.length[form][significant],
                           kF64ExponentTexts[first - kF64MinFirst]);
}

QVO_FAST char* lay_out_subnormal_f64(char* p, uint64_t digits, int exponent) {
  const int count = decimal_digits(digits);
  return lay_out_normal_f64(p, digits * kPow10U64[17 - count], exponent + count - 17);
}

// k and h of shortest_f64 for each exponent field of a regular 64-bit float
// (k in the low 16 bits), so that one lookup replaces the logarithms.
inline constexpr std::array<uint32_t, 2048> kF64Scales = [] {
  std::array<uint32_t, 2048> t{};
  for (int biased = 0; biased < 2048; ++biased) {
    const int q = std::max(biased, 1) - 1075;
    const int k = floor_log10_pow2(q);
    const int h = q + floor_log2_pow10(-k) + 2;
    t[biased] = (static_cast<uint32_t>(k) & 0xFFFF) | static_cast<uint32_t>(h) << 16;
  }
  return t;
}();

// Shortest digits of a 64-bit float as shortest_f64 finds them, chosen
// without flags.
QVO_FAST Decimal<uint64_t> shortest_f64_flag_free(uint64_t magnitude) {
  const uint64_t fraction = magnitude & ((uint64_t{1} << 52) - 1);
  const auto biased = static_cast<uint32_t>(magnitude >> 52);
  int k, h;
  uint64_t cbl;
  const uint64_t cb = (fraction | uint64_t{biased != 0} << 52) << 2;
  if (fraction == 0 && biased > 1) [[unlikely]] {  // irregular: a power of two
    const Binary<uint64_t> b = split_binary<uint64_t>(magnitude, 52, 1023);
    k = search_exponent(b);
    h = b.q + floor_log2_pow10(-k) + 2;
    cbl = cb - 1;
  } else {
    const uint32_t packed = kF64Scales[biased];
    k = static_cast<int16_t>(packed);
    h = static_cast<int>(packed >> 16);
    cbl = cb - 2;
  }
  const Pow10Factor& g = kPow10Factors[-k - kPow10Min];
  return {choose<uint64_t>(round_to_odd64(g, cb << h), round_to_odd64(g, cbl << h),
                           round_to_odd64(g, (cb + 2) << h), fraction & 1, 2),
          k};
}

QVO_FAST char* put_f32_fast(char* out, float value) {
  char* p;
  uint32_t magnitude;
  if (char* end = put_special<uint32_t>(out, std::bit_cast<uint32_t>(value), p, magnitude))
    return end;
  if (magnitude < 0x800000) {
    const Decimal<uint32_t> d = shortest_f32(magnitude);
    return lay_out_subnormal_f32(p, d.digits, d.exponent);
  }
  const Decimal<uint32_t> d = shortest_normal_f32(magnitude);
  return lay_out_normal_f32(p, d.digits, d.exponent);
}

QVO_FAST char* put_f64_fast(char* out, double value) {
  char* p;
  uint64_t magnitude;
  if (char* end = put_special<uint64_t>(out, std::bit_cast<uint64_t>(value), p, magnitude))
    return end;
  const Decimal<uint64_t> d = shortest_f64_flag_free(magnitude);
  if (magnitude < (uint64_t{1} << 52)) return lay_out_subnormal_f64(p, d.digits, d.exponent);
  return lay_out_normal_f64(p, d.digits, d.exponent);
}

// Digits of a 32-bit value (1 for 0) as (v + t[lzcnt(v)]) >> 32: entry i
// holds the digits of 2^(31 - i) in its upper half and, where a value of that
// bit length may have one digit more, 2^32 - 10^digits in its lower half,
// which carries into the upper half from 10^digits on.
inline constexpr std::array<uint64_t, 32> kU32DigitSteps = [] {
  std::array<uint64_t, 32> t{};
  for (int lz = 0; lz < 32; ++lz) {
    const int i = 31 - lz;
    const int digits = digits_of_pow2(i);
    const uint64_t next = kPow10U64[digits];
    t[lz] = (uint64_t(digits) << 32) + (next < (uint64_t{2} << i) ? (uint64_t{1} << 32) - next : 0);
  }
  return t;
}();

// Shuffle controls that drop `leading` bytes: control[leading][j] = j + leading.
inline constexpr std::array<std::array<int8_t, 16>, 10> kDropLeading = [] {
  std::array<std::array<int8_t, 16>, 10> t{};
  for (int leading = 0; leading < 10; ++leading) {
    for (int j = 0; j < 16; ++j)
      t[leading][j] = static_cast<int8_t>(j + leading < 16 ? j + leading : -128);
  }
  return t;
}();

// Integers: the ten digit places as four groups (one digit, then three of
// three) found from the value directly and looked up in the table, then the
// leading zero places dropped by one shuffle.
QVO_FAST char* put_u32_fast(char* p, uint32_t v) {
  const auto count = static_cast<int>((v + kU32DigitSteps[std::countl_zero(v | 1)]) >> 32);
  const uint64_t millions = (uint64_t{v} * 1125899907) >> 50;   // v / 10^6
  const uint64_t thousands = (uint64_t{v} * 1099511628) >> 40;  // v / 1000
  const uint64_t billions = (millions * 4195) >> 22;            // v / 10^9
  const uint64_t b = kThreeDigits[millions - billions * 1000] & 0xFFFFFF;
  const uint64_t c = kThreeDigits[thousands - millions * 1000] & 0xFFFFFF;
  const uint64_t d = kThreeDigits[v - thousands * 1000];
  const uint64_t low = (billions | b << 8 | c << 32 | d << 56) + kAsciiZeros;
  const uint64_t high = ((d >> 8) & 0xFFFF) + 0x3030;
  const __m128i places = _mm_set_epi64x(static_cast<int64_t>(high), static_cast<int64_t>(low));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                   _mm_shuffle_epi8(places, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                kDropLeading[10 - count].data()))));
  return p + count;
}

#undef QVO_FAST
#undef QVO_FAST_TARGET

#endif  // QVO_X86_64_PATHS

#undef QVO_NUMBER_INLINE

}  // namespace qvo_json::number_text

#pragma GCC visibility pop

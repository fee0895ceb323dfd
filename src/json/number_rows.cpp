#include "json/number_rows.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/processor_paths.hpp"
#include "json/number_text.hpp"

#if QVO_X86_64_PATHS
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace qvo_json::number_rows {

#if QVO_X86_64_PATHS
// Vector constants as memory operands. GCC 12 rebuilds every vector constant
// it can see through a general register (three instructions, each time it is
// used); it cannot see through these, which are never written but not const
// and not of internal linkage (hidden, so that they are addressed directly).
namespace lanes {
template <class T, T V>
constexpr std::array<T, 32 / sizeof(T)> filled() {
  std::array<T, 32 / sizeof(T)> a{};
  a.fill(V);
  return a;
}
template <class T, T V>
struct [[gnu::visibility("hidden")]] Splat {
  alignas(32) static inline std::array<T, 32 / sizeof(T)> values = filled<T, V>();
};
}  // namespace lanes
#endif

namespace {

namespace nt = number_text;

// ---- one number at a time -----------------------------------------------------

char* put_number(char* p, float v) {
  return nt::put_f32(p, v);
}
char* put_number(char* p, uint32_t v) {
  return nt::put_u32(p, v);
}

char* put(char* p, std::string_view text) {
  if (text.empty()) return p;  // an empty view may hold no pointer at all
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

template <class T>
char* write_scalar(char* p, const T* values, std::size_t width, std::size_t rows,
                   const Layout& layout, bool continues) {
  for (std::size_t r = 0; r < rows; ++r) {
    if (r != 0 || continues) p = put(p, layout.between);
    p = put(p, layout.open);
    for (std::size_t i = 0; i < width; ++i) {
      if (i != 0) p = put(p, layout.next);
      p = put_number(p, values[r * width + i]);
    }
    p = put(p, layout.close);
  }
  return p;
}

#if QVO_X86_64_PATHS

// ---- eight numbers at a time ------------------------------------------------------
//
// The same Schubfach search as nt::shortest_f32, lane by lane: the 63-bit
// power-of-ten factor is split into 32-bit halves so that each product is two
// 32 x 32-bit multiplications, and every selection is a blend. The digits are
// scaled to nine (normal floats have seven to nine) and split on 16-bit
// lanes. What each number needs for its text goes into a 16-byte record; the
// text is then one byte shuffle of the record, by a table entry for its form
// and its count of significant digits. Groups with a subnormal value (which
// may have any count of digits) take the one-by-one path.

#define QVO_TARGET "avx2,bmi,bmi2,lzcnt"
#define QVO_AVX2 [[gnu::target(QVO_TARGET), gnu::always_inline]] inline

// What the search needs from a float's exponent field (and whether it is
// irregular: its lower neighbour nearer), at index biased + 256 × (fraction
// == 0): the halves of the factor g, and k, the shift of the 4-fold
// significand and the distance to the lower end of the interval, so that
// eight lookups replace the logarithm arithmetic. Infinities and NaNs get
// entries too (their lanes are computed and then ignored).
struct ExponentTables {
  std::array<uint32_t, 512> g_hi;
  std::array<uint32_t, 512> g_lo;
  // k in the low 16 bits (signed), the shift in bits 16-23, the distance
  // (2, or 1 when irregular) in bits 24-31.
  std::array<uint32_t, 512> k_shift_lower;
};

constexpr ExponentTables make_exponent_tables() {
  ExponentTables t{};
  for (int index = 0; index < 512; ++index) {
    const int biased = std::max(index & 255, 1);
    const bool irregular = index >= 256 && biased > 1;
    const int q = biased - 150;
    const int k = irregular ? nt::floor_log10_three_quarters_pow2(q) : nt::floor_log10_pow2(q);
    const uint64_t g = nt::kPow10Factors[-k - nt::kPow10Min].hi + 1;  // as nt::shortest_f32
    // One more than nt::shortest_f32's h - 32: the products then carry the
    // quotient in their upper 32 bits (see bounds()).
    const int shift = q + nt::floor_log2_pow10(-k) + 2;
    t.g_hi[index] = static_cast<uint32_t>(g >> 32);
    t.g_lo[index] = static_cast<uint32_t>(g);
    t.k_shift_lower[index] = (static_cast<uint32_t>(k) & 0xFFFF) |
                             static_cast<uint32_t>(shift) << 16 |
                             static_cast<uint32_t>(irregular ? 1 : 2) << 24;
  }
  return t;
}
alignas(64) constexpr ExponentTables kExponentTables = make_exponent_tables();

// The shifted 4-fold significands (below 2^26) must stay below 2^31.
static_assert([] {
  for (uint32_t v : kExponentTables.k_shift_lower) {
    const uint32_t shift = (v >> 16) & 0xFF;
    if (shift < 1 || shift > 5) return false;
  }
  return true;
}());

QVO_AVX2 __m256i gather(const std::array<uint32_t, 512>& table, __m256i index) {
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(table.data()), index, 4);
}

QVO_AVX2 __m256i load(const void* lanes) {
  return _mm256_load_si256(static_cast<const __m256i*>(lanes));
}

// The same value in every lane, read from memory as an operand.
template <int32_t V>
QVO_AVX2 __m256i splat() {
  return load(lanes::Splat<int32_t, V>::values.data());
}
template <int64_t V>
QVO_AVX2 __m256i splat64() {
  return load(lanes::Splat<int64_t, V>::values.data());
}
template <int16_t V>
QVO_AVX2 __m256i splat16() {
  return load(lanes::Splat<int16_t, V>::values.data());
}
template <int8_t V>
QVO_AVX2 __m256i splat8() {
  return load(lanes::Splat<int8_t, V>::values.data());
}

// Lanes 1, 3, 5, 7 of 32-bit values as the low halves of 64-bit lanes (the
// 32 x 32-bit multiplication reads lanes 0, 2, 4, 6 of the others as they
// are), and 32-bit lanes back from the low halves of such 64-bit lanes.
QVO_AVX2 __m256i odd_lanes(__m256i v) {
  return _mm256_srli_epi64(v, 32);
}
QVO_AVX2 __m256i join_lanes(__m256i even, __m256i odd) {
  return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

// floor(g × x / 2^32) for the 32-bit halves of g and x < 2^31 in the low
// halves of 64-bit lanes: hi × x + (lo × x >> 32), below 2^63.
QVO_AVX2 __m256i scaled(__m256i hi, __m256i lo, __m256i x) {
  return _mm256_add_epi64(_mm256_mul_epu32(hi, x), _mm256_srli_epi64(_mm256_mul_epu32(lo, x), 32));
}

// The products of the even and odd lanes back in 32-bit lanes, rounded to
// odd as nt::round_to_odd32 rounds: the significand was shifted one place
// further than there, so the product is twice nt::mul_high's plus a bit of
// what it drops; its upper 32 bits are the quotient, its bits 1-31 what
// decides the sticky bit.
QVO_AVX2 __m256i round_to_odd(__m256i even, __m256i odd) {
  const __m256i quotient = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
  const __m256i rest = _mm256_and_si256(join_lanes(even, odd), splat<-2>());
  const __m256i exact = _mm256_cmpeq_epi32(rest, _mm256_setzero_si256());
  return _mm256_or_si256(quotient, _mm256_andnot_si256(exact, splat<1>()));
}

// The value and the ends of its rounding interval, scaled and rounded to odd.
struct Bounds {
  __m256i vb, vbl, vbr;
};

// The three shifted significands: of the value, of the lower end (lower
// below the 4-fold significand) and of the upper end (2 above it).
QVO_AVX2 Bounds bounds(__m256i cb, __m256i hi, __m256i lo, __m256i lower, __m256i shift) {
  const __m256i x = _mm256_sllv_epi32(cb, shift);
  const __m256i xl = _mm256_sllv_epi32(_mm256_sub_epi32(cb, lower), shift);
  const __m256i xr = _mm256_sllv_epi32(_mm256_add_epi32(cb, splat<2>()), shift);
  const __m256i hi_odd = odd_lanes(hi);
  const __m256i lo_odd = odd_lanes(lo);
  return {round_to_odd(scaled(hi, lo, x), scaled(hi_odd, lo_odd, odd_lanes(x))),
          round_to_odd(scaled(hi, lo, xl), scaled(hi_odd, lo_odd, odd_lanes(xl))),
          round_to_odd(scaled(hi, lo, xr), scaled(hi_odd, lo_odd, odd_lanes(xr)))};
}

// v / 10^d for 32-bit lanes, as (v × M) >> S, exact over the values that
// occur.
template <int64_t M, int S>
QVO_AVX2 __m256i divide(__m256i v) {
  return join_lanes(_mm256_srli_epi64(_mm256_mul_epu32(v, splat64<M>()), S),
                    _mm256_srli_epi64(_mm256_mul_epu32(odd_lanes(v), splat64<M>()), S));
}

// nt::choose_digits, lane by lane (every value is below 2^31, so the signed
// comparisons are exact).
QVO_AVX2 __m256i choose_digits(__m256i vb, __m256i vbl, __m256i vbr, __m256i odd) {
  const __m256i s = _mm256_srli_epi32(vb, 2);
  const __m256i t = _mm256_add_epi32(s, splat<1>());
  const __m256i four_s = _mm256_slli_epi32(s, 2);
  const __m256i middle = _mm256_add_epi32(four_s, splat<2>());
  const __m256i s_even =
      _mm256_cmpeq_epi32(_mm256_and_si256(s, splat<1>()), _mm256_setzero_si256());
  const __m256i s_nearer = _mm256_or_si256(
      _mm256_cmpgt_epi32(middle, vb), _mm256_and_si256(_mm256_cmpeq_epi32(vb, middle), s_even));
  const __m256i lower = _mm256_add_epi32(vbl, odd);
  const __m256i s_out = _mm256_cmpgt_epi32(lower, four_s);
  const __m256i t_out = _mm256_cmpgt_epi32(_mm256_add_epi32(_mm256_slli_epi32(t, 2), odd), vbr);
  const __m256i take_s = _mm256_andnot_si256(s_out, _mm256_or_si256(t_out, s_nearer));
  const __m256i nearest = _mm256_add_epi32(t, take_s);

  const __m256i tenth = divide<0xCCCCCCCD, 35>(s);
  const __m256i sp10 = _mm256_add_epi32(_mm256_slli_epi32(tenth, 3), _mm256_slli_epi32(tenth, 1));
  const __m256i tp10 = _mm256_add_epi32(sp10, splat<10>());
  const __m256i sp10_out = _mm256_cmpgt_epi32(lower, _mm256_slli_epi32(sp10, 2));
  const __m256i tp10_out =
      _mm256_cmpgt_epi32(_mm256_add_epi32(_mm256_slli_epi32(tp10, 2), odd), vbr);
  const __m256i shorter = _mm256_sub_epi32(tp10, _mm256_andnot_si256(sp10_out, splat<10>()));
  const __m256i use_shorter =
      _mm256_and_si256(_mm256_cmpgt_epi32(s, splat<9>()), _mm256_xor_si256(sp10_out, tp10_out));
  return _mm256_blendv_epi8(nearest, shorter, use_shorter);
}

// ---- layout by one shuffle ----------------------------------------------------------
//
// A float's record holds its nine digits as byte values, digits 1-8 in bytes
// 0-7 and the first digit in byte 8 (trailing zero digits included), the
// table entry in byte 9, the sign in byte 10 and the exponent text ("e+13",
// "e-7") in bytes 12-15. Every text of a 32-bit float but its sign fits in
// 16 bytes (the longest, "0.00000123456789", has exactly 16), so for each
// form (positional with first-digit exponent f - 6 for f < 19, scientific
// with a one-digit or two-digit exponent for f = 19, 20, "null" for f = 21)
// and n significant digits, byte j of the text is record byte
// control[10 f + n][j] (or none), plus add[10 f + n][j] ('0' turns a digit
// value into its character, and gives the '0's and the point where no digit
// goes).

constexpr int kScientific = 19;
constexpr int kNull = 21;
constexpr int kForms = 22;

struct LayoutTables {
  uint8_t control[kForms * 10][16];
  uint8_t add[kForms * 10][16];
  uint8_t length[kForms * 10];
};

// The record byte of digit j.
constexpr uint8_t digit_byte(int j) {
  return static_cast<uint8_t>(j == 0 ? 8 : j - 1);
}

constexpr LayoutTables make_layout_tables() {
  LayoutTables t{};
  constexpr uint8_t kNone = 0x80;
  for (int form = 0; form < kForms; ++form) {
    for (int n = 0; n <= 9; ++n) {
      const int entry = form * 10 + n;
      int at = 0;
      const auto put = [&](uint8_t control, char add) {
        t.control[entry][at] = control;
        t.add[entry][at] = static_cast<uint8_t>(add);
        ++at;
      };
      const int k = form - 6;
      if (form == kNull) {
        for (char c : {'n', 'u', 'l', 'l'}) put(kNone, c);
      } else if (n == 0) {
        // Never used: every number has a significant digit.
      } else if (form >= kScientific) {
        put(digit_byte(0), '0');
        if (n >= 2) put(kNone, '.');
        for (int j = 1; j < n; ++j) put(digit_byte(j), '0');
        for (int e = 0; e < (form == kScientific ? 3 : 4); ++e)
          put(static_cast<uint8_t>(12 + e), 0);
      } else if (k >= 0) {
        for (int j = 0; j <= k; ++j) put(j < n ? digit_byte(j) : kNone, '0');
        put(kNone, '.');
        if (n <= k + 1) put(kNone, '0');
        for (int j = k + 1; j < n; ++j) put(digit_byte(j), '0');
      } else {
        put(kNone, '0');
        put(kNone, '.');
        for (int z = 0; z < -k - 1; ++z) put(kNone, '0');
        for (int j = 0; j < n; ++j) put(digit_byte(j), '0');
      }
      t.length[entry] = static_cast<uint8_t>(at);
      while (at < 16) put(kNone, 0);
    }
  }
  return t;
}
alignas(64) constexpr LayoutTables kLayout = make_layout_tables();

struct Record {
  uint8_t digits[9];  // digits 1-8, then digit 0
  uint8_t entry;      // 10 × form + significant digits
  uint8_t sign;       // 1 when a '-' goes first
  uint8_t unused;
  uint8_t exponent[4];
};
static_assert(sizeof(Record) == 16);

// u / 10^4 for u < 2^32 / 10^4 on the low 16-bit halves of 32-bit lanes,
// as ((u >> 4) × 6711) >> 22. Both sides are steps that never go down, so
// they agree everywhere if they agree at both ends of every step.
constexpr bool ten_thousandth_exact() {
  constexpr uint32_t kLast = 0xFFFFFFFFu / 10000;
  for (uint32_t q = 0; q * 10000 <= kLast; ++q) {
    const uint32_t ends[] = {q * 10000, std::min(q * 10000 + 9999, kLast)};
    for (uint32_t u : ends) {
      if ((((u >> 4) * 6711) >> 22) != u / 10000) return false;
    }
  }
  return true;
}
static_assert(ten_thousandth_exact());

// The two digits of each 16-bit lane p < 100, as bytes: tens, then ones.
QVO_AVX2 __m256i pair_digits(__m256i pairs) {
  const __m256i tens = _mm256_mulhi_epu16(pairs, splat16<6554>());
  const __m256i ones = _mm256_sub_epi16(pairs, _mm256_mullo_epi16(tens, splat16<10>()));
  return _mm256_or_si256(tens, _mm256_slli_epi16(ones, 8));
}

// v / 10^8 in 32-bit lanes (below 43; the first digit of the nine places of
// a float's digits) and the eight digits below it as the bytes of 64-bit
// lanes, for the numbers of lanes 0, 1, 4, 5 (low) and 2, 3, 6, 7 (high).
// The 4-digit halves come from v / 10^4 on 16-bit lanes (no 32-bit product
// waits for another), the hundreds of each into bytes, then each byte into
// its two digits.
struct SpreadDigits {
  __m256i low, high;
  __m256i head;
};

QVO_AVX2 SpreadDigits spread_digits(__m256i v) {
  const __m256i ten_thousands = divide<3518437209, 45>(v);  // exact for every 32-bit value
  const __m256i head = _mm256_srli_epi16(
      _mm256_mulhi_epu16(_mm256_srli_epi32(ten_thousands, 4), splat16<6711>()), 6);
  // The low 16 bits of each difference are the 4-digit halves.
  const __m256i high_half =
      _mm256_sub_epi16(ten_thousands, _mm256_mullo_epi16(head, splat16<10000>()));
  const __m256i low_half = _mm256_sub_epi16(v, _mm256_mullo_epi16(ten_thousands, splat16<10000>()));
  const __m256i halves = _mm256_blend_epi16(high_half, _mm256_slli_epi32(low_half, 16), 0xAA);
  const __m256i hundreds = _mm256_srli_epi16(_mm256_mulhi_epu16(halves, splat16<5243>()), 3);
  const __m256i pairs = _mm256_or_si256(
      hundreds,
      _mm256_slli_epi16(_mm256_sub_epi16(halves, _mm256_mullo_epi16(hundreds, splat16<100>())), 8));
  const __m256i zero = _mm256_setzero_si256();
  return {pair_digits(_mm256_unpacklo_epi8(pairs, zero)),
          pair_digits(_mm256_unpackhi_epi8(pairs, zero)), head};
}

// Significant digits among digits 1-8 (bytes up to the last nonzero one) of
// each 64-bit lane: the nonzero bytes smeared down, then counted.
QVO_AVX2 __m256i used_digits(__m256i digits) {
  __m256i nonzero =
      _mm256_andnot_si256(_mm256_cmpeq_epi8(digits, _mm256_setzero_si256()), splat8<1>());
  nonzero = _mm256_or_si256(nonzero, _mm256_srli_epi64(nonzero, 8));
  nonzero = _mm256_or_si256(nonzero, _mm256_srli_epi64(nonzero, 16));
  nonzero = _mm256_or_si256(nonzero, _mm256_srli_epi64(nonzero, 32));
  return _mm256_sad_epu8(nonzero, _mm256_setzero_si256());
}

// The exponent text ("e+13", "e-7") for each first-digit exponent of a
// 32-bit float, from -45, as four bytes. Looked up by a gather: the vector
// units are what the row text waits for, the loads are idle.
constexpr int kMinFirst = -45;
constexpr std::array<uint32_t, 84> make_exponent_texts() {
  std::array<uint32_t, 84> t{};
  for (int i = 0; i < 84; ++i) {
    const int e = i + kMinFirst;
    const int magnitude = e < 0 ? -e : e;
    const uint32_t digits =
        magnitude >= 10 ? ('0' + magnitude / 10) | ('0' + magnitude % 10) << 8 : '0' + magnitude;
    t[i] = 'e' | static_cast<uint32_t>(e < 0 ? '-' : '+') << 8 | digits << 16;
  }
  return t;
}
alignas(64) constexpr std::array<uint32_t, 84> kExponentTexts = make_exponent_texts();

QVO_AVX2 __m256i exponent_text(__m256i first) {
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(kExponentTexts.data()),
                                _mm256_sub_epi32(first, splat<kMinFirst>()), 4);
}

// Bytes 8-15 of records from their meta and exponent bytes and digits 1-8:
// the significant digits added to the entry.
QVO_AVX2 __m256i record_tail(__m256i meta_exponent, __m256i digits) {
  const __m256i significant = _mm256_add_epi64(used_digits(digits), splat64<1>());
  return _mm256_add_epi64(meta_exponent, _mm256_slli_epi64(significant, 8));
}

// Records of 16 bytes from the 64-bit halves of the records of lanes 0, 1,
// 4, 5 (low) and 2, 3, 6, 7 (high), stored in lane order.
QVO_AVX2 void store_records(__m256i first_low, __m256i tail_low, __m256i first_high,
                            __m256i tail_high, void* out) {
  const __m256i r04 = _mm256_unpacklo_epi64(first_low, tail_low);    // records 0 | 4
  const __m256i r15 = _mm256_unpackhi_epi64(first_low, tail_low);    // records 1 | 5
  const __m256i r26 = _mm256_unpacklo_epi64(first_high, tail_high);  // records 2 | 6
  const __m256i r37 = _mm256_unpackhi_epi64(first_high, tail_high);  // records 3 | 7
  auto* dst = static_cast<__m256i*>(out);
  _mm256_storeu_si256(dst + 0, _mm256_permute2x128_si256(r04, r15, 0x20));  // 0 1
  _mm256_storeu_si256(dst + 1, _mm256_permute2x128_si256(r26, r37, 0x20));  // 2 3
  _mm256_storeu_si256(dst + 2, _mm256_permute2x128_si256(r04, r15, 0x31));  // 4 5
  _mm256_storeu_si256(dst + 3, _mm256_permute2x128_si256(r26, r37, 0x31));  // 6 7
}

// The search of eight 32-bit floats in three steps, so that two groups can
// go through them side by side: each is one long chain of dependent steps,
// which leaves the processor idle unless another chain runs beside it.
struct FloatLanes {
  __m256i bits, fraction, is_zero, is_null;
  __m256i hi, lo, packed;  // from the exponent tables
  __m256i digits;          // the shortest digits
};

// The lanes' fields and their exponent tables' entries.
QVO_AVX2 FloatLanes float_lanes(const float* values) {
  const __m256i zero = _mm256_setzero_si256();
  FloatLanes f;
  f.bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
  const __m256i magnitude = _mm256_and_si256(f.bits, splat<0x7FFFFFFF>());
  const __m256i biased = _mm256_srli_epi32(magnitude, 23);
  f.fraction = _mm256_and_si256(magnitude, splat<0x7FFFFF>());
  f.is_zero = _mm256_cmpeq_epi32(magnitude, zero);
  f.is_null = _mm256_cmpeq_epi32(biased, splat<255>());
  const __m256i index =
      _mm256_or_si256(biased, _mm256_and_si256(_mm256_cmpeq_epi32(f.fraction, zero), splat<256>()));
  f.hi = gather(kExponentTables.g_hi, index);
  f.lo = gather(kExponentTables.g_lo, index);
  f.packed = gather(kExponentTables.k_shift_lower, index);
  return f;
}

// Whether one of eight floats is subnormal (nonzero, exponent field 0).
QVO_AVX2 bool has_subnormal(const float* values) {
  const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
  const __m256i fraction = _mm256_and_si256(bits, splat<0x7FFFFF>());
  const __m256i subnormal = _mm256_andnot_si256(
      _mm256_cmpeq_epi32(fraction, _mm256_setzero_si256()),
      _mm256_cmpeq_epi32(_mm256_and_si256(bits, splat<0x7F800000>()), _mm256_setzero_si256()));
  return !_mm256_testz_si256(subnormal, subnormal);
}

QVO_AVX2 void search_digits(FloatLanes& f) {
  const __m256i shift = _mm256_and_si256(_mm256_srli_epi32(f.packed, 16), splat<0xFF>());
  const __m256i lower = _mm256_srli_epi32(f.packed, 24);
  const __m256i c = _mm256_or_si256(f.fraction, splat<0x800000>());
  const Bounds b = bounds(_mm256_slli_epi32(c, 2), f.hi, f.lo, lower, shift);
  f.digits = choose_digits(b.vb, b.vbl, b.vbr, _mm256_and_si256(c, splat<1>()));
}

// The records from the digits.
QVO_AVX2 void store_float_records(const FloatLanes& f, Record* out) {
  const __m256i k = _mm256_srai_epi32(_mm256_slli_epi32(f.packed, 16), 16);
  // Seven to nine digits, scaled to nine; none for zero, which lays out as
  // "0.0" from first-digit exponent 0, and for NaNs and infinities.
  const __m256i eight = _mm256_cmpgt_epi32(f.digits, splat<9999999>());
  const __m256i nine = _mm256_cmpgt_epi32(f.digits, splat<99999999>());
  const __m256i scale = _mm256_add_epi32(
      splat<100>(),
      _mm256_add_epi32(_mm256_and_si256(eight, splat<-90>()), _mm256_and_si256(nine, splat<-9>())));
  const __m256i scaled = _mm256_andnot_si256(_mm256_or_si256(f.is_zero, f.is_null),
                                             _mm256_mullo_epi32(f.digits, scale));
  // 0 for zero, and for NaNs and infinities (whose exponent text is then
  // looked up within the table and not used).
  const __m256i first = _mm256_andnot_si256(
      _mm256_or_si256(f.is_zero, f.is_null),
      _mm256_sub_epi32(_mm256_add_epi32(k, splat<6>()), _mm256_add_epi32(eight, nine)));
  const SpreadDigits d = spread_digits(scaled);

  const __m256i scientific = _mm256_or_si256(_mm256_cmpgt_epi32(splat<-6>(), first),
                                             _mm256_cmpgt_epi32(first, splat<12>()));
  const __m256i scientific_form = _mm256_sub_epi32(
      splat<kScientific>(), _mm256_cmpgt_epi32(_mm256_abs_epi32(first), splat<9>()));
  __m256i form =
      _mm256_blendv_epi8(_mm256_add_epi32(first, splat<6>()), scientific_form, scientific);
  form = _mm256_blendv_epi8(form, splat<kNull>(), f.is_null);
  const __m256i sign = _mm256_andnot_si256(f.is_null, _mm256_srli_epi32(f.bits, 31));
  // Bytes 8-11 of each record: first digit, 10 × form (the significant
  // digits are added below), sign; bytes 12-15 the exponent.
  const __m256i meta = _mm256_or_si256(
      _mm256_or_si256(d.head, _mm256_slli_epi32(_mm256_mullo_epi16(form, splat16<10>()), 8)),
      _mm256_slli_epi32(sign, 16));
  const __m256i exponent = exponent_text(first);
  store_records(d.low, record_tail(_mm256_unpacklo_epi32(meta, exponent), d.low), d.high,
                record_tail(_mm256_unpackhi_epi32(meta, exponent), d.high), out);
}

// The records of sixteen 32-bit floats, two groups of eight side by side;
// bit g of the result is set if group g has a subnormal value (and no
// records).
[[gnu::target(QVO_TARGET)]] unsigned float_records16(const float* values, Record* out) {
  const unsigned one_by_one = has_subnormal(values) | has_subnormal(values + 8) << 1;
  FloatLanes a = float_lanes(values);
  FloatLanes b = float_lanes(values + 8);
  search_digits(a);
  search_digits(b);
  store_float_records(a, out);
  store_float_records(b, out + 8);
  return one_by_one;
}

// The text of one number from its record, as nt::put_f32 writes it: at
// most 17 bytes, stores up to 17 bytes from `out`.
QVO_AVX2 char* lay_out(char* out, const Record& r) {
  const std::size_t entry = r.entry;
  out[0] = '-';
  char* p = out + r.sign;
  const __m128i record = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&r));
  const __m128i text = _mm_add_epi8(
      _mm_shuffle_epi8(record,
                       _mm_load_si128(reinterpret_cast<const __m128i*>(kLayout.control[entry]))),
      _mm_load_si128(reinterpret_cast<const __m128i*>(kLayout.add[entry])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), text);
  return p + kLayout.length[entry];
}

// ---- 32-bit integers ----------------------------------------------------------------
//
// An integer's record holds the text of its ten digit places (leading zeros
// included) and, in byte 15, how many of them are leading zeros; its text is
// the record from that byte on.

struct IntegerRecord {
  char places[10];
  uint8_t unused[5];
  uint8_t leading;
};
static_assert(sizeof(IntegerRecord) == 16);

// Leading zero places of 32-bit values among ten (nine for 0): one for each
// power of ten from 10 to 10^9 the value is below, the comparisons made on
// v / 2 against 10^j / 2, which are signed comparisons of values below 2^31.
QVO_AVX2 __m256i leading_zero_places(__m256i v) {
  const __m256i half = _mm256_srli_epi32(v, 1);
  const __m256i sum = _mm256_add_epi32(
      _mm256_add_epi32(_mm256_add_epi32(_mm256_cmpgt_epi32(splat<5>(), half),
                                        _mm256_cmpgt_epi32(splat<50>(), half)),
                       _mm256_add_epi32(_mm256_cmpgt_epi32(splat<500>(), half),
                                        _mm256_cmpgt_epi32(splat<5000>(), half))),
      _mm256_add_epi32(
          _mm256_add_epi32(_mm256_cmpgt_epi32(splat<50000>(), half),
                           _mm256_cmpgt_epi32(splat<500000>(), half)),
          _mm256_add_epi32(_mm256_add_epi32(_mm256_cmpgt_epi32(splat<5000000>(), half),
                                            _mm256_cmpgt_epi32(splat<50000000>(), half)),
                           _mm256_cmpgt_epi32(splat<500000000>(), half))));
  return _mm256_sub_epi32(_mm256_setzero_si256(), sum);
}

// Bytes 8-15 of integer records: the last two of their eight digit places,
// and the leading zeros (byte 3 of `meta`) in byte 15.
QVO_AVX2 __m256i integer_tail(__m256i places, __m256i meta) {
  return _mm256_or_si256(_mm256_srli_epi64(places, 48),
                         _mm256_slli_epi64(_mm256_srli_epi64(meta, 24), 56));
}

// Bytes 0-7: the two places of the head (bytes 0-1 of `meta`), then six.
QVO_AVX2 __m256i integer_head(__m256i places, __m256i meta) {
  return _mm256_or_si256(_mm256_slli_epi64(places, 16), _mm256_and_si256(meta, splat64<0xFFFF>()));
}

// The records of eight 32-bit integers: v / 10^8 (at most 42) as two
// places, then the other eight.
QVO_AVX2 void integer_records8(const uint32_t* values, IntegerRecord* out) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
  const SpreadDigits d = spread_digits(v);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low = _mm256_add_epi8(d.low, splat8<'0'>());
  const __m256i high = _mm256_add_epi8(d.high, splat8<'0'>());
  // Bytes 0-1: the places of the head; byte 3: the leading zeros.
  const __m256i meta = _mm256_or_si256(_mm256_add_epi32(pair_digits(d.head), splat<0x3030>()),
                                       _mm256_slli_epi32(leading_zero_places(v), 24));
  const __m256i meta_low = _mm256_unpacklo_epi32(meta, zero);
  const __m256i meta_high = _mm256_unpackhi_epi32(meta, zero);
  store_records(integer_head(low, meta_low), integer_tail(low, meta_low),
                integer_head(high, meta_high), integer_tail(high, meta_high), out);
}

[[gnu::target(QVO_TARGET)]] unsigned integer_records16(const uint32_t* values, IntegerRecord* out) {
  integer_records8(values, out);
  integer_records8(values + 8, out + 8);
  return 0;
}

// The text of one integer: the record from its first significant place.
QVO_AVX2 char* lay_out(char* p, const IntegerRecord& r) {
  const std::size_t leading = r.leading;
  std::memcpy(p, r.places + leading, 16);
  return p + 10 - leading;
}

// ---- rows ----------------------------------------------------------------------------

QVO_AVX2 unsigned records16(const float* values, Record* out) {
  return float_records16(values, out);
}
QVO_AVX2 unsigned records16(const uint32_t* values, IntegerRecord* out) {
  return integer_records16(values, out);
}

constexpr std::size_t kGroup = 16;

// The records of the group of sixteen values from `first`, zeros after the
// last value; bit g set if its g-th eight take the one-by-one path.
template <class T, class R>
QVO_AVX2 unsigned group_records(const T* values, std::size_t total, std::size_t first, R* out) {
  if (total - first >= kGroup) return records16(values + first, out);
  T padded[kGroup] = {};
  std::memcpy(padded, values + first, (total - first) * sizeof(T));
  return records16(padded, out);
}

// Numbers per chunk: whole groups, and whole rows of one, two or three.
constexpr std::size_t kChunk = 3 * kGroup;

// The records of the chunk of values from `first` (at most kChunk of them);
// bit g set if its g-th eight take the one-by-one path.
template <class T, class R>
QVO_AVX2 uint64_t chunk_records(const T* values, std::size_t total, std::size_t first, R* out) {
  uint64_t one_by_one = 0;
  for (std::size_t g = 0; g < kChunk && first + g < total; g += kGroup) {
    one_by_one |= uint64_t{group_records(values, total, first + g, out + g)} << (g / 8);
  }
  return one_by_one;
}

// A separator of at most 64 bytes, copied as one 64-byte piece.
struct Separator {
  alignas(32) char bytes[64] = {};
  std::size_t size = 0;

  explicit Separator(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    for (std::string_view part : {a, b, c}) {
      if (part.empty()) continue;  // an empty view may hold no pointer at all
      std::memcpy(bytes + size, part.data(), part.size());
      size += part.size();
    }
  }
};

// What follows each number: `next`, or at the end of a row close + between +
// open (the very last's between and open taken back at the end). Short ones
// (the compact layout's) are written as 8-byte words from registers.
struct Separators {
  Separator next, row_end;
  uint64_t next_word = 0, row_end_word = 0;

  explicit Separators(const Layout& layout)
      : next(layout.next), row_end(layout.close, layout.between, layout.open) {
    std::memcpy(&next_word, next.bytes, 8);
    std::memcpy(&row_end_word, row_end.bytes, 8);
  }
};

// Whether every separator fits one 8-byte word.
bool short_separators(const Layout& layout) {
  return layout.next.size() <= 8 &&
         layout.close.size() + layout.between.size() + layout.open.size() <= 8;
}

template <bool kShort>
QVO_AVX2 char* put_separator(char* p, const Separator& s, uint64_t word) {
  if constexpr (kShort) {
    std::memcpy(p, &word, 8);
  } else {
    std::memcpy(p, s.bytes, 64);
  }
  return p + s.size;
}

// One number by its record, or one by one when its eight are marked.
template <class T, class R, bool kMarked>
QVO_AVX2 char* put_value(char* p, const T* values, const R* records, std::size_t i,
                         uint64_t one_by_one) {
  if (kMarked && (one_by_one >> (i / 8) & 1) != 0) return put_number(p, values[i]);
  return lay_out(p, records[i]);
}

// The rows of one chunk: `count` numbers from `values`, in rows of kWidth
// (or of `width` where kWidth is 0, for other widths, with the place in the
// row in `column`).
template <class T, class R, bool kShort, std::size_t kWidth, bool kMarked>
QVO_AVX2 char* chunk_rows(char* p, const T* values, const R* records, std::size_t count,
                          uint64_t one_by_one, const Separators& s, std::size_t width,
                          std::size_t& column) {
  if constexpr (kWidth == 0) {
    for (std::size_t i = 0; i < count; ++i) {
      p = put_value<T, R, kMarked>(p, values, records, i, one_by_one);
      const bool row_ends = column == width - 1;
      column = row_ends ? 0 : column + 1;
      p = put_separator<kShort>(p, row_ends ? s.row_end : s.next,
                                row_ends ? s.row_end_word : s.next_word);
    }
  } else {
    for (std::size_t i = 0; i < count; i += kWidth) {
      for (std::size_t j = 0; j + 1 < kWidth; ++j) {
        p = put_value<T, R, kMarked>(p, values, records, i + j, one_by_one);
        p = put_separator<kShort>(p, s.next, s.next_word);
      }
      p = put_value<T, R, kMarked>(p, values, records, i + kWidth - 1, one_by_one);
      p = put_separator<kShort>(p, s.row_end, s.row_end_word);
    }
  }
  return p;
}

// Each number is followed by its separator. The records of the next chunk
// are made before the current chunk is laid out, which keeps the processor
// busy while their chains of dependent steps run.
template <class T, class R, bool kShort, std::size_t kWidth>
[[gnu::target(QVO_TARGET)]] char* write_vector(char* p, const T* values, std::size_t width,
                                               std::size_t rows, const Layout& layout,
                                               bool continues) {
  const std::size_t total = rows * width;
  if (total == 0) return p;
  const Separator first(continues ? layout.between : std::string_view(), layout.open);
  std::memcpy(p, first.bytes, 64);
  p += first.size;
  const Separators separators(layout);
  std::size_t column = 0;
  // One record more: an integer's text is read from inside its record,
  // 16 bytes long.
  alignas(64) R records[2][kChunk + 1];
  uint64_t one_by_one[2];
  one_by_one[0] = chunk_records(values, total, 0, records[0]);
  for (std::size_t at = 0, turn = 0; at < total; at += kChunk, turn ^= 1) {
    if (at + kChunk < total) {
      one_by_one[turn ^ 1] = chunk_records(values, total, at + kChunk, records[turn ^ 1]);
    }
    const std::size_t here = std::min(kChunk, total - at);
    if (one_by_one[turn] == 0) {
      p = chunk_rows<T, R, kShort, kWidth, false>(p, values + at, records[turn], here, 0,
                                                  separators, width, column);
    } else {
      p = chunk_rows<T, R, kShort, kWidth, true>(p, values + at, records[turn], here,
                                                 one_by_one[turn], separators, width, column);
    }
  }
  return p - layout.between.size() - layout.open.size();
}

#undef QVO_AVX2
#undef QVO_TARGET

#endif  // QVO_X86_64_PATHS

}  // namespace

#if QVO_X86_64_PATHS
namespace {

// LZCNT is asked of CPUID itself: not every compiler's
// __builtin_cpu_supports knows its name.
bool has_lzcnt() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_LZCNT) != 0;
}

}  // namespace
#endif

bool vector_path_available() {
#if QVO_X86_64_PATHS
  // Asked from static initializers too, which may run before the runtime's
  // own CPU check.
  static const bool available = (__builtin_cpu_init(), true) && __builtin_cpu_supports("avx2") &&
                                __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                                has_lzcnt();
  return available;
#else
  return false;
#endif
}

namespace {

#if QVO_X86_64_PATHS

// Separators longer than the 64-byte pieces (rows nested very deep in the
// indented layout) take the one-by-one path.
bool fits_pieces(const Layout& layout) {
  return layout.next.size() <= 64 &&
         layout.close.size() + layout.between.size() + layout.open.size() <= 64;
}

template <class T, class R, bool kShort>
char* write_vector_rows(char* p, const T* values, std::size_t width, std::size_t rows,
                        const Layout& layout, bool continues) {
  switch (width) {
    case 1:
      return write_vector<T, R, kShort, 1>(p, values, width, rows, layout, continues);
    case 2:
      return write_vector<T, R, kShort, 2>(p, values, width, rows, layout, continues);
    case 3:
      return write_vector<T, R, kShort, 3>(p, values, width, rows, layout, continues);
    default:
      return write_vector<T, R, kShort, 0>(p, values, width, rows, layout, continues);
  }
}

#endif  // QVO_X86_64_PATHS

template <class T>
char* write_rows(char* p, const T* values, std::size_t width, std::size_t rows,
                 const Layout& layout, bool continues, [[maybe_unused]] bool vectorized) {
#if QVO_X86_64_PATHS
  using R = std::conditional_t<std::is_same_v<T, float>, Record, IntegerRecord>;
  if (vectorized && vector_path_available() && fits_pieces(layout)) {
    if (short_separators(layout)) {
      return write_vector_rows<T, R, true>(p, values, width, rows, layout, continues);
    }
    return write_vector_rows<T, R, false>(p, values, width, rows, layout, continues);
  }
#endif
  return write_scalar(p, values, width, rows, layout, continues);
}

}  // namespace

char* write(char* p, const float* values, std::size_t width, std::size_t rows, const Layout& layout,
            bool continues, bool vectorized) {
  return write_rows(p, values, width, rows, layout, continues, vectorized);
}

char* write(char* p, const uint32_t* values, std::size_t width, std::size_t rows,
            const Layout& layout, bool continues, bool vectorized) {
  return write_rows(p, values, width, rows, layout, continues, vectorized);
}

}  // namespace qvo_json::number_rows

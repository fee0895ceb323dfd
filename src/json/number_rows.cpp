#include "json/number_rows.hpp"

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "json/number_text.hpp"

namespace qvo_json::number_rows {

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

// ---- eight numbers at a time ------------------------------------------------------
//
// The same Schubfach search as nt::shortest_f32, lane by lane: the 63-bit
// power-of-ten factor is split into 32-bit halves so that each product is two
// 32 x 32-bit multiplications, and every selection is a blend. The digits
// come from the register split of nt::spread_digits8, done on 32-bit and
// 16-bit lanes. Integers take the same digit split.

#define QVO_TARGET "avx2,bmi,bmi2,lzcnt"
#define QVO_AVX2 [[gnu::target(QVO_TARGET), gnu::always_inline]] inline

// What the search needs from a float's exponent field (and whether it is
// irregular: its lower neighbour nearer), at index biased + 256 × irregular:
// the halves of the factor g, and k with the left shift h - 32, so that
// eight lookups replace the logarithm arithmetic. Infinities and NaNs get
// entries too (their lanes are computed and then ignored).
struct ExponentTables {
  std::array<uint32_t, 512> g_hi;
  std::array<uint32_t, 512> g_lo;
  std::array<uint32_t, 512> k_and_left;  // k in the low 16 bits (signed), h - 32 above
};

constexpr ExponentTables make_exponent_tables() {
  ExponentTables t{};
  for (int index = 0; index < 512; ++index) {
    const int biased = index & 255;
    const bool irregular = index >= 256;
    const int q = std::max(biased, 1) - 150;
    const int k = irregular ? nt::floor_log10_three_quarters_pow2(q) : nt::floor_log10_pow2(q);
    const uint64_t g = nt::kPow10Factors[-k - nt::kPow10Min].hi + 1;  // as nt::shortest_f32
    const int left = q + nt::floor_log2_pow10(-k) + 1;
    t.g_hi[index] = static_cast<uint32_t>(g >> 32);
    t.g_lo[index] = static_cast<uint32_t>(g);
    t.k_and_left[index] = (static_cast<uint32_t>(k) & 0xFFFF) | static_cast<uint32_t>(left) << 16;
  }
  return t;
}
alignas(64) constexpr ExponentTables kExponentTables = make_exponent_tables();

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

// Lanes 0, 2, 4, 6 and 1, 3, 5, 7 of 32-bit values as 64-bit lanes, and back.
QVO_AVX2 __m256i even_lanes(__m256i v) {
  return _mm256_and_si256(v, splat64<0xFFFFFFFF>());
}
QVO_AVX2 __m256i odd_lanes(__m256i v) {
  return _mm256_srli_epi64(v, 32);
}
QVO_AVX2 __m256i join_lanes(__m256i even, __m256i odd) {
  return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

// (hi × x << left) + (lo × x >> right) in 64-bit lanes: x × g / 2^64 as
// nt::round_to_odd32 takes it, since g × x = hi × x × 2^32 + lo × x and the
// bits kept start at 64 - h.
QVO_AVX2 __m256i scaled(__m256i hi_x, __m256i lo_x, __m256i left, __m256i right) {
  return _mm256_add_epi64(_mm256_sllv_epi64(hi_x, left), _mm256_srlv_epi64(lo_x, right));
}

// The scaled products of the even and odd lanes divided by 2^31 and rounded
// to odd, back in 32-bit lanes: the quotient (bits 31 up; below 2^31) with
// bit 0 set when any of bits 0 to 30 is.
QVO_AVX2 __m256i round_to_odd(__m256i even, __m256i odd) {
  const __m256i quotient = join_lanes(_mm256_srli_epi64(even, 31), _mm256_srli_epi64(odd, 31));
  const __m256i rest = _mm256_and_si256(join_lanes(even, odd), splat<0x7FFFFFFF>());
  const __m256i sticky = _mm256_srli_epi32(_mm256_add_epi32(rest, splat<0x7FFFFFFF>()), 31);
  return _mm256_or_si256(quotient, sticky);
}

// The value and the ends of its rounding interval, scaled and rounded to odd.
struct Bounds {
  __m256i vb, vbl, vbr;
};

// The scaled bounds for the 64-bit lanes of cb (the 4-fold significand),
// the factor halves, the 0 or -1 of an irregular lower end, and the shifts.
// The ends are cb - 2 (cb - 1 when irregular) and cb + 2, so their products
// are the centre's plus or minus multiples of the factor halves: one pair
// of multiplications, not three.
QVO_AVX2 Bounds scaled_bounds(__m256i cb, __m256i hi, __m256i lo, __m256i irregular, __m256i left,
                              __m256i right) {
  const __m256i hi_x = _mm256_mul_epu32(cb, hi);
  const __m256i lo_x = _mm256_mul_epu32(cb, lo);
  const __m256i hi2 = _mm256_add_epi64(hi, hi);
  const __m256i lo2 = _mm256_add_epi64(lo, lo);
  const __m256i hi_down = _mm256_blendv_epi8(hi2, hi, irregular);
  const __m256i lo_down = _mm256_blendv_epi8(lo2, lo, irregular);
  return {scaled(hi_x, lo_x, left, right),
          scaled(_mm256_sub_epi64(hi_x, hi_down), _mm256_sub_epi64(lo_x, lo_down), left, right),
          scaled(_mm256_add_epi64(hi_x, hi2), _mm256_add_epi64(lo_x, lo2), left, right)};
}

// The 32-bit lane values of a mask in both halves of 64-bit lanes.
QVO_AVX2 __m256i even_mask(__m256i mask) {
  return _mm256_shuffle_epi32(mask, 0xA0);
}
QVO_AVX2 __m256i odd_mask(__m256i mask) {
  return _mm256_shuffle_epi32(mask, 0xF5);
}

QVO_AVX2 Bounds bounds(__m256i cb, __m256i hi, __m256i lo, __m256i irregular, __m256i left,
                       __m256i right) {
  const Bounds even = scaled_bounds(cb, even_lanes(hi), even_lanes(lo), even_mask(irregular),
                                    even_lanes(left), even_lanes(right));
  const Bounds odd = scaled_bounds(odd_lanes(cb), odd_lanes(hi), odd_lanes(lo), odd_mask(irregular),
                                   odd_lanes(left), odd_lanes(right));
  return {round_to_odd(even.vb, odd.vb), round_to_odd(even.vbl, odd.vbl),
          round_to_odd(even.vbr, odd.vbr)};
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

// nt::spread_digits8 on 64-bit lanes that hold v / 10^4 and v % 10^4: the
// same divisions by 100 and by 10, as high halves of 16-bit products (half
// the latency of the 32-bit products the register version uses).
QVO_AVX2 __m256i spread_halves(__m256i halves) {
  const __m256i hundreds = _mm256_srli_epi16(_mm256_mulhi_epu16(halves, splat16<5243>()), 3);
  const __m256i quarters = _mm256_or_si256(
      hundreds, _mm256_slli_epi32(
                    _mm256_sub_epi16(halves, _mm256_mullo_epi16(hundreds, splat16<100>())), 16));
  const __m256i tens = _mm256_mulhi_epu16(quarters, splat16<6554>());
  return _mm256_or_si256(
      tens,
      _mm256_slli_epi16(_mm256_sub_epi16(quarters, _mm256_mullo_epi16(tens, splat16<10>())), 8));
}

// ---- layout by one shuffle ----------------------------------------------------------
//
// Every text of a 32-bit float fits in 16 bytes before its exponent (the
// longest, "0.00000123456789", has exactly 16), so each form is one byte
// shuffle of the digits: for form f (positional with first-digit exponent
// f - 6 for f < 19, scientific for f = 19, "null" for f = 20) and n
// significant digits, byte j of the text is digit control[f][n][j] or none,
// plus add[f][n][j] ('0' turns a digit value into its character, and gives
// the '0's and the point where no digit goes).

constexpr int kScientific = 19;
constexpr int kNull = 20;
constexpr int kForms = 21;

struct LayoutTables {
  uint8_t control[kForms * 10][16];
  uint8_t add[kForms * 10][16];
  uint8_t length[kForms * 10];
};

constexpr LayoutTables make_layout_tables() {
  LayoutTables t{};
  constexpr uint8_t kNone = 0x80;
  for (int form = 0; form < kForms; ++form) {
    for (int n = 1; n <= 9; ++n) {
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
      } else if (form == kScientific) {
        put(0, '0');
        if (n >= 2) put(kNone, '.');
        for (int j = 1; j < n; ++j) put(static_cast<uint8_t>(j), '0');
      } else if (k >= 0) {
        for (int j = 0; j <= k; ++j) put(j < n ? static_cast<uint8_t>(j) : kNone, '0');
        put(kNone, '.');
        if (n <= k + 1) put(kNone, '0');
        for (int j = k + 1; j < n; ++j) put(static_cast<uint8_t>(j), '0');
      } else {
        put(kNone, '0');
        put(kNone, '.');
        for (int z = 0; z < -k - 1; ++z) put(kNone, '0');
        for (int j = 0; j < n; ++j) put(static_cast<uint8_t>(j), '0');
      }
      t.length[entry] = static_cast<uint8_t>(at);
      while (at < 16) put(kNone, 0);
    }
  }
  return t;
}
alignas(64) constexpr LayoutTables kLayout = make_layout_tables();

// What the search leaves for the layout of one number, 16 bytes.
struct Record {
  uint8_t digits[9];        // significant digits from byte 0, digit values 0-9, then zeros
  uint8_t form_tens;        // 10 × form
  uint8_t sign;             // 1 when a '-' goes first
  uint8_t exponent_length;  // bytes of `exponent` that are written
  uint8_t exponent[4];      // "e+13", "e-7", ...
};
static_assert(sizeof(Record) == 16);

// Halves of the 64-bit lanes of r < 10^8: r / 10^4 below, r % 10^4 above.
QVO_AVX2 __m256i split_halves(__m256i r64) {
  const __m256i high = _mm256_srli_epi64(_mm256_mul_epu32(r64, splat64<3518437209>()), 45);
  const __m256i low = _mm256_sub_epi64(r64, _mm256_mul_epu32(high, splat64<10000>()));
  return _mm256_or_si256(high, _mm256_slli_epi64(low, 32));
}

// Digits of 8 < 2 × 10^8 values in 64-bit lanes, as the records want them:
// the first eight significant ones (first in the lowest byte) and the ninth.
struct AlignedDigits {
  __m256i first_eight;
  __m256i ninth;
};

QVO_AVX2 AlignedDigits align_digits(__m256i value64, __m256i leading64) {
  const __m256i has_head = _mm256_cmpgt_epi64(value64, splat64<99999999>());
  const __m256i rest = _mm256_sub_epi64(value64, _mm256_and_si256(has_head, splat64<100000000>()));
  const __m256i spread = spread_halves(split_halves(rest));
  // Nine digits: a leading 1, then the eight; fewer: the eight without their
  // leading - 1 zero positions.
  const __m256i nine = _mm256_or_si256(_mm256_slli_epi64(spread, 8), splat64<1>());
  const __m256i fewer =
      _mm256_srlv_epi64(spread, _mm256_slli_epi64(_mm256_sub_epi64(leading64, splat64<1>()), 3));
  return {_mm256_blendv_epi8(fewer, nine, has_head),
          _mm256_and_si256(has_head, _mm256_srli_epi64(spread, 56))};
}

// Decimal digits of 0 < v < 10^9, lane by lane; 1 for 0.
QVO_AVX2 __m256i all_digit_counts(__m256i v) {
  // Each comparison that holds adds -1.
  const __m256i some = _mm256_add_epi32(
      _mm256_add_epi32(
          _mm256_add_epi32(_mm256_cmpgt_epi32(v, splat<9>()), _mm256_cmpgt_epi32(v, splat<99>())),
          _mm256_add_epi32(_mm256_cmpgt_epi32(v, splat<999>()),
                           _mm256_cmpgt_epi32(v, splat<9999>()))),
      _mm256_add_epi32(_mm256_add_epi32(_mm256_cmpgt_epi32(v, splat<99999>()),
                                        _mm256_cmpgt_epi32(v, splat<999999>())),
                       _mm256_add_epi32(_mm256_cmpgt_epi32(v, splat<9999999>()),
                                        _mm256_cmpgt_epi32(v, splat<99999999>()))));
  return _mm256_sub_epi32(splat<1>(), some);
}

// The same, quicker where the shortest digits of normal floats lie: 7 to 9
// digits (a significand of at least 2^23 times a power of ten picked to
// leave the value between it and ten times it). Zeros get 1; the lanes of
// `ignored` may get anything.
QVO_AVX2 __m256i digit_count(__m256i v, __m256i zero, __m256i ignored) {
  const __m256i short_lanes =
      _mm256_andnot_si256(_mm256_or_si256(zero, ignored), _mm256_cmpgt_epi32(splat<1000000>(), v));
  if (!_mm256_testz_si256(short_lanes, short_lanes)) return all_digit_counts(v);
  const __m256i some = _mm256_add_epi32(_mm256_cmpgt_epi32(v, splat<9999999>()),
                                        _mm256_cmpgt_epi32(v, splat<99999999>()));
  return _mm256_blendv_epi8(_mm256_sub_epi32(splat<7>(), some), splat<1>(), zero);
}

// The exponent text "e+13", "e-7" of k as four bytes.
QVO_AVX2 __m256i exponent_text(__m256i k) {
  // |k| < 64: tens and ones from 16-bit products.
  const __m256i magnitude = _mm256_abs_epi32(k);
  const __m256i tens = _mm256_mulhi_epu16(magnitude, splat16<6554>());
  const __m256i ones = _mm256_sub_epi32(magnitude, _mm256_mullo_epi16(tens, splat16<10>()));
  const __m256i two_digits = _mm256_cmpgt_epi32(magnitude, splat<9>());
  // '-' is '+' + 2.
  const __m256i sign =
      _mm256_add_epi32(splat<'+'>(), _mm256_and_si256(_mm256_srai_epi32(k, 31), splat<2>()));
  const __m256i first = _mm256_blendv_epi8(ones, tens, two_digits);
  const __m256i second = _mm256_and_si256(two_digits, ones);
  return _mm256_or_si256(
      _mm256_or_si256(splat<'e'>(), _mm256_slli_epi32(sign, 8)),
      _mm256_or_si256(_mm256_slli_epi32(_mm256_add_epi32(first, splat<'0'>()), 16),
                      _mm256_slli_epi32(_mm256_add_epi32(second, splat<'0'>()), 24)));
}

// Records of 16 bytes from the halves of the even (0, 2, 4, 6) and odd
// lanes' records, stored in lane order.
QVO_AVX2 void store_records(__m256i first_even, __m256i tail_even, __m256i first_odd,
                            __m256i tail_odd, void* out) {
  const __m256i r04 = _mm256_unpacklo_epi64(first_even, tail_even);  // records 0 | 4
  const __m256i r26 = _mm256_unpackhi_epi64(first_even, tail_even);  // records 2 | 6
  const __m256i r15 = _mm256_unpacklo_epi64(first_odd, tail_odd);    // records 1 | 5
  const __m256i r37 = _mm256_unpackhi_epi64(first_odd, tail_odd);    // records 3 | 7
  auto* dst = static_cast<__m256i*>(out);
  _mm256_storeu_si256(dst + 0, _mm256_permute2x128_si256(r04, r15, 0x20));  // 0 1
  _mm256_storeu_si256(dst + 1, _mm256_permute2x128_si256(r26, r37, 0x20));  // 2 3
  _mm256_storeu_si256(dst + 2, _mm256_permute2x128_si256(r04, r15, 0x31));  // 4 5
  _mm256_storeu_si256(dst + 3, _mm256_permute2x128_si256(r26, r37, 0x31));  // 6 7
}

// The records of eight 32-bit floats.
[[gnu::target(QVO_TARGET)]] void float_records8(const float* values, Record* out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
  const __m256i magnitude = _mm256_and_si256(bits, splat<0x7FFFFFFF>());
  const __m256i biased = _mm256_srli_epi32(magnitude, 23);
  const __m256i fraction = _mm256_and_si256(magnitude, splat<0x7FFFFF>());
  const __m256i subnormal = _mm256_cmpeq_epi32(biased, zero);
  const __m256i c = _mm256_or_si256(fraction, _mm256_andnot_si256(subnormal, splat<0x800000>()));
  const __m256i irregular =
      _mm256_and_si256(_mm256_cmpeq_epi32(fraction, zero), _mm256_cmpgt_epi32(biased, splat<1>()));
  const __m256i index = _mm256_or_si256(biased, _mm256_and_si256(irregular, splat<256>()));
  const __m256i hi = gather(kExponentTables.g_hi, index);
  const __m256i lo = gather(kExponentTables.g_lo, index);
  const __m256i k_and_left = gather(kExponentTables.k_and_left, index);
  const __m256i k = _mm256_srai_epi32(_mm256_slli_epi32(k_and_left, 16), 16);
  const __m256i left = _mm256_srli_epi32(k_and_left, 16);
  const __m256i right = _mm256_sub_epi32(splat<32>(), left);
  const __m256i cb = _mm256_slli_epi32(c, 2);
  const Bounds b = bounds(cb, hi, lo, irregular, left, right);
  const __m256i is_zero = _mm256_cmpeq_epi32(magnitude, zero);
  const __m256i is_null = _mm256_cmpeq_epi32(biased, splat<255>());
  // Zero gets the digit 0, which lays out as "0.0" below.
  const __m256i digits = _mm256_andnot_si256(
      is_zero, choose_digits(b.vb, b.vbl, b.vbr, _mm256_and_si256(c, splat<1>())));

  const __m256i count = digit_count(digits, is_zero, is_null);
  const __m256i leading = _mm256_sub_epi32(splat<9>(), count);
  // Exponent of the first significant digit; 0 for zero ("0.0").
  const __m256i first =
      _mm256_andnot_si256(is_zero, _mm256_add_epi32(k, _mm256_sub_epi32(count, splat<1>())));
  const __m256i scientific = _mm256_or_si256(_mm256_cmpgt_epi32(splat<-6>(), first),
                                             _mm256_cmpgt_epi32(first, splat<12>()));
  __m256i form =
      _mm256_blendv_epi8(_mm256_add_epi32(first, splat<6>()), splat<kScientific>(), scientific);
  form = _mm256_blendv_epi8(form, splat<kNull>(), is_null);
  const __m256i exponent_length = _mm256_andnot_si256(
      is_null,
      _mm256_and_si256(
          scientific,
          _mm256_sub_epi32(splat<3>(), _mm256_cmpgt_epi32(_mm256_abs_epi32(first), splat<9>()))));
  const __m256i sign = _mm256_andnot_si256(is_null, _mm256_srli_epi32(bits, 31));
  // Bytes 8-11 of each record: ninth digit (filled in below), form, sign,
  // exponent length.
  const __m256i meta = _mm256_or_si256(
      _mm256_slli_epi32(_mm256_mullo_epi16(form, splat16<10>()), 8),
      _mm256_or_si256(_mm256_slli_epi32(sign, 16), _mm256_slli_epi32(exponent_length, 24)));
  const __m256i exponent = exponent_text(first);

  const AlignedDigits even = align_digits(even_lanes(digits), even_lanes(leading));
  const AlignedDigits odd = align_digits(odd_lanes(digits), odd_lanes(leading));
  const __m256i tail_even = _mm256_or_si256(_mm256_or_si256(even_lanes(meta), even.ninth),
                                            _mm256_slli_epi64(even_lanes(exponent), 32));
  const __m256i tail_odd = _mm256_or_si256(_mm256_or_si256(odd_lanes(meta), odd.ninth),
                                           _mm256_slli_epi64(odd_lanes(exponent), 32));
  store_records(even.first_eight, tail_even, odd.first_eight, tail_odd, out);
}

// The text of one number from its record, as nt::put_f32 writes it: at
// most 17 bytes, stores up to 21 bytes from `out`.
QVO_AVX2 char* lay_out(char* out, const Record& r) {
  uint64_t first_eight;
  std::memcpy(&first_eight, r.digits, 8);
  // The significant digits end at the last nonzero one (zero itself has
  // one). A mask rather than a conditional, which would be compiled into a
  // branch that mesh coordinates mispredict.
  const int nine = -static_cast<int>(r.digits[8] != 0);
  const int n = (9 & nine) | (nt::used_bytes(first_eight | 1) & ~nine);
  const int entry = r.form_tens + n;
  out[0] = '-';
  char* p = out + r.sign;
  const __m128i record = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&r));
  const __m128i text = _mm_add_epi8(
      _mm_shuffle_epi8(record,
                       _mm_load_si128(reinterpret_cast<const __m128i*>(kLayout.control[entry]))),
      _mm_load_si128(reinterpret_cast<const __m128i*>(kLayout.add[entry])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), text);
  p += kLayout.length[entry];
  std::memcpy(p, r.exponent, 4);
  return p + r.exponent_length;
}

// ---- 32-bit integers ----------------------------------------------------------------

// The ten digit positions of an integer (leading zeros included, first in
// byte 0) and its digit count in byte 10.
struct IntegerRecord {
  uint8_t positions[10];
  uint8_t count;
  uint8_t unused[5];
};
static_assert(sizeof(IntegerRecord) == 16);

// Control and '0' bytes of the shuffle that keeps the last `count` positions.
struct IntegerTables {
  uint8_t control[11][16];
  uint8_t add[11][16];
};

constexpr IntegerTables make_integer_tables() {
  IntegerTables t{};
  for (int count = 1; count <= 10; ++count) {
    for (int j = 0; j < 16; ++j) {
      t.control[count][j] = j < count ? static_cast<uint8_t>(10 - count + j) : 0x80;
      t.add[count][j] = j < count ? '0' : 0;
    }
  }
  return t;
}
alignas(64) constexpr IntegerTables kIntegerLayout = make_integer_tables();

// Digit counts of 32-bit values (1 for 0).
QVO_AVX2 __m256i integer_digit_count(__m256i v) {
  // Values from 2^31 up compare as negative: they have ten digits.
  const __m256i below = all_digit_counts(v);
  const __m256i ten = _mm256_sub_epi32(below, _mm256_cmpgt_epi32(v, splat<999999999>()));
  return _mm256_blendv_epi8(ten, splat<10>(), _mm256_srai_epi32(v, 31));
}

// The records of eight 32-bit integers.
[[gnu::target(QVO_TARGET)]] void integer_records8(const uint32_t* values, IntegerRecord* out) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
  // v / 10^8 (at most 42) by a multiplication exact for every 32-bit value.
  const __m256i head = divide<1441151881, 57>(v);
  const __m256i rest = _mm256_sub_epi32(v, _mm256_mullo_epi32(head, splat<100000000>()));
  const __m256i tens = _mm256_mulhi_epu16(head, splat16<6554>());
  const __m256i head_pair = _mm256_or_si256(
      tens, _mm256_slli_epi32(_mm256_sub_epi32(head, _mm256_mullo_epi16(tens, splat16<10>())), 8));
  const __m256i count = integer_digit_count(v);
  const __m256i spread_even = spread_halves(split_halves(even_lanes(rest)));
  const __m256i spread_odd = spread_halves(split_halves(odd_lanes(rest)));
  const __m256i first_even =
      _mm256_or_si256(_mm256_slli_epi64(spread_even, 16), even_lanes(head_pair));
  const __m256i first_odd =
      _mm256_or_si256(_mm256_slli_epi64(spread_odd, 16), odd_lanes(head_pair));
  const __m256i tail_even =
      _mm256_or_si256(_mm256_srli_epi64(spread_even, 48), _mm256_slli_epi64(even_lanes(count), 16));
  const __m256i tail_odd =
      _mm256_or_si256(_mm256_srli_epi64(spread_odd, 48), _mm256_slli_epi64(odd_lanes(count), 16));
  store_records(first_even, tail_even, first_odd, tail_odd, out);
}

QVO_AVX2 char* lay_out(char* p, const IntegerRecord& r) {
  const __m128i record = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&r));
  const __m128i text =
      _mm_add_epi8(_mm_shuffle_epi8(record, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                kIntegerLayout.control[r.count]))),
                   _mm_load_si128(reinterpret_cast<const __m128i*>(kIntegerLayout.add[r.count])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), text);
  return p + r.count;
}

// ---- rows ----------------------------------------------------------------------------

QVO_AVX2 void records8(const float* values, Record* out) {
  float_records8(values, out);
}
QVO_AVX2 void records8(const uint32_t* values, IntegerRecord* out) {
  integer_records8(values, out);
}

// The records of the group of eight values from `first`, zeros after the
// last value.
template <class T, class R>
QVO_AVX2 void group_records(const T* values, std::size_t total, std::size_t first, R* out) {
  if (total - first >= 8) return records8(values + first, out);
  T padded[8] = {};
  std::memcpy(padded, values + first, (total - first) * sizeof(T));
  records8(padded, out);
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

QVO_AVX2 char* put(char* p, const Separator& s) {
  std::memcpy(p, s.bytes, 64);
  return p + s.size;
}

// Each number is followed by `next`, the last of a row by close + between +
// open (the very last's between and open taken back at the end). The
// records of the next group are made before the current group is laid out:
// the search is one long chain of dependent steps, and the layout of the
// group before keeps the processor busy while it runs.
template <class T, class R>
[[gnu::target(QVO_TARGET)]] char* write_vector(char* p, const T* values, std::size_t width,
                                               std::size_t rows, const Layout& layout,
                                               bool continues) {
  constexpr std::size_t kGroup = 8;
  const std::size_t total = rows * width;
  if (total == 0) return p;
  const Separator first(continues ? layout.between : std::string_view(), layout.open);
  const Separator next(layout.next);
  const Separator row_end(layout.close, layout.between, layout.open);
  p = put(p, first);
  alignas(64) R records[2][kGroup];
  group_records(values, total, 0, records[0]);
  std::size_t column = 0;
  for (std::size_t at = 0, turn = 0; at < total; at += kGroup, turn ^= 1) {
    if (at + kGroup < total) group_records(values, total, at + kGroup, records[turn ^ 1]);
    const std::size_t here = std::min(kGroup, total - at);
    for (std::size_t j = 0; j < here; ++j) {
      p = lay_out(p, records[turn][j]);
      const bool row_ends = column == width - 1;
      p = put(p, row_ends ? row_end : next);
      column = row_ends ? 0 : column + 1;
    }
  }
  return p - layout.between.size() - layout.open.size();
}

#undef QVO_AVX2
#undef QVO_TARGET

}  // namespace

namespace {

// LZCNT is asked of CPUID itself: not every compiler's
// __builtin_cpu_supports knows its name.
bool has_lzcnt() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_LZCNT) != 0;
}

}  // namespace

bool vector_path_available() {
  // Asked from static initializers too, which may run before the runtime's
  // own CPU check.
  static const bool available = (__builtin_cpu_init(), true) && __builtin_cpu_supports("avx2") &&
                                __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                                has_lzcnt();
  return available;
}

namespace {

// Separators longer than the 64-byte pieces (rows nested very deep in the
// indented layout) take the one-by-one path.
bool fits_pieces(const Layout& layout) {
  return layout.next.size() <= 64 &&
         layout.close.size() + layout.between.size() + layout.open.size() <= 64;
}

template <class T, class R>
char* write_rows(char* p, const T* values, std::size_t width, std::size_t rows,
                 const Layout& layout, bool continues, bool vectorized) {
  if (vectorized && vector_path_available() && fits_pieces(layout)) {
    return write_vector<T, R>(p, values, width, rows, layout, continues);
  }
  return write_scalar(p, values, width, rows, layout, continues);
}

}  // namespace

char* write(char* p, const float* values, std::size_t width, std::size_t rows, const Layout& layout,
            bool continues, bool vectorized) {
  return write_rows<float, Record>(p, values, width, rows, layout, continues, vectorized);
}

char* write(char* p, const uint32_t* values, std::size_t width, std::size_t rows,
            const Layout& layout, bool continues, bool vectorized) {
  return write_rows<uint32_t, IntegerRecord>(p, values, width, rows, layout, continues, vectorized);
}

}  // namespace qvo_json::number_rows

#include "base/utf8.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "base/processor_paths.hpp"

#if QVO_SSE2_PATHS
#include <emmintrin.h>
#elif QVO_NEON_PATHS
#include <arm_neon.h>
#endif

namespace qvo_core::utf8 {

namespace {

bool is_continuation(uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// Expected sequence length by the lead byte; 0 for a byte that cannot lead.
std::size_t sequence_width(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The second byte's range narrows for some leads (overlongs, surrogates,
// values past U+10FFFF).
bool second_byte_fits(uint8_t lead, uint8_t second) {
  switch (lead) {
    case 0xE0:
      return second >= 0xA0 && second <= 0xBF;
    case 0xED:
      return second >= 0x80 && second <= 0x9F;
    case 0xF0:
      return second >= 0x90 && second <= 0xBF;
    case 0xF4:
      return second >= 0x80 && second <= 0x8F;
    default:
      return is_continuation(second);
  }
}

// Length of the valid sequence at `at` (> 0), or the fault found there.
// Inlined by force: it is the inner loop of every text check.
[[gnu::always_inline]] inline std::size_t sequence_at(std::string_view s, std::size_t at,
                                                      std::optional<Utf8Fault>& fault) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = byte(at);
  const std::size_t width = sequence_width(lead);
  if (width == 1) return 1;
  const auto fail = [&](std::size_t len) {
    fault = Utf8Fault{at, len};
    return std::size_t{0};
  };
  if (width == 0) return fail(1);
  for (std::size_t k = 1; k < width; ++k) {
    if (at + k >= s.size()) return fail(0);
    const bool fits = k == 1 ? second_byte_fits(lead, byte(at + 1)) : is_continuation(byte(at + k));
    if (!fits) return fail(k);
  }
  return width;
}

// The place in a word read from memory of the first byte whose high bit is
// set in `high` (not 0): the word's lowest byte comes first on little-endian
// processors, its highest on big-endian ones.
std::size_t first_marked_byte(uint64_t high) {
  const int bit =
      std::endian::native == std::endian::little ? std::countr_zero(high) : std::countl_zero(high);
  return static_cast<std::size_t>(bit >> 3);
}

// The first byte at or after `at` that is not ASCII, or the end: runs of
// ASCII are the common case, taken 32 bytes at a time (SSE2 is part of every
// x86-64, NEON of every AArch64), then 8 at a time.
std::size_t skip_ascii(std::string_view s, std::size_t at) {
  const char* data = s.data();
  const std::size_t size = s.size();
#if QVO_SSE2_PATHS
  for (; at + 32 <= size; at += 32) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 16));
    const auto high = static_cast<uint32_t>(_mm_movemask_epi8(first)) |
                      static_cast<uint32_t>(_mm_movemask_epi8(second)) << 16;
    if (high != 0) return at + static_cast<std::size_t>(std::countr_zero(high));
  }
#elif QVO_NEON_PATHS
  // NEON has no byte mask: a block with a high byte is left to the 8-byte
  // steps below, which find the byte.
  for (; at + 32 <= size; at += 32) {
    const uint8x16_t first = vld1q_u8(reinterpret_cast<const uint8_t*>(data + at));
    const uint8x16_t second = vld1q_u8(reinterpret_cast<const uint8_t*>(data + at + 16));
    if (vmaxvq_u8(vorrq_u8(first, second)) >= 0x80) break;
  }
#endif
  for (; at + 8 <= size; at += 8) {
    uint64_t chunk;
    std::memcpy(&chunk, data + at, 8);
    const uint64_t high = chunk & 0x8080808080808080ULL;
    if (high != 0) return at + first_marked_byte(high);
  }
  while (at < size && static_cast<uint8_t>(data[at]) < 0x80) ++at;
  return at;
}

}  // namespace

std::optional<Utf8Fault> first_fault(std::string_view bytes) {
  std::optional<Utf8Fault> fault;
  std::size_t at = 0;
  for (;;) {
    at = skip_ascii(bytes, at);
    if (at >= bytes.size()) return std::nullopt;
    // Letters of other scripts come in runs too: sequence after sequence
    // until the next ASCII byte.
    do {
      const std::size_t len = sequence_at(bytes, at, fault);
      if (len == 0) return fault;
      at += len;
    } while (at < bytes.size() && static_cast<uint8_t>(bytes[at]) >= 0x80);
  }
}

std::size_t decode_at(std::string_view bytes, std::size_t at, char32_t& cp) {
  std::optional<Utf8Fault> fault;
  const std::size_t len = sequence_at(bytes, at, fault);
  if (len == 0) return 0;
  static constexpr uint8_t kLeadMask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  cp = static_cast<uint8_t>(bytes[at]) & kLeadMask[len];
  for (std::size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (static_cast<uint8_t>(bytes[at + k]) & 0x3F);
  return len;
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string fault_text(const Utf8Fault& fault) {
  if (fault.error_len == 0) {
    return "incomplete utf-8 byte sequence from index " + std::to_string(fault.valid_up_to);
  }
  return "invalid utf-8 sequence of " + std::to_string(fault.error_len) + " bytes from index " +
         std::to_string(fault.valid_up_to);
}

std::string to_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto fault = first_fault(bytes);
    if (!fault) {
      out.append(bytes);
      break;
    }
    out.append(bytes.substr(0, fault->valid_up_to));
    out.append("\xEF\xBF\xBD");
    const std::size_t skip =
        fault->error_len == 0 ? bytes.size() - fault->valid_up_to : fault->error_len;
    bytes.remove_prefix(fault->valid_up_to + skip);
  }
  return out;
}

bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

inline bool ascii_space(unsigned char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

}  // namespace

std::size_t white_space_at(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return ascii_space(c) ? 1 : 0;
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (c == 0xC2 && i + 1 < s.size()) return (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;
  if ((c == 0xE1 || c == 0xE2 || c == 0xE3) && i + 2 < s.size()) {
    char32_t cp = (char32_t(c & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return is_white_space(cp) ? 3 : 0;
  }
  return 0;
}

namespace {

// Length of the white-space character ending just before `end`, or 0.
std::size_t space_before(std::string_view s, std::size_t end) {
  auto c = static_cast<unsigned char>(s[end - 1]);
  if (c < 0x80) return ascii_space(c) ? 1 : 0;
  if (end >= 2 && white_space_at(s, end - 2) == 2) return 2;
  if (end >= 3 && white_space_at(s, end - 3) == 3) return 3;
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    std::size_t n = white_space_at(text, begin);
    if (n == 0) break;
    begin += n;
  }
  while (end > begin) {
    std::size_t n = space_before(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

}  // namespace qvo_core::utf8

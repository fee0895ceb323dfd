/*
 * Validates and trims UTF-8 by hand. sequence_at checks one encoded character against the
 * well-formed byte ranges, narrowing the second byte for leads that could otherwise encode
 * overlongs, surrogates or values above U+10FFFF. first_fault walks a buffer with an eight-byte
 * ASCII fast path and reports the first bad sequence as its start index and a length, where length
 * 0 means the text ended mid-sequence; fault_text and to_lossy work from that report.
 * trim_white_space decodes characters from both ends and drops Unicode white space, stopping at
 * the first byte that is not a whole valid character.
 */
#include "io/utf8.hpp"

#include <cstdint>

namespace qvo_io::utf8 {

namespace {

bool is_continuation(uint8_t b) {
  // Continuation bytes have the bit form 10xxxxxx.
  return (b & 0xC0) == 0x80;
}

// Expected sequence length by the lead byte; 0 for a byte that cannot lead.
std::size_t sequence_width(uint8_t lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are excluded because they could only start overlong two-byte forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  // Leads above 0xF4 would encode values past U+10FFFF, and 0x80 to 0xBF are continuations, so
  // both return 0.
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The second byte's range narrows for some leads (overlongs, surrogates,
// values past U+10FFFF).
bool second_byte_fits(uint8_t lead, uint8_t second) {
  switch (lead) {
    case 0xE0:
      // E0 followed by less than A0 would be a value that fits in two bytes (overlong).
      return second >= 0xA0 && second <= 0xBF;
    case 0xED:
      // ED followed by A0 to BF would encode the surrogates U+D800 to U+DFFF.
      return second >= 0x80 && second <= 0x9F;
    case 0xF0:
      // F0 followed by less than 90 would be an overlong three-byte value.
      return second >= 0x90 && second <= 0xBF;
    case 0xF4:
      // F4 followed by more than 8F would pass U+10FFFF.
      return second >= 0x80 && second <= 0x8F;
    default:
      return is_continuation(second);
  }
}

// Length of the valid sequence at `at` (> 0), or the fault found there.
std::size_t sequence_at(std::string_view s, std::size_t at, std::optional<Utf8Fault>& fault) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = byte(at);
  const std::size_t width = sequence_width(lead);
  // ASCII returns at once and never touches fault.
  if (width == 1) return 1;
  const auto fail = [&](std::size_t len) {
    fault = Utf8Fault{at, len};
    return std::size_t{0};
  };
  if (width == 0) return fail(1);
  for (std::size_t k = 1; k < width; ++k) {
    // Running off the end records length 0, meaning the text was cut mid-sequence: E2 82 at the
    // very end gives {at, 0}.
    if (at + k >= s.size()) return fail(0);
    const bool fits = k == 1 ? second_byte_fits(lead, byte(at + 1)) : is_continuation(byte(at + k));
    // The fault length counts the bytes before the bad one: E2 41 gives 1, and E2 82 41 gives 2.
    if (!fits) return fail(k);
  }
  return width;
}

// Decodes the scalar value of the valid sequence at `at` of length `len`.
uint32_t decode(std::string_view s, std::size_t at, std::size_t len) {
  const auto byte = [&](std::size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[i]));
  };
  static constexpr uint32_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  // The lead keeps only its payload bits for its width: for C3 A9, C3 & 1F = 3, then (3 << 6) |
  // (A9 & 3F) = 0xC0 | 0x29 = 0xE9.
  uint32_t cp = byte(at) & kLeadMask[len];
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (byte(at + k) & 0x3F);
  return cp;
}

bool is_white_space(uint32_t cp) {
  // These are the code points with Unicode's White_Space property.
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Start of the sequence that ends just before `end` (text is UTF-8).
std::size_t previous_start(std::string_view s, std::size_t end) {
  std::size_t at = end - 1;
  while (at > 0 && is_continuation(static_cast<uint8_t>(s[at])) && end - at < 4) --at;
  return at;
}

}  // namespace

std::optional<Utf8Fault> first_fault(std::string_view bytes) {
  std::optional<Utf8Fault> fault;
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Runs of ASCII are the common case: skip them eight bytes at a time.
    while (at + 8 <= bytes.size()) {
      uint64_t chunk = 0;
      // Bytes are gathered one by one, so no unaligned load or byte order is involved; any set top
      // bit stops the skip.
      for (int k = 0; k < 8; ++k) chunk |= uint64_t{static_cast<uint8_t>(bytes[at + k])} << (8 * k);
      if (chunk & 0x8080808080808080ULL) break;
      at += 8;
    }
    // The fast path may consume the whole input.
    if (at >= bytes.size()) break;
    const std::size_t len = sequence_at(bytes, at, fault);
    // Only the first fault is reported; later ones are not looked for.
    if (len == 0) return fault;
    at += len;
  }
  return std::nullopt;
}

std::string fault_text(const Utf8Fault& fault) {
  if (fault.error_len == 0) {
    // valid_up_to is the faulty sequence's first byte: "a" followed by a lone E2 gives index 1.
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
    // Each fault becomes one U+FFFD: an invalid sequence drops error_len bytes, so "a", FF, "b"
    // becomes "a", U+FFFD, "b"; a truncated tail drops everything left and ends the loop.
    const std::size_t skip =
        fault->error_len == 0 ? bytes.size() - fault->valid_up_to : fault->error_len;
    bytes.remove_prefix(fault->valid_up_to + skip);
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  std::optional<Utf8Fault> fault;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t len = sequence_at(text, begin, fault);
    // An invalid byte ends the leading trim there, so it is never removed.
    if (len == 0 || !is_white_space(decode(text, begin, len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  // end > begin keeps the two trims from crossing, so all-white-space text yields an empty view.
  while (end > begin) {
    const std::size_t start = previous_start(text, end);
    const std::size_t len = sequence_at(text, start, fault);
    // The step back must land on a valid sequence that ends exactly at end; otherwise the last
    // bytes are not one whole character and trimming stops.
    if (len != end - start || !is_white_space(decode(text, start, len))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace qvo_io::utf8

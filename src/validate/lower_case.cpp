#include "validate/lower_case.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include "base/utf8.hpp"

namespace qvo_validate {

namespace {

struct LowerMapping {
  char32_t from;
  char32_t to;
  char32_t then;  // second code point of a two-point mapping, else 0
};

struct CodeRange {
  char32_t lo;
  char32_t hi;
};

#include "validate/lower_case_table.inc"

const LowerMapping* mapping_of(char32_t cp) {
  const auto* it = std::lower_bound(std::begin(kLowerMappings), std::end(kLowerMappings), cp,
                                    [](const LowerMapping& m, char32_t c) { return m.from < c; });
  return it != std::end(kLowerMappings) && it->from == cp ? it : nullptr;
}

template <std::size_t N>
bool in_ranges(const CodeRange (&table)[N], char32_t cp) {
  const auto* it = std::lower_bound(std::begin(table), std::end(table), cp,
                                    [](const CodeRange& r, char32_t c) { return r.hi < c; });
  return it != std::end(table) && it->lo <= cp;
}

constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kSmallSigma = 0x3C3;
constexpr char32_t kFinalSigma = 0x3C2;
// Stands for a byte that starts no valid sequence.
constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

bool case_ignorable(char32_t cp) {
  return cp != kNotUtf8 && in_ranges(kCaseIgnorable, cp);
}
bool cased(char32_t cp) {
  return cp != kNotUtf8 && in_ranges(kCased, cp);
}

// The first character from `from` on (stepping by `step`) that does not
// ignore case is cased; false when there is none.
bool cased_beyond(const std::vector<char32_t>& cps, std::ptrdiff_t from, std::ptrdiff_t step) {
  for (std::ptrdiff_t j = from; j >= 0 && j < std::ssize(cps); j += step) {
    if (!case_ignorable(cps[j])) return cased(cps[j]);
  }
  return false;
}

// A capital sigma ends a word when a cased letter comes before it and none
// after it, case-ignorable characters skipped on both sides.
bool ends_word(const std::vector<char32_t>& cps, std::ptrdiff_t i) {
  return cased_beyond(cps, i - 1, -1) && !cased_beyond(cps, i + 1, 1);
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  // Code points with the bytes they came from, so invalid bytes go through.
  std::vector<char32_t> cps;
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < text.size();) {
    char32_t cp = 0;
    const std::size_t n = qvo_core::utf8::decode_at(text, at, cp);
    cps.push_back(n == 0 ? kNotUtf8 : cp);
    starts.push_back(at);
    at += n == 0 ? 1 : n;
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    if (cp == kNotUtf8) {
      out += text[starts[i]];
    } else if (cp == kCapitalSigma) {
      qvo_core::utf8::append(
          out, ends_word(cps, static_cast<std::ptrdiff_t>(i)) ? kFinalSigma : kSmallSigma);
    } else if (const LowerMapping* m = mapping_of(cp)) {
      qvo_core::utf8::append(out, m->to);
      if (m->then != 0) qvo_core::utf8::append(out, m->then);
    } else {
      qvo_core::utf8::append(out, cp);
    }
  }
  return out;
}

}  // namespace qvo_validate

// The writer's number text rebuilt the slow, obvious way: the standard
// library's shortest round-trip digits (std::to_chars), laid out by the
// positional and scientific rules with plain string operations. The
// equivalence test and the exhaustive float check of bench/ compare the
// writer against it.
#pragma once

#include <charconv>
#include <cmath>
#include <string>

namespace qvo_json::reference {

// Positional form for lo <= k <= hi, k being the exponent of the first digit.
template <class Float>
std::string number_text(Float value, int lo, int hi) {
  if (!std::isfinite(value)) return "null";
  std::string sign = std::signbit(value) ? "-" : "";
  if (value == 0) return sign + "0.0";
  char text[64];
  const auto res =
      std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific);
  const std::string scientific(text, res.ptr);
  const std::size_t e = scientific.find('e');
  std::string digits = scientific.substr(0, 1);
  if (e > 1) digits += scientific.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int k = std::stoi(scientific.substr(e + 1));
  const int n = static_cast<int>(digits.size());
  if (k >= lo && k <= hi) {
    if (k >= n - 1) return sign + digits + std::string(k - n + 1, '0') + ".0";
    if (k >= 0) return sign + digits.substr(0, k + 1) + "." + digits.substr(k + 1);
    return sign + "0." + std::string(-k - 1, '0') + digits;
  }
  std::string mantissa = digits.substr(0, 1);
  if (n >= 2) mantissa += "." + digits.substr(1);
  return sign + mantissa + "e" + (k < 0 ? "-" : "+") + std::to_string(k < 0 ? -k : k);
}

inline std::string f64_text(double value) {
  return number_text(value, -5, 15);
}

inline std::string f32_text(float value) {
  return number_text(value, -6, 12);
}

}  // namespace qvo_json::reference

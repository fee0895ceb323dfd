#include "json/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace qvo_json {

namespace {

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
  *p++ = 'e';
  *p++ = d.exponent < 0 ? '-' : '+';
  int magnitude = d.exponent < 0 ? -d.exponent : d.exponent;
  return std::to_chars(p, p + 4, magnitude).ptr;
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

}  // namespace

std::size_t format_f64(double value, char* out) {
  return format_float(value, out, -5, 15);
}

std::size_t format_f32(float value, char* out) {
  return format_float(value, out, -6, 12);
}

JsonWriter::JsonWriter(std::string& out, JsonLayout layout) : out_(out), layout_(layout) {
  has_items_.reserve(32);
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
  u64(v);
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

}  // namespace qvo_json

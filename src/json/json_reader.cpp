/*
 * Implements a pull-style JSON reader over a string_view that the caller drives value by value.
 * peek skips JSON white space and returns the next byte, or -1 at the end; the read_ methods
 * consume one value of an expected kind, and open_container guards nesting with a depth allowance.
 * Errors are thrown as JsonReadError: most carry a line and column computed from a byte offset,
 * and unplaced ones get the reader's position added by place when they pass through the record
 * readers or read_all. Strings without escapes come back as views into the input, while escaped
 * ones are decoded into a reused scratch buffer. read_record accepts a record either as an object
 * keyed by field name or as a positional array.
 */
#include "json/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "json/json_writer.hpp"

namespace qvo_json {

// ---- JsonReadError ----------------------------------------------------------

JsonReadError::JsonReadError(std::string message)
    : qvo_core::Error(message), message_(std::move(message)), text_(message_) {}

JsonReadError::JsonReadError(std::string message, uint64_t line, uint64_t column)
    : qvo_core::Error(message), message_(std::move(message)) {
  set_position(line, column);
}

void JsonReadError::set_position(uint64_t line, uint64_t column) {
  line_ = line;
  column_ = column;
  text_ = message_;
  if (line_ != 0) {
    text_ += " at line ";
    text_ += std::to_string(line_);
    text_ += " column ";
    text_ += std::to_string(column_);
  }
}

// ---- Descriptions -------------------------------------------------------------

namespace {

bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// -1 marks a byte that is not a hex digit; both string scanners test for it.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Characters shown as \u{...} in a quoted description besides the control
// characters: combining marks (which would attach to the quote) and the
// invisible format characters.
bool shown_escaped(uint32_t cp) {
  struct Range {
    uint32_t lo, hi;
  };
  static constexpr Range kRanges[] = {
      {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x0300, 0x036F},  {0x0483, 0x0489},
      {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x1AB0, 0x1AFF},  {0x1DC0, 0x1DFF},
      {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF},  {0xFE00, 0xFE0F},
      {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xE0000, 0xE0FFF}};
  for (const Range& r : kRanges)
    if (cp >= r.lo && cp <= r.hi) return true;
  return false;
}

// Characters of the valid UTF-8 text `out` holds from `from` on.
std::size_t chars_from(const std::string& out, std::size_t from) {
  // Counts the bytes that are not continuation bytes, one per character: é (C3 A9) counts 1.
  std::size_t n = 0;
  for (std::size_t i = from; i < out.size(); ++i)
    n += (static_cast<unsigned char>(out[i]) & 0xC0) != 0x80;
  return n;
}

}  // namespace

// The text is cut like every quote of input (text::quote), never inside one
// of its own escapes, so that a long value keeps the message one short line.
std::string describe_text(std::string_view text) {
  std::string out = "string \"";
  const std::size_t n = text.size();
  std::size_t shown = 0;
  for (std::size_t i = 0; i < n;) {
    // kept marks where this character's rendering starts, so a cut can drop it whole, escape
    // included.
    const std::size_t kept = out.size();
    char32_t cp = 0;
    std::size_t len = qvo_core::utf8::decode_at(text, i, cp);
    if (len == 0) {  // only possible for unchecked text input
      cp = 0xFFFD;
      len = 1;
    }
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (shown_escaped(cp)) {
          char hex[16];
          auto res = std::to_chars(hex, hex + sizeof hex, static_cast<uint32_t>(cp), 16);
          out += "\\u{";
          out.append(hex, res.ptr);
          out += '}';
        } else {
          qvo_core::utf8::append(out, cp);
        }
    }
    shown += chars_from(out, kept);
    // The limit counts shown characters, escapes included; the character that passes
    // kQuoteMaxChars is removed whole and replaced by the ellipsis, so no half escape is ever
    // left.
    if (shown > qvo_core::text::kQuoteMaxChars) {
      out.resize(kept);
      out += qvo_core::text::kQuoteEllipsis;
      break;
    }
    i += len;
  }
  // The closing quote is added even after an ellipsis.
  out += '"';
  return out;
}

std::string describe_number(const JsonNumber& n) {
  switch (n.kind) {
    case JsonNumber::Kind::unsigned_int:
      // Integers print in full; only floating values go through format_f64.
      return "integer `" + std::to_string(n.u) + "`";
    case JsonNumber::Kind::signed_int:
      return "integer `" + std::to_string(n.i) + "`";
    case JsonNumber::Kind::floating:
      break;
  }
  char buf[kNumberScratch];
  std::size_t len = format_f64(n.f, buf);
  return "floating point `" + std::string(buf, len) + "`";
}

std::string unknown_variant_message(std::string_view found,
                                    std::span<const std::string_view> spellings) {
  std::string out = "unknown variant `";
  // found comes from the input, so it is quoted and cut; the spellings are the caller's and are
  // added as they are.
  out += qvo_core::text::quote(found);
  out += "`, expected ";
  auto quoted = [&](std::string_view s) {
    out += '`';
    out += s;
    out += '`';
  };
  // One spelling gives `a`, two give `a` or `b`, and three or more give one of `a`, `b`, `c`; an
  // empty list leaves "one of " with nothing after it.
  if (spellings.size() == 1) {
    quoted(spellings[0]);
  } else if (spellings.size() == 2) {
    quoted(spellings[0]);
    out += " or ";
    quoted(spellings[1]);
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < spellings.size(); ++i) {
      if (i) out += ", ";
      quoted(spellings[i]);
    }
  }
  return out;
}

// ---- Reader basics ----------------------------------------------------------

JsonReader::JsonReader(std::string_view input, InputKind kind) : input_(input), kind_(kind) {}

int JsonReader::peek() {
  const std::size_t n = input_.size();
  while (pos_ < n) {
    char c = input_[pos_];
    // Only space, line feed, tab and carriage return are skipped; pos_ stays on the returned byte,
    // not past it.
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++pos_;
  }
  return -1;
}

std::pair<uint64_t, uint64_t> JsonReader::position_of(std::size_t p) const {
  p = std::min(p, input_.size());
  std::string_view head = input_.substr(0, p);
  uint64_t line = 1 + static_cast<uint64_t>(std::count(head.begin(), head.end(), '\n'));
  std::size_t last = head.rfind('\n');
  uint64_t column = last == std::string_view::npos ? p : p - (last + 1);
  return {line, column};
}

void JsonReader::fail_at(std::string message, std::size_t p) const {
  // The position is worked out only on failure, so counting line feeds costs nothing while reading
  // succeeds.
  auto [line, column] = position_of(p);
  throw JsonReadError(std::move(message), line, column);
}

void JsonReader::fail_unplaced(std::string message) {
  // Thrown without a position; the record readers and read_all add the reader's position as the
  // error passes out.
  throw JsonReadError(std::move(message));
}

void JsonReader::place(JsonReadError& e) const {
  // An error that already has a position keeps it.
  if (e.has_position()) return;
  auto [line, column] = position_of(pos_);
  e.set_position(line, column);
}

std::string JsonReader::array_expecting(std::size_t n) {
  return "an array of length " + std::to_string(n);
}

void JsonReader::fail_short_array(std::size_t k, std::string_view expecting) const {
  // Placed at the cursor, with k the number of elements that were read.
  fail_at("invalid length " + std::to_string(k) + ", expected " + std::string(expecting), pos_);
}

void JsonReader::open_container() {
  // The check comes before the decrement, so the allowance never drops below 1; the cursor then
  // steps over the bracket that the caller has peeked.
  if (allowance_ <= 1) fail_at_byte("recursion limit exceeded");
  --allowance_;
  ++pos_;
}

bool JsonReader::next_element(bool first) {
  int c = peek();
  // first means no comma is expected, so ] directly after [ ends an empty list.
  if (c == ']') {
    ++pos_;
    return false;
  }
  if (c < 0) fail_at_end("EOF while parsing a list");
  if (first) return true;
  if (c != ',') fail_at_byte("expected `,` or `]`");
  ++pos_;
  c = peek();
  // A comma followed by ], as in [1,], is refused.
  if (c == ']') fail_at_byte("trailing comma");
  if (c < 0) fail_at_end("EOF while parsing a value");
  return true;
}

bool JsonReader::next_entry(bool first) {
  int c = peek();
  if (c == '}') {
    ++pos_;
    return false;
  }
  if (c < 0) fail_at_end("EOF while parsing an object");
  if (first) {
    // The first key is checked here and later ones after their comma; the cursor is left on the
    // key's opening quote.
    if (c != '"') fail_at_byte("key must be a string");
    return true;
  }
  if (c != ',') fail_at_byte("expected `,` or `}`");
  ++pos_;
  c = peek();
  if (c == '"') return true;
  if (c == '}') fail_at_byte("trailing comma");
  if (c < 0) fail_at_end("EOF while parsing a value");
  fail_at_byte("key must be a string");
}

void JsonReader::read_colon() {
  int c = peek();
  if (c < 0) fail_at_end("EOF while parsing an object");
  if (c != ':') fail_at_byte("expected `:`");
  ++pos_;
}

void JsonReader::close_fixed_array() {
  int c = peek();
  // Called after the last expected element, where ] closes the array; anything else means too many
  // elements.
  if (c == ']') {
    ++pos_;
    return;
  }
  if (c < 0) fail_at_end("EOF while parsing a list");
  if (c == ',') {
    ++pos_;
    c = peek();
    if (c == ']') fail_at_byte("trailing comma");
    if (c < 0) fail_at_end("trailing characters");
  }
  // With two fields, [1,2,3] fails here at the 3; a comma followed by ] was reported as a trailing
  // comma instead.
  fail_at_byte("trailing characters");
}

void JsonReader::closing_step(char bracket) noexcept {
  // Steps over the bracket only if it comes next; used before an unplaced error is placed, and it
  // never throws.
  if (peek() == static_cast<unsigned char>(bracket)) ++pos_;
}

void JsonReader::finish() {
  // Nothing but white space may follow the top value.
  if (peek() >= 0) fail_at_byte("trailing characters");
}

void JsonReader::read_literal() {
  // The literal is picked by the first byte alone, which callers have peeked as n, t or f.
  const char* lit = input_[pos_] == 'n' ? "null" : input_[pos_] == 't' ? "true" : "false";
  std::size_t len = std::strlen(lit);
  for (std::size_t i = 1; i < len; ++i) {
    if (pos_ + i >= input_.size()) fail_at_end("EOF while parsing a value");
    // Compared from the second byte on: "trux" fails placed just after the x, and input that ends
    // inside a literal fails as EOF.
    if (input_[pos_ + i] != lit[i]) fail_at("expected ident", pos_ + i + 1);
  }
  pos_ += len;
}

// ---- Texts --------------------------------------------------------------------

namespace {

// 1 for the bytes that end the fast scan of a text: quote, backslash and
// the control characters.
struct StopTable {
  bool stop[256] = {};
  constexpr StopTable() {
    // Every byte below 0x20 stops the scan, and bytes of 0x80 and above pass it, so UTF-8 is
    // checked separately.
    for (int i = 0; i < 0x20; ++i) stop[i] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr StopTable kStop;

constexpr const char* kControlMessage =
    "control character (\\u0000-\\u001F) found while parsing a string";

}  // namespace

std::string_view JsonReader::read_str() {
  // A value of any other kind is consumed and described in a type error.
  if (peek() != '"') fail_wrong_kind("a string");
  return scan_string();
}

void JsonReader::check_utf8(std::string_view text, std::size_t after_quote) const {
  // Only byte input is validated here, and the error is placed just after the closing quote.
  if (!qvo_core::utf8::is_utf8(text)) fail_at("invalid unicode code point", after_quote);
}

// The cursor stands at the opening quote.
std::string_view JsonReader::scan_string() {
  const char* in = input_.data();
  const std::size_t n = input_.size();
  std::size_t start = ++pos_;
  while (pos_ < n && !kStop.stop[static_cast<unsigned char>(in[pos_])]) ++pos_;
  if (pos_ >= n) fail_at_end("EOF while parsing a string");
  // Fast path with no escape: the result is a view into input_ and lives as long as the input.
  if (in[pos_] == '"') {
    std::string_view text(in + start, pos_ - start);
    ++pos_;
    if (kind_ == InputKind::bytes) check_utf8(text, pos_);
    return text;
  }
  // Slow path: the plain run so far is copied into scratch_, which is reused, so the returned view
  // holds only until the next escaped string is scanned.
  scratch_.assign(in + start, pos_ - start);
  auto read_hex4 = [&]() -> uint32_t {
    // Four characters must remain; a character that is not hex is placed after all four.
    if (n - pos_ < 4) fail_at_end("EOF while parsing a string");
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex_value(static_cast<unsigned char>(in[pos_ + i]));
      if (h < 0) fail_at("invalid escape", pos_ + 4);
      v = v * 16 + static_cast<uint32_t>(h);
    }
    pos_ += 4;
    return v;
  };
  for (;;) {
    std::size_t run = pos_;
    while (pos_ < n && !kStop.stop[static_cast<unsigned char>(in[pos_])]) ++pos_;
    scratch_.append(in + run, pos_ - run);
    if (pos_ >= n) fail_at_end("EOF while parsing a string");
    char c = in[pos_];
    if (c == '"') break;
    // Any other stop byte is a raw control character, which JSON forbids inside a string.
    if (c != '\\') fail_at_byte(kControlMessage);
    if (++pos_ >= n) fail_at_end("EOF while parsing a string");
    char e = in[pos_];
    switch (e) {
      case '"':
        scratch_ += '"';
        break;
      case '\\':
        scratch_ += '\\';
        break;
      case '/':
        scratch_ += '/';
        break;
      case 'b':
        scratch_ += '\b';
        break;
      case 'f':
        scratch_ += '\f';
        break;
      case 'n':
        scratch_ += '\n';
        break;
      case 'r':
        scratch_ += '\r';
        break;
      case 't':
        scratch_ += '\t';
        break;
      case 'u': {
        ++pos_;
        uint32_t u = read_hex4();
        // A low surrogate with no high surrogate before it is refused.
        if (u >= 0xDC00 && u <= 0xDFFF) fail_at("lone leading surrogate in hex escape", pos_);
        if (u >= 0xD800 && u <= 0xDBFF) {
          if (pos_ >= n) fail_at_end("EOF while parsing a string");
          if (in[pos_] != '\\') fail_at_byte("unexpected end of hex escape");
          if (++pos_ >= n) fail_at_end("EOF while parsing a string");
          if (in[pos_] != 'u') fail_at_byte("unexpected end of hex escape");
          ++pos_;
          uint32_t v = read_hex4();
          if (v < 0xDC00 || v > 0xDFFF) fail_at("lone leading surrogate in hex escape", pos_);
          u = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
        }
        qvo_core::utf8::append(scratch_, u);
        continue;  // the cursor already stands after the escape
      }
      default:
        fail_at_byte("invalid escape");
    }
    ++pos_;
  }
  ++pos_;
  // Checked after decoding, so characters produced by escapes are validated as well.
  if (kind_ == InputKind::bytes) check_utf8(scratch_, pos_);
  return scratch_;
}

// Escapes are checked for form only; surrogates and UTF-8 are not.
void JsonReader::skip_string() {
  const char* in = input_.data();
  const std::size_t n = input_.size();
  ++pos_;
  for (;;) {
    while (pos_ < n && !kStop.stop[static_cast<unsigned char>(in[pos_])]) ++pos_;
    if (pos_ >= n) fail_at_end("EOF while parsing a string");
    char c = in[pos_];
    if (c == '"') {
      ++pos_;
      return;
    }
    if (c != '\\') fail_before_byte(kControlMessage);
    if (++pos_ >= n) fail_at_end("EOF while parsing a string");
    char e = in[pos_];
    if (e == 'u') {
      ++pos_;
      // The four digits are checked to be hex, and nothing more.
      if (n - pos_ < 4) fail_at_end("EOF while parsing a string");
      for (int i = 0; i < 4; ++i)
        if (hex_value(static_cast<unsigned char>(in[pos_ + i])) < 0)
          fail_at("invalid escape", pos_ + 4);
      pos_ += 4;
      continue;
    }
    // strchr would match the string's terminating NUL when e is 0, hence the separate test.
    if (!std::strchr("\"\\/bfnrt", e) || e == 0) fail_at_byte("invalid escape");
    ++pos_;
  }
}

// ---- Numbers ------------------------------------------------------------------

namespace {

// What the grammar scan of one number found.
struct NumberScan {
  // Offsets into the input for the whole number, its integer digits and its fraction digits; the
  // fraction offsets stay 0 when there is no fraction.
  std::size_t start = 0, end = 0;
  std::size_t int_start = 0, int_end = 0;
  std::size_t frac_start = 0, frac_end = 0;
  bool negative = false;
  bool fraction = false;
  bool exponent = false;
  bool nonzero = false;           // some digit of the significand is not 0
  bool zero_by_exponent = false;  // exponent beyond 32 bits on a zero value
  // Stays within the int32 range when read for a value; a skip caps it at 2^40.
  int64_t exp_value = 0;
};

constexpr std::errc kOk{};

// Decimal magnitude sign of a nonzero number, enough to tell a value that
// overflowed from one that underflowed.
bool overflows(const NumberScan& s, std::string_view in) {
  // Estimates the decimal exponent of the leading digit: the count of integer digits after leading
  // zeros, or minus the count of zeros leading the fraction.
  int64_t magnitude;
  std::size_t first = s.int_start;
  while (first < s.int_end && in[first] == '0') ++first;
  if (first < s.int_end) {
    magnitude = static_cast<int64_t>(s.int_end - first);
  } else {
    std::size_t f = s.frac_start;
    while (f < s.frac_end && in[f] == '0') ++f;
    magnitude = -static_cast<int64_t>(f - s.frac_start);
  }
  // Called after from_chars has failed: 2e308 gives 1 + 308 > 0, out of range, while 0.0001e-320
  // gives -3 - 320, which rounds to zero.
  return magnitude + s.exp_value > 0;
}

}  // namespace

// The grammar of one number from the cursor (at `-` or a digit); `skipping`
// selects the messages for a skipped value. On return the cursor stands
// after the number.
static NumberScan scan_number(JsonReader& r, std::size_t& pos, bool skipping) {
  std::string_view in = r.input();
  const std::size_t n = in.size();
  NumberScan s;
  s.start = pos;
  // Input that ends inside a number is an invalid number when skipping and an EOF error otherwise,
  // both placed at the end.
  auto cut_short = [&]() {
    if (skipping) r.fail_at("invalid number", n);
    r.fail_at("EOF while parsing a value", n);
  };
  if (in[pos] == '-') {
    s.negative = true;
    ++pos;
    if (pos >= n) cut_short();
    // A minus sign must be followed by a digit, so "-x" and "-.5" fail.
    if (!is_digit(in[pos])) r.fail_at("invalid number", pos + 1);
  }
  s.int_start = pos;
  if (in[pos] == '0') {
    ++pos;
    // A leading zero may not be followed by another digit: "01" fails, placed after the 1.
    if (pos < n && is_digit(in[pos])) r.fail_at("invalid number", pos + 1);
  } else {
    while (pos < n && is_digit(in[pos])) {
      s.nonzero |= in[pos] != '0';
      ++pos;
    }
  }
  s.int_end = pos;
  if (pos < n && in[pos] == '.') {
    s.fraction = true;
    ++pos;
    if (pos >= n) cut_short();
    // A dot needs a digit after it: "1." at the end is cut short, and "1.e5" fails at the e.
    if (!is_digit(in[pos])) r.fail_at("invalid number", pos + 1);
    s.frac_start = pos;
    while (pos < n && is_digit(in[pos])) {
      s.nonzero |= in[pos] != '0';
      ++pos;
    }
    s.frac_end = pos;
  }
  if (pos < n && (in[pos] == 'e' || in[pos] == 'E')) {
    s.exponent = true;
    ++pos;
    bool exp_negative = false;
    if (pos < n && (in[pos] == '+' || in[pos] == '-')) {
      exp_negative = in[pos] == '-';
      ++pos;
    }
    if (pos >= n) cut_short();
    // "1e" or "1e+" at the end is cut short, and any non-digit after the e or its sign fails.
    if (!is_digit(in[pos])) r.fail_at("invalid number", pos + 1);
    int64_t e = 0;
    while (pos < n && is_digit(in[pos])) {
      int64_t next = e * 10 + (in[pos] - '0');
      // Past int32 while reading a value: a nonzero significand with a positive exponent cannot
      // fit and fails; otherwise the remaining digits are skipped and the value is zero, so
      // "1e9999999999" fails while "0e9999999999" and "1e-9999999999" both give zero.
      if (next > std::numeric_limits<int32_t>::max() && !skipping) {
        if (s.nonzero && !exp_negative) r.fail_at("number out of range", pos + 1);
        while (pos < n && is_digit(in[pos])) ++pos;
        s.zero_by_exponent = true;
        break;
      }
      // When skipping, the exponent saturates at 2^40, so any number of digits fits an int64.
      e = std::min<int64_t>(next, int64_t{1} << 40);
      ++pos;
    }
    s.exp_value = exp_negative ? -e : e;
  }
  s.end = pos;
  return s;
}

void JsonReader::skip_number() {
  scan_number(*this, pos_, true);
}

JsonNumber JsonReader::read_number() {
  int c = peek();
  if (c < 0) fail_at_end("EOF while parsing a value");
  // Only a minus sign or a digit can start a number; any other value is consumed and reported as
  // the wrong kind.
  if (c != '-' && !is_digit(c)) fail_wrong_kind("a number");
  NumberScan s = scan_number(*this, pos_, false);
  JsonNumber out;
  const char* first = input_.data() + s.start;
  const char* last = input_.data() + s.end;
  // Plain integers are tried as 64-bit first: 0 to 2^64-1 unsigned and -1 to -2^63 signed;
  // "18446744073709551616" or "-0" falls through to floating.
  if (!s.fraction && !s.exponent) {
    const char* digits = input_.data() + s.int_start;
    uint64_t u = 0;
    auto res = std::from_chars(digits, last, u);
    if (res.ec == kOk) {
      if (!s.negative) {
        out.kind = JsonNumber::Kind::unsigned_int;
        out.u = u;
        return out;
      }
      if (u >= 1 && u <= (uint64_t{1} << 63)) {
        out.kind = JsonNumber::Kind::signed_int;
        // Negated in unsigned arithmetic, so u = 2^63 gives INT64_MIN without signed overflow.
        out.i = static_cast<int64_t>(~u + 1);
        return out;
      }
    }
  }
  out.kind = JsonNumber::Kind::floating;
  if (s.zero_by_exponent) {
    out.f = s.negative ? -0.0 : 0.0;
    return out;
  }
  auto res = std::from_chars(first, last, out.f);
  // from_chars reports result_out_of_range for both overflow and underflow; overflows tells them
  // apart, and an underflow becomes a zero with the number's sign.
  if (res.ec != kOk) {
    if (overflows(s, input_)) fail_at("number out of range", s.end);
    out.f = s.negative ? -0.0 : 0.0;
  }
  return out;
}

double JsonReader::read_f64() {
  int c = peek();
  if (c == '-' || is_digit(c)) {
    NumberScan s = scan_number(*this, pos_, false);
    if (s.zero_by_exponent) return s.negative ? -0.0 : 0.0;
    double v;
    auto res = std::from_chars(input_.data() + s.start, input_.data() + s.end, v);
    if (res.ec == kOk) return v;
    if (overflows(s, input_)) fail_at("number out of range", s.end);
    return s.negative ? -0.0 : 0.0;
  }
  // null is read as NaN.
  if (c == 'n') {
    read_literal();
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (c < 0) fail_at_end("EOF while parsing a value");
  fail_wrong_kind("f64");
}

float JsonReader::read_f32() {
  int c = peek();
  if (c == '-' || is_digit(c)) {
    NumberScan s = scan_number(*this, pos_, false);
    if (s.zero_by_exponent) return s.negative ? -0.0f : 0.0f;
    const char* first = input_.data() + s.start;
    const char* last = input_.data() + s.end;
    float v;
    auto res = std::from_chars(first, last, v);
    if (res.ec == kOk) return v;
    // Float overflow gives an infinity with the number's sign and fails only when a double
    // overflows too: "1e39" gives +inf, while "1e309" fails.
    if (!overflows(s, input_)) return s.negative ? -0.0f : 0.0f;
    double d;
    if (std::from_chars(first, last, d).ec != kOk) fail_at("number out of range", s.end);
    return s.negative ? -std::numeric_limits<float>::infinity()
                      : std::numeric_limits<float>::infinity();
  }
  if (c == 'n') {
    read_literal();
    return std::numeric_limits<float>::quiet_NaN();
  }
  if (c < 0) fail_at_end("EOF while parsing a value");
  fail_wrong_kind("f32");
}

uint32_t JsonReader::read_u32() {
  int c = peek();
  if (c < 0) fail_at_end("EOF while parsing a value");
  if (c != '-' && !is_digit(c)) fail_wrong_kind("u32");
  // Read as a general number so that a bad value can be described: "-1" or 4294967296 is an
  // invalid value, while "1.5" is an invalid type.
  JsonNumber num = read_number();
  if (num.kind == JsonNumber::Kind::unsigned_int && num.u <= 0xFFFFFFFFu)
    return static_cast<uint32_t>(num.u);
  const char* how = num.kind == JsonNumber::Kind::floating ? "invalid type: " : "invalid value: ";
  fail_at(how + describe_number(num) + ", expected u32", pos_);
}

uint64_t JsonReader::read_usize() {
  int c = peek();
  if (c < 0) fail_at_end("EOF while parsing a value");
  if (c != '-' && !is_digit(c)) fail_wrong_kind("usize");
  JsonNumber num = read_number();
  // Any unsigned 64-bit value is accepted.
  if (num.kind == JsonNumber::Kind::unsigned_int) return num.u;
  const char* how = num.kind == JsonNumber::Kind::floating ? "invalid type: " : "invalid value: ";
  fail_at(how + describe_number(num) + ", expected usize", pos_);
}

bool JsonReader::read_null_if_present() {
  // Only an n triggers the read, and a word such as "nope" then fails inside read_literal.
  if (peek() != 'n') return false;
  read_literal();
  return true;
}

// ---- Values of the wrong kind -----------------------------------------------

void JsonReader::fail_wrong_kind(std::string_view expecting) {
  int c = peek();
  if (c < 0) fail_at_end("EOF while parsing a value");
  std::string found;
  // A string, number or literal is consumed first, so the error is placed after it; for [ and {
  // the cursor stays on the bracket.
  if (c == '"') {
    found = describe_text(scan_string());
  } else if (c == '-' || is_digit(c)) {
    found = describe_number(read_number());
  } else if (c == 'n' || c == 't' || c == 'f') {
    read_literal();
    found = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
  } else if (c == '[') {
    found = "sequence";
  } else if (c == '{') {
    found = "map";
  } else {
    fail_at_byte("expected value");
  }
  fail_at("invalid type: " + found + ", expected " + std::string(expecting), pos_);
}

// ---- Fixed arrays, skipping, enumerations -------------------------------------

void JsonReader::read_f64_array(double* out, std::size_t n) {
  read_array(n, [&](std::size_t i) { out[i] = read_f64(); });
}

void JsonReader::read_f32_array(float* out, std::size_t n) {
  read_array(n, [&](std::size_t i) { out[i] = read_f32(); });
}

void JsonReader::read_u32_array(uint32_t* out, std::size_t n) {
  read_array(n, [&](std::size_t i) { out[i] = read_u32(); });
}

void JsonReader::skip_value() {
  // Skips iteratively with this explicit stack, so deep nesting does not recurse and
  // open_container's depth allowance is not consulted.
  std::string open;  // the brackets of the containers being skipped
  for (;;) {
    // A value must begin here.
    int c = peek();
    if (c < 0) fail_at_end("EOF while parsing a value");
    if (c == '"') {
      skip_string();
    } else if (c == '-' || is_digit(c)) {
      skip_number();
    } else if (c == 'n' || c == 't' || c == 'f') {
      read_literal();
    } else if (c == '[') {
      ++pos_;
      c = peek();
      if (c < 0) fail_at_end("EOF while parsing a list");
      // An empty [] is a whole value at once; otherwise the bracket is pushed and the loop goes
      // back to read the first element.
      if (c != ']') {
        open += '[';
        continue;
      }
      ++pos_;
    } else if (c == '{') {
      ++pos_;
      c = peek();
      if (c < 0) fail_at_end("EOF while parsing an object");
      // In an object, the first key and its colon are consumed before pushing, so the next pass
      // reads the value.
      if (c != '}') {
        if (c != '"') fail_at_byte("key must be a string");
        skip_string();
        read_colon();
        open += '{';
        continue;
      }
      ++pos_;
    } else {
      fail_at_byte("expected value");
    }
    // A value ended: close containers until one continues.
    for (;;) {
      if (open.empty()) return;
      c = peek();
      if (open.back() == '[') {
        if (c < 0) fail_at_end("EOF while parsing a list");
        if (c == ']') {
          ++pos_;
          open.pop_back();
          continue;
        }
        if (c != ',') fail_at_byte("expected `,` or `]`");
        ++pos_;
        // After a comma, leave this loop to read the next element.
        break;
      }
      if (c < 0) fail_at_end("EOF while parsing an object");
      if (c == '}') {
        ++pos_;
        open.pop_back();
        continue;
      }
      if (c != ',') fail_at_byte("expected `,` or `}`");
      ++pos_;
      c = peek();
      if (c < 0) fail_at_end("EOF while parsing an object");
      if (c != '"') fail_at_byte("key must be a string");
      // After a comma, the next key and its colon are consumed, then the outer loop reads the
      // value.
      skip_string();
      read_colon();
      break;
    }
  }
}

std::size_t JsonReader::read_enum(std::span<const std::string_view> spellings) {
  auto match = [&](std::string_view text) {
    for (std::size_t i = 0; i < spellings.size(); ++i)
      if (spellings[i] == text) return i;
    // An exact byte match is required; with spellings {a, b}, an unknown "c" fails at the cursor,
    // naming `a` or `b` as expected.
    fail_at(unknown_variant_message(text, spellings), pos_);
  };
  int c = peek();
  if (c < 0) fail_at_end("EOF while parsing a value");
  if (c == '"') return match(scan_string());
  // The object form holds exactly one key, the variant's name, and its value must be null:
  // {"a":null} selects a.
  if (c != '{') fail_at_byte("expected value");
  open_container();
  c = peek();
  if (c < 0) fail_at_end("EOF while parsing an object");
  // {} is refused because a variant name is required.
  if (c == '}') fail_at_byte("expected value");
  if (c != '"') fail_at_byte("key must be a string");
  std::size_t index = match(scan_string());
  read_colon();
  c = peek();
  if (c < 0) fail_at_end("EOF while parsing a value");
  if (c == 'n')
    read_literal();
  else
    fail_wrong_kind("unit");
  c = peek();
  if (c < 0) fail_at_end("EOF while parsing an object");
  // A second key, or anything else before the }, is refused.
  if (c != '}') fail_before_byte("expected value");
  ++pos_;
  close_container();
  return index;
}

// ---- Records ------------------------------------------------------------------

namespace {

constexpr std::size_t kNoField = static_cast<std::size_t>(-1);

std::size_t find_field(const RecordSpec& spec, std::string_view key) {
  for (std::size_t i = 0; i < spec.fields.size(); ++i)
    if (spec.fields[i].key == key) return i;
  return kNoField;
}

void read_object_form(JsonReader& r, const RecordSpec& spec,
                      FunctionRef<void(std::size_t)> read_field) {
  // Bit i marks field i as read, so field indexes must stay below 64 for the shift to be defined.
  uint64_t seen = 0;
  r.open_container();
  try {
    for (bool first = true; r.next_entry(first); first = false) {
      std::size_t index = find_field(spec, r.read_key());
      // Unknown keys are allowed, and their value is skipped whole.
      if (index == kNoField) {
        r.read_colon();
        r.skip_value();
        continue;
      }
      uint64_t bit = uint64_t{1} << index;
      // A repeated known key is refused; the error is unplaced and gets its position in the
      // handler below.
      if (seen & bit)
        JsonReader::fail_unplaced("duplicate field `" + std::string(spec.fields[index].key) + "`");
      seen |= bit;
      r.read_colon();
      // An optional field given as null counts as seen, and read_field is not called for it.
      if (spec.fields[index].presence == Presence::optional && r.read_null_if_present()) continue;
      read_field(index);
    }
  } catch (JsonReadError& e) {
    // An unplaced error, from fail_unplaced or thrown inside read_field, gets the reader's
    // position after stepping over a } that comes directly next; placed errors pass on unchanged.
    if (!e.has_position()) {
      r.closing_step('}');
      r.place(e);
    }
    throw;
  }
  // Missing required fields are reported after the closing }, the first in field order.
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    if (spec.fields[i].presence == Presence::required && !(seen & (uint64_t{1} << i)))
      r.fail_at("missing field `" + std::string(spec.fields[i].key) + "`", r.offset());
  }
  r.close_container();
}

void read_array_form(JsonReader& r, const RecordSpec& spec,
                     FunctionRef<void(std::size_t)> read_field) {
  const std::size_t n = spec.fields.size();
  std::size_t i = 0;
  bool closed = false;
  r.open_container();
  try {
    for (; i < n; ++i) {
      // Element i is field i; a ] before all n fields have been read ends the array early.
      if (!r.next_element(i == 0)) {
        closed = true;
        break;
      }
      if (spec.fields[i].presence == Presence::optional && r.read_null_if_present()) continue;
      read_field(i);
    }
  } catch (JsonReadError& e) {
    if (!e.has_position()) {
      r.closing_step(']');
      r.place(e);
    }
    throw;
  }
  // Closing early is allowed only when every remaining field is optional: with fields (required,
  // required, optional), [1] fails as invalid length 1.
  if (closed) {
    for (; i < n; ++i) {
      if (spec.fields[i].presence == Presence::required)
        r.fail_at(
            "invalid length " + std::to_string(i) + ", expected " + std::string(spec.length_text),
            r.offset());
    }
  } else {
    // With all n fields read, the array must close now, so extra elements fail.
    r.close_fixed_array();
  }
  r.close_container();
}

}  // namespace

void read_record(JsonReader& r, const RecordSpec& spec, FunctionRef<void(std::size_t)> read_field) {
  int c = r.peek();
  if (c == '{') {
    read_object_form(r, spec, read_field);
  } else if (c == '[') {
    read_array_form(r, spec, read_field);
  } else {
    // Anything else, end of input included, is reported by fail_wrong_kind against spec.expecting.
    r.fail_wrong_kind(spec.expecting);
  }
}

// Runs body over a fresh reader and requires nothing but white space after it.
void read_all(std::string_view input, InputKind kind, FunctionRef<void(JsonReader&)> body) {
  JsonReader r(input, kind);
  try {
    body(r);
    r.finish();
  } catch (JsonReadError& e) {
    // Any error without a position is placed where the reader had reached before it is rethrown.
    r.place(e);
    throw;
  }
}

}  // namespace qvo_json

#include "nastran/cards.hpp"

#include <algorithm>
#include <charconv>
#include <span>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace qvo_nastran {

using qvo_core::utf8::trim_white_space;

namespace {

constexpr std::size_t kFieldWidth = 8;
constexpr std::size_t kFixedColumns = 72;

bool is_utf8_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Byte `at` of `line` moved back to the start of the character it falls in, so
// a column cut never splits a multi-byte character; the line's end when `at`
// lies beyond it.
std::size_t cut_at(std::string_view line, std::size_t at) {
  if (at >= line.size()) return line.size();
  while (at > 0 && is_utf8_continuation(line[at])) --at;
  return at;
}

// A byte that is a whole character and not white space.
bool is_plain(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > ' ' && u < 0x80;
}

// `t` without white space at either end. Blanks, which pad nearly every
// field, go here; the Unicode trim runs only when other white space may be
// left at an end.
inline std::string_view trim_field(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (t.empty() || (is_plain(t.front()) && is_plain(t.back()))) return t;
  return trim_white_space(t);
}

bool opens_with_marker(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '+');
}

// A "*" in column 1 continues a card in large field (16-column fields).
bool is_large_field_line(std::string_view line) {
  return !line.empty() && line[0] == '*';
}

// A free-field line may also open with its comma: its first field, the
// continuation marker, is then empty (",7,8" after a CHEXA's first line). A
// leading tab blanks the marker columns as a blank does: Femap writes
// fixed-field continuations so, and a free-field one ("\t,5,6") starts at its
// first comma.
bool continues_card(std::string_view line) {
  if (opens_with_marker(line)) return true;
  if (line.empty()) return false;
  return line[0] == ',' || line[0] == '\t' || is_large_field_line(line);
}

// Blank and "$" comment lines, indented ones too, belong to no card.
bool is_skipped(std::string_view line) {
  if (!line.empty()) {
    const unsigned char c = static_cast<unsigned char>(line[0]);
    // Most lines start with a letter or digit: no trim needed to decide.
    if (c > ' ' && c < 0x80) return c == '$';
  }
  const std::string_view t = trim_white_space(line);
  return t.empty() || t[0] == '$';
}

std::string_view raw_name(std::string_view line) {
  const std::size_t comma = line.find(',');
  if (comma != std::string_view::npos) return line.substr(0, comma);
  return line.substr(0, cut_at(line, kFieldWidth));
}

// A comma-less line cut at a tab in its name's columns: the tab moves it on
// to column 9, where the name's field ends.
std::string_view before_name_tab(std::string_view line) {
  if (line.find(',') != std::string_view::npos) return line;
  const std::size_t columns = std::min(line.size(), kFieldWidth);
  for (std::size_t i = 0; i < columns; ++i) {
    if (line[i] == '\t') return line.substr(0, i);
  }
  return line;
}

// Upper-cased as it is copied: a name is a few bytes, and the string keeps
// its storage from card to card.
void name_into(std::string_view line, std::string& out) {
  std::string_view name = trim_field(raw_name(line));
  // Large field's star may stand in column 8, after blanks ("GRID   *", as
  // Patran writes it): it marks the form, and the name is the same.
  const bool star_apart =
      !name.empty() && name.back() == '*' && name.size() > 1 && name[name.size() - 2] == ' ';
  if (star_apart) [[unlikely]] {
    name = trim_field(name.substr(0, name.size() - 1));
    out.resize(name.size() + 1);
    out.back() = '*';
  } else {
    out.resize(name.size());
  }
  std::transform(name.begin(), name.end(), out.begin(),
                 [](char c) { return qvo_core::text::ascii_upper(c); });
}

bool has_comma(const RawCard& card) {
  for (std::string_view line : card.lines) {
    if (line.find(',') != std::string_view::npos) return true;
  }
  return false;
}

// Where the data of a free-field line begins. A continuation line's text
// before its first comma is its marker (gmsh writes "+E81,40,22"), never data.
std::size_t free_field_start(std::string_view line, bool continuation) {
  const std::size_t comma = line.find(',');
  if (continuation && comma != std::string_view::npos) return comma;
  if (opens_with_marker(line)) return 0;
  if (comma != std::string_view::npos) return comma;
  return cut_at(line, kFieldWidth);
}

// Free-field data pieces of one line hold fields 2 to 9; a ninth piece is
// the line's continuation field.
constexpr std::size_t kFreeDataFields = 8;

void free_fields(std::string_view line, bool continuation, bool continued, bool keep_blanks,
                 std::vector<std::string_view>& out) {
  std::size_t pos = free_field_start(line, continuation);
  if ((continuation || keep_blanks) && pos < line.size() && line[pos] == ',') {
    // Only the comma after the marker goes: ",,7" holds a blank field, then 7.
    ++pos;
  } else {
    while (pos < line.size() && line[pos] == ',') ++pos;
  }
  if (pos >= line.size()) return;
  const std::size_t first = out.size();
  std::string_view rest = line.substr(pos);
  while (true) {
    const std::size_t comma = rest.find(',');
    out.push_back(trim_field(rest.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // The last piece before a continuation line is that line's marker
  // ("...,20,+E81"), which names the next line rather than holding data; an
  // empty ninth piece is a blank marker ("...,5,6," before ",7,8").
  if (!continued) return;
  const bool blank_marker = out.back().empty() && out.size() - first == kFreeDataFields + 1;
  if (blank_marker || (!out.back().empty() && out.back()[0] == '+')) out.pop_back();
}

// Each field starts where the one before it stopped. Inlined into both of
// its callers: every fixed-field line of a deck comes here.
[[gnu::always_inline]] inline void fixed_fields(std::string_view line,
                                                std::vector<std::string_view>& out) {
  const std::size_t end = cut_at(line, kFixedColumns);
  std::size_t begin = std::min(cut_at(line, kFieldWidth), end);
  for (std::size_t column = 2 * kFieldWidth; begin < end; column += kFieldWidth) {
    const std::size_t stop = std::min(cut_at(line, column), end);
    out.emplace_back(line.data() + begin, stop - begin);
    begin = stop;
  }
}

// Only the counted columns of a fixed-field line are searched.
bool holds_tab(std::string_view line) {
  return line.substr(0, kFixedColumns).find('\t') != std::string_view::npos;
}

// The counted columns of a fixed-field line, each tab padded with blanks to
// the next 8-column stop, appended to `out`; a character that the last
// counted column cuts is copied whole. At most kExpandedLine bytes.
constexpr std::size_t kExpandedLine = kFixedColumns + kFieldWidth + 3;

std::string_view expand_tabs(std::string_view line, std::vector<char>& out) {
  const std::size_t start = out.size();
  for (char c : line) {
    const std::size_t column = out.size() - start;
    // Past the counted columns only the rest of a cut character follows:
    // three bytes at most, however many continuation bytes a bad file holds.
    if (column >= kFixedColumns && (!is_utf8_continuation(c) || column >= kFixedColumns + 3)) {
      break;
    }
    if (c == '\t') {
      out.insert(out.end(), kFieldWidth - column % kFieldWidth, ' ');
    } else {
      out.push_back(c);
    }
  }
  return {out.data() + start, out.size() - start};
}

// The fields of a fixed-field card; lines with tabs are cut from expanded
// copies, laid out in storage reserved once so that no view moves.
void fixed_card_fields(const RawCard& card, std::vector<std::string_view>& out,
                       std::vector<char>& expanded) {
  if (!card.may_hold_tabs) [[likely]] {
    for (std::string_view line : card.lines) fixed_fields(line, out);
    return;
  }
  expanded.clear();
  expanded.reserve(card.lines.size() * kExpandedLine);
  for (std::string_view line : card.lines) {
    fixed_fields(holds_tab(line) ? expand_tabs(line, expanded) : line, out);
  }
}

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string_view without_sign(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return s;
}

// Digits with one decimal point and at least one digit: "1.", ".5", "2.25".
bool is_pointed_mantissa(std::string_view s) {
  const std::size_t point = s.find('.');
  if (point == std::string_view::npos) return false;
  const std::string_view whole = s.substr(0, point);
  const std::string_view frac = s.substr(point + 1);
  if (whole.empty() && frac.empty()) return false;
  return (whole.empty() || is_digits(whole)) && (frac.empty() || is_digits(frac));
}

// Short texts are rewritten on the stack; only very long fields allocate.
class NumberText {
 public:
  // The pieces joined; the result may be edited in place.
  std::span<char> set(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    const std::size_t n = a.size() + b.size() + c.size();
    char* p = buf_;
    if (n > sizeof(buf_)) {
      big_.resize(n);
      p = big_.data();
    }
    char* q = p;
    for (std::string_view s : {a, b, c}) {
      s.copy(q, s.size());
      q += s.size();
    }
    return {p, n};
  }

 private:
  char buf_[64];
  std::string big_;
};

// Nastran's small-field reals drop the exponent letter: 1.0-3, 2.1+11, -.5-2.
// Only a mantissa with a decimal point qualifies, so 7+2 stays text.
std::optional<double> implicit_exponent(std::string_view s) {
  const std::size_t lead = s.size() - without_sign(s).size();
  const std::size_t sign = s.find_first_of("+-", lead);
  if (sign == std::string_view::npos) return std::nullopt;
  const std::string_view mantissa = s.substr(lead, sign - lead);
  const std::string_view exponent = s.substr(sign);
  if (!is_pointed_mantissa(mantissa) || !is_digits(exponent.substr(1))) return std::nullopt;
  NumberText text;
  double value;
  const std::span<char> joined = text.set(s.substr(0, sign), "e", exponent);
  if (!qvo_core::text::parse_f64({joined.data(), joined.size()}, value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

CardCursor::CardCursor(std::string_view text)
    : lines_(text), text_(text), tabs_(text.find('\t') != std::string_view::npos) {
  card_.may_hold_tabs = tabs_;
}

// A "$" ends the data of its line, as the solver reads it: what follows is a
// comment, whatever the form ("0.      $ fixed", "0.0 $ GROUND").
std::string_view CardCursor::without_comment(std::string_view line) {
  const auto begin = static_cast<std::size_t>(line.data() - text_.data());
  if (!dollar_found_ || dollar_ < begin) {
    dollar_ = text_.find('$', begin);
    if (dollar_ == std::string_view::npos) dollar_ = text_.size();
    dollar_found_ = true;
  }
  if (dollar_ >= begin + line.size()) return line;
  return line.substr(0, dollar_ - begin);
}

bool CardCursor::next_line(std::string_view& line) {
  if (pending_) {
    line = *pending_;
    pending_.reset();
    return true;
  }
  while (lines_.next(line)) {
    if (!is_skipped(line)) {
      line = without_comment(line);
      return true;
    }
  }
  return false;
}

bool CardCursor::next(const RawCard*& card) {
  std::string_view line;
  while (next_line(line)) {
    if (open_ && continues_card(line)) {
      card_.lines.push_back(line);
      // A card with a large-field line is a large-field card, named so.
      if (is_large_field_line(line) && card_.name.back() != '*') card_.name.push_back('*');
      continue;
    }
    if (open_) {
      // This line closes the card; it opens the next one on the next call.
      pending_ = line;
      open_ = false;
      card = &card_;
      return true;
    }
    name_into(tabs_ ? before_name_tab(line) : line, card_.name);
    if (card_.name.empty()) continue;
    card_.lines.clear();
    card_.lines.push_back(line);
    open_ = true;
  }
  if (!open_) return false;
  open_ = false;
  card = &card_;
  return true;
}

std::vector<RawCard> read_cards(std::string_view text) {
  std::vector<RawCard> cards;
  CardCursor cursor(text);
  const RawCard* card;
  while (cursor.next(card)) cards.push_back(*card);
  return cards;
}

std::string extract_card_name(std::string_view line) {
  std::string name;
  name_into(before_name_tab(line.substr(0, line.find('$'))), name);
  return name;
}

void card_fields(const RawCard& card, std::vector<std::string_view>& out,
                 std::vector<char>& expanded) {
  out.clear();
  const std::size_t n = card.lines.size();
  if (has_comma(card)) {
    // GRDSET's first field is blank by definition ("GRDSET,,5,,,,,34"): it
    // must not vanish, or every default would move down by one.
    const bool keep_blanks = card.name == "GRDSET";
    for (std::size_t i = 0; i < n; ++i) {
      free_fields(card.lines[i], i > 0, i + 1 < n, keep_blanks, out);
    }
  } else {
    fixed_card_fields(card, out, expanded);
  }
}

CardFields card_fields(const RawCard& card) {
  CardFields out;
  card_fields(card, out.values, out.expanded);
  return out;
}

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A trimmed field as an integer: an optional sign, then digits that fit.
std::optional<int64_t> int_of(std::string_view t) {
  // from_chars takes "-" but not "+".
  if (t.size() > 1 && t[0] == '+' && is_digit(t[1])) t.remove_prefix(1);
  int64_t value;
  const char* const end = t.data() + t.size();
  const auto [stop, ec] = std::from_chars(t.data(), end, value);
  if (ec != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

// A fixed field pads its integer with blanks to eight columns: the digits are
// read once, in place, with no check of them beforehand.
std::optional<int64_t> get_int(const std::vector<std::string_view>& fields, std::size_t index) {
  if (index >= fields.size()) return std::nullopt;
  return int_of(trim_field(fields[index]));
}

std::optional<double> get_float(const std::vector<std::string_view>& fields, std::size_t index) {
  if (index >= fields.size()) return std::nullopt;
  std::string_view t = trim_field(fields[index]);
  if (t.empty()) return std::nullopt;
  NumberText text;
  if (std::any_of(t.begin(), t.end(), [](char c) { return c == 'D' || c == 'd'; })) {
    const std::span<char> copy = text.set(t);
    for (char& c : copy) {
      if (c == 'D' || c == 'd') c = 'E';
    }
    t = {copy.data(), copy.size()};
  }
  double value;
  if (qvo_core::text::parse_f64(t, value)) return value;
  return implicit_exponent(t);
}

}  // namespace qvo_nastran

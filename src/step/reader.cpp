/*
 * Parses exchange-structure text into an EntityTable without copying it. Parser turns each value
 * into a small StepValue that either views the text or names a range of the shared value pool, and
 * read_instances drives it over the DATA section, grouping the entities each instance writes and
 * filing the instance under its id. Ids that are short plain numbers go into a dense array sized
 * from the text length and the rest into a hash map; a repeated id replaces the earlier instance
 * in place. Section helpers find keywords while skipping strings and comments, and data_section
 * falls back to a cut of DATA; to ENDSEC; when the direct read fails. All views point into the
 * parsed text, which must outlive the table.
 */
#include "step/reader.hpp"

#include <algorithm>
#include <limits>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "step/step_error.hpp"
#include "step/string_text.hpp"

namespace qvo_step {

using qvo_core::utf8::white_space_at;

// ---- values ---------------------------------------------------------------

StepValue StepValue::real(double v) {
  StepValue out;
  out.kind_ = ValueKind::Real;
  out.real_ = v;
  return out;
}

StepValue StepValue::view(ValueKind kind, std::string_view text) {
  StepValue out;
  out.kind_ = kind;
  // Only a pointer and a length are stored, so the value views the parsed text rather than owning
  // a copy.
  out.text_ = text.data();
  out.size_ = text.size();
  return out;
}

StepValue StepValue::range(ValueKind kind, uint32_t first, uint32_t count) {
  StepValue out;
  out.kind_ = kind;
  // Here first_ is a position in the value pool and size_ an element count, not a text length.
  out.first_ = first;
  out.size_ = count;
  return out;
}

StepValue StepValue::typed(std::string_view keyword, uint32_t held) {
  StepValue out = view(ValueKind::Typed, keyword);
  // The keyword is viewed like text; first_ holds the pool index of the single value in
  // parentheses.
  out.first_ = held;
  return out;
}

StepValue StepValue::bare(ValueKind kind) {
  StepValue out;
  out.kind_ = kind;
  return out;
}

std::string StepValue::string_text() const {
  // The view keeps the file's escapes and doubled quotes; they are resolved only here, on demand.
  return unescape_step_string(raw());
}

std::string StepValue::enum_text() const {
  // The parser strips the dots, so they are put back and .T. reads back as written.
  std::string out = ".";
  out.append(raw());
  out.push_back('.');
  return out;
}

// ---- table ----------------------------------------------------------------

std::span<const Entity> EntityTable::find(std::string_view id) const {
  // An unknown id gives an empty span rather than an error.
  const auto index = index_of(id);
  if (!index) return {};
  return entities_of(instances_[*index]);
}

namespace {

// The number of an identifier "#" and digits without leading zeros (at most
// eleven, so it fits any bound), or nothing.
std::optional<uint64_t> plain_number(std::string_view id) {
  // Rejecting leading zeros keeps #01 and #1 apart, since both would give 1; such ids go to the
  // hash map instead. Eleven digits reach at most 99,999,999,999, well inside uint64_t.
  if (id.size() < 2 || id.size() > 12 || (id[1] == '0' && id.size() > 2)) return std::nullopt;
  uint64_t n = 0;
  for (std::size_t i = 1; i < id.size(); ++i) {
    const char c = id[i];
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

}  // namespace

std::optional<uint32_t> EntityTable::index_of(std::string_view id) const {
  // An id below dense_limit_ is looked up only in the dense array, because store never puts such
  // an id into index_; a slot holds the instance index plus one.
  if (const auto n = plain_number(id); n && *n < dense_limit_) {
    if (*n >= dense_.size() || dense_[*n] == kAbsent) return std::nullopt;
    return dense_[*n] - 1;
  }
  const auto it = index_.find(id);
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

void EntityTable::reserve_for(std::size_t bytes) {
  // No instance takes fewer than six bytes ("#1=A()" and ";"), and real files
  // spend tens of bytes on each; the array is at most one byte per text byte.
  dense_limit_ = std::max<std::size_t>(1024, bytes / 4);
  // For a 400,000-byte text, ids below #100,000 use the dense array and room for about 8,333
  // instances is reserved; below 4,096 bytes the limit stays at 1,024.
  instances_.reserve(bytes / 48);
}

void EntityTable::add_entity(std::string_view name, const StepValue& params) {
  // params is the argument list just parsed, so the entity keeps its parameters' pool range and
  // their count.
  entities_.push_back({name, params.first(), static_cast<uint32_t>(params.count())});
}

void EntityTable::store(std::string_view id) {
  // Both checks keep entity and instance indices, including the plus-one dense slots, inside
  // uint32_t.
  if (entities_.size() > std::numeric_limits<uint32_t>::max() ||
      instances_.size() >= std::numeric_limits<uint32_t>::max() - 1) {
    throw StepError::parse("too many entities");
  }
  // open_ marks where this instance's entities began, so the calls must run begin_instance, then
  // add_entity for each entity, then store.
  const Instance inst{id, open_, static_cast<uint32_t>(entities_.size() - open_)};
  const uint32_t next = static_cast<uint32_t>(instances_.size());
  if (const auto n = plain_number(id); n && *n < dense_limit_) {
    if (*n >= dense_.size()) {
      // Grows to at least n+1 and otherwise doubles, capped at dense_limit_: with 6 slots, #7
      // grows the array to 12, then #100 grows it to 101.
      dense_.resize(
          std::min<std::size_t>(dense_limit_, std::max<std::size_t>(*n + 1, dense_.size() * 2)),
          kAbsent);
    }
    uint32_t& slot = dense_[*n];
    // A new id takes the next instance index; a repeated id keeps its first slot, so place
    // overwrites the earlier instance and the table does not grow.
    if (slot == kAbsent) slot = next + 1;
    place(slot - 1, inst);
    return;
  }
  // For a repeated id try_emplace returns the existing index, which place then overwrites.
  const auto [it, fresh] = index_.try_emplace(id, next);
  place(it->second, inst);
}

void EntityTable::place(uint32_t at, const Instance& inst) {
  // Only a new id arrives with at equal to the current size; a repeated one points at an existing
  // instance.
  if (at == instances_.size()) {
    instances_.push_back(inst);
  } else {
    instances_[at] = inst;
  }
  // Large instances are indexed, and so is any that was indexed before, so replacing it with a
  // small instance erases its stale name index.
  if (inst.count > kIndexedFrom || by_name_.contains(at)) index_names(at);
}

const Entity* EntityTable::entity_named(std::string_view id, std::string_view name) const {
  const auto index = index_of(id);
  if (!index) return nullptr;
  const Instance& inst = instances_[*index];
  // Large instances use the sorted name index and small ones are scanned; both give the first
  // entity of that name in instance order.
  if (inst.count > kIndexedFrom) {
    const auto& names = by_name_.at(*index);
    const auto it =
        std::lower_bound(names.begin(), names.end(), name,
                         [](const auto& entry, std::string_view n) { return entry.first < n; });
    return it != names.end() && it->first == name ? &entities_[it->second] : nullptr;
  }
  for (const Entity& e : entities_of(inst)) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

void EntityTable::index_names(uint32_t instance) {
  const Instance& inst = instances_[instance];
  if (inst.count <= kIndexedFrom) {
    by_name_.erase(instance);
    return;
  }
  auto& names = by_name_[instance];
  names.clear();
  // Each name is paired with its entity's position in entities_, which entity_named returns
  // through.
  for (uint32_t i = inst.first; i < inst.first + inst.count; ++i)
    names.emplace_back(entities_[i].name, i);
  // Stable, so that the first entity of each name stays first.
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // unique keeps the first of each run of equal names, and after the stable sort that is the
  // earliest entity of that name.
  names.erase(std::unique(names.begin(), names.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              names.end());
}

const Entity* find_entity_named(const EntityTable& table, std::string_view id,
                                std::string_view name) {
  return table.entity_named(id, name);
}

// ---- parser ---------------------------------------------------------------

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_keyword_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool is_continuation(char c) {
  // A UTF-8 continuation byte has the pattern 10xxxxxx, so counting the other bytes counts code
  // points.
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t code_points_in(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += !is_continuation(c);
  return n;
}

// True when at least `n` code points start at or after byte `from`.
bool has_code_points(std::string_view s, std::size_t from, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = from; i < s.size() && seen < n; ++i) seen += !is_continuation(s[i]);
  return seen >= n;
}

std::size_t last_code_point_start(std::string_view s) {
  // Steps back over continuation bytes from the last byte; s must not be empty.
  std::size_t i = s.size() - 1;
  while (i > 0 && is_continuation(s[i])) --i;
  return i;
}

}  // namespace

std::size_t Parser::code_point_position() const {
  // Walks the whole prefix, so it is called only while building an error message; positions there
  // count code points, not bytes.
  return code_points_in(text_.substr(0, pos_));
}

void Parser::advance_code_point() {
  // Skips the lead byte, then any continuation bytes after it.
  ++pos_;
  while (pos_ < text_.size() && is_continuation(text_[pos_])) ++pos_;
}

std::string_view Parser::take_digits() {
  const std::size_t start = pos_;
  while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  return text_.substr(start, pos_ - start);
}

// At a "/": skips one comment; false when the "/" opens none.
bool Parser::skip_comment() {
  const std::size_t n = text_.size();
  // A final '/' with nothing after it opens no comment.
  if (pos_ + 1 >= n) return false;
  const char next = text_[pos_ + 1];
  if (next == '*') {
    const std::size_t body = pos_ + 2;
    const std::size_t close =
        has_code_points(text_, pos_, 4) ? text_.find("*/", body) : std::string_view::npos;
    if (close != std::string_view::npos) {
      pos_ = close + 2;
    } else {
      // An unclosed comment leaves the text's last code point unread.
      pos_ = body < n ? std::max(body, last_code_point_start(text_)) : n;
    }
    return true;
  }
  if (next == '/') {
    const std::size_t lf = text_.find('\n', pos_ + 2);
    // The newline is left for the white-space loop.
    pos_ = lf == std::string_view::npos ? n : lf;
    return true;
  }
  return false;
}

void Parser::skip_ws() {
  const std::size_t n = text_.size();
  while (pos_ < n) {
    const char c = text_[pos_];
    // Space and the ASCII controls from tab to carriage return.
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      ++pos_;
    } else if (c == '/') {
      // A '/' that opens no comment ends the white space and is left for the caller.
      if (!skip_comment()) return;
    } else if (static_cast<unsigned char>(c) < 0x80) {
      return;  // every other ASCII character, without a call per token
    } else {
      // white_space_at gives the byte length of a non-ASCII white-space character, or 0 to stop.
      const std::size_t w = white_space_at(text_, pos_);
      if (w == 0) return;
      pos_ += w;
    }
  }
}

void Parser::expect_str(std::string_view literal) {
  skip_ws();
  // A literal cut short by the end of the text fails the comparison too.
  if (text_.substr(pos_, literal.size()) != literal) {
    throw StepError::parse("expected '" + std::string(literal) + "' at position " +
                           std::to_string(code_point_position()));
  }
  pos_ += literal.size();
}

std::string_view Parser::read_entity_name() {
  skip_ws();
  // Digits are accepted in any position, first included.
  const std::size_t start = pos_;
  while (pos_ < text_.size() && is_keyword_char(text_[pos_])) ++pos_;
  if (pos_ == start) throw StepError::parse("expected entity name");
  return text_.substr(start, pos_ - start);
}

StepValue Parser::parse_value() {
  return value_at_depth(0);
}

StepValue Parser::parse_arg_list_until_close() {
  return list_rest(0);
}

void Parser::check_depth(int depth) const {
  // Lists and typed values each add one level, which bounds the recursion on deeply nested input.
  if (depth > kMaxNesting) {
    throw StepError::parse("nesting too deep at position " + std::to_string(code_point_position()));
  }
}

uint32_t Parser::pool_index() const {
  // Refusing at the uint32_t maximum keeps every pool index stored in a StepValue exact.
  if (pool_.size() >= std::numeric_limits<uint32_t>::max()) {
    throw StepError::parse("too many values");
  }
  return static_cast<uint32_t>(pool_.size());
}

StepValue Parser::value_at_depth(int depth) {
  skip_ws();
  if (at_end()) throw StepError::parse("unexpected end of input");
  const char c = text_[pos_];
  switch (c) {
    case '#': {
      // The reference keeps its '#' and the digits after it; a '#' without digits gives the view
      // "#".
      const std::size_t start = pos_++;
      take_digits();
      return StepValue::view(ValueKind::Ref, text_.substr(start, pos_ - start));
    }
    case '$':
      ++pos_;
      return StepValue::bare(ValueKind::Null);
    case '*':
      ++pos_;
      return StepValue::bare(ValueKind::Derived);
    case '\'':
      return quoted_string();
    case '(':
      check_depth(depth + 1);
      ++pos_;
      return list_rest(depth + 1);
    case '.':
      return enumeration();
    default:
      break;
  }
  // A sign also starts a number, and number() fails on a literal it cannot convert.
  if (c == '+' || c == '-' || is_digit(c)) return number();
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') return typed_value(depth);
  const std::size_t start = pos_;
  // The error quotes the whole UTF-8 character, lead byte and continuation bytes.
  std::size_t end = start + 1;
  while (end < text_.size() && is_continuation(text_[end])) ++end;
  throw StepError::parse("unexpected character '" +
                         qvo_core::text::quote(text_.substr(start, end - start)) +
                         "' at position " + std::to_string(code_point_position()));
}

StepValue Parser::list_rest(int depth) {
  // scratch_ is shared by all nesting levels: each list collects its values above base, and a
  // nested list moves its own values to pool_ and truncates back before the outer list continues.
  // For "(1,(2,3))" the inner list fills pool [2,3] as range (0,2), then the outer adds [1, that
  // list] as range (2,2).
  const std::size_t base = scratch_.size();
  const std::size_t n = text_.size();
  for (;;) {
    skip_ws();
    if (pos_ < n && text_[pos_] == ')') {
      ++pos_;
      break;
    }
    scratch_.push_back(value_at_depth(depth));
    skip_ws();
    // The comma is optional, so values separated only by white space also form a list; text ending
    // before ')' fails in value_at_depth.
    if (pos_ < n && text_[pos_] == ',') ++pos_;
  }
  const uint32_t first = pool_index();
  const std::size_t count = scratch_.size() - base;
  // first + count must fit in uint32_t so that the end of the range can be represented.
  if (count > std::numeric_limits<uint32_t>::max() - first) {
    throw StepError::parse("too many values");
  }
  pool_.insert(pool_.end(), scratch_.begin() + static_cast<std::ptrdiff_t>(base), scratch_.end());
  scratch_.resize(base);
  return StepValue::range(ValueKind::List, first, static_cast<uint32_t>(count));
}

StepValue Parser::quoted_string() {
  const std::size_t start = ++pos_;
  for (;;) {
    const std::size_t quote = text_.find('\'', pos_);
    if (quote == std::string_view::npos) {
      // An unclosed string runs to the end of the text instead of failing.
      pos_ = text_.size();
      return StepValue::view(ValueKind::String, text_.substr(start));
    }
    // A doubled quote belongs to the string, so 'it''s' is one value, and the view keeps both
    // quotes for string_text.
    if (quote + 1 < text_.size() && text_[quote + 1] == '\'') {
      pos_ = quote + 2;
      continue;
    }
    pos_ = quote + 1;
    return StepValue::view(ValueKind::String, text_.substr(start, quote - start));
  }
}

StepValue Parser::enumeration() {
  const std::size_t start = ++pos_;
  // The value is the text between the dots; with no closing dot it runs to the end of the text.
  const std::size_t dot = text_.find('.', pos_);
  if (dot == std::string_view::npos) {
    pos_ = text_.size();
    return StepValue::view(ValueKind::Enum, text_.substr(start));
  }
  pos_ = dot + 1;
  return StepValue::view(ValueKind::Enum, text_.substr(start, dot - start));
}

StepValue Parser::number() {
  const std::size_t start = pos_;
  const std::size_t n = text_.size();
  // Scans an optional sign, digits, an optional fraction and an optional exponent, so "1.E-3" is
  // taken whole; parse_f64 alone decides whether the literal is valid.
  if (text_[pos_] == '+' || text_[pos_] == '-') ++pos_;
  take_digits();
  if (pos_ < n && text_[pos_] == '.') {
    ++pos_;
    take_digits();
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    take_digits();
  }
  const std::string_view literal = text_.substr(start, pos_ - start);
  double v = 0.0;
  if (!qvo_core::text::parse_f64(literal, v)) {
    throw StepError::parse("invalid number '" + qvo_core::text::quote(literal) +
                           "': invalid float literal");
  }
  return StepValue::real(v);
}

StepValue Parser::typed_value(int depth) {
  const std::string_view keyword = read_entity_name();
  skip_ws();
  // A bare keyword is not a value; it must open a parenthesis.
  if (at_end() || text_[pos_] != '(') {
    throw StepError::parse("unexpected identifier '" + qvo_core::text::quote(keyword) +
                           "' in value context at position " +
                           std::to_string(code_point_position()));
  }
  check_depth(depth + 1);
  ++pos_;
  const StepValue inner = value_at_depth(depth + 1);
  // The inner value enters the pool after anything it contains, so held points at the value
  // itself.
  const uint32_t held = pool_index();
  pool_.push_back(inner);
  skip_ws();
  // A missing closing parenthesis is not an error here.
  if (pos_ < text_.size() && text_[pos_] == ')') ++pos_;
  return StepValue::typed(keyword, held);
}

// ---- sections -------------------------------------------------------------

namespace {

constexpr std::string_view kEndOfSection = "ENDSEC;";

// Past the string or comment that opens at `at`; `at` itself when none does.
// A string or comment left open runs to the end.
std::size_t past_string_or_comment(std::string_view text, std::size_t at) {
  const auto past = [&](std::size_t found, std::size_t length) {
    return found == std::string_view::npos ? text.size() : found + length;
  };
  // A doubled quote ends one string and opens the next, so "'it''s'" is skipped as two adjacent
  // strings and lands in the same place.
  if (text[at] == '\'') return past(text.find('\'', at + 1), 1);
  if (text[at] != '/' || at + 1 >= text.size()) return at;
  if (text[at + 1] == '*') return past(text.find("*/", at + 2), 2);
  // A line comment ends before its newline, hence the length 0.
  if (text[at + 1] == '/') return past(text.find('\n', at + 2), 0);
  return at;
}

// The first `keyword` at or after `from` that lies outside strings and
// comments, so that a description or a comment cannot open or close a
// section. Only header-sized stretches are scanned this way: the data
// section's end is found by its instance loop.
std::size_t find_outside_strings(std::string_view text, std::string_view keyword,
                                 std::size_t from) {
  std::size_t at = from;
  while (at < text.size()) {
    // Each string or comment is jumped over in one step, so a keyword matches only outside them.
    const std::size_t past = past_string_or_comment(text, at);
    if (past != at) {
      at = past;
    } else if (text.compare(at, keyword.size(), keyword) == 0) {
      return at;
    } else {
      ++at;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<std::string_view> extract_section(std::string_view text, std::string_view keyword) {
  const std::size_t at = find_outside_strings(text, keyword, 0);
  if (at == std::string_view::npos) return std::nullopt;
  // The body excludes both the keyword and "ENDSEC;"; no ENDSEC; after the keyword gives nothing.
  const std::size_t body = at + keyword.size();
  const std::size_t end = find_outside_strings(text, kEndOfSection, body);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(body, end - body);
}

std::optional<std::string_view> text_after_keyword(std::string_view text,
                                                   std::string_view keyword) {
  const std::size_t at = find_outside_strings(text, keyword, 0);
  if (at == std::string_view::npos) return std::nullopt;
  return text.substr(at + keyword.size());
}

std::optional<std::string> extract_first_string(std::string_view header, std::string_view keyword) {
  const std::size_t at = find_outside_strings(header, keyword, 0);
  if (at == std::string_view::npos) return std::nullopt;
  std::vector<StepValue> pool;
  // A local pool is used, so the header's values never enter any table.
  Parser p(header.substr(at + keyword.size()), pool);
  try {
    // After the opening parenthesis, parse_value reads only the first argument.
    p.expect_str("(");
    const StepValue v = p.parse_value();
    if (v.is(ValueKind::String)) return v.string_text();
    // A list as first argument, as in (('a'),'b'), yields its first element when that is a string.
    if (v.is(ValueKind::List) && v.count() > 0 && pool[v.first()].is(ValueKind::String)) {
      return pool[v.first()].string_text();
    }
  } catch (const StepError&) {
  }
  // Also reached when parsing throws, since any parse error yields nothing.
  return std::nullopt;
}

namespace {

void read_simple_instance(Parser& p, EntityTable& table) {
  const std::string_view name = p.read_entity_name();
  p.expect_str("(");
  table.add_entity(name, p.parse_arg_list_until_close());
}

void read_complex_instance(Parser& p, EntityTable& table) {
  // The caller has seen the '(' of a complex instance; named entities follow until ')' or the end
  // of the text.
  p.advance_byte();  // the "("
  for (;;) {
    p.skip_ws();
    if (p.at_end()) break;
    if (p.peek() == ')') {
      p.advance_byte();
      break;
    }
    const std::string_view name = p.read_entity_name();
    p.expect_str("(");
    table.add_entity(name, p.parse_arg_list_until_close());
  }
}

}  // namespace

namespace {

// Reads instances into `table` up to the end of `text` or, with
// `to_section_end`, an "ENDSEC;" where the next instance would start; where
// that stands, or npos.
std::size_t read_instances(std::string_view text, EntityTable& table, bool to_section_end) {
  table.reserve_for(text.size());
  Parser p(text, table.pool());
  for (;;) {
    p.skip_ws();
    if (p.at_end()) return std::string_view::npos;
    // Anything other than '#' between instances is skipped one code point at a time instead of
    // failing.
    if (p.peek() != '#') {
      // ENDSEC; is checked only where an instance could begin, so the same text inside a string is
      // never taken for it.
      if (to_section_end && p.peek() == 'E' &&
          text.compare(p.byte_position(), kEndOfSection.size(), kEndOfSection) == 0) {
        return p.byte_position();
      }
      p.advance_code_point();
      continue;
    }
    const std::size_t start = p.byte_position();
    p.advance_byte();
    p.take_digits();
    const std::string_view id = text.substr(start, p.byte_position() - start);
    p.expect_str("=");
    p.skip_ws();
    // Opening the instance before its entities lets store tell which entities belong to this id.
    table.begin_instance();
    // A '(' right after '=' starts a complex instance of several entities.
    if (!p.at_end() && p.peek() == '(') {
      read_complex_instance(p, table);
    } else {
      read_simple_instance(p, table);
    }
    p.expect_str(";");
    table.store(id);
  }
}

}  // namespace

EntityTable parse_data_section(std::string_view data) {
  EntityTable table;
  // The whole text is read, so the returned position is not needed.
  read_instances(data, table, false);
  return table;
}

std::optional<DataSection> read_data_section(std::string_view rest) {
  DataSection section;
  const std::size_t end = read_instances(rest, section.table, true);
  // Reaching the end of the text without ENDSEC; gives nothing.
  if (end == std::string_view::npos) return std::nullopt;
  section.text = rest.substr(0, end);
  return section;
}

DataSection data_section(std::string_view text) {
  const auto rest = text_after_keyword(text, "DATA;");
  if (!rest) throw StepError::parse("missing DATA section");
  try {
    // Reading straight on from DATA; lets the instance loop find the end; a failed read's table is
    // discarded.
    if (std::optional<DataSection> section = read_data_section(*rest)) return std::move(*section);
  } catch (const StepError&) {
    // Read again below, as cut.
  }
  // The fallback cuts DATA; up to the first ENDSEC; outside strings and comments and reads only
  // that, letting its errors propagate.
  const auto cut = extract_section(text, "DATA;");
  if (!cut) throw StepError::parse("missing DATA section");
  return {*cut, parse_data_section(*cut)};
}

bool has_step_signature(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t w = white_space_at(text, i);
    // Leading white space, as white_space_at measures it, is skipped; nothing else may come before
    // the signature.
    if (w == 0) break;
    i += w;
  }
  return text.substr(i, 13) == "ISO-10303-21;";
}

}  // namespace qvo_step

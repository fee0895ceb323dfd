#include "openfoam/reader.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "base/import_budget.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace qvo_openfoam {

// A Latin-1 byte is the code point of the same value.
std::string latin1_char(char byte) {
  std::string out;
  qvo_core::utf8::append(out, static_cast<unsigned char>(byte));
  return out;
}

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_word_byte(char c) {
  return is_letter(c) || is_digit(c) || c == '_';
}

// What OpenFOAM's own reader takes into a word.
bool is_foam_word_byte(char c) {
  switch (c) {
    case ';':
    case '{':
    case '}':
    case '(':
    case ')':
    case '"':
    case '/':
      return false;
    default:
      return !is_space(c);
  }
}

std::string quoted(std::string_view text) {
  std::string out = "'";
  out.append(qvo_core::text::quote(text)).append("'");
  return out;
}

// A patch name for a message: as written when it is UTF-8 (as every case
// file is), otherwise each byte as its Latin-1 character, as expect_char
// shows a byte, so that the message stays valid UTF-8.
std::string name_text(std::string_view name) {
  if (qvo_core::utf8::is_utf8(name)) return std::string(name);
  std::string out;
  for (char c : name) qvo_core::utf8::append(out, static_cast<unsigned char>(c));
  return out;
}

[[noreturn]] void fail(std::string_view message) {
  throw OpenfoamError::parse(message);
}

// Storage to reserve for `declared` elements of at least `min_bytes` each:
// never more than the bytes left could hold, so a hostile count fails at its
// first missing element instead of allocating.
std::size_t reservable(uint64_t declared, std::size_t bytes_left, std::size_t min_bytes) {
  return static_cast<std::size_t>(std::min<uint64_t>(declared, bytes_left / min_bytes));
}

constexpr std::size_t kMinPointBytes = 7;  // (0 0 0)
constexpr std::size_t kMinFaceBytes = 3;   // 0()
constexpr std::size_t kMinIndexBytes = 1;

}  // namespace

// ---- the cursor -------------------------------------------------------------

void CharReader::skip_whitespace() {
  while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
}

void CharReader::skip_line() {
  const std::size_t lf = text_.find('\n', pos_);
  pos_ = lf == std::string_view::npos ? text_.size() : lf;
}

void CharReader::skip_quoted() {
  ++pos_;
  while (pos_ < text_.size()) {
    const char c = text_[pos_++];
    if (c == '\\') {
      if (pos_ < text_.size()) ++pos_;
    } else if (c == '"') {
      return;
    }
  }
}

void CharReader::skip_block_comment() {
  if (!looking_at("/*")) return;
  const std::size_t close = text_.find("*/", pos_ + 2);
  if (close == std::string_view::npos) fail("unclosed block comment");
  pos_ = close + 2;
}

void CharReader::skip_brace_block() {
  int64_t depth = 1;
  while (depth > 0) {
    if (at_end()) fail("unclosed brace block");
    const char c = text_[pos_];
    if (c == '"') {
      skip_quoted();
    } else if (looking_at("//")) {
      skip_line();
    } else if (looking_at("/*")) {
      skip_block_comment();
    } else {
      if (c == '{') ++depth;
      if (c == '}') --depth;
      ++pos_;
    }
  }
}

void CharReader::skip_foam_header() {
  while (!at_end()) {
    if (is_space(peek())) {
      ++pos_;
    } else if (looking_at("//")) {
      skip_line();
    } else if (looking_at("/*")) {
      skip_block_comment();
    } else if (looking_at("FoamFile")) {
      pos_ += 8;
      skip_whitespace();
      if (!at_end() && peek() == '{') {
        ++pos_;
        skip_brace_block();
      }
    } else {
      return;
    }
  }
}

// Inlined into both readers of integers: every index of a mesh passes here.
[[gnu::always_inline]] inline uint64_t CharReader::read_digits(std::size_t start) {
  const std::size_t first = pos_;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  bool overflow = false;
  while (pos_ < text_.size() && is_digit(text_[pos_])) {
    const auto digit = static_cast<uint64_t>(text_[pos_] - '0');
    if (value > (kMax - digit) / 10) overflow = true;
    value = value * 10 + digit;
    ++pos_;
  }
  if (pos_ == first) fail("expected integer at pos " + std::to_string(start));
  if (overflow) fail("invalid integer " + quoted(text_.substr(first, pos_ - first)));
  return value;
}

uint64_t CharReader::read_usize() {
  skip_whitespace();
  return read_digits(pos_);
}

void CharReader::skip_signed_integer() {
  skip_whitespace();
  const std::size_t start = pos_;
  if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) ++pos_;
  read_digits(start);
}

double CharReader::read_f64() {
  skip_whitespace();
  const std::size_t start = pos_;
  auto take = [this](auto pred) {
    while (pos_ < text_.size() && pred(text_[pos_])) ++pos_;
  };
  auto take_sign = [this] {
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
  };
  take_sign();
  take(is_digit);
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    take(is_digit);
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    take_sign();
    take(is_digit);
  }
  if (pos_ == start) fail("expected number at pos " + std::to_string(start));
  const std::string_view scanned = text_.substr(start, pos_ - start);
  double value = 0.0;
  if (!qvo_core::text::parse_f64(scanned, value)) fail("invalid number " + quoted(scanned));
  return value;
}

std::string_view CharReader::read_word() {
  skip_whitespace();
  const std::size_t start = pos_;
  while (pos_ < text_.size() && is_word_byte(text_[pos_])) ++pos_;
  return text_.substr(start, pos_ - start);
}

std::string_view CharReader::read_foam_word() {
  skip_whitespace();
  const std::size_t start = pos_;
  while (pos_ < text_.size() && is_foam_word_byte(text_[pos_])) ++pos_;
  return text_.substr(start, pos_ - start);
}

void CharReader::fail_expected(char c) const {
  const std::string want = quoted(std::string_view(&c, 1));
  if (at_end()) fail("expected " + want + " but reached end of file");
  fail("expected " + want + " but found " + quoted(latin1_char(peek())) + " at pos " +
       std::to_string(pos_));
}

void CharReader::expect_char(char c) {
  skip_whitespace();
  if (at_end() || peek() != c) fail_expected(c);
  ++pos_;
}

// ---- the list readers -------------------------------------------------------

namespace {

// After the header: the declared count, then the '(' of a list written out,
// or the '{' of a uniform list, which OpenFOAM writes as its one value
// repeated ("4{0}" for the owners of a one-cell mesh).
struct ListStart {
  uint64_t n = 0;
  bool uniform = false;
};

ListStart open_list(CharReader& r) {
  r.skip_foam_header();
  ListStart start{r.read_usize(), false};
  r.skip_whitespace();
  if (!r.at_end() && r.peek() == '{') {
    r.advance();
    start.uniform = true;
  } else {
    r.expect_char('(');
  }
  return start;
}

// The ')' or '}' that closes a list.
void close_list(CharReader& r, const ListStart& start) {
  r.expect_char(start.uniform ? '}' : ')');
}

// A few bytes of a uniform list stand for any number of entries: what its
// copies take is charged before they are made, so that a hostile count fails
// instead of exhausting memory.
class UniformBudget {
 public:
  explicit UniformBudget(std::size_t text_size)
      : budget_(qvo_core::ImportBudget::scaled(text_size, 64, uint64_t{256} << 20), refuse) {}
  void take(uint64_t count, uint64_t bytes_each) { budget_.take(count, bytes_each); }

 private:
  [[noreturn]] static void refuse(uint64_t limit) {
    fail("uniform list entries exceed " + std::to_string(limit) + " bytes");
  }
  qvo_core::ImportBudget budget_;
};

template <class Sink>
void read_int_entries(CharReader& r, const ListStart& start, Sink&& sink) {
  const uint64_t written = start.uniform ? 1 : start.n;
  for (uint64_t i = 0; i < written; ++i) sink(static_cast<uint32_t>(r.read_usize()));
  close_list(r, start);
}

}  // namespace

std::vector<Point> parse_points_content(std::string_view text) {
  CharReader r(text);
  const ListStart start = open_list(r);
  std::vector<Point> points;
  if (start.uniform) UniformBudget(text.size()).take(start.n, sizeof(Point));
  const std::size_t room =
      start.uniform ? start.n : reservable(start.n, r.bytes_left(), kMinPointBytes);
  points.reserve(room);
  for (uint64_t i = 0; i < (start.uniform ? 1 : start.n); ++i) {
    r.expect_char('(');
    Point p;
    for (float& c : p) c = qvo_core::text::nearest_f32(r.read_f64());
    r.expect_char(')');
    points.push_back(p);
  }
  close_list(r, start);
  if (start.uniform && !points.empty()) points.resize(start.n, points.front());
  return points;
}

namespace {

// One face's point indices, written out ("4(0 1 2 3)") or uniform ("3{7}").
void read_face(CharReader& r, FaceList& faces, UniformBudget& budget) {
  auto& indices = faces.indices;
  const uint64_t k = r.read_usize();
  r.skip_whitespace();
  if (!r.at_end() && r.peek() == '{') {
    r.advance();
    budget.take(k, sizeof(uint32_t));
    const auto index = static_cast<uint32_t>(r.read_usize());
    r.expect_char('}');
    indices.insert(indices.end(), k, index);
  } else {
    r.expect_char('(');
    const std::size_t room = reservable(k, r.bytes_left(), kMinIndexBytes);
    if (indices.capacity() - indices.size() < room) {
      indices.reserve(std::max(indices.size() + room, indices.capacity() * 2));
    }
    for (uint64_t j = 0; j < k; ++j) indices.push_back(static_cast<uint32_t>(r.read_usize()));
    r.expect_char(')');
  }
  faces.offsets.push_back(indices.size());
}

}  // namespace

FaceList parse_faces_content(std::string_view text) {
  CharReader r(text);
  const ListStart start = open_list(r);
  UniformBudget budget(text.size());
  FaceList faces;
  if (start.uniform) {
    read_face(r, faces, budget);
    close_list(r, start);
    const std::span<const uint32_t> face = faces[0];
    budget.take(start.n, face.size() * sizeof(uint32_t) + sizeof(uint64_t));
    FaceList copies;
    copies.offsets.reserve(start.n + 1);
    copies.indices.reserve(start.n * face.size());
    for (uint64_t i = 0; i < start.n; ++i) copies.push_back(face);
    return copies;
  }
  const std::size_t face_room = reservable(start.n, r.bytes_left(), kMinFaceBytes);
  faces.offsets.reserve(face_room + 1);
  // Quadrilaterals are the common face; other shapes grow the array.
  faces.indices.reserve(std::min(face_room * 4, r.bytes_left() / 2));
  for (uint64_t i = 0; i < start.n; ++i) read_face(r, faces, budget);
  close_list(r, start);
  return faces;
}

std::vector<uint32_t> parse_int_list_content(std::string_view text) {
  CharReader r(text);
  const ListStart start = open_list(r);
  std::vector<uint32_t> out;
  if (start.uniform) UniformBudget(text.size()).take(start.n, sizeof(uint32_t));
  out.reserve(start.uniform ? 1 : reservable(start.n, r.bytes_left(), kMinIndexBytes));
  read_int_entries(r, start, [&out](uint32_t v) { out.push_back(v); });
  if (start.uniform) out.resize(start.n, out.front());
  return out;
}

uint64_t count_int_list_content(std::string_view text) {
  CharReader r(text);
  const ListStart start = open_list(r);
  read_int_entries(r, start, [](uint32_t) {});
  return start.n;
}

uint64_t count_signed_int_list_content(std::string_view text) {
  CharReader r(text);
  const ListStart start = open_list(r);
  for (uint64_t i = 0; i < (start.uniform ? 1 : start.n); ++i) r.skip_signed_integer();
  close_list(r, start);
  return start.n;
}

// ---- the boundary -----------------------------------------------------------

namespace {

// Whitespace and comments between the entries of a patch dictionary.
void skip_gap(CharReader& r) {
  for (;;) {
    r.skip_whitespace();
    if (r.looking_at("//")) {
      r.skip_line();
    } else if (r.looking_at("/*")) {
      r.skip_block_comment();
    } else {
      return;
    }
  }
}

// The rest of an entry of a shape the reader has no use for: up to the next
// ';' outside brackets, braces and quotes (taken), through the '}' closing a
// sub-dictionary (taken), or up to a '}' at depth 0, which ends the patch (left).
void skip_value(CharReader& r) {
  int64_t depth = 0;
  while (!r.at_end()) {
    const char c = r.peek();
    if (c == '"') {
      r.skip_quoted();
      continue;
    }
    if (r.looking_at("//")) {
      r.skip_line();
      continue;
    }
    if (r.looking_at("/*")) {
      r.skip_block_comment();
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if ((c == ')' || c == ']') && depth > 0) {
      --depth;
    } else if (c == '}') {
      if (depth == 0) return;
      if (--depth == 0) {
        r.advance();
        return;
      }
    } else if (c == ';' && depth == 0) {
      r.advance();
      return;
    }
    r.advance();
  }
}

void skip_semicolon(CharReader& r) {
  r.skip_whitespace();
  if (!r.at_end() && r.peek() == ';') r.advance();
}

struct PatchKeys {
  std::optional<uint64_t> start_face;
  std::optional<uint64_t> n_faces;
};

bool at_entry_end(const CharReader& r) {
  return r.at_end() || r.peek() == '}';
}

// One entry of a patch dictionary. A plain value (one word or integer) ends
// at an optional ';', and a word after it starts the next entry; any other
// value is skipped to its end.
void read_entry(CharReader& r, PatchKeys& keys) {
  // A directive such as #include is one line without ';'.
  if (r.peek() == '#') {
    r.skip_line();
    return;
  }
  // A $variable stands alone.
  if (r.peek() == '$') {
    r.advance();
    r.read_word();
    skip_semicolon(r);
    return;
  }
  const std::string_view key = r.read_word();
  if (key.empty()) {
    skip_value(r);
    return;
  }
  if (key == "nFaces" || key == "startFace") {
    (key == "nFaces" ? keys.n_faces : keys.start_face) = r.read_usize();
    skip_semicolon(r);
    return;
  }
  r.skip_whitespace();
  if (at_entry_end(r)) return;
  if (r.peek() == ';') {
    r.advance();
    return;
  }
  if (!r.read_word().empty()) {
    r.skip_whitespace();
    if (at_entry_end(r) || is_word_byte(r.peek())) return;
    if (r.peek() == ';') {
      r.advance();
      return;
    }
  }
  skip_value(r);
}

Patch read_patch(CharReader& r) {
  Patch patch{std::string(r.read_foam_word()), 0, 0};
  r.expect_char('{');
  PatchKeys keys;
  for (;;) {
    skip_gap(r);
    if (r.at_end()) r.expect_char('}');
    if (r.peek() == '}') {
      r.advance();
      break;
    }
    read_entry(r, keys);
  }
  if (!keys.start_face) fail("patch " + quoted(name_text(patch.name)) + " missing startFace");
  if (!keys.n_faces) fail("patch " + quoted(name_text(patch.name)) + " missing nFaces");
  patch.start_face = *keys.start_face;
  patch.n_faces = *keys.n_faces;
  return patch;
}

}  // namespace

std::vector<Patch> parse_boundary_content(std::string_view text) {
  CharReader r(text);
  r.skip_foam_header();
  r.skip_whitespace();
  if (!r.at_end() && is_digit(r.peek())) r.read_usize();
  r.expect_char('(');
  std::vector<Patch> patches;
  for (;;) {
    r.skip_whitespace();
    if (r.at_end() || r.peek() == ')') return patches;
    if (!is_foam_word_byte(r.peek())) {
      fail("expected patch name at pos " + std::to_string(r.pos()));
    }
    patches.push_back(read_patch(r));
  }
}

bool declares_binary_format(std::string_view text) {
  CharReader r(text);
  try {
    skip_gap(r);
    if (!r.looking_at("FoamFile")) return false;
    for (int i = 0; i < 8; ++i) r.advance();
    r.skip_whitespace();
    if (r.at_end() || r.peek() != '{') return false;
    r.advance();
    for (;;) {
      skip_gap(r);
      if (r.at_end() || r.peek() == '}') return false;
      const std::string_view key = r.read_word();
      if (key == "format") return r.read_word() == "binary";
      skip_value(r);
    }
  } catch (const OpenfoamError&) {
    return false;  // an unclosed comment: not a header that says binary
  }
}

}  // namespace qvo_openfoam

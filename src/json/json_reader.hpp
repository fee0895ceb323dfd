// The strict JSON pull reader: one pass over a text or byte range, values
// decoded straight into the caller's records, no tree of JSON values.
//
// Every value reader is given the reader standing before a value (whitespace
// may come first), consumes exactly that value and returns it, or throws
// JsonReadError. After success the cursor stands just after the value.
//
// Records. A record is read from a JSON object keyed by field name or from a
// JSON array of its field values in declaration order. Describe the fields
// once and let read_record walk either form:
//
//   struct V2MeshEntry { uint64_t part = 0, vertices = 0, faces = 0;
//                        std::optional<uint64_t> normals, uvs, face_groups; };
//
//   constexpr qvo_json::Field kEntryFields[] = {
//       {"part", qvo_json::Presence::required},
//       {"vertices", qvo_json::Presence::required},
//       {"faces", qvo_json::Presence::required},
//       {"normals", qvo_json::Presence::optional},
//       {"uvs", qvo_json::Presence::optional},
//       {"face_groups", qvo_json::Presence::optional}};
//   constexpr qvo_json::RecordSpec kEntry{"struct V2MeshEntry",
//                                         "struct V2MeshEntry with 6 elements", kEntryFields};
//
//   void read_entry(qvo_json::JsonReader& r, V2MeshEntry& e) {
//     qvo_json::read_record(r, kEntry, [&](std::size_t field) {
//       switch (field) {
//         case 0: e.part = r.read_usize(); break;
//         case 1: e.vertices = r.read_usize(); break;
//         case 2: e.faces = r.read_usize(); break;
//         case 3: e.normals = r.read_usize(); break;
//         case 4: e.uvs = r.read_usize(); break;
//         case 5: e.face_groups = r.read_usize(); break;
//       }
//     });
//   }
//
//   // A whole input holding a list of them (only whitespace may follow):
//   std::vector<V2MeshEntry> entries;
//   qvo_json::read_all(bytes, qvo_json::InputKind::bytes, [&](qvo_json::JsonReader& r) {
//     r.read_list([&] { read_entry(r, entries.emplace_back()); });
//   });
//
// A container record holding a document reads it with qvo_core::read_json
// (core/json/read.hpp) from its field callback, e.g.
//   case 1: qvo_core::read_json(r, container.document); break;
//
// The callback is called once per field that is given, with the reader
// standing before the field's value; it must consume exactly that value.
// Fields that are not given keep whatever the caller put there first, so
// initialise defaulted fields with their default before the call. Required
// fields missing fail with "missing field `key`" (object form) or "invalid
// length N, expected <length text>" (array form). Optional fields given as
// `null` are absent: the callback is not called for them. A known key given
// twice fails with "duplicate field `key`" before its value is read. Unknown
// keys are skipped (checked to be well-formed, any depth, iteratively).
//
// Errors made without a position (model messages) get the position of the
// cursor after the closing step of the innermost list, array, map or record
// they leave; syntax messages carry their position from the start. Every
// error that leaves finish()-style entry points therefore has a position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/error.hpp"

namespace qvo_json {

// The one failure of a read: a message and, once known, its line and byte
// column. what() is the one-line form "<message> at line L column C" (the
// message alone while line is 0).
class JsonReadError : public qvo_core::Error {
 public:
  explicit JsonReadError(std::string message);
  JsonReadError(std::string message, uint64_t line, uint64_t column);

  const char* what() const noexcept override { return text_.c_str(); }
  // The one-line form as a string; unlike what() it keeps embedded NULs.
  const std::string& text() const noexcept override { return text_; }
  const std::string& message() const noexcept { return message_; }
  uint64_t line() const noexcept { return line_; }
  uint64_t column() const noexcept { return column_; }
  bool has_position() const noexcept { return line_ != 0; }
  void set_position(uint64_t line, uint64_t column);

 private:
  std::string message_;
  uint64_t line_ = 0;
  uint64_t column_ = 0;
  std::string text_;
};

// Bytes input must hold valid UTF-8 in every text that is read.
enum class InputKind { text, bytes };

// A number as the reader classifies it: an integer without fraction or
// exponent that fits 64 bits (unsigned, or negative down to -2^63), else a
// float (correctly rounded 64-bit value).
struct JsonNumber {
  enum class Kind { unsigned_int, signed_int, floating };
  Kind kind = Kind::unsigned_int;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0.0;
};

// Descriptions of a value found, as used in "invalid type: {}, expected {}".
std::string describe_text(std::string_view text);  // string "..."
std::string describe_number(const JsonNumber& n);  // integer `7`, floating point `1.5`

// "unknown variant `x`, expected ..." listing the accepted spellings.
std::string unknown_variant_message(std::string_view found,
                                    std::span<const std::string_view> spellings);

// A non-owning reference to a callable, cheaper than std::function.
template <class Signature>
class FunctionRef;
template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
  FunctionRef(F&& f) noexcept  // NOLINT: implicit by design
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(args)...);
        }) {}
  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

class JsonReader {
 public:
  JsonReader(std::string_view input, InputKind kind);

  // ---- Value readers -------------------------------------------------

  // A text. The view points into the input or into a scratch buffer and
  // stays valid only until the next text is read.
  std::string_view read_str();
  std::string read_string() { return std::string(read_str()); }
  // Numbers. `null` reads as NaN for the two float readers: the writer
  // writes every non-finite number that way.
  double read_f64();
  float read_f32();
  uint32_t read_u32();
  uint64_t read_usize();
  // Any number, classified; the generic form behind the readers above.
  JsonNumber read_number();
  // The optional rule: a value beginning with n must be `null` and is
  // consumed (returns true: absent); anything else is left for the value's
  // own reader (returns false).
  bool read_null_if_present();

  // A list: element() is called once per element, reader before it.
  template <class F>
  void read_list(F&& element);
  // A fixed-size array of n elements ("an array of length n"): element(i).
  template <class F>
  void read_array(std::size_t n, F&& element);
  void read_f64_array(double* out, std::size_t n);
  void read_f32_array(float* out, std::size_t n);
  void read_u32_array(uint32_t* out, std::size_t n);
  // A map keyed by text ("a map"): entry(key) per entry, reader before the
  // value. Repeated keys are passed again; the caller decides what wins.
  template <class F>
  void read_map(F&& entry);
  // A value checked to be well-formed JSON and dropped; no nesting limit.
  void skip_value();
  // An enumeration given as "spelling" or {"spelling": null}; returns the
  // index of the spelling.
  std::size_t read_enum(std::span<const std::string_view> spellings);
  // After the top-level value: only whitespace may follow.
  void finish();

  // ---- Lower level, for readers of forms of their own --------------------

  // Skips whitespace; the next byte, or -1 at the end of the input.
  int peek();
  void bump() { ++pos_; }
  std::size_t offset() const { return pos_; }
  std::size_t size() const { return input_.size(); }
  InputKind kind() const { return kind_; }
  std::string_view input() const { return input_; }

  // At `[` or `{` (after peek): takes one unit of nesting and consumes it.
  void open_container();
  // Gives the unit back.
  void close_container() { ++allowance_; }
  // List step: true when an element follows (reader before it), false when
  // the closing `]` was consumed. `first` is true before the first element.
  bool next_element(bool first);
  // Object step: true when an entry follows (reader at the key's opening
  // quote), false when the closing `}` was consumed.
  bool next_entry(bool first);
  // The key of an entry (reader at its quote), not yet followed by `:`.
  std::string_view read_key() { return read_str(); }
  // The `:` after a key.
  void read_colon();
  // After the last element of a fixed-size array or an array-form record:
  // the `]` must follow.
  void close_fixed_array();
  // The closing step after failed content: whitespace, then `bracket` if it
  // comes next. Never fails.
  void closing_step(char bracket) noexcept;
  // Reads the literal `null`, `true` or `false` beginning at the cursor.
  void read_literal();

  // Failures. Positions are byte offsets p: "at byte b" is offset(b) + 1,
  // "before byte b" is offset(b), "at the end" is size().
  [[noreturn]] void fail_at(std::string message, std::size_t p) const;
  [[noreturn]] void fail_at_byte(std::string message) const {
    fail_at(std::move(message), pos_ + 1);
  }
  [[noreturn]] void fail_before_byte(std::string message) const {
    fail_at(std::move(message), pos_);
  }
  [[noreturn]] void fail_at_end(std::string message) const { fail_at(std::move(message), size()); }
  [[noreturn]] void fail_after_value(std::string message) const {
    fail_at(std::move(message), pos_);
  }
  // A value of another kind than `expecting`: read through to its end by
  // its own rules, then "invalid type: <description>, expected <expecting>".
  [[noreturn]] void fail_wrong_kind(std::string_view expecting);
  // A model message without position (placed on the way out).
  [[noreturn]] static void fail_unplaced(std::string message);
  // Gives `e` the position of the cursor unless it already has one.
  void place(JsonReadError& e) const;
  // "an array of length n".
  static std::string array_expecting(std::size_t n);
  // "invalid length k, expected <expecting>" at the cursor (after the `]`).
  [[noreturn]] void fail_short_array(std::size_t k, std::string_view expecting) const;
  // Line and column of offset p.
  std::pair<uint64_t, uint64_t> position_of(std::size_t p) const;

 private:
  std::string_view scan_string();
  void check_utf8(std::string_view text, std::size_t closing_quote) const;
  void skip_string();
  void skip_number();

  std::string_view input_;
  InputKind kind_;
  std::size_t pos_ = 0;
  unsigned allowance_ = 128;
  std::string scratch_;
};

// ---- Records --------------------------------------------------------------

enum class Presence { required, defaulted, optional };

struct Field {
  std::string_view key;
  Presence presence;
};

struct RecordSpec {
  std::string_view expecting;     // "struct Mesh": invalid-type messages
  std::string_view length_text;   // "struct Mesh with 6 elements": invalid-length messages
  std::span<const Field> fields;  // declaration order, at most 64
};

// Reads one record in object or array form; see the comment at the top.
void read_record(JsonReader& r, const RecordSpec& spec, FunctionRef<void(std::size_t)> read_field);

// Reads a whole input: body() reads the one top-level value, then only
// whitespace may follow ("trailing characters"). Every JsonReadError that
// leaves carries a position.
void read_all(std::string_view input, InputKind kind, FunctionRef<void(JsonReader&)> body);

// ---- Template definitions -------------------------------------------------

// A failed read is over, so the nesting units of failed containers are not
// given back.
template <class F>
void JsonReader::read_list(F&& element) {
  if (peek() != '[') fail_wrong_kind("a sequence");
  open_container();
  try {
    for (bool first = true; next_element(first); first = false) element();
  } catch (JsonReadError& e) {
    if (!e.has_position()) {
      closing_step(']');
      place(e);
    }
    throw;
  }
  close_container();
}

template <class F>
void JsonReader::read_array(std::size_t n, F&& element) {
  if (peek() != '[') fail_wrong_kind(array_expecting(n));
  open_container();
  std::size_t count = 0;
  try {
    for (; count < n && next_element(count == 0); ++count) element(count);
  } catch (JsonReadError& e) {
    if (!e.has_position()) {
      closing_step(']');
      place(e);
    }
    throw;
  }
  if (count < n) fail_short_array(count, array_expecting(n));
  close_fixed_array();
  close_container();
}

template <class F>
void JsonReader::read_map(F&& entry) {
  if (peek() != '{') fail_wrong_kind("a map");
  open_container();
  try {
    for (bool first = true; next_entry(first); first = false) {
      std::string key(read_key());
      read_colon();
      entry(std::move(key));
    }
  } catch (JsonReadError& e) {
    if (!e.has_position()) {
      closing_step('}');
      place(e);
    }
    throw;
  }
  close_container();
}

}  // namespace qvo_json

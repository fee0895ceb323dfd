// The exchange-file syntax the importer needs: the signature, the header and
// data sections, and the data section read into an untyped table of entity
// instances. Nothing here knows what an entity means.
//
// Every text in the table is a view into the section text it was read from,
// which must outlive the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qvo_step {

enum class ValueKind : uint8_t { Real, String, Ref, Enum, List, Null, Derived, Typed };

// One parameter value. Lists and typed values hold their elements as a range
// of the table's value pool (see EntityTable::list, EntityTable::held).
class StepValue {
 public:
  static StepValue real(double v);
  static StepValue view(ValueKind kind, std::string_view text);
  static StepValue range(ValueKind kind, uint32_t first, uint32_t count);
  static StepValue typed(std::string_view keyword, uint32_t held);
  static StepValue bare(ValueKind kind);

  ValueKind kind() const { return kind_; }
  bool is(ValueKind k) const { return kind_ == k; }
  double number() const { return real_; }
  // Ref: "#" and the digits as written. Typed: the keyword. String: the text
  // between the apostrophes, doubled apostrophes still doubled. Enum: the
  // text between the dots.
  std::string_view raw() const { return {text_, size_}; }
  // A String's text with each doubled apostrophe turned into one and its
  // line breaks left out.
  std::string string_text() const;
  // An Enum's text with its two dots.
  std::string enum_text() const;
  uint32_t first() const { return first_; }
  std::size_t count() const { return size_; }

 private:
  ValueKind kind_ = ValueKind::Null;
  uint32_t first_ = 0;
  std::size_t size_ = 0;
  union {
    double real_ = 0.0;
    const char* text_;
  };
};

struct Entity {
  std::string_view name;
  uint32_t first = 0;  // its parameters in the table's value pool
  uint32_t count = 0;
};

// Instance identifier -> the entities written under it. Instances are kept in
// the order their identifiers first appear in the file; an identifier written
// again takes the new entities in its old place.
class EntityTable {
 public:
  struct Instance {
    std::string_view id;
    uint32_t first = 0;  // its entities in entities()
    uint32_t count = 0;
  };

  const std::vector<Instance>& instances() const { return instances_; }
  std::span<const Entity> entities_of(const Instance& inst) const {
    return {entities_.data() + inst.first, inst.count};
  }
  // The entities under `id`; empty when the identifier is not in the table.
  std::span<const Entity> find(std::string_view id) const;
  // Index into instances(), or nothing.
  std::optional<uint32_t> index_of(std::string_view id) const;

  std::span<const StepValue> params(const Entity& e) const {
    return {values_.data() + e.first, e.count};
  }
  std::span<const StepValue> list(const StepValue& v) const {
    return {values_.data() + v.first(), v.count()};
  }
  const StepValue& held(const StepValue& typed) const { return values_[typed.first()]; }

  // The first entity named `name` under `id`, or null. Instances of many
  // entities are looked up through an index, so that a file cannot make
  // every reference to them walk them whole.
  const Entity* entity_named(std::string_view id, std::string_view name) const;

  std::vector<StepValue>& pool() { return values_; }
  const std::vector<StepValue>& pool() const { return values_; }
  // Sizes the table for a data section of `bytes` bytes.
  void reserve_for(std::size_t bytes);
  // Opens the entities of a new instance; add_entity() appends to it and
  // store() files it under `id`.
  void begin_instance() { open_ = static_cast<uint32_t>(entities_.size()); }
  void add_entity(std::string_view name, const StepValue& params);
  void store(std::string_view id);

 private:
  // Identifiers are nearly always "#" and a number without leading zeros,
  // numbered from 1 upwards: those index a plain array (one more than the
  // instance index, 0 for none) up to a bound set by the text's size; every
  // other spelling goes to the map.
  static constexpr uint32_t kAbsent = 0;
  std::vector<uint32_t> dense_;
  std::size_t dense_limit_ = 1024;

  // Complex instances of more than this many entities get a name index:
  // instance index -> (name, entity index) sorted by name, first per name.
  static constexpr uint32_t kIndexedFrom = 8;
  void index_names(uint32_t instance);
  void place(uint32_t at, const Instance& inst);
  std::unordered_map<uint32_t, std::vector<std::pair<std::string_view, uint32_t>>> by_name_;

  std::vector<StepValue> values_;
  std::vector<Entity> entities_;
  std::vector<Instance> instances_;
  std::unordered_map<std::string_view, uint32_t> index_;
  uint32_t open_ = 0;
};

// The first entity named `name` under `id`, or null.
const Entity* find_entity_named(const EntityTable& table, std::string_view id,
                                std::string_view name);

// Lists and typed values nest at most this deep inside an entity's
// parameters; the reader recurses once per level.
inline constexpr int kMaxNesting = 256;

// A cursor over one section text. Positions are kept as byte offsets into
// the UTF-8 text and turned into code-point indexes only for messages.
class Parser {
 public:
  Parser(std::string_view text, std::vector<StepValue>& pool) : text_(text), pool_(pool) {}

  void skip_ws();
  void expect_str(std::string_view literal);
  std::string_view read_entity_name();
  StepValue parse_value();
  // The values up to and including the ")" of a list whose "(" is consumed,
  // as a List value over the pool.
  StepValue parse_arg_list_until_close();

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void advance_code_point();
  void advance_byte() { ++pos_; }
  std::size_t byte_position() const { return pos_; }
  std::string_view take_digits();
  std::size_t code_point_position() const;

 private:
  bool skip_comment();
  StepValue value_at_depth(int depth);
  StepValue list_rest(int depth);
  StepValue number();
  StepValue typed_value(int depth);
  StepValue quoted_string();
  StepValue enumeration();
  void check_depth(int depth) const;
  uint32_t pool_index() const;

  std::string_view text_;
  std::vector<StepValue>& pool_;
  std::vector<StepValue> scratch_;
  std::size_t pos_ = 0;
};

// The text between the first `keyword` and the first "ENDSEC;" after it,
// both outside strings and comments.
std::optional<std::string_view> extract_section(std::string_view text, std::string_view keyword);

// The text after the first `keyword` outside strings and comments.
std::optional<std::string_view> text_after_keyword(std::string_view text, std::string_view keyword);

// The first string argument of the header entity `keyword`; never fails.
std::optional<std::string> extract_first_string(std::string_view header, std::string_view keyword);

// The data section's instances; the table's texts are views into `data`.
EntityTable parse_data_section(std::string_view data);

// The data section at the start of `rest` (the text after "DATA;"): its
// text up to the "ENDSEC;" where the next instance would start, and its
// instances, found in one pass, so that the section's end costs no scan of
// its own.
struct DataSection {
  std::string_view text;
  EntityTable table;
};
// Nothing when no "ENDSEC;" ends the instances.
std::optional<DataSection> read_data_section(std::string_view rest);

// The data section of a whole file, after the first "DATA;" outside strings
// and comments, read as read_data_section reads it. A section whose
// instances fail to read that way is read again as cut at the first
// "ENDSEC;" outside strings and comments, so that a malformed section fails
// with the error of that text. Throws StepError: "missing DATA section", or
// the section's own.
DataSection data_section(std::string_view text);

// Leading Unicode white space skipped, the text starts with the signature.
bool has_step_signature(std::string_view text);

}  // namespace qvo_step

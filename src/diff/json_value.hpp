// A small JSON value tree for comparing records: objects keep their keys in
// ascending byte order, numbers keep their integer or floating kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/json_writer.hpp"

namespace qvo_diff {

class JsonValue;

struct JsonInteger {
  bool negative = false;  // then `i` holds it, else `u`
  uint64_t u = 0;
  int64_t i = 0;
  bool operator==(const JsonInteger&) const = default;
};

using JsonArray = std::vector<JsonValue>;
// Sorted by key, each key once.
using JsonObject = std::vector<std::pair<std::string, JsonValue>>;

class JsonValue {
 public:
  using Storage =
      std::variant<std::monostate, bool, JsonInteger, double, std::string, JsonArray, JsonObject>;

  JsonValue() = default;
  explicit JsonValue(Storage v) : v_(std::move(v)) {}

  bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
  const JsonArray* array() const { return std::get_if<JsonArray>(&v_); }
  const JsonObject* object() const { return std::get_if<JsonObject>(&v_); }
  const Storage& storage() const { return v_; }

  // Scalar equality of the comparison: same kind, and then identical texts
  // and booleans, equal integers, floats equal by == (0.0 equals -0.0);
  // nulls are always equal. Containers compare element by element.
  bool operator==(const JsonValue& other) const;

 private:
  Storage v_;
};

// The value of one whole JSON text (which must be valid JSON; a
// qvo_json::JsonReadError otherwise). Non-finite numbers are written as null,
// so they arrive as null.
JsonValue parse_json_value(std::string_view text);

// The value in compact text: keys in the object's (ascending) order, numbers
// and strings as the document writer writes them.
void write_json(qvo_json::JsonWriter& w, const JsonValue& v);

}  // namespace qvo_diff

/*
 * Builds JsonValue trees from JSON text with the qvo_json reader, and writes them back through the
 * document writer. read_value looks at the next character and hands off to the literal, number,
 * string, array or object reader, recursing for nested values. Objects are sorted by key and their
 * repeated keys dropped, so the diff's merge walk can rely on ascending, unique keys. Writer is a
 * variant visitor that mirrors a tree onto a JsonWriter, and write_json recurses through it for
 * each element and member.
 */
#include "diff/json_value.hpp"

#include <algorithm>

#include "json/json_reader.hpp"

namespace qvo_diff {

namespace {

using qvo_json::JsonReader;

// Declared ahead because read_object and the array case call back into it for every nested value.
JsonValue read_value(JsonReader& r);

JsonValue read_literal(JsonReader& r) {
  // The first character is read before read_literal consumes the token: 'n' gives null, 't' gives
  // true, and anything else (an 'f') gives false.
  const char first = r.input()[r.offset()];
  r.read_literal();
  if (first == 'n') return JsonValue{};
  return JsonValue(first == 't');
}

JsonValue read_number(JsonReader& r) {
  const qvo_json::JsonNumber n = r.read_number();
  switch (n.kind) {
    case qvo_json::JsonNumber::Kind::unsigned_int:
      // Non-negative integers keep their full 64-bit range in `u` and signed ones go to `i`, with
      // the other field left zero so that default equality compares like with like.
      return JsonValue(JsonInteger{false, n.u, 0});
    case qvo_json::JsonNumber::Kind::signed_int:
      return JsonValue(JsonInteger{true, 0, n.i});
    case qvo_json::JsonNumber::Kind::floating:
      break;
  }
  return JsonValue(n.f);
}

JsonValue read_object(JsonReader& r) {
  JsonObject entries;
  r.read_map([&](std::string key) { entries.emplace_back(std::move(key), read_value(r)); });
  // Stable, so of a repeated key the first stays first and is the one kept.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  // unique keeps the first of each run of equal keys, so an object {"a":1,"a":2} ends up with only
  // "a":1.
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const auto& x, const auto& y) { return x.first == y.first; }),
                entries.end());
  return JsonValue(std::move(entries));
}

JsonValue read_value(JsonReader& r) {
  switch (r.peek()) {
    case '{':
      return read_object(r);
    case '[': {
      JsonArray items;
      r.read_list([&] { items.push_back(read_value(r)); });
      return JsonValue(std::move(items));
    }
    case '"':
      return JsonValue(r.read_string());
    case 't':
    case 'f':
    case 'n':
      return read_literal(r);
    default:
      return read_number(r);
  }
}

struct Writer {
  qvo_json::JsonWriter& w;

  void operator()(std::monostate) { w.null(); }
  // The writer has no booleans or signed integers (the model's records hold
  // none), so their text goes straight into its buffer after the separator
  // that key() or element() already wrote.
  void operator()(bool b) { w.buffer().append(b ? "true" : "false"); }
  // A negative integer is written from its signed field as decimal text; any other goes through
  // the writer's u64.
  void operator()(const JsonInteger& n) {
    if (n.negative) {
      w.buffer().append(std::to_string(n.i));
    } else {
      w.u64(n.u);
    }
  }
  void operator()(double f) { w.f64(f); }
  void operator()(const std::string& s) { w.string(s); }
  // element() writes the separator before each item, so the items come out in array order.
  void operator()(const JsonArray& items) {
    w.open_array();
    for (const JsonValue& v : items) {
      w.element();
      write_json(w, v);
    }
    w.close_array();
  }
  void operator()(const JsonObject& entries) {
    w.open_object();
    for (const auto& [key, v] : entries) {
      w.key(key);
      write_json(w, v);
    }
    w.close_object();
  }
};

}  // namespace

bool JsonValue::operator==(const JsonValue& other) const {
  // Uses the variant's equality: different alternatives are unequal, and equal ones compare with
  // their own ==, recursing through arrays and objects.
  return v_ == other.v_;
}

JsonValue parse_json_value(std::string_view text) {
  JsonValue value;
  // The value is assigned only inside the callback, so it stays null unless read_all calls it.
  qvo_json::read_all(text, qvo_json::InputKind::text,
                     [&](JsonReader& r) { value = read_value(r); });
  return value;
}

void write_json(qvo_json::JsonWriter& w, const JsonValue& v) {
  std::visit(Writer{w}, v.storage());
}

}  // namespace qvo_diff

/*
 * Builds the compact JSON strings that validate and diff return, writing into one reserved string
 * through a JsonWriter. string_entry and array_entry pair a key with its value. array_entry calls
 * element() before each item and hands the item to a caller-given writer, so the topology,
 * transform and metadata writers share one loop. Lists are keyed even when empty, which keeps the
 * output's shape fixed.
 */
#include "driver/result_json.hpp"

#include "json/json_writer.hpp"

namespace qvo {

namespace {

using qvo_json::JsonWriter;

constexpr std::size_t kInitialResultCapacity = 128;

void string_entry(JsonWriter& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string(value);
}

// write_item is called once per item in iteration order and must write exactly one JSON value
// through the same writer.
template <class Items, class WriteItem>
void array_entry(JsonWriter& w, std::string_view key, const Items& items, WriteItem write_item) {
  w.key(key);
  w.open_array();
  for (const auto& item : items) {
    w.element();
    write_item(item);
  }
  w.close_array();
}

void write_finding(JsonWriter& w, const qvo_validate::Finding& f) {
  w.open_object();
  string_entry(w, "check", f.check);
  string_entry(w, "severity", qvo_validate::severity_text(f.severity));
  string_entry(w, "message", f.message);
  w.key("part");
  if (f.part) {
    w.string(*f.part);
  } else {
    w.null();
  }
  w.close_object();
}

void write_topology(JsonWriter& w, const qvo_diff::TopologyDelta& t) {
  // Capturing the writer lets the added and removed id lists share array_entry with the object
  // writer of the modified nodes.
  auto text = [&](const std::string& s) { w.string(s); };
  w.open_object();
  array_entry(w, "added", t.added, text);
  array_entry(w, "removed", t.removed, text);
  array_entry(w, "modified", t.modified, [&](const qvo_diff::ModifiedNode& m) {
    w.open_object();
    string_entry(w, "id", m.id);
    string_entry(w, "change", m.change);
    string_entry(w, "old", m.old_value);
    string_entry(w, "new", m.new_value);
    w.close_object();
  });
  w.close_object();
}

void write_transform(JsonWriter& w, const qvo_diff::TransformDelta& t) {
  w.open_object();
  string_entry(w, "part", t.part);
  string_entry(w, "kind", t.kind);
  // Each component is written through f64; the array holds as many numbers as the translation
  // does.
  array_entry(w, "translation", t.translation, [&](double v) { w.f64(v); });
  w.close_object();
}

void write_metadata(JsonWriter& w, const qvo_diff::MetadataDelta& m) {
  w.open_object();
  string_entry(w, "path", m.path);
  w.key("old");
  // Old and new values go through the diff module's own writer, so their JSON type follows the
  // metadata value.
  qvo_diff::write_json(w, m.old_value);
  w.key("new");
  qvo_diff::write_json(w, m.new_value);
  w.close_object();
}

}  // namespace

std::string findings_to_json(const std::vector<qvo_validate::Finding>& findings) {
  std::string out;
  out.reserve(kInitialResultCapacity);
  JsonWriter w(out, qvo_json::JsonLayout::compact);
  w.open_array();
  for (const auto& f : findings) {
    w.element();
    write_finding(w, f);
  }
  w.close_array();
  return out;
}

std::string diff_report_to_json(const qvo_diff::DiffReport& report) {
  std::string out;
  out.reserve(kInitialResultCapacity);
  JsonWriter w(out, qvo_json::JsonLayout::compact);
  w.open_object();
  w.key("topology");
  write_topology(w, report.topology);
  array_entry(w, "transforms", report.transforms,
              [&](const qvo_diff::TransformDelta& t) { write_transform(w, t); });
  array_entry(w, "metadata", report.metadata,
              [&](const qvo_diff::MetadataDelta& m) { write_metadata(w, m); });
  w.close_object();
  return out;
}

}  // namespace qvo

/*
 * Serialises fidelity reports through a JsonWriter: reports_to_json opens the array, write_report
 * emits each report object and write_entity each entity entry. element() comes before every array
 * member so the writer can place the separators.
 */
#include "driver/report_json.hpp"

#include "core/json/write.hpp"

namespace qvo {

namespace {

// Only a starting reservation; the string grows past it as needed.
constexpr std::size_t kInitialResultCapacity = 128;

void write_entity(qvo_json::JsonWriter& w, const qvo_core::EntityFidelity& e) {
  w.open_object();
  w.key("entity");
  w.string(e.entity);
  w.key("count");
  w.u64(e.count);
  w.key("status");
  qvo_core::write_json(w, e.status);
  if (e.note) {
    w.key("note");
    w.string(*e.note);
  }
  w.close_object();
}

}  // namespace

void write_report(qvo_json::JsonWriter& w, const qvo_core::FidelityReport& report) {
  w.open_object();
  w.key("source_format");
  w.string(report.source_format);
  w.key("target_format");
  w.string(report.target_format);
  w.key("overall");
  qvo_core::write_json(w, report.overall);
  // An empty entity list leaves the "entities" key out entirely rather than writing [].
  if (!report.entities.empty()) {
    w.key("entities");
    w.open_array();
    for (const auto& e : report.entities) {
      w.element();
      write_entity(w, e);
    }
    w.close_array();
  }
  w.close_object();
}

std::string reports_to_json(const std::vector<qvo_core::FidelityReport>& reports) {
  std::string out;
  out.reserve(kInitialResultCapacity);
  qvo_json::JsonWriter w(out, qvo_json::JsonLayout::compact);
  w.open_array();
  for (const auto& r : reports) {
    w.element();
    write_report(w, r);
  }
  w.close_array();
  return out;
}

}  // namespace qvo

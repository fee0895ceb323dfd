// Small STEP texts for the tests: a data section wrapped into a whole file,
// and a readable rendering of the reader's values.
#pragma once

#include <string>
#include <string_view>

#include "core/model.hpp"
#include "step/reader.hpp"
#include "step/step.hpp"
#include "support/common.hpp"

namespace step_test {

inline std::string step_file(std::string_view data, std::string_view file_name = "") {
  std::string out = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('";
  out.append(file_name);
  out += "','',(''),(''),'','','');\nFILE_SCHEMA(('CONFIG_CONTROL_DESIGN'));\nENDSEC;\nDATA;\n";
  out.append(data);
  out += "\nENDSEC;\nEND-ISO-10303-21;\n";
  return out;
}

// The import of `data` as a whole file, without the fallback.
inline std::pair<qvo_core::Document, qvo_core::FidelityReport> import_data(
    std::string_view data, std::string_view file_name = "", std::string_view path = "t.step") {
  return qvo_step::import_step_bytes(step_file(data, file_name), path, qvo_step::Fallback::Skip);
}

// A report entry as "count status: note" ("6 lossless", "1 dropped: not in
// any part"), or "absent".
inline std::string said(const qvo_core::FidelityReport& r, std::string_view name) {
  const qvo_core::EntityFidelity* e = qvo_test::report_entry(r, name);
  if (e == nullptr) return "absent";
  static const char* const names[] = {"lossless", "approximate", "degraded", "dropped"};
  std::string out = std::to_string(e->count) + " " + names[static_cast<int>(e->status)];
  if (e->note) out += ": " + *e->note;
  return out;
}

// R1.5, S'text', #12, .T., $, *, (a,b), NAME(v).
inline std::string render(const qvo_step::EntityTable& t, const qvo_step::StepValue& v) {
  using qvo_step::ValueKind;
  switch (v.kind()) {
    case ValueKind::Real: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "R%.17g", v.number());
      return buf;
    }
    case ValueKind::String:
      return "S'" + v.string_text() + "'";
    case ValueKind::Ref:
      return std::string(v.raw());
    case ValueKind::Enum:
      return v.enum_text();
    case ValueKind::Null:
      return "$";
    case ValueKind::Derived:
      return "*";
    case ValueKind::List: {
      std::string out = "(";
      for (const auto& item : t.list(v)) {
        if (out.size() > 1) out += ",";
        out += render(t, item);
      }
      return out + ")";
    }
    case ValueKind::Typed:
      return std::string(v.raw()) + "(" + render(t, t.held(v)) + ")";
  }
  return "?";
}

// NAME(p,p) for each entity under `id`, joined by blanks.
inline std::string render_instance(const qvo_step::EntityTable& t, std::string_view id) {
  std::string out;
  for (const auto& e : t.find(id)) {
    if (!out.empty()) out += " ";
    out.append(e.name);
    out += "(";
    bool first = true;
    for (const auto& p : t.params(e)) {
      if (!first) out += ",";
      first = false;
      out += render(t, p);
    }
    out += ")";
  }
  return out;
}

}  // namespace step_test

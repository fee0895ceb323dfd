// Arbitrary bytes through the STEP import, fallback off: only StepError may
// escape, the report's first three counts are what the parts hold of the
// file's whole boundary representation, every part holds a share of it,
// B-spline and solid entries say lossless for no more than the parts carry,
// and every instance places a part the document holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "step/mapping.hpp"
#include "step/reader.hpp"
#include "step/step.hpp"

namespace {

bool holds_part(const qvo_core::Document& doc, std::string_view id) {
  return std::any_of(doc.parts.begin(), doc.parts.end(),
                     [&](const qvo_core::Part& p) { return p.id == id; });
}

// The whole B-rep the import split, mapped again from the text.
qvo_step::MappedGeometry whole_brep(std::string_view text) {
  const qvo_step::DataSection data = qvo_step::data_section(text);
  auto budget = qvo_step::step_budget_for(data.text);
  return qvo_step::map_geometry(data.table, budget);
}

// The first three entries count what the parts hold: no more than the
// whole B-rep, nor than the parts' copies together.
bool counts_held(const qvo_core::FidelityReport& report, const qvo_geom::BRep& b,
                 const qvo_core::Document& doc) {
  std::size_t vertices = 0, edges = 0, faces = 0;
  for (const auto& part : doc.parts) {
    if (const auto* share = part.geometry.brep()) {
      vertices += share->vertices.size();
      edges += share->edges.size();
      faces += share->faces.size();
    }
  }
  return report.entities.size() >= 3 &&
         report.entities[0].count <= std::min(b.vertices.size(), vertices) &&
         report.entities[1].count <= std::min(b.edges.size(), edges) &&
         report.entities[2].count <= std::min(b.faces.size(), faces);
}

// Lossless B-splines are carried with their parameters, by a face or an
// edge each at least; lossless solids are parts that hold a face.
bool lossless_held(const qvo_core::FidelityReport& report, const qvo_core::Document& doc) {
  using qvo_geom::CurveParams;
  using qvo_geom::SurfaceParams;
  std::set<std::string> surfaces, curves;
  std::size_t solids = 0;
  for (const auto& part : doc.parts) {
    const auto* share = part.geometry.brep();
    if (share == nullptr) continue;
    solids += !share->faces.empty();
    for (const auto& [id, p] : share->surface_params) {
      if (std::holds_alternative<SurfaceParams::NurbsSurface>(p.value)) surfaces.insert(id);
    }
    for (const auto& [id, p] : share->curve_params) {
      if (std::holds_alternative<CurveParams::NurbsCurve>(p.value)) curves.insert(id);
    }
  }
  for (const auto& e : report.entities) {
    if (e.status != qvo_core::EntityStatus::lossless) continue;
    const std::size_t most = e.entity == "B_SPLINE_SURFACE_WITH_KNOTS" ? surfaces.size()
                             : e.entity == "B_SPLINE_CURVE_WITH_KNOTS" ? curves.size()
                             : e.entity == "MANIFOLD_SOLID_BREP" || e.entity == "FACETED_BREP"
                                 ? solids
                                 : e.count;
    if (e.count > most) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    auto [doc, report] = qvo_step::import_step_bytes(text, "fuzz.step", qvo_step::Fallback::Skip);
    const auto whole = whole_brep(text);
    const auto& b = whole.brep;
    if (doc.parts.empty() || !counts_held(report, b, doc) || !lossless_held(report, doc)) {
      __builtin_trap();
    }
    for (const auto& part : doc.parts) {
      const auto* share = part.geometry.brep();
      if (share == nullptr || share->vertices.size() > b.vertices.size() ||
          share->edges.size() > b.edges.size() || share->faces.size() > b.faces.size()) {
        __builtin_trap();
      }
    }
    for (const auto& instance : doc.assembly.instances) {
      if (!holds_part(doc, instance.part_ref)) __builtin_trap();
    }
  } catch (const qvo_step::StepError&) {
  }
  return 0;
}

// The import's report, made from the deck's findings and the mapping's
// counts once both are known.
#include <optional>
#include <string>
#include <variant>

#include "abaqus/mapping.hpp"

namespace qvo_abaqus {

using qvo_core::EntityStatus;
using qvo_core::FidelityReport;

namespace {

// One finding's entries, in the order the reader met them.
struct FindingEntries {
  FidelityReport& report;

  void operator()(const UnknownKeyword& keyword) const {
    report.record(
        "keyword_" + keyword.text, 1, EntityStatus::dropped,
        keyword.in_step ? "unsupported step keyword" : "unsupported keyword: " + keyword.text);
  }

  void operator()(const PlasticBehavior&) const {
    report.record("plastic_behavior", 1, EntityStatus::approximate,
                  "plastic behavior not represented");
  }

  void operator()(const OtherElasticity& elastic) const {
    report.record("elastic_" + elastic.type, 1, EntityStatus::dropped,
                  "only isotropic elasticity represented; no modulus or Poisson's ratio kept");
  }

  void operator()(const StepSummary& step) const {
    if (!step.type.empty()) {
      report.record("step_type_" + step.type, 1, EntityStatus::dropped,
                    "step type recorded, no geometry extracted");
    }
    if (step.pinned_dofs != 0) {
      report.record("boundary_condition", step.boundary_records, EntityStatus::lossless,
                    std::to_string(step.pinned_dofs) + " pinned DOFs");
    }
    if (step.boundary_lines_dropped != 0) {
      report.record("boundary_condition", step.boundary_lines_dropped, EntityStatus::dropped,
                    std::to_string(step.boundary_lines_dropped) +
                        " lines name a node set or a non-displacement DOF");
    }
    if (step.point_loads != 0) {
      report.record("point_load", step.point_loads, EntityStatus::dropped,
                    "point load not representable; add BcType::Force");
    }
  }
};

void record_parts(FidelityReport& report, const ImportCounts& counts) {
  // Every number a part holds carries a unit label; none is converted, so a
  // deck written in other units (N, mm, t) keeps its numbers under them.
  if (counts.parts != 0) {
    report.record("units_assumed", 1, EntityStatus::lossless,
                  "numbers taken in the units each quantity is labelled with (mm, MPa, kg/m3)");
  }
  if (counts.parts >= 2) {
    report.record("multi_part_assembly", counts.parts, EntityStatus::approximate,
                  "multiple parts created from SOLID SECTION linking");
  }
  // Every part carries the loads, and says so.
  if (counts.distributed_loads == 0) return;
  for (uint64_t part = 0; part < counts.parts; ++part) {
    report.record("distributed_load", counts.distributed_loads, EntityStatus::lossless,
                  "mapped to pressure BC");
  }
}

void record_mesh(FidelityReport& report, const ImportCounts& counts) {
  struct Row {
    ElementClass cls;
    const char* entity;
    EntityStatus status;
    const char* note;
  };
  static constexpr Row kRows[] = {
      {ElementClass::hexahedron, "element_C3D8R", EntityStatus::lossless, nullptr},
      {ElementClass::tetrahedron, "element_C3D4", EntityStatus::lossless, nullptr},
      {ElementClass::shell, "element_S3", EntityStatus::lossless, nullptr},
      {ElementClass::wedge, "element_C3D6", EntityStatus::dropped,
       "C3D6 element faces not decomposed"},
      {ElementClass::parabolic, "element_parabolic", EntityStatus::approximate,
       "midside_nodes_stripped"},
      {ElementClass::line, "element_line", EntityStatus::dropped,
       "line element not representable as mesh face"},
  };
  for (const Row& row : kRows) {
    const uint64_t count = counts.census.counts[static_cast<std::size_t>(row.cls)];
    if (count == 0) continue;
    report.record(row.entity, count, row.status,
                  row.note ? std::optional<std::string>(row.note) : std::nullopt);
  }
  for (const auto& [type, count] : counts.census.unsupported) {
    report.record("element_" + type, count, EntityStatus::dropped,
                  "unsupported element type: " + type);
  }
  if (counts.repeated_node_ids != 0) {
    report.record("node", counts.nodes, EntityStatus::approximate,
                  std::to_string(counts.repeated_node_ids) +
                      " node ids defined more than once; the last definition kept");
  } else if (counts.nodes != 0) {
    report.record("node", counts.nodes, EntityStatus::lossless);
  }
  if (counts.triangles != 0) report.record("mesh_face", counts.triangles, EntityStatus::lossless);
}

}  // namespace

FidelityReport import_report(const ImportCounts& counts) {
  FidelityReport report = FidelityReport::create("abaqus", "qvo");
  for (const DeckFinding& finding : counts.findings) std::visit(FindingEntries{report}, finding);
  record_parts(report, counts);
  record_mesh(report, counts);
  return report;
}

}  // namespace qvo_abaqus

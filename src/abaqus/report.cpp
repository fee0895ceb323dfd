// The import's report, made from the deck's findings and the mapping's
// counts once both are known.
#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <variant>

#include "abaqus/mapping.hpp"

namespace qvo_abaqus {

using qvo_core::EntityStatus;
using qvo_core::FidelityReport;
using qvo_core::ListedEntries;

namespace {

// One finding's entries, in the order the reader met them.
struct FindingEntries {
  // The visitor records straight into the caller's report, so it must not outlive that report.
  FidelityReport& report;
  // Set from counts.parts != 0: the loads and conditions reach the document only through parts of
  // the model outside part blocks.
  bool conditions_carried;  // a part holds the loads and conditions
  // Parts carry the conditions of the last step only; an earlier step's are
  // read and then replaced.
  bool earlier_step = false;

  // The entity name carries the keyword's text, so each distinct keyword gets its own entity; a
  // keyword met inside a step keeps its text only in that entity name.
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

  void operator()(const OtherProperty& property) const {
    report.record("keyword_" + property.text, 1, EntityStatus::dropped,
                  "material property not represented: material " + property.material);
  }

  // The count is the table's row count, not 1, so a property given at 5 temperatures records 5
  // under its own entity.
  void operator()(const TemperatureTable& table) const {
    report.record("temperature_table_" + table.property, table.rows, EntityStatus::approximate,
                  table.property + " of material " + table.material + " given at " +
                      std::to_string(table.rows) + " temperatures; the first row kept");
  }

  void operator()(const ExternalData& data) const {
    report.record("keyword_" + data.text, 1, EntityStatus::dropped,
                  "data lines in the file named by INPUT not read");
  }

  // A step yields up to four entries: its type, its pinned DOFs, its dropped boundary lines and
  // its point loads, each only when nonzero or non-empty.
  void operator()(const StepSummary& step) const {
    if (!step.type.empty()) {
      report.record("step_type_" + step.type, 1, EntityStatus::dropped,
                    "step type recorded, no geometry extracted");
    }
    if (step.pinned_dofs != 0) {
      const std::string pinned = std::to_string(step.pinned_dofs) + " pinned DOFs";
      // Tested before conditions_carried, so an earlier step's conditions are reported dropped
      // even when parts exist. For example, 6 pinned DOFs from 2 records in the last step with
      // parts give "boundary_condition", count 2, lossless, note "6 pinned DOFs".
      if (earlier_step) {
        report.record("boundary_condition", step.boundary_records, EntityStatus::dropped,
                      pinned + " of a step before the last; only the last step's are carried");
      } else if (conditions_carried) {
        report.record("boundary_condition", step.boundary_records, EntityStatus::lossless, pinned);
      } else {
        report.record("boundary_condition", step.boundary_records, EntityStatus::dropped,
                      pinned + "; no part holds the nodes they name");
      }
    }
    // Independent of the pinned DOFs, so a step with only dropped lines still reports them.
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

// The findings of each kind past the first few dozen, one entry per kind;
// in DeckFinding's order of kinds.
struct UnlistedFindings {
  const char* entity;
  EntityStatus status;
  const char* what;
};
// Rows are indexed by a finding's variant index, so their order must follow DeckFinding's
// alternatives; the static_assert below checks only that the counts agree.
constexpr UnlistedFindings kUnlisted[] = {
    {"other_keywords", EntityStatus::dropped, "unsupported keywords"},
    {"plastic_behavior", EntityStatus::approximate,
     "PLASTIC keywords: plastic behavior not represented"},
    {"other_elasticity", EntityStatus::dropped,
     "ELASTIC keywords of another type than isotropic: no modulus or Poisson's ratio kept"},
    {"other_material_properties", EntityStatus::dropped,
     "material property keywords not represented"},
    {"other_temperature_tables", EntityStatus::approximate,
     "properties given at several temperatures: the first row of each kept"},
    {"other_steps", EntityStatus::dropped,
     "steps before the last: their types, conditions and loads not carried"},
    {"other_external_data", EntityStatus::dropped,
     "NODE or ELEMENT keywords whose data lines in the file named by INPUT are not read"},
};
static_assert(std::size(kUnlisted) == std::variant_size_v<DeckFinding>);

// Scans backward for the last StepSummary; with none it returns findings.size(), which no index in
// record_findings equals, so no finding is then treated as the last step.
std::size_t last_step(const std::vector<DeckFinding>& findings) {
  for (std::size_t i = findings.size(); i-- > 0;) {
    if (std::holds_alternative<StepSummary>(findings[i])) return i;
  }
  return findings.size();
}

// The first few dozen findings of each kind, and the last step, whose
// conditions the parts carry, each with its entries; the rest counted.
void record_findings(FidelityReport& report, const ImportCounts& counts) {
  const std::vector<DeckFinding>& findings = counts.findings;
  const FindingEntries entries{report, counts.parts != 0};
  // Same as entries except earlier_step, used for every step summary but the last.
  const FindingEntries earlier{report, counts.parts != 0, true};
  // One limiter per finding kind, indexed by the variant's index, so a flood of one kind cannot
  // hide the first entries of another.
  std::array<ListedEntries, std::size(kUnlisted)> listed;
  const std::size_t last = last_step(findings);
  for (std::size_t i = 0; i < findings.size(); ++i) {
    // The last step is visited outside the limit, so its conditions are always reported even after
    // many earlier steps have filled their kind's slots.
    if (i == last) {
      std::visit(entries, findings[i]);
    } else if (listed[findings[i].index()].list(1)) {
      // Earlier steps that still fit the limit are visited with `earlier`, so their conditions
      // read as dropped rather than carried.
      std::visit(std::holds_alternative<StepSummary>(findings[i]) ? earlier : entries, findings[i]);
    }
  }
  // One closing entry per kind that overflowed. For example, 5 unlisted unknown keywords give
  // "other_keywords", 5, dropped, "5 more unsupported keywords".
  for (std::size_t kind = 0; kind < listed.size(); ++kind) {
    const uint64_t more = listed[kind].rest_items();
    if (more == 0) continue;
    const UnlistedFindings& u = kUnlisted[kind];
    report.record(u.entity, more, u.status, std::to_string(more) + " more " + u.what);
  }
}

void record_instances(FidelityReport& report, const InstanceCounts& instances) {
  if (instances.placed != 0) {
    const std::string note =
        std::to_string(instances.placed) + " instances placing their part blocks' parts";
    // A single ignored rotation makes the whole instances entry approximate rather than lossless.
    if (instances.rotations_ignored == 0) {
      report.record("instances", instances.placed, EntityStatus::lossless, note);
    } else {
      report.record("instances", instances.placed, EntityStatus::approximate,
                    note + "; " + std::to_string(instances.rotations_ignored) +
                        " rotations about an axis whose two points coincide not applied");
    }
  }
  if (instances.unplaced != 0) {
    report.record(
        "instances", instances.unplaced, EntityStatus::dropped,
        std::to_string(instances.unplaced) +
            " instances name no part block with nodes (first: " + instances.first_unplaced + ")");
  }
}

void record_parts(FidelityReport& report, const ImportCounts& counts) {
  // Every number a part holds carries a unit label; none is converted, so a
  // deck written in other units (N, mm, t) keeps its numbers under them.
  if (counts.parts + counts.block_parts != 0) {
    // Recorded once whenever any part exists, whether outside blocks or from a part block.
    report.record("units_assumed", 1, EntityStatus::lossless,
                  "numbers taken in the units each quantity is labelled with (mm, MPa, kg/m3)");
  }
  // Counts only the parts made from solid sections outside part blocks; block parts are reported
  // under instances.
  if (counts.parts >= 2) {
    report.record("multi_part_assembly", counts.parts, EntityStatus::approximate,
                  "multiple parts created from SOLID SECTION linking");
  }
  if (counts.unassigned_materials != 0) {
    report.record("materials_in_no_part", counts.unassigned_materials, EntityStatus::dropped,
                  "material assigned by no solid section");
  }
  record_instances(report, counts.instances);
  // Every part of the model outside part blocks carries the loads, and says
  // so; with no such part, nothing does.
  if (counts.distributed_loads == 0) return;
  // With no parts the loads are dropped; the loop below then runs zero times and no closing entry
  // is written.
  if (counts.parts == 0) {
    report.record("distributed_load", counts.distributed_loads, EntityStatus::dropped,
                  "no part holds the elements they name");
  }
  ListedEntries listed;
  for (uint64_t part = 0; part < counts.parts; ++part) {
    // One entry per part, each with the full load count; list receives that count so the rest
    // total sums loads, not parts.
    if (!listed.list(counts.distributed_loads)) continue;
    report.record("distributed_load", counts.distributed_loads, EntityStatus::lossless,
                  "mapped to pressure BC");
  }
  // For example, 3 loads over 2 parts past the limit give count 6 and the note "3 in each of 2
  // more parts".
  if (listed.rest_items() != 0) {
    report.record("distributed_load", listed.rest_count(), EntityStatus::lossless,
                  "mapped to pressure BC, " + std::to_string(counts.distributed_loads) +
                      " in each of " + std::to_string(listed.rest_items()) + " more parts");
  }
}

// Elements cut short, or naming nodes that no NODE line defines, as a deck
// cut off in its element lines leaves them: meshio refuses such a deck and
// CalculiX stops on it.
void record_faceless(FidelityReport& report, const FacelessElements& faceless) {
  // Nothing to report when no element of a face-making type failed.
  if (faceless.total() == 0) return;
  std::string note = std::to_string(faceless.total()) + " elements make no faces:";
  if (faceless.too_few_ids != 0) {
    note += " " + std::to_string(faceless.too_few_ids) + " hold fewer node ids than their type";
    // The semicolon goes in only when both causes follow, giving for example "5 elements make no
    // faces: 2 hold fewer node ids than their type; 3 name nodes no NODE line defines (first: node
    // 17)".
    if (faceless.undefined_node != 0) note += ";";
  }
  if (faceless.undefined_node != 0) {
    note += " " + std::to_string(faceless.undefined_node) +
            " name nodes no NODE line defines (first: node " +
            std::to_string(faceless.first_undefined) + ")";
  }
  report.record("elements_without_faces", faceless.total(), EntityStatus::dropped, note);
}

void record_mesh(FidelityReport& report, const ImportCounts& counts) {
  struct Row {
    ElementClass cls;
    const char* entity;
    EntityStatus status;
    const char* note;
  };
  // Row order sets the order of the census entries in the report; each class has one fixed status
  // and optional note.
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
  const FacelessElements& faceless = counts.faceless;
  for (const Row& row : kRows) {
    const auto cls = static_cast<std::size_t>(row.cls);
    const uint64_t count = counts.census.counts[cls];
    if (count == 0) continue;
    std::optional<std::string> note =
        row.note ? std::optional<std::string>(row.note) : std::nullopt;
    EntityStatus status = row.status;
    // Faceless elements downgrade lossless to approximate and leave dropped or approximate as they
    // are. For example, 10 C3D8R with 2 faceless give count 10, approximate, note "2 made no
    // faces; see elements_without_faces".
    if (faceless.by_class[cls] != 0) {
      const std::string more =
          std::to_string(faceless.by_class[cls]) + " made no faces; see elements_without_faces";
      note = note ? *note + "; " + more : more;
      if (status == EntityStatus::lossless) status = EntityStatus::approximate;
    }
    report.record(row.entity, count, status, std::move(note));
  }
  ListedEntries listed;
  // Unsupported types arrive in order of first appearance; each passes its element count to list
  // so the closing entry's count sums elements across the unlisted types.
  for (const auto& [type, count] : counts.census.unsupported) {
    if (!listed.list(count)) continue;
    report.record("element_" + type, count, EntityStatus::dropped,
                  "unsupported element type: " + type);
  }
  if (listed.rest_items() != 0) {
    report.record("other_element_types", listed.rest_count(), EntityStatus::dropped,
                  std::to_string(listed.rest_items()) + " more unsupported element types");
  }
  record_faceless(report, faceless);
  // The node entry counts every node across all id spaces, and turns approximate when any id was
  // defined more than once.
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

// The report's order is fixed by these calls: deck findings first, then parts, instances and
// loads, then the element census, nodes and triangles.
FidelityReport import_report(const ImportCounts& counts) {
  FidelityReport report = FidelityReport::create("abaqus", "qvo");
  record_findings(report, counts);
  record_parts(report, counts);
  record_mesh(report, counts);
  return report;
}

}  // namespace qvo_abaqus

#include "step/step.hpp"

#include <optional>
#include <unordered_set>

#include "base/input.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "step/assembly.hpp"
#include "step/bridge_fallback.hpp"
#include "step/budget.hpp"
#include "step/mapping.hpp"
#include "step/products.hpp"
#include "step/reader.hpp"
#include "step/report.hpp"
#include "step/solids.hpp"
#include "step/units.hpp"

namespace qvo_step {

using qvo_core::Document;
using qvo_core::FidelityReport;
using qvo_core::GeometryPayload;
using qvo_core::ImportBudget;
using qvo_core::Part;

namespace {

// The input's file stem, or "unknown" when there is none or it is not UTF-8.
std::string stem_of(std::string_view path) {
  std::string stem = qvo_core::paths::file_stem(path, "unknown");
  if (!qvo_core::utf8::is_utf8(stem)) return "unknown";
  return stem;
}

// What the complete reader's parts hold nothing of: the assembly, its
// placements, product names, styles and geometry outside solids. Counted
// from the own table, since the reader's model is gone with its process.
constexpr std::string_view kNotCarriedByBridge[] = {
    "NEXT_ASSEMBLY_USAGE_OCCURRENCE",
    "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION",
    "ITEM_DEFINED_TRANSFORMATION",
    "MAPPED_ITEM",
    "PRODUCT",
    "STYLED_ITEM",
    "OVER_RIDING_STYLED_ITEM",
    "PRESENTATION_LAYER_ASSIGNMENT",
    "SHELL_BASED_SURFACE_MODEL",
    "GEOMETRIC_CURVE_SET",
};

void record_not_carried(FidelityReport& report, const MappedGeometry& mapped) {
  for (const std::string_view kind : kNotCarriedByBridge) {
    for (const TypeCount& type : mapped.type_counts) {
      if (type.name != kind) continue;
      report.record(std::string(kind), type.count, qvo_core::EntityStatus::dropped,
                    "not carried by the OCCT bridge");
      break;
    }
  }
}

// The fallback's parts as the import's document: no assembly, the reader
// named in the tool of origin, the report's fidelity with what the parts do
// not carry.
std::pair<Document, FidelityReport> bridge_document(
    std::pair<std::vector<Part>, FidelityReport> bridged, const MappedGeometry& mapped) {
  record_not_carried(bridged.second, mapped);
  Document doc = Document::create(std::move(bridged.first));
  qvo_core::stamp_tool_of_origin(doc, "qvo-step (OCCT bridge)");
  doc.provenance.conversion_fidelity = bridged.second.overall;
  return {std::move(doc), std::move(bridged.second)};
}

bool has_topology(const MappedGeometry& mapped) {
  const auto& b = mapped.brep;
  return !b.vertices.empty() || !b.edges.empty() || !b.faces.empty();
}

std::vector<std::string> part_names(const std::vector<Solid>& solids, std::string base_name) {
  if (solids.empty()) return {std::move(base_name)};
  std::vector<std::string> names;
  names.reserve(solids.size());
  for (const Solid& s : solids) names.push_back(s.name);
  return names;
}

// A part of `brep` in the file's length unit.
Part make_part(std::string name, qvo_geom::BRep brep, const LengthUnits& units,
               std::optional<std::string_view> representation) {
  scale_brep(brep, units.scale_of(representation));
  Part part = Part::create(std::move(name), GeometryPayload{std::move(brep)});
  part.semantics.coordinate_system.length_unit = units.label();
  return part;
}

// One part per solid, marking in `held` what they hold.
std::vector<Part> make_solid_parts(const MappedGeometry& mapped, const std::vector<Solid>& solids,
                                   const std::vector<std::optional<Holder>>& holders,
                                   const LengthUnits& units, std::vector<std::string>& names,
                                   ImportBudget& budget, Held& held) {
  std::vector<Part> parts;
  parts.reserve(solids.size());
  const BrepSplitter splitter(mapped.brep, mapped.loop_vertices);
  for (std::size_t i = 0; i < solids.size(); ++i) {
    std::optional<std::string_view> rep;
    if (holders[i]) rep = holders[i]->representation;
    parts.push_back(make_part(std::move(names[i]), splitter.filter(solids[i].faces, budget, &held),
                              units, rep));
  }
  return parts;
}

std::vector<qvo_core::Instance> instances_of(std::vector<PlacedPart> placements,
                                             const std::vector<Part>& parts) {
  std::vector<qvo_core::Instance> out;
  out.reserve(placements.size());
  for (PlacedPart& p : placements) {
    out.push_back({parts[p.part].id, std::move(p.name), p.transform});
  }
  return out;
}

}  // namespace

std::pair<Document, FidelityReport> import_step_bytes(std::string_view bytes, std::string_view path,
                                                      Fallback fallback) {
  qvo_core::check_input_text(bytes, StepError::io);
  if (!has_step_signature(bytes)) throw StepError::not_step();
  const std::string_view header = extract_section(bytes, "HEADER;").value_or(std::string_view{});
  const std::optional<std::string> file_name = extract_first_string(header, "FILE_NAME");
  const DataSection data = data_section(bytes);
  const EntityTable& table = data.table;

  ImportBudget budget = step_budget_for(data.text);
  MappedGeometry mapped = map_geometry(table, budget);
  // The complete reader's refusal, kept for the report: the own result then
  // stands, but not as though nothing had been tried.
  std::optional<std::string> bridge_refusal;
  if (!has_topology(mapped) && fallback == Fallback::Use) {
    try {
      return bridge_document(bridge_fallback::import_bridge(bytes, stem_of(path)), mapped);
    } catch (const StepError& e) {
      bridge_refusal = e.detail();
    }
  }

  std::vector<Solid> solids = collect_solids(table, budget);
  const ProductShapes shapes(table);
  const std::vector<std::optional<Holder>> holders = holders_of(shapes, solids, budget);
  const LengthUnits units(table);
  ImportFacts facts;
  std::unordered_set<std::string_view> naming_products;
  name_solids_after_products(table, holders, solids, budget, naming_products);
  if (solids.empty()) facts.loose_shells = loose_shells(table, budget);
  facts.length_unit_note = units.note();
  const std::string base_name = file_name && !file_name->empty() ? *file_name : stem_of(path);
  std::vector<std::string> names = part_names(solids, base_name);
  Placed placed = place_occurrences(table, shapes, units, names, solids, budget);
  facts.occurrences_used = placed.occurrences_used;
  facts.shape_placements_used = placed.shape_placements_used;
  facts.transformations_used = placed.transformations_used;
  naming_products.insert(placed.naming_products.begin(), placed.naming_products.end());
  facts.naming_products = naming_products.size();
  // The parts before the report, which counts what they hold; a file without
  // solids has one part of everything, made after, from the B-rep itself.
  std::vector<Part> parts;
  Held held = Held::of(mapped.brep, solids.empty());
  if (!solids.empty()) {
    parts = make_solid_parts(mapped, solids, holders, units, names, budget, held);
  }
  FidelityReport report = import_report(mapped, solids, facts, &held);
  if (bridge_refusal) {
    report.record("fallback", 0, qvo_core::EntityStatus::dropped, std::move(*bridge_refusal));
  }
  if (solids.empty()) {
    parts.push_back(make_part(std::move(names[0]), std::move(mapped.brep), units, std::nullopt));
  }
  std::vector<qvo_core::Instance> instances = instances_of(std::move(placed.placements), parts);

  // Made empty and filled, so that the content is hashed once, with the
  // instances, rather than a second time after them.
  Document doc = Document::create({});
  doc.parts = std::move(parts);
  doc.assembly.instances = std::move(instances);
  qvo_core::stamp_tool_of_origin(doc, "qvo-step");
  doc.provenance.conversion_fidelity = report.overall;
  doc.refresh_content_hash();
  return {std::move(doc), std::move(report)};
}

std::pair<Document, FidelityReport> import_step(const std::string& path) {
  const qvo_core::Bytes bytes = qvo_core::read_input_bytes(path, StepError::io);
  return import_step_bytes(bytes.view(), path);
}

}  // namespace qvo_step

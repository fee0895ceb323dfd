// The import's stages: the whole file read and checked to be UTF-8, the deck
// read, mapped and reported on, then the parts and their document.
#include "abaqus/abaqus.hpp"

#include "abaqus/deck.hpp"
#include "abaqus/mapping.hpp"
#include "base/input.hpp"

namespace qvo_abaqus {

using qvo_core::Document;
using qvo_core::FidelityReport;
using qvo_core::Part;

AbaqusError AbaqusError::io(std::string_view os_text) {
  return AbaqusError(Kind::Io, "IO error: ", os_text);
}

AbaqusError AbaqusError::parse(std::string_view message) {
  return AbaqusError(Kind::Parse, "Parse error: ", message);
}

AbaqusError AbaqusError::unsupported(std::string_view message) {
  return AbaqusError(Kind::Unsupported, "Unsupported: ", message);
}

namespace {

// One part per planned part, each with the whole mesh and every condition;
// the last one takes the mesh itself.
std::vector<Part> parts_of(MappedDeck& mapped) {
  std::vector<Part> parts;
  parts.reserve(mapped.parts.size());
  for (std::size_t i = 0; i < mapped.parts.size(); ++i) {
    PlannedPart& planned = mapped.parts[i];
    const bool last = i + 1 == mapped.parts.size();
    Part part =
        Part::create(std::move(planned.name),
                     qvo_core::GeometryPayload{last ? std::move(mapped.mesh) : mapped.mesh});
    part.semantics.materials = std::move(planned.materials);
    part.semantics.boundary_conditions = mapped.conditions;
    parts.push_back(std::move(part));
  }
  for (BlockPart& block : mapped.blocks) {
    Part part =
        Part::create(std::move(block.name), qvo_core::GeometryPayload{std::move(block.mesh)});
    part.semantics.materials = std::move(block.materials);
    parts.push_back(std::move(part));
  }
  return parts;
}

// Each instance refers to its block's part, which follows the parts of the
// model outside blocks.
void place_instances(const MappedDeck& mapped, Document& doc) {
  if (mapped.instances.empty()) return;
  const std::size_t first_block = doc.parts.size() - mapped.blocks.size();
  for (const PlacedInstance& placed : mapped.instances) {
    doc.assembly.instances.push_back(
        {doc.parts[first_block + placed.block].id, placed.name, placed.transform});
  }
  doc.refresh_content_hash();
}

std::pair<Document, FidelityReport> import_deck(AbaqusDeck deck, std::size_t text_size) {
  MappedDeck mapped = map_deck(std::move(deck), text_size);
  FidelityReport report = import_report(mapped.counts);
  Document doc = Document::create(parts_of(mapped));
  place_instances(mapped, doc);
  qvo_core::stamp_tool_of_origin(doc, "qvo-abaqus");
  doc.provenance.conversion_fidelity = report.overall;
  return {std::move(doc), std::move(report)};
}

}  // namespace

std::pair<Document, FidelityReport> import_abaqus_bytes(std::string_view bytes) {
  qvo_core::check_input_text(bytes, AbaqusError::io);
  return import_deck(read_deck(bytes), bytes.size());
}

std::pair<Document, FidelityReport> import_abaqus(const std::string& path) {
  qvo_core::Bytes bytes = qvo_core::read_input_text(path, AbaqusError::io);
  AbaqusDeck deck = read_deck(bytes.view());
  const std::size_t size = bytes.view().size();
  // The deck holds no views into the text, so the file's memory goes before
  // the mesh is built.
  bytes = qvo_core::Bytes();
  return import_deck(std::move(deck), size);
}

}  // namespace qvo_abaqus

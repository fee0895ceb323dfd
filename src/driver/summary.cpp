/*
 * Builds the plain-text summary that info returns: a header of name, schema version, content hash
 * and part count, then one indented line per part. Each part line is "  id: name — geometry",
 * where std::visit picks the mesh or BRep appender, followed by a bbox of two bracketed corners
 * when the part has one. Numbers go through std::to_chars, so the text does not depend on the
 * locale.
 */
#include "driver/summary.hpp"

#include <charconv>
#include <cmath>

#include "base/path_text.hpp"

namespace qvo {

namespace {

// U+2014 between blanks, joining a part's name to its geometry.
constexpr std::string_view kDash = " \xE2\x80\x94 ";

void append_count(std::string& out, uint64_t n) {
  // 24 bytes hold the 20 digits of the largest uint64_t.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, res.ptr);
}

void append_geometry(std::string& out, const qvo_core::Mesh& mesh) {
  out += kDash;
  out += "mesh (verts=";
  append_count(out, mesh.vertices.size());
  out += ", faces=";
  append_count(out, mesh.faces.size());
  out += ')';
  if (mesh.is_watertight()) out += " watertight";
}

void append_geometry(std::string& out, const qvo_core::BRep& brep) {
  out += kDash;
  out += "brep (verts=";
  append_count(out, brep.vertices.size());
  out += ", edges=";
  append_count(out, brep.edges.size());
  out += ", faces=";
  append_count(out, brep.faces.size());
  out += ')';
}

void append_corner(std::string& out, const qvo_core::Point3& p) {
  out += '[';
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) out += ',';
    // A corner (1, 2.5, -0.25) becomes "[1.000,2.500,-0.250]"; the max corner follows the min
    // corner with no separator, as in "[..][..]".
    append_fixed3(out, p[i]);
  }
  out += ']';
}

void append_part_line(std::string& out, const qvo_core::Part& part) {
  out += "  ";
  out += part.id;
  out += ": ";
  out += part.name;
  std::visit([&](const auto& g) { append_geometry(out, g); }, part.geometry.value);
  if (part.bounding_box) {
    out += " bbox=";
    append_corner(out, part.bounding_box->min);
    append_corner(out, part.bounding_box->max);
  }
  out += '\n';
}

void append_line(std::string& out, std::string_view label, std::string_view value) {
  out += label;
  out += value;
  out += '\n';
}

}  // namespace

void append_fixed3(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // The largest double has 309 integer digits.
  char buf[320];
  // With fixed notation and precision 3, 1.5 becomes "1.500" and -0.0004 becomes "-0.000".
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 3);
  out.append(buf, res.ptr);
}

std::string summary_text(const qvo_core::Document& doc, std::string_view path) {
  std::string out;
  // Roughly 160 bytes per part line; longer names only make the string grow.
  out.reserve(128 + doc.parts.size() * 160);
  // The name comes from the path's file stem, not from the document.
  append_line(out, "name: ", qvo_core::paths::file_stem(path));
  append_line(out, "schema_version: ", doc.schema_version);
  append_line(out, "content_hash: ", doc.provenance.content_hash);
  out += "part count: ";
  append_count(out, doc.parts.size());
  out += '\n';
  for (const auto& part : doc.parts) append_part_line(out, part);
  return out;
}

}  // namespace qvo

// The element types the importer knows: how the report counts each, which
// faces it makes and how many node ids one element of it holds. The deck
// reader needs the node count to know where an element line ends; the
// mapping needs all three.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

namespace qvo_abaqus {

// How the report counts an element type.
enum class ElementClass { hexahedron, tetrahedron, shell, wedge, parabolic, line, unsupported };

// Which face table an element type's leading node ids make.
enum class FaceRule { none, hexahedron, tetrahedron, shell };

struct ElementType {
  ElementClass counted_as = ElementClass::unsupported;
  FaceRule faces = FaceRule::none;
  uint32_t nodes = 0;  // 0 for a type the importer does not know
};

// Parabolic solids give the faces of their corner nodes (the leading ids),
// in the groups of their linear counterparts; the wedge C3D15 gives none,
// like C3D6.
inline ElementType element_type(std::string_view type) {
  using C = ElementClass;
  using F = FaceRule;
  if (type == "C3D8" || type == "C3D8R") return {C::hexahedron, F::hexahedron, 8};
  if (type == "C3D4") return {C::tetrahedron, F::tetrahedron, 4};
  if (type == "S3" || type == "S3R") return {C::shell, F::shell, 3};
  if (type == "C3D6") return {C::wedge, F::none, 6};
  if (type == "C3D10") return {C::parabolic, F::tetrahedron, 10};
  if (type == "C3D20") return {C::parabolic, F::hexahedron, 20};
  if (type == "C3D15") return {C::parabolic, F::none, 15};
  if (type == "T3D2" || type == "TRUSS2") return {C::line, F::none, 2};
  return {};
}

// How many node ids an element of a type the importer does not map holds, as
// Abaqus and CalculiX name their types: the digits after the family's letters
// (C3D8I, C3D20R, S8R, CPS8, CAX8, T3D3, DC3D8), a beam by its order (B31 two,
// B32 three); 0 when the name does not tell. It only says where an element's
// lines end.
inline uint32_t written_node_count(std::string_view type) {
  static constexpr std::string_view kFamilies[] = {"C3D", "DC3D", "CPS",  "CPE",  "CPEG",
                                                   "CAX", "CGAX", "DCAX", "DC2D", "S",
                                                   "SC",  "M3D",  "T2D",  "T3D"};
  for (std::string_view family : kFamilies) {
    if (type.substr(0, family.size()) != family) continue;
    uint32_t count = 0;
    std::size_t i = family.size();
    for (; i < type.size() && i < family.size() + 2 && type[i] >= '0' && type[i] <= '9'; ++i) {
      count = count * 10 + static_cast<uint32_t>(type[i] - '0');
    }
    if (count != 0) return count;
  }
  // Beams B21 to B33: linear and cubic ones have two nodes, quadratic three.
  if (type.size() >= 3 && type[0] == 'B' && (type[1] == '2' || type[1] == '3')) {
    if (type[2] == '1' || type[2] == '3') return 2;
    if (type[2] == '2') return 3;
  }
  static constexpr std::pair<std::string_view, uint32_t> kNamed[] = {
      {"SPRINGA", 2}, {"DASHPOTA", 2}, {"GAPUNI", 2}, {"MASS", 1}, {"D", 3}};
  for (const auto& [name, count] : kNamed) {
    if (type == name) return count;
  }
  return 0;
}

}  // namespace qvo_abaqus

// The element types the importer knows: how the report counts each, which
// faces it makes and how many node ids one element of it holds. The deck
// reader needs the node count to know where an element line ends; the
// mapping needs all three.
#pragma once

#include <cstdint>
#include <string_view>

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

}  // namespace qvo_abaqus

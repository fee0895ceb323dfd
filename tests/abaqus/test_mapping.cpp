// The mapping of a deck: vertices, the element face tables and their groups,
// the census, the part plan, fixed and pressure conditions, the report and
// the document; the import's file errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "abaqus/abaqus.hpp"
#include "base/text.hpp"
#include "support/common.hpp"
#include "support/temp_dir.hpp"

using namespace qvo_abaqus;
using qvo_core::BcType;
using qvo_core::BoundaryCondition;
using qvo_core::EntityFidelity;
using qvo_core::EntityStatus;
using qvo_core::Fidelity;
using qvo_core::Quantity;
using qvo_core::Unit;
using Tri = std::array<uint32_t, 3>;
using DocumentAndReport = std::pair<qvo_core::Document, qvo_core::FidelityReport>;

namespace {

using qvo_test::report_entry;

// A unit cube with ids 1 to 4 at z = 0 and 5 to 8 at z = 1, listed in id order, so id k becomes
// vertex k - 1 throughout these tests.
const char* const kHexNodes =
    "*NODE\n1, 0, 0, 0\n2, 1, 0, 0\n3, 1, 1, 0\n4, 0, 1, 0\n"
    "5, 0, 0, 1\n6, 1, 0, 1\n7, 1, 1, 1\n8, 0, 1, 1\n";

// The cube nodes plus one element of `type` over ids 1 to 8, followed by `rest` verbatim. `rest`
// either adds later keywords or, as several tests use it, further data lines of the same ELEMENT
// block.
std::string hex_deck(std::string_view type = "C3D8R", std::string_view rest = "") {
  return std::string(kHexNodes) + "*ELEMENT, TYPE=" + std::string(type) +
         "\n1, 1, 2, 3, 4, 5, 6, 7, 8\n" + std::string(rest);
}

// Returns the mesh of the given part. at() throws when the import made fewer parts, and the mesh
// pointer is dereferenced without a check.
const qvo_geom::Mesh& mesh_of(const DocumentAndReport& r, std::size_t part = 0) {
  return *r.first.parts.at(part).geometry.mesh();
}

// Lists entity names in report order, with repeats kept, for tests that check order but not counts
// or notes.
std::vector<std::string> entity_names(const qvo_core::FidelityReport& report) {
  std::vector<std::string> out;
  for (const auto& e : report.entities) out.push_back(e.entity);
  return out;
}

// The units entry expected in any deck that yields a part. It counts 1 however many parts there
// are, and a deck with no part gets none.
const EntityFidelity kUnits{"units_assumed", 1, EntityStatus::lossless,
                            "numbers taken in the units each quantity is labelled with (mm, MPa, "
                            "kg/m3)"};

// Gives prefix1 to prefixn, numbered from 1 like the face groups: names("C3D4_S", 4) gives C3D4_S1
// to C3D4_S4.
std::vector<std::string> names(std::string_view prefix, int n) {
  std::vector<std::string> out;
  for (int k = 1; k <= n; ++k) out.push_back(std::string(prefix) + std::to_string(k));
  return out;
}

}  // namespace

TEST(Mapping, OneHexahedron) {
  const DocumentAndReport r = import_abaqus_bytes(hex_deck());
  ASSERT_EQ(r.first.parts.size(), 1u);
  const auto& part = r.first.parts[0];
  EXPECT_EQ(part.name, "default");
  const auto& mesh = mesh_of(r);
  EXPECT_EQ(mesh.vertices.size(), 8u);
  // Each quadrilateral face is fanned from its first corner. Face 1, with corners 0 1 2 3, gives
  // (0,1,2) and (0,2,3), and face 2 runs 4 7 6 5. Six faces make 12 triangles, two per group in
  // face order.
  const std::vector<Tri> faces = {{0, 1, 2}, {0, 2, 3}, {4, 7, 6}, {4, 6, 5}, {0, 4, 5}, {0, 5, 1},
                                  {1, 5, 6}, {1, 6, 2}, {2, 6, 7}, {2, 7, 3}, {3, 7, 4}, {3, 4, 0}};
  EXPECT_EQ(mesh.faces, faces);
  EXPECT_EQ(mesh.group_names, names("C3D8R_S", 6));
  EXPECT_EQ(mesh.face_groups, (std::vector<uint32_t>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}));
  // Only positions and indices are produced; normals and uvs stay empty optionals.
  EXPECT_FALSE(mesh.normals || mesh.uvs);
  // One entry per kind, in fixed order: units, the element census, nodes, then mesh faces, all
  // lossless and without notes.
  EXPECT_EQ(r.second.entities,
            (std::vector<EntityFidelity>{kUnits,
                                         {"element_C3D8R", 1, EntityStatus::lossless, std::nullopt},
                                         {"node", 8, EntityStatus::lossless, std::nullopt},
                                         {"mesh_face", 12, EntityStatus::lossless, std::nullopt}}));
  EXPECT_EQ(r.second.overall, Fidelity::lossless);
  // The deck supplies no coordinate system or tolerance, so the part has the defaults and no
  // tolerances.
  EXPECT_EQ(part.semantics.coordinate_system, qvo_core::CoordinateSystem::defaults());
  EXPECT_FALSE(part.semantics.tolerances);
  // The bounding box comes from the vertices; the cube's far corner is (1, 1, 1).
  EXPECT_EQ(part.bounding_box->max, (qvo_geom::Point3{1, 1, 1}));
}

// Vertices follow ascending node id, not the order of the NODE lines. Ids 10, 20, 30 and 40 become
// vertices 0 to 3, so the element's 10 20 30 40 becomes 0 1 2 3.
TEST(Mapping, TetrahedronVerticesInIdOrder) {
  const DocumentAndReport r = import_abaqus_bytes(
      "*NODE\n40, 0, 0, 1\n20, 1, 0, 0\n10, 0, 0, 0\n30, 0, 1, 0\n"
      "*ELEMENT, TYPE=C3D4\n1, 10, 20, 30, 40\n");
  const auto& mesh = mesh_of(r);
  EXPECT_EQ(mesh.vertices,
            (std::vector<std::array<float, 3>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
  EXPECT_EQ(mesh.faces, (std::vector<Tri>{{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {2, 3, 0}}));
  EXPECT_EQ(mesh.group_names, names("C3D4_S", 4));
  // Ids far apart use the searched node index rather than a table.
  const DocumentAndReport sparse = import_abaqus_bytes(
      "*NODE\n4000000000, 0, 0, 1\n20, 1, 0, 0\n10, 0, 0, 0\n30, 0, 1, 0\n"
      "*ELEMENT, TYPE=C3D4\n1, 10, 20, 30, 4000000000\n2, 10, 20, 30, 31\n");
  // 4000000000 still fits in 32 bits and sorts last, becoming vertex 3. Element 2 names the
  // undefined node 31 and makes nothing, so the triangles match the dense case.
  EXPECT_EQ(mesh_of(sparse).faces, mesh.faces);
}

// S3R and S3 share the element_S3 census entry and the S3 group, which is named at first use.
// Element 3, on nodes 1 2 4 5, is vertices 0 1 3 4 and fans into the four C3D4 triangles. S3
// element 5 gives (4,5,6), again in group 0. An ELEMENT with no TYPE is censused as element_ with
// an empty type.
TEST(Mapping, GroupsInFirstUseOrderShellsAndCensus) {
  const DocumentAndReport r =
      import_abaqus_bytes(std::string(kHexNodes) +
                          "*ELEMENT, TYPE=S3R\n1, 1, 2, 3\n2, 1, 3\n"
                          "*ELEMENT, TYPE=C3D4\n3, 1, 2, 4, 5\n4, 1, 2, 3, 99\n"
                          "*ELEMENT, TYPE=S3\n5, 5, 6, 7, 8\n"
                          "*ELEMENT, TYPE=B31\n6, 1, 2\n*ELEMENT, TYPE=C3D6\n7, 1, 2, 3, 4, 5, 6\n"
                          "*ELEMENT, TYPE=T3D2\n8, 1, 2\n*ELEMENT, TYPE=TRUSS2\n9, 2, 3\n"
                          "*ELEMENT\n10, 1\n*ELEMENT, TYPE=B31\n11, 3, 4\n"
                          "*ELEMENT, TYPE=S4\n12, 1, 2, 3, 4\n*ELEMENT, TYPE=C3D8RH\n13, 1, 2\n");
  const auto& mesh = mesh_of(r);
  std::vector<std::string> groups = {"S3"};
  for (const auto& n : names("C3D4_S", 4)) groups.push_back(n);
  EXPECT_EQ(mesh.group_names, groups);
  // The short shell, the tetrahedron naming node 99 make nothing; extra
  // shell ids are ignored.
  EXPECT_EQ(mesh.faces,
            (std::vector<Tri>{{0, 1, 2}, {0, 1, 3}, {0, 4, 1}, {1, 4, 3}, {3, 4, 0}, {4, 5, 6}}));
  // Group 0 is S3, and groups 1 to 4 are C3D4_S1 to C3D4_S4; the last triangle belongs to the S3
  // element.
  EXPECT_EQ(mesh.face_groups, (std::vector<uint32_t>{0, 1, 2, 3, 4, 0}));
  // element_S3 counts 3 (two S3R and one S3) and element_line counts the T3D2 and the TRUSS2. The
  // two faceless elements are the S3R with two ids and the tetrahedron naming 99. The C3D8RH with
  // two ids is already dropped as unsupported, so it is not counted faceless.
  EXPECT_EQ(
      r.second.entities,
      (std::vector<EntityFidelity>{
          kUnits,
          {"element_C3D4", 2, EntityStatus::approximate,
           "1 made no faces; see elements_without_faces"},
          {"element_S3", 3, EntityStatus::approximate,
           "1 made no faces; see elements_without_faces"},
          {"element_C3D6", 1, EntityStatus::dropped, "C3D6 element faces not decomposed"},
          {"element_line", 2, EntityStatus::dropped, "line element not representable as mesh face"},
          {"element_B31", 2, EntityStatus::dropped, "unsupported element type: B31"},
          {"element_", 1, EntityStatus::dropped, "unsupported element type: "},
          {"element_S4", 1, EntityStatus::dropped, "unsupported element type: S4"},
          {"element_C3D8RH", 1, EntityStatus::dropped, "unsupported element type: C3D8RH"},
          {"elements_without_faces", 2, EntityStatus::dropped,
           "2 elements make no faces: 1 hold fewer node ids than their type; 1 name nodes no NODE "
           "line defines (first: node 99)"},
          {"node", 8, EntityStatus::lossless, std::nullopt},
          {"mesh_face", 6, EntityStatus::lossless, std::nullopt}}));
  // The dropped entries make the overall fidelity degraded.
  EXPECT_EQ(r.second.overall, Fidelity::degraded);
}

TEST(Mapping, ElementsThatMakeNoTriangles) {
  // Each row gives a deck, the census entry expected, the element count in it, and the triangles
  // made. C3D8 is censused as element_C3D8R, a C3D20R with eight ids keeps its own name, and CPS3
  // plane elements make no triangles.
  struct Case {
    std::string deck;
    const char* census;
    uint64_t elements;
    std::size_t triangles;
  } cases[] = {
      {hex_deck("C3D8", "2, 1, 2, 3, 4, 5, 6, 7, 9\n"), "element_C3D8R", 2, 12},  // 9 undefined
      {std::string(kHexNodes) + "*ELEMENT, TYPE=C3D4\n1, 1, 2, 3\n", "element_C3D4", 1, 0},
      {std::string(kHexNodes) + "*ELEMENT, TYPE=C3D8\n1, 1, 2, 3, 4, 5, 6, 7\n", "element_C3D8R", 1,
       0},
      // Undefined ids beyond the corners count too.
      {std::string(kHexNodes) + "*ELEMENT, TYPE=C3D4\n1, 1, 2, 3, 4, 77\n", "element_C3D4", 1, 0},
      {std::string(kHexNodes) + "*ELEMENT, TYPE=C3D20R\n1, 1, 2, 3, 4, 5, 6, 7, 8\n",
       "element_C3D20R", 1, 0},
      {std::string(kHexNodes) + "*ELEMENT, TYPE=CPS3\n1, 1, 2, 3\n", "element_CPS3", 1, 0},
  };
  for (const auto& c : cases) {
    const DocumentAndReport r = import_abaqus_bytes(c.deck);
    const auto& mesh = mesh_of(r);
    EXPECT_EQ(mesh.faces.size(), c.triangles) << c.deck;
    const EntityFidelity* e = report_entry(r.second, c.census);
    ASSERT_NE(e, nullptr) << c.census;
    EXPECT_EQ(e->count, c.elements);
    // With no triangle at all, the mesh has no face groups and no group names, and the report has
    // no mesh_face entry.
    if (c.triangles == 0) {
      EXPECT_FALSE(mesh.face_groups);
      EXPECT_TRUE(mesh.group_names.empty());
      EXPECT_EQ(report_entry(r.second, "mesh_face"), nullptr);
    }
  }
}

// An element of a face-making type that makes no faces leaves its census
// entry approximate and is counted apart, as a deck cut off in its element
// lines leaves the last one.
TEST(Mapping, ElementsWithoutFacesAreReported) {
  // Each row gives the full census entry expected, and either the elements_without_faces entry or
  // nullopt when there must be none.
  struct Case {
    std::string deck;
    EntityFidelity census;
    std::optional<EntityFidelity> faceless;
  } cases[] = {
      {hex_deck("C3D8", "2, 1, 2, 3, 4, 5, 6, 7, 9\n3, 1, 2, 3, 4, 5, 6, 7, 10\n4, 1, 2, 3"),
       {"element_C3D8R", 4, EntityStatus::approximate,
        "3 made no faces; see elements_without_faces"},
       EntityFidelity{"elements_without_faces", 3, EntityStatus::dropped,
                      "3 elements make no faces: 1 hold fewer node ids than their type; 2 name "
                      "nodes no NODE line defines (first: node 9)"}},
      {std::string(kHexNodes) + "*ELEMENT, TYPE=C3D4\n1, 1, 2, 3, 4\n2, 1, 2,\n",
       {"element_C3D4", 2, EntityStatus::approximate,
        "1 made no faces; see elements_without_faces"},
       EntityFidelity{"elements_without_faces", 1, EntityStatus::dropped,
                      "1 elements make no faces: 1 hold fewer node ids than their type"}},
      {std::string(kHexNodes) + "*ELEMENT, TYPE=S3\n1, 1, 2, 77\n",
       {"element_S3", 1, EntityStatus::approximate, "1 made no faces; see elements_without_faces"},
       EntityFidelity{"elements_without_faces", 1, EntityStatus::dropped,
                      "1 elements make no faces: 1 name nodes no NODE line defines (first: node "
                      "77)"}},
      // Types that make no faces anyway are dropped already.
      {std::string(kHexNodes) + "*ELEMENT, TYPE=C3D6\n1, 1, 2, 99\n",
       {"element_C3D6", 1, EntityStatus::dropped, "C3D6 element faces not decomposed"},
       std::nullopt},
      {hex_deck(), {"element_C3D8R", 1, EntityStatus::lossless, std::nullopt}, std::nullopt},
  };
  // In the first row, elements 2 and 3 name the undefined nodes 9 and 10, and the note cites the
  // first of them. Element 4 is cut off with no newline and holds too few ids. In the second row,
  // the trailing comma leaves element 2 with two ids.
  for (const auto& c : cases) {
    const DocumentAndReport r = import_abaqus_bytes(c.deck);
    const EntityFidelity* census = report_entry(r.second, c.census.entity);
    ASSERT_NE(census, nullptr) << c.deck;
    EXPECT_EQ(*census, c.census) << c.deck;
    const EntityFidelity* faceless = report_entry(r.second, "elements_without_faces");
    // Presence must match first; the full entry is compared only when both sides have one.
    EXPECT_EQ(faceless != nullptr, c.faceless.has_value()) << c.deck;
    if (faceless != nullptr && c.faceless) {
      EXPECT_EQ(*faceless, *c.faceless) << c.deck;
    }
  }
}

TEST(Mapping, ParabolicElementsKeepTheirCornerFaces) {
  std::string nodes = "*NODE\n";
  // Twenty nodes strung along the x axis make the triangles degenerate, which does not matter
  // because only indices are checked.
  for (int id = 1; id <= 20; ++id)
    nodes += std::to_string(id) + ", " + std::to_string(id) + ", 0, 0\n";
  // C3D10 element 1 keeps corners 1 to 4, giving four triangles. C3D20 element 3, continued past a
  // trailing comma, keeps its first eight ids, giving twelve. The C3D15 gives none, so 4 + 12 =
  // 16.
  const DocumentAndReport r = import_abaqus_bytes(
      nodes +
      "*ELEMENT, TYPE=C3D10\n1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10\n"
      "2, 1, 2, 3, 4, 5, 6, 7, 8, 9\n"  // one id short: nothing
      "*ELEMENT, TYPE=C3D20\n3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,\n"
      "11, 12, 13, 14, 15, 16, 17, 18, 19, 20\n"
      "*ELEMENT, TYPE=C3D15\n4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15\n");
  const auto& mesh = mesh_of(r);
  std::vector<std::string> groups = names("C3D4_S", 4);
  for (const auto& n : names("C3D8R_S", 6)) groups.push_back(n);
  // Parabolic types use the groups of their corner types, C3D4_S then C3D8R_S, in first-use order.
  EXPECT_EQ(mesh.group_names, groups);
  ASSERT_EQ(mesh.faces.size(), 16u);
  EXPECT_EQ(mesh.faces[0], (Tri{0, 1, 2}));
  // faces[4] starts the hexahedron, after the tetrahedron's four.
  EXPECT_EQ(mesh.faces[4], (Tri{0, 1, 2}));
  EXPECT_EQ(mesh.faces[6], (Tri{4, 7, 6}));  // C3D8 face 2 of the first eight ids
  // No midside id from 9 to 20 reaches a triangle, so every index is below 8.
  for (const auto& f : mesh.faces) EXPECT_LT(*std::max_element(f.begin(), f.end()), 8u);
  // All four parabolic elements share one entry, whose note joins the stripping with the one short
  // C3D10.
  EXPECT_EQ(
      *report_entry(r.second, "element_parabolic"),
      (EntityFidelity{"element_parabolic", 4, EntityStatus::approximate,
                      "midside_nodes_stripped; 1 made no faces; see elements_without_faces"}));
  EXPECT_EQ(r.second.overall, Fidelity::degraded);
}

TEST(Mapping, NodesOnlyOrNothing) {
  const DocumentAndReport nodes =
      import_abaqus_bytes("*NODE\n5, 1, 1, 1\n1, 0, 0, 0\n3, 2, 2, 2\n");
  const auto& mesh = mesh_of(nodes);
  // Vertices are sorted by ids 1, 3, 5 whatever the line order. Without elements there are no
  // faces or groups, and only units and nodes are reported.
  EXPECT_EQ(mesh.vertices, (std::vector<std::array<float, 3>>{{0, 0, 0}, {2, 2, 2}, {1, 1, 1}}));
  EXPECT_TRUE(mesh.faces.empty());
  EXPECT_FALSE(mesh.face_groups);
  EXPECT_EQ(entity_names(nodes.second), (std::vector<std::string>{"units_assumed", "node"}));

  // No part holds a number, so no unit is assumed either.
  const DocumentAndReport none = import_abaqus_bytes("*HEADING\nnothing\n*MATERIAL, NAME=M\n");
  EXPECT_TRUE(none.first.parts.empty());
  EXPECT_TRUE(none.second.entities.empty());
  // Sections without elements fall back to the default part.
  const DocumentAndReport no_elements =
      import_abaqus_bytes("*NODE\n1, 0, 0, 0\n*SOLID SECTION, ELSET=E, MATERIAL=M\n");
  EXPECT_EQ(no_elements.first.parts.at(0).name, "default");
}

// Abaqus/CAE numbers the nodes of every part from 1: the last definition of
// an id is the vertex, and the node entry says how many ids were redefined.
TEST(Mapping, RepeatedNodeIdsMakeTheNodeEntryApproximate) {
  const DocumentAndReport r = import_abaqus_bytes(
      "*NODE\n1, 0, 0, 0\n2, 1, 0, 0\n3, 0, 1, 0\n4, 0, 0, 1\n*ELEMENT, TYPE=C3D4\n1, 1, 2, 3, 4\n"
      "*NODE\n1, 0, 0, 2\n2, 1, 0, 2\n3, 0, 1, 2\n*ELEMENT, TYPE=C3D4\n1, 1, 2, 3, 4\n");
  // The second block redefines ids 1 to 3 at z = 2 and leaves 4, so vertex 3 keeps its first
  // definition. The node count is of distinct ids.
  EXPECT_EQ(mesh_of(r).vertices,
            (std::vector<std::array<float, 3>>{{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {0, 0, 1}}));
  EXPECT_EQ(*report_entry(r.second, "node"),
            (EntityFidelity{"node", 4, EntityStatus::approximate,
                            "3 node ids defined more than once; the last definition kept"}));
  // An approximate entry with nothing dropped makes the overall fidelity approximate, not
  // degraded.
  EXPECT_EQ(r.second.overall, Fidelity::approximate);
}

// With the mesh behind an INCLUDE, or only in part blocks, no part holds the
// nodes and elements a step's records name: its conditions and loads are
// dropped, not lossless.
TEST(Mapping, ConditionsNoPartCarriesAreDropped) {
  // BOUNDARY holds two records: "1, 1, 3" pins DOFs 1 to 3 of node 1, and "2, 1" pins DOF 1 of
  // node 2, four DOFs in all. DLOAD holds one record.
  const char* const step =
      "*STEP\n*STATIC\n*BOUNDARY\n1, 1, 3\n2, 1\n*DLOAD\n1, P1, 5.\n*END STEP\n";
  for (const std::string& deck :
       {std::string("*INCLUDE, INPUT=mesh.inp\n") + step,
        std::string("*Part, name=P\n") + kHexNodes +
            "*ELEMENT, TYPE=C3D8\n1, 1, 2, 3, 4, 5, 6, 7, 8\n*End Part\n" + step}) {
    const DocumentAndReport r = import_abaqus_bytes(deck);
    // When the deck gives no part, this loop has nothing to check, and the report still counts the
    // records.
    for (const auto& part : r.first.parts) EXPECT_TRUE(part.semantics.boundary_conditions.empty());
    EXPECT_EQ(*report_entry(r.second, "boundary_condition"),
              (EntityFidelity{"boundary_condition", 2, EntityStatus::dropped,
                              "4 pinned DOFs; no part holds the nodes they name"}));
    EXPECT_EQ(*report_entry(r.second, "distributed_load"),
              (EntityFidelity{"distributed_load", 1, EntityStatus::dropped,
                              "no part holds the elements they name"}));
    EXPECT_EQ(r.second.overall, Fidelity::degraded);
  }
  // A part of the model outside blocks carries them, beside a block's part.
  const DocumentAndReport both = import_abaqus_bytes(
      "*Part, name=P\n*Node\n1, 0, 0, 0\n*End Part\n" + hex_deck("C3D8") + step);
  // The model-level cube makes the default part, listed first although the block comes first in
  // the deck. It carries the step's conditions, while the block's one-node part carries none.
  ASSERT_EQ(both.first.parts.size(), 2u);
  EXPECT_EQ(both.first.parts[0].name, "default");
  EXPECT_EQ(both.first.parts[0].semantics.boundary_conditions.size(), 2u);
  EXPECT_EQ(both.first.parts[1].name, "P");
  EXPECT_TRUE(both.first.parts[1].semantics.boundary_conditions.empty());
  EXPECT_EQ(report_entry(both.second, "boundary_condition")->status, EntityStatus::lossless);
  EXPECT_EQ(report_entry(both.second, "distributed_load")->status, EntityStatus::lossless);
}

// A block without nodes makes no part; its instances are dropped, as are
// those naming no block. A turn about an axis of no length is not applied.
TEST(Mapping, InstancesOfNoPartAreDroppedAndDegenerateTurnsSaid) {
  const DocumentAndReport r = import_abaqus_bytes(
      "*Part, name=Empty\n*End Part\n*Part, name=P\n*Node\n1, 1, 0, 0\n*End Part\n"
      "*Instance, name=E-1, part=Empty\n*End Instance\n*Instance, name=X-1, part=X\n"
      "*Instance, name=P-1, part=P\n1, 2, 3\n5, 5, 5, 5, 5, 5, 30\n*End Instance\n");
  // Empty has no nodes and so makes no part; E-1 names it and X-1 names no block, so both are
  // dropped. P-1's first line moves it by (1, 2, 3). Its rotation line gives both axis points as
  // (5, 5, 5), so the 30 degree turn is skipped and the transform is the translation alone.
  ASSERT_EQ(r.first.parts.size(), 1u);
  ASSERT_EQ(r.first.assembly.instances.size(), 1u);
  qvo_geom::Transform moved = qvo_geom::Transform::identity();
  moved.m[0][3] = 1;
  moved.m[1][3] = 2;
  moved.m[2][3] = 3;
  EXPECT_EQ(r.first.assembly.instances[0].transform, moved);
  // Placed and dropped instances get separate entries, and the placed one is approximate because
  // of the skipped turn.
  EXPECT_EQ(r.second.entities.at(1),
            (EntityFidelity{"instances", 1, EntityStatus::approximate,
                            "1 instances placing their part blocks' parts; 1 rotations about an "
                            "axis whose two points coincide not applied"}));
  EXPECT_EQ(r.second.entities.at(2),
            (EntityFidelity{"instances", 2, EntityStatus::dropped,
                            "2 instances name no part block with nodes (first: E-1)"}));
  // The stored content hash matches a fresh computation over the finished document.
  EXPECT_EQ(r.first.compute_content_hash(), r.first.provenance.content_hash);
}

// Abaqus/CAE writes an independent instance's mesh inside its *Instance,
// numbered from 1 like a part's: each such mesh is a part of its own that
// its instance places, not merged with the other instances' or with the
// assembly's own nodes.
TEST(Mapping, InstancesHoldingTheirOwnMeshPlaceIt) {
  // A tetrahedron whose fourth node's z is left as "{}", so with_top can give the two instances
  // different meshes.
  const std::string tet =
      "*Node\n1, 0, 0, 0\n2, 1, 0, 0\n3, 0, 1, 0\n4, 0, 0, {}\n*Element, type=C3D4\n1, 1, 2, 3, "
      "4\n";
  const auto with_top = [&](const char* z) {
    std::string out = tet;
    // Replaces only the first "{}"; the template holds one.
    out.replace(out.find("{}"), 2, z);
    return out;
  };
  // P has no nodes, so the meshes inside the two instances become the parts P-1 and P-2, and P-2's
  // "5, 0, 0" line moves it by 5 in x. The assembly's own node 1 at (9, 9, 9) leaves both
  // instances' node 1 at the origin.
  const DocumentAndReport r = import_abaqus_bytes(
      "*Part, name=P\n*End Part\n*Assembly, name=A\n*Instance, name=P-1, part=P\n" + with_top("1") +
      "*End Instance\n*Instance, name=P-2, part=P\n5, 0, 0\n" + with_top("2") +
      "*End Instance\n*Node\n1, 9, 9, 9\n*End Assembly\n");
  // A section inside an instance holding no nodes leaves it placing its part.
  const DocumentAndReport sectioned = import_abaqus_bytes(
      "*Part, name=P\n" + with_top("1") +
      "*End Part\n*Instance, name=P-1, part=P\n*Solid Section, elset=E, material=M\n"
      "*End Instance\n");
  // An instance holding only a section still refers to the block's part P.
  ASSERT_EQ(sectioned.first.assembly.instances.size(), 1u);
  EXPECT_EQ(sectioned.first.assembly.instances[0].part_ref, sectioned.first.parts.at(0).id);
  // Three parts are made; the first is left unchecked, and P-1 and P-2 follow it.
  ASSERT_EQ(r.first.parts.size(), 3u);
  EXPECT_EQ(r.first.parts[1].name, "P-1");
  EXPECT_EQ(r.first.parts[1].geometry.mesh()->vertices,
            (std::vector<std::array<float, 3>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
  EXPECT_EQ(r.first.parts[2].name, "P-2");
  EXPECT_EQ(r.first.parts[2].geometry.mesh()->vertices,
            (std::vector<std::array<float, 3>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 2}}));
  const auto& instances = r.first.assembly.instances;
  ASSERT_EQ(instances.size(), 2u);
  EXPECT_EQ(instances[0].part_ref, r.first.parts[1].id);
  EXPECT_EQ(instances[1].part_ref, r.first.parts[2].id);
  EXPECT_EQ(instances[1].transform.m[0][3], 5.0);
  EXPECT_EQ(report_entry(r.second, "node")->status, EntityStatus::lossless);
  EXPECT_EQ(report_entry(r.second, "instances")->status, EntityStatus::lossless);
}

TEST(Mapping, DefaultPartCarriesAllMaterials) {
  const DocumentAndReport r = import_abaqus_bytes(
      hex_deck("C3D8", "*MATERIAL, NAME=B\n*ELASTIC\n1., .1\n*MATERIAL, NAME=A\n*DENSITY\n2.\n"));
  std::vector<std::string> got;
  // With no solid section, the default part carries every defined material. Their order is not
  // asserted, so the names are sorted.
  for (const auto& m : r.first.parts.at(0).semantics.materials) got.push_back(m.name);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"A", "B"}));
}

TEST(Mapping, OnePartPerSectionEachWithTheWholeMesh) {
  const DocumentAndReport r = import_abaqus_bytes(hex_deck(
      "C3D8R",
      "*MATERIAL, NAME=Steel\n*ELASTIC\n210000., .3\n*MATERIAL, NAME=Alu\n*ELASTIC\n70000., .33\n"
      "*SOLID SECTION, ELSET=E1, MATERIAL=STEEL\n*SOLID SECTION, ELSET=E2, MATERIAL=alu\n"
      "*SOLID SECTION, ELSET=Ghost, MATERIAL=NONE\n"
      "*STEP\n*DLOAD\n1, P1, 5.0\n*END STEP\n"));
  // Section material names match ignoring case and are stored upper-cased: STEEL finds Steel and
  // alu finds Alu. Ghost names an undefined material, so its part has none. Each part is named
  // part_ plus its elset in lower case.
  ASSERT_EQ(r.first.parts.size(), 3u);
  std::map<std::string, const qvo_core::Part*> by_name;
  // Parts are indexed by name because their order is not asserted.
  for (const auto& p : r.first.parts) by_name[p.name] = &p;
  ASSERT_EQ(by_name.count("part_e1") + by_name.count("part_e2") + by_name.count("part_ghost"), 3u);
  EXPECT_EQ(by_name["part_e1"]->semantics.materials.at(0).name, "STEEL");
  EXPECT_EQ(by_name["part_e2"]->semantics.materials.at(0).name, "ALU");
  EXPECT_TRUE(by_name["part_ghost"]->semantics.materials.empty());
  // Every part holds an equal copy of the one mesh and the same pressure condition.
  for (const auto& p : r.first.parts) {
    EXPECT_EQ(*p.geometry.mesh(), mesh_of(r, 0));
    EXPECT_EQ(p.semantics.boundary_conditions,
              (std::vector<BoundaryCondition>{
                  {"elem_1_face_P1", BcType::pressure, Quantity{5.0, Unit::MPa}, std::nullopt}}));
  }
  // The copies still get distinct part ids.
  EXPECT_NE(r.first.parts[0].id, r.first.parts[1].id);
  // Units are assumed once for the deck, not once per part.
  EXPECT_EQ(entity_names(r.second),
            (std::vector<std::string>{"units_assumed", "multi_part_assembly", "distributed_load",
                                      "distributed_load", "distributed_load", "element_C3D8R",
                                      "node", "mesh_face"}));
  // One multi_part_assembly entry counts the three parts, and each part's pressure gets its own
  // distributed_load entry. The 12 triangles are counted once, not once per copy.
  EXPECT_EQ(r.second.entities[1],
            (EntityFidelity{"multi_part_assembly", 3, EntityStatus::approximate,
                            "multiple parts created from SOLID SECTION linking"}));
  EXPECT_EQ(r.second.entities[2], (EntityFidelity{"distributed_load", 1, EntityStatus::lossless,
                                                  "mapped to pressure BC"}));
  EXPECT_EQ(report_entry(r.second, "mesh_face")->count, 12u);
}

// A material that no part's solid section names reaches no part: it is
// dropped with its count. With no part at all (the mesh behind an INCLUDE)
// the deck's entries already say the mesh is missing.
TEST(Mapping, MaterialsNoSectionAssignsAreDropped) {
  // Three materials; only A has data, while B and C are bare.
  const std::string library =
      "*MATERIAL, NAME=A\n*ELASTIC\n1., .1\n*MATERIAL, NAME=B\n*MATERIAL, NAME=C\n";
  // A part block whose own section assigns A.
  const std::string tet_block =
      "*Part, name=P\n*Node\n1, 0, 0, 0\n2, 1, 0, 0\n3, 0, 1, 0\n4, 0, 0, 1\n"
      "*Element, type=C3D4, elset=E\n1, 1, 2, 3, 4\n*Solid Section, elset=E, material=A\n"
      "*End Part\n";
  // dropped is the expected count of materials that no section assigns.
  const struct Case {
    std::string deck;
    uint64_t dropped;
  } cases[] = {
      {hex_deck("C3D8", library + "*SOLID SECTION, ELSET=E1, MATERIAL=A\n"), 2},
      {hex_deck("C3D8", library + "*SOLID SECTION, ELSET=E1, MATERIAL=A\n"
                                  "*SOLID SECTION, ELSET=E2, MATERIAL=C\n"
                                  "*SOLID SECTION, ELSET=E3, MATERIAL=GONE\n"),
       1},
      {hex_deck("C3D8", library), 0},  // the default part carries them all
      {tet_block + library, 2},
      {"*INCLUDE, INPUT=mesh.inp\n" + library + "*SOLID SECTION, ELSET=E1, MATERIAL=A\n", 0},
  };
  // The second row drops only B: C is assigned, and GONE names no material, so it adds nothing. In
  // the block row, the block's section assigns A, which leaves B and C dropped.
  for (const Case& c : cases) {
    const DocumentAndReport r = import_abaqus_bytes(c.deck);
    std::set<std::string> carried;
    for (const auto& part : r.first.parts) {
      for (const auto& m : part.semantics.materials) carried.insert(m.name);
    }
    const EntityFidelity* entry = report_entry(r.second, "materials_in_no_part");
    if (c.dropped == 0) {
      EXPECT_EQ(entry, nullptr) << c.deck;
      continue;
    }
    ASSERT_NE(entry, nullptr) << c.deck;
    EXPECT_EQ(*entry, (EntityFidelity{"materials_in_no_part", c.dropped, EntityStatus::dropped,
                                      "material assigned by no solid section"}));
    // The dropped count equals the three library materials minus those some part carries.
    EXPECT_EQ(entry->count, 3 - carried.size()) << c.deck;
    EXPECT_EQ(r.second.overall, Fidelity::degraded);
  }
}

TEST(Mapping, FixedTrianglesMoveToBcFixed) {
  const DocumentAndReport r =
      import_abaqus_bytes(hex_deck("C3D8R", "*STEP\n*BOUNDARY\n1, 1, 3, 0.5\n*END STEP\n"));
  const auto& mesh = mesh_of(r);
  std::vector<std::string> groups = names("C3D8R_S", 6);
  groups.push_back("BC_fixed");
  EXPECT_EQ(mesh.group_names, groups);
  // Both triangles of faces 1 and 3 and the second of face 6 touch vertex 0.
  EXPECT_EQ(mesh.face_groups, (std::vector<uint32_t>{6, 6, 1, 1, 6, 6, 3, 3, 4, 4, 5, 6}));
  // The condition names the group and records 0 mm of fixed displacement; the record's 0.5 does
  // not appear here.
  EXPECT_EQ(r.first.parts[0].semantics.boundary_conditions,
            (std::vector<BoundaryCondition>{
                {"BC_fixed", BcType::fixed_displacement, Quantity{0.0, Unit::mm}, std::nullopt}}));
}

TEST(Mapping, OnlyTheLastStepsConditionsAreCarried) {
  // Each step starts its records afresh: the parts hold the second step's
  // one pinned node, so the first step's three records are dropped.
  const DocumentAndReport r =
      import_abaqus_bytes(hex_deck("C3D8R",
                                   "*STEP\n*BOUNDARY\n1, 1, 3\n2, 1, 3\n3, 1, 3\n*END STEP\n"
                                   "*STEP\n*BOUNDARY\n1, 1, 3, 0.5\n*END STEP\n"));
  std::vector<EntityFidelity> conditions;
  for (const auto& e : r.second.entities) {
    if (e.entity == "boundary_condition") conditions.push_back(e);
  }
  // The earlier step's 3 records pin 3 DOFs each, 9 in all; the last step's one record pins 3.
  EXPECT_EQ(conditions,
            (std::vector<EntityFidelity>{
                {"boundary_condition", 3, EntityStatus::dropped,
                 "9 pinned DOFs of a step before the last; only the last step's are carried"},
                {"boundary_condition", 1, EntityStatus::lossless, "3 pinned DOFs"}}));
  EXPECT_EQ(r.first.parts[0].semantics.boundary_conditions.size(), 1u);
}

TEST(Mapping, BoundaryRecordsWithoutFixedTrianglesNameTheirNodes) {
  // The set ALL and DOF 11 make no condition (once a 2 mm "node_0"); they
  // are reported dropped instead.
  const DocumentAndReport r = import_abaqus_bytes(
      hex_deck("C3D8R", "*STEP\n*BOUNDARY\n42, 1, 3, 0.5\nALL, 1\nNin, 11, 11, 2.\n*END STEP\n"));
  // Node 42 is undefined, so no triangle uses it, and its record becomes a node_42 condition that
  // keeps its 0.5 mm.
  EXPECT_EQ(r.first.parts[0].semantics.boundary_conditions,
            (std::vector<BoundaryCondition>{
                {"node_42", BcType::fixed_displacement, Quantity{0.5, Unit::mm}, std::nullopt}}));
  // Without fixed triangles no BC_fixed group is added, so the six face groups remain.
  EXPECT_EQ(mesh_of(r).group_names.size(), 6u);
  // Both boundary_condition entries come before units, and the second, for the set and DOF 11
  // records, is dropped.
  EXPECT_EQ(entity_names(r.second),
            (std::vector<std::string>{"boundary_condition", "boundary_condition", "units_assumed",
                                      "element_C3D8R", "node", "mesh_face"}));
  EXPECT_EQ(r.second.entities[1].status, EntityStatus::dropped);
  EXPECT_EQ(r.second.overall, Fidelity::degraded);
  // Nothing but sets and other DOFs: no condition at all.
  const DocumentAndReport sets_only =
      import_abaqus_bytes(hex_deck("C3D8R", "*STEP\n*BOUNDARY\nALL, ENCASTRE\n*END STEP\n"));
  EXPECT_TRUE(sets_only.first.parts[0].semantics.boundary_conditions.empty());
  // A known node that no triangle touches pins nothing either.
  const DocumentAndReport lone =
      import_abaqus_bytes(hex_deck("C3D8R", "*NODE\n9, 5, 5, 5\n*STEP\n*BOUNDARY\n9, 1\n"));
  // The lone deck ends inside the step with no END STEP.
  EXPECT_EQ(lone.first.parts[0].semantics.boundary_conditions.at(0).face_group, "node_9");
}

TEST(Mapping, PressureOnTheFirstGroupContainingTheLabel) {
  const DocumentAndReport r = import_abaqus_bytes(hex_deck(
      "C3D8R", "*STEP\n*BOUNDARY\n1, 1\n*DLOAD\n1, S3, 2.\n2, FIX, 3.\n1, P1, 5.0\n*END STEP\n"));
  // DLOAD labels are looked up among the group names in order, ignoring case. S3 finds C3D8R_S3
  // and FIX finds BC_fixed, whatever the element id, while P1 finds none and becomes
  // elem_1_face_P1. The fixed condition comes first, then the pressures in record order.
  EXPECT_EQ(r.first.parts[0].semantics.boundary_conditions,
            (std::vector<BoundaryCondition>{
                {"BC_fixed", BcType::fixed_displacement, Quantity{0.0, Unit::mm}, std::nullopt},
                {"C3D8R_S3", BcType::pressure, Quantity{2.0, Unit::MPa}, std::nullopt},
                {"BC_fixed", BcType::pressure, Quantity{3.0, Unit::MPa}, std::nullopt},
                {"elem_1_face_P1", BcType::pressure, Quantity{5.0, Unit::MPa}, std::nullopt}}));
}

TEST(Mapping, ReportOrderAndDocument) {
  const DocumentAndReport r = import_abaqus_bytes(hex_deck(
      "C3D8R",
      "*ELEMENT, TYPE=B31\n2, 1, 2\n*STEP\n*STATIC\n*CLOAD\n5, 2, 1.\n*END STEP\n*ORIENTATION\n"));
  // The ORIENTATION after the step is listed after the step's entries and before units. The CLOAD
  // becomes a point_load entry, and the dropped B31 makes the document degraded.
  EXPECT_EQ(entity_names(r.second),
            (std::vector<std::string>{"step_type_static", "point_load", "keyword_ORIENTATION",
                                      "units_assumed", "element_C3D8R", "element_B31", "node",
                                      "mesh_face"}));
  EXPECT_EQ(
      *report_entry(r.second, "element_B31"),
      (EntityFidelity{"element_B31", 1, EntityStatus::dropped, "unsupported element type: B31"}));
  const auto& doc = r.first;
  // No part blocks means no instances or mates. The UUID has 36 characters in its hyphenated text
  // form, there are no parent hashes, and the tool name and version are fixed.
  EXPECT_EQ(doc.schema_version, "0.2");
  EXPECT_TRUE(doc.assembly.instances.empty() && doc.assembly.mates.empty());
  EXPECT_EQ(doc.provenance.uuid.size(), 36u);
  EXPECT_TRUE(doc.provenance.parent_hashes.empty());
  ASSERT_TRUE(doc.provenance.tool_of_origin);
  EXPECT_EQ(doc.provenance.tool_of_origin->name, "qvo-abaqus");
  EXPECT_EQ(doc.provenance.tool_of_origin->version, "1.0.2");
  // The timestamp is UTC to the second, 20 characters ending in Z, the same length
  // utc_timestamp_now gives.
  EXPECT_EQ(doc.provenance.tool_of_origin->timestamp_iso.size(), 20u);
  EXPECT_EQ(doc.provenance.tool_of_origin->timestamp_iso.back(), 'Z');
  EXPECT_EQ(doc.provenance.conversion_fidelity, Fidelity::degraded);
  // The stored hash equals a recomputation over the finished document.
  EXPECT_EQ(doc.provenance.content_hash, doc.compute_content_hash());
  EXPECT_EQ(qvo_core::text::utc_timestamp_now().size(), 20u);
}

namespace {

// `item` written `n` times, with "{}" filled by 1 to n.
std::string repeated(std::string_view item, int n) {
  std::string out;
  for (int k = 1; k <= n; ++k) {
    std::string one(item);
    // Searches afresh after each replacement; the inserted digits hold no "{}", so the loop ends.
    // With k = 3, "TYPE=X{}" followed by "{}1, 1, 2" becomes "TYPE=X3" and "31, 1, 2".
    for (std::size_t at; (at = one.find("{}")) != std::string::npos;)
      one.replace(at, 2, std::to_string(k));
    out += one;
  }
  return out;
}

}  // namespace

// Whatever a deck repeats, the report lists the first 32 of a kind, one entry
// apiece, then one entry with the count of the rest; the last step, whose
// conditions the parts carry, is always listed.
TEST(Mapping, RepeatedItemsAreListedUpToABoundThenCounted) {
  // 40 of a kind: the first 32 are listed one entry each, and the other 8 fold into the rest
  // entry.
  constexpr int kItems = 40;
  const std::string material = "*MATERIAL, NAME=M\n";
  const struct Case {
    std::string deck;
    std::string listed;  // the entities of the listed entries start so
    std::size_t listed_entries;
    EntityFidelity rest;
  } cases[] = {
      {hex_deck("C3D8", repeated("*ORIENTATION, NAME=O{}\n1., 0., 0.\n", kItems)),
       "keyword_ORIENTATION",
       32,
       {"other_keywords", 8, EntityStatus::dropped, "8 more unsupported keywords"}},
      {hex_deck("C3D8", material + repeated("*PLASTIC\n100., 0.\n", kItems)),
       "plastic_behavior",
       32,
       {"plastic_behavior", 8, EntityStatus::approximate,
        "8 more PLASTIC keywords: plastic behavior not represented"}},
      {hex_deck("C3D8",
                material + repeated("*ELASTIC, TYPE=LAMINA\n1., 2., .3, 4., 5., 6.\n", kItems)),
       "elastic_LAMINA",
       32,
       {"other_elasticity", 8, EntityStatus::dropped,
        "8 more ELASTIC keywords of another type than isotropic: no modulus or Poisson's "
        "ratio kept"}},
      {hex_deck("C3D8", material + repeated("*CONDUCTIVITY\n50.\n", kItems)),
       "keyword_CONDUCTIVITY",
       32,
       {"other_material_properties", 8, EntityStatus::dropped,
        "8 more material property keywords not represented"}},
      {hex_deck("C3D8", repeated("*MATERIAL, NAME=M{}\n*DENSITY\n1., 20.\n2., 30.\n", kItems)),
       "temperature_table_DENSITY",
       32,
       {"other_temperature_tables", 8, EntityStatus::approximate,
        "8 more properties given at several temperatures: the first row of each kept"}},
      // 40 steps and a last one: the first 32 and the last are listed.
      {hex_deck("C3D8", repeated("*STEP\n*STATIC\n*END STEP\n", kItems) +
                            "*STEP\n*STATIC\n*BOUNDARY\n1, 1, 3\n*END STEP\n"),
       "step_type_static",
       33,
       {"other_steps", 8, EntityStatus::dropped,
        "8 more steps before the last: their types, conditions and loads not carried"}},
      {hex_deck("C3D8", repeated("*NODE, INPUT=nodes{}.inp\n", kItems)),
       "keyword_NODE, INPUT=",
       32,
       {"other_external_data", 8, EntityStatus::dropped,
        "8 more NODE or ELEMENT keywords whose data lines in the file named by INPUT are not "
        "read"}},
      // Each type's one element; the rest's entry counts elements.
      {hex_deck("C3D8", repeated("*ELEMENT, TYPE=X{}\n{}1, 1, 2\n", kItems) +
                            "*ELEMENT, TYPE=X40\n2, 1, 2\n"),
       "element_X",
       32,
       {"other_element_types", 9, EntityStatus::dropped, "8 more unsupported element types"}},
  };
  for (const Case& c : cases) {
    const DocumentAndReport r = import_abaqus_bytes(c.deck);
    const auto& entities = r.second.entities;
    // Listed entries are counted by prefix, leaving out any whose count equals the rest entry's,
    // since plastic_behavior's rest entry shares the prefix. In the element row X40 gets a second
    // element, so its rest entry counts 9 elements of 8 types. In the step row the last step is
    // listed beside the first 32, making 33.
    const std::size_t listed = std::count_if(entities.begin(), entities.end(), [&](const auto& e) {
      return e.entity.starts_with(c.listed) && e.count != c.rest.count;
    });
    EXPECT_EQ(listed, c.listed_entries) << c.listed;
    // The rest entry must appear exactly as expected, with its status and note.
    const auto rest = std::find(entities.begin(), entities.end(), c.rest);
    EXPECT_NE(rest, entities.end()) << c.listed;
    // Every row's report stays below 48 entries.
    EXPECT_LT(entities.size(), 48u) << c.listed;
  }
  // The last step's condition is on the part and its entry lossless.
  const DocumentAndReport steps = import_abaqus_bytes(cases[5].deck);
  EXPECT_EQ(steps.first.parts.at(0).semantics.boundary_conditions.size(), 1u);
  EXPECT_EQ(*report_entry(steps.second, "boundary_condition"),
            (EntityFidelity{"boundary_condition", 1, EntityStatus::lossless, "3 pinned DOFs"}));
}

// One entry per part carrying the loads, up to the bound; the rest's entry
// counts the conditions their parts hold.
TEST(Mapping, DistributedLoadsOfManyPartsAreListedUpToABound) {
  const DocumentAndReport r =
      import_abaqus_bytes(hex_deck("C3D8", repeated("*SOLID SECTION, ELSET=E{}, MATERIAL=M\n", 40) +
                                               "*STEP\n*DLOAD\n1, P1, 5.\n1, P2, 6.\n*END STEP\n"));
  // 40 sections make 40 parts, each carrying both pressures, P1 and P2, for 80 conditions in all.
  ASSERT_EQ(r.first.parts.size(), 40u);
  uint64_t pressures = 0;
  for (const auto& part : r.first.parts) pressures += part.semantics.boundary_conditions.size();
  uint64_t counted = 0;
  std::size_t entries = 0;
  for (const auto& e : r.second.entities) {
    if (e.entity != "distributed_load") continue;
    counted += e.count;
    ++entries;
  }
  // 32 per-part entries plus one for the other 8 parts; their counts sum to the conditions the
  // parts hold.
  EXPECT_EQ(entries, 33u);
  EXPECT_EQ(counted, pressures);
  // Entries 0 and 1 are units and multi_part_assembly, and 2 to 33 are the listed parts, so index
  // 34 is the rest: 2 conditions × 8 parts = 16.
  EXPECT_EQ(r.second.entities[34],
            (EntityFidelity{"distributed_load", 16, EntityStatus::lossless,
                            "mapped to pressure BC, 2 in each of 8 more parts"}));
}

TEST(Mapping, SectionCopiesKeepWithinTheBudget) {
  // 40 sections of one small mesh is far within the 2 GiB floor.
  std::string many = hex_deck();
  for (int i = 0; i < 40; ++i)
    many += "*SOLID SECTION, ELSET=E" + std::to_string(i) + ", MATERIAL=M\n";
  EXPECT_EQ(import_abaqus_bytes(many).first.parts.size(), 40u);

  // A deck of 0.4 MB: 20000 hexahedra on 8 nodes (a copy is 3.8 MB), so 600
  // sections would copy 2.3 GB.
  std::string big = kHexNodes;
  big += "*ELEMENT, TYPE=C3D8\n";
  // 20000 hexahedra at 12 triangles each make 240000 triangles. At three uint32 indices and a
  // uint32 group each, 16 bytes, a copy is 3.84 MB, and 600 copies come to about 2.3 GB, past
  // 2147483648 bytes, which is 2^31.
  for (int i = 1; i <= 20000; ++i) big += std::to_string(i) + ",1,2,3,4,5,6,7,8\n";
  for (int i = 0; i < 600; ++i)
    big += "*SOLID SECTION, ELSET=E" + std::to_string(i) + ", MATERIAL=M\n";
  // failure_of runs the import and returns the thrown error's text. The message states the section
  // count, the mesh size and the conditions per copy.
  EXPECT_EQ(qvo_test::failure_of([&] { import_abaqus_bytes(big); }),
            "Parse error: 600 solid sections each copying the whole mesh of 8 vertices and "
            "240000 triangles with 0 boundary conditions exceed 2147483648 bytes");
}

TEST(Mapping, SectionCopiesOfManyConditionsKeepWithinTheBudget) {
  // 300 kB of deck: 5000 sections times 5000 pressure conditions would be
  // 25 million condition copies.
  std::string deck = "*NODE\n1, 0, 0, 0\n*ELEMENT, TYPE=B31\n1, 1, 1\n";
  for (int i = 0; i < 5000; ++i)
    deck += "*SOLID SECTION, ELSET=E" + std::to_string(i) + ", MATERIAL=M\n";
  deck += "*STEP\n*DLOAD\n";
  for (int i = 0; i < 5000; ++i) deck += "1, P1, 1.\n";
  // Every DLOAD record is a condition on every section's part, 5000 × 5000. The deck ends inside
  // the step with no END STEP.
  EXPECT_EQ(qvo_test::failure_of([&] { import_abaqus_bytes(deck); }),
            "Parse error: 5000 solid sections each copying the whole mesh of 1 vertices and "
            "0 triangles with 5000 boundary conditions exceed 2147483648 bytes");
}

TEST(ImportFile, ErrorsAreIoKindWithTheOsText) {
  // file() returns a path inside the directory without creating it, while write() creates the file
  // and returns its path.
  qvo_test::TempDir dir;
  struct Case {
    std::string path;
    std::string text;
  } cases[] = {
      {dir.file("missing.inp"), "IO error: No such file or directory (os error 2)"},
      {dir.path().string(), "IO error: Is a directory (os error 21)"},
      {dir.write("latin1.inp", "*HEADING\ncaf\xe9\n"),
       "IO error: stream did not contain valid UTF-8"},
      {dir.write("empty.inp", "** only a comment\n"), "Parse error: empty input"},
  };
  // Path errors come out as IO errors with the system's text and error number. A byte that is not
  // valid UTF-8 is also an IO error, while a deck holding only a comment line is a parse error.
  for (const auto& c : cases) {
    EXPECT_EQ(qvo_test::failure_of([&] { import_abaqus(c.path); }), c.text) << c.path;
  }
  // Bytes passed directly fail with AbaqusError as well.
  EXPECT_THROW(import_abaqus_bytes("\xff"), AbaqusError);
  // A deck written to disk imports the same as its bytes, giving the cube's 12 triangles.
  const DocumentAndReport r = import_abaqus(dir.write("hex.inp", hex_deck()));
  EXPECT_EQ(mesh_of(r).faces.size(), 12u);
}

// Decks written by gmsh, meshio and the CalculiX test suite, imported whole:
// the report entries with their counts, the parts and their meshes.
#include <gtest/gtest.h>

#include <algorithm>

#include "abaqus/abaqus.hpp"
#include "support/common.hpp"

using namespace qvo_abaqus;
using qvo_core::BcType;
using qvo_core::BoundaryCondition;
using qvo_core::Quantity;
using qvo_core::Unit;

namespace {

using Entries = std::vector<std::pair<std::string, uint64_t>>;
using DocumentAndReport = std::pair<qvo_core::Document, qvo_core::FidelityReport>;

// Resolves the name under the fixtures' abaqus directory with qvo_test::fixture_path and imports
// it through the file entry point, so these tests read real files rather than bytes. Every test
// below goes through here, and each call parses the deck afresh, so a test that imports the same
// fixture twice pays for two parses.
DocumentAndReport import_fixture(std::string_view name) {
  return import_abaqus(qvo_test::fixture_path("abaqus/" + std::string(name)));
}

// Keeps only the entity name and count of each report entry, in report order, and drops status and
// note so the tables stay short. Vector equality then checks order as well, and repeated names,
// such as two boundary_condition entries, stay as separate pairs.
Entries entries_of(const qvo_core::FidelityReport& report) {
  Entries out;
  for (const auto& e : report.entities) out.emplace_back(e.entity, e.count);
  return out;
}

}  // namespace

// Face counts follow from the element counts. gmsh_c3d4's 24 tetrahedra make 4 triangles each, 96,
// and gmsh_c3d8's 8 hexahedra make 12 each, also 96, so their CPS3 and CPS4 elements add none.
// meshio_s3's 162 S3 make one each. The parabolic decks keep corner faces: gmsh_c3d20 gives 8 × 12
// = 96 and ccx_beam10p gives 31 × 4 = 124. hand_trailing_commas gives 2 × 12 + 2 = 26, with its
// wedge and beam adding nothing.
TEST(Fixtures, ReportsPartsAndMeshSizes) {
  // One row per fixture: the full report as ordered (entity, count) pairs, then the name and sizes
  // of the single part. triangles is the mesh's face count, and it is 0 where no element makes
  // faces; the entries then hold no mesh_face, as gmsh_cps3_t3d2 and meshio_s4 show.
  struct Case {
    const char* file;
    Entries entries;
    const char* part;
    std::size_t vertices;
    std::size_t triangles;
  } cases[] = {
      // Every set of a gmsh deck is reported, though each set line ends in ", ".
      {"gmsh_c3d4.inp",
       {{"keyword_ELSET,ELSET=BOTTOM", 1},
        {"keyword_ELSET,ELSET=SOLID", 1},
        {"keyword_NSET,NSET=BOTTOM", 1},
        {"keyword_NSET,NSET=SOLID", 1},
        {"units_assumed", 1},
        {"element_C3D4", 24},
        {"element_CPS3", 4},
        {"node", 14},
        {"mesh_face", 96}},
       "default",
       14,
       96},
      {"gmsh_c3d8.inp",
       {{"keyword_ELSET,ELSET=BOTTOM", 1},
        {"keyword_ELSET,ELSET=SOLID", 1},
        {"keyword_NSET,NSET=BOTTOM", 1},
        {"keyword_NSET,NSET=SOLID", 1},
        {"units_assumed", 1},
        {"element_C3D8R", 8},
        {"element_CPS4", 4},
        {"node", 27},
        {"mesh_face", 96}},
       "default",
       27,
       96},
      {"gmsh_c3d10.inp",
       {{"keyword_ELSET,ELSET=SOLID", 1},
        {"units_assumed", 1},
        {"element_parabolic", 24},
        {"node", 63},
        {"mesh_face", 96}},
       "default",
       63,
       96},
      // gmsh writes each C3D20 over two lines joined by a trailing comma.
      {"gmsh_c3d20.inp",
       {{"keyword_ELSET,ELSET=SOLID", 1},
        {"units_assumed", 1},
        {"element_parabolic", 8},
        {"node", 81},
        {"mesh_face", 96}},
       "default",
       81,
       96},
      {"gmsh_cps3_t3d2.inp",
       {{"keyword_ELSET,ELSET=EDGE", 1},
        {"keyword_ELSET,ELSET=PLATE", 1},
        {"keyword_NSET,NSET=EDGE", 1},
        {"keyword_NSET,NSET=PLATE", 1},
        {"units_assumed", 1},
        {"element_line", 8},
        {"element_CPS3", 162},
        {"node", 98}},
       "default",
       98,
       0},
      {"meshio_s3.inp",
       {{"units_assumed", 1}, {"element_S3", 162}, {"node", 98}, {"mesh_face", 162}},
       "default",
       98,
       162},
      {"meshio_s4.inp", {{"units_assumed", 1}, {"element_S4", 9}, {"node", 16}}, "default", 16, 0},
      // Node lines ending in "," each give a node.
      {"ccx_pipe2.inp",
       {{"keyword_FLUID CONSTANTS", 1},
        {"keyword_ELSET,ELSET=E1", 1},
        {"keyword_ELSET,ELSET=E2", 1},
        {"keyword_ELSET,ELSET=E3", 1},
        {"keyword_FLUID SECTION,ELSET=E1,TYPE=PIPE WHITE-COLEBROOK,MATERIAL=WATER", 1},
        {"keyword_FLUID SECTION,ELSET=E2,MATERIAL=WATER,TYPE=PIPE INOUT", 1},
        {"keyword_FLUID SECTION,ELSET=E3,TYPE=PIPE GATE VALVE,MATERIAL=WATER", 1},
        {"keyword_BOUNDARY", 1},
        {"keyword_BOUNDARY,MASS FLOW", 1},
        {"keyword_HEAT TRANSFER,STEADY STATE", 1},
        {"keyword_NODE PRINT,NSET=NALL", 1},
        {"units_assumed", 1},
        {"distributed_load", 1},
        {"element_D", 5},
        {"node", 9}},
       "default",
       9,
       0},
      // Nine of the 90 nodes are written with two coordinates.
      {"ccx_beam10p.inp",
       {{"keyword_NSET,NSET=FIX", 1},
        {"keyword_NSET,NSET=LOAD", 1},
        {"keyword_BOUNDARY", 1},
        {"keyword_NODE PRINT,NSET=NALL", 1},
        {"keyword_EL PRINT,ELSET=EALL", 1},
        {"step_type_static", 1},
        {"point_load", 1},
        {"units_assumed", 1},
        {"element_parabolic", 31},
        {"node", 90},
        {"mesh_face", 124}},
       "part_eall",
       90,
       124},
      // The second step holds no DLOAD, so the first step's pressure is gone.
      {"ccx_sensitivity_V.inp",
       {{"keyword_NSET, NSET=DESIGNNODES", 1},
        {"keyword_DESIGNVARIABLES,TYPE=COORDINATE", 1},
        {"keyword_INITIAL CONDITIONS, TYPE=TEMPERATURE", 1},
        {"keyword_BOUNDARY", 1},
        {"step_type_static", 1},
        {"keyword_SENSITIVITY", 1},
        {"keyword_OBJECTIVE", 1},
        {"units_assumed", 1},
        {"element_C3D8R", 1},
        {"node", 8},
        {"mesh_face", 12}},
       "part_eall",
       8,
       12},
      {"ccx_b31.inp",
       {{"keyword_BOUNDARY", 1},
        {"keyword_BEAM SECTION,ELSET=EALL,MATERIAL=ALUM,SECTION=RECT", 1},
        {"keyword_EL PRINT,ELSET=EALL,FREQUENCY=100", 1},
        {"step_type_static", 1},
        {"point_load", 1},
        {"units_assumed", 1},
        {"element_B31", 10},
        {"node", 11}},
       "default",
       11,
       0},
      // The id alone on the first node line is the origin; the BOUNDARY
      // before the step is a model-level keyword.
      {"ccx_planestress3.inp",
       {{"keyword_NSET, NSET=NRAND", 1},
        {"keyword_BOUNDARY", 1},
        {"keyword_NODE PRINT,NSET=NALL", 1},
        {"step_type_static", 1},
        {"point_load", 2},
        {"units_assumed", 1},
        {"element_CPS4", 4},
        {"node", 9}},
       "part_eall",
       9,
       0},
      // Every element line ends in ", ": two hexahedra, a wedge, two shells
      // (one over two lines), and a beam whose unknown type still joins.
      {"hand_trailing_commas.inp",
       {{"units_assumed", 1},
        {"element_C3D8R", 2},
        {"element_S3", 2},
        {"element_C3D6", 1},
        {"element_B31", 1},
        {"node", 12},
        {"mesh_face", 26}},
       "default",
       12,
       26},
      // gmsh's box under keyword lines with blanks before their commas, as
      // HyperMesh writes them; ccx 2.20 solves it, meshio reads 24 tetrahedra.
      {"hand_blank_before_comma.inp",
       {{"keyword_NSET , NSET = FIX", 1},
        {"keyword_NODE PRINT , NSET = NALL", 1},
        {"step_type_static", 1},
        {"boundary_condition", 1},
        {"point_load", 1},
        {"units_assumed", 1},
        {"element_C3D4", 24},
        {"node", 14},
        {"mesh_face", 96}},
       "part_eall",
       14,
       96},
      // Three materials, of which the section assigns STEEL; ccx 2.20 solves
      // it and counts 3 materials, 14 nodes and 15 single point constraints.
      {"hand_unused_materials.inp",
       {{"keyword_NSET, NSET=FIX", 1},
        {"keyword_NODE PRINT, NSET=NALL", 1},
        {"step_type_static", 1},
        {"boundary_condition", 1},
        {"point_load", 1},
        {"units_assumed", 1},
        {"materials_in_no_part", 2},
        {"element_C3D4", 24},
        {"node", 14},
        {"mesh_face", 96}},
       "part_eall",
       14,
       96},
      {"hand_bom_bare_node.inp",
       {{"units_assumed", 1}, {"element_C3D4", 1}, {"node", 4}, {"mesh_face", 4}},
       "default",
       4,
       4},
      {"hand_elastic_types.inp",
       {{"elastic_ENGINEERING CONSTANTS", 1},
        {"elastic_LAMINA", 1},
        {"units_assumed", 1},
        {"element_C3D4", 1},
        {"node", 4},
        {"mesh_face", 4}},
       "default",
       4,
       4},
      // One line pins node 3; a set, a boundary type and DOF 11 pin nothing.
      {"hand_boundary_sets.inp",
       {{"keyword_NSET, NSET=NFIX", 1},
        {"step_type_static", 1},
        {"boundary_condition", 1},
        {"boundary_condition", 3},
        {"units_assumed", 1},
        {"element_C3D4", 1},
        {"node", 4},
        {"mesh_face", 4}},
       "default",
       4,
       4},
  };
  // ASSERT_EQ inside the loop returns from the whole test, so a fixture yielding other than one
  // part stops the rows after it as well. The EXPECTs only mark a failure and carry on, and each
  // message carries the file name to tell the rows apart.
  for (const auto& c : cases) {
    const DocumentAndReport r = import_fixture(c.file);
    EXPECT_EQ(entries_of(r.second), c.entries) << c.file;
    ASSERT_EQ(r.first.parts.size(), 1u) << c.file;
    const auto& part = r.first.parts[0];
    EXPECT_EQ(part.name, c.part) << c.file;
    // mesh() is dereferenced without a check, so every fixture here must give its part a mesh,
    // even one with 0 triangles. The vertex count covers defined nodes that no face uses, as
    // gmsh_cps3_t3d2's 98 vertices with 0 faces show.
    EXPECT_EQ(part.geometry.mesh()->vertices.size(), c.vertices) << c.file;
    EXPECT_EQ(part.geometry.mesh()->faces.size(), c.triangles) << c.file;
  }
}

// A step with parameters is no step: its type, BCs and loads become unknown
// keywords; the EXPANSION between ELASTIC and DENSITY is dropped and the
// block goes on to the density.
TEST(Fixtures, WedgeDecksWithParameterisedSteps) {
  // The same checks run on both wedge decks. Only their node and element entries, checked after
  // the loop, are asserted apart.
  for (const char* file : {"ccx_c3d6.inp", "ccx_c3d15.inp"}) {
    const DocumentAndReport r = import_fixture(file);
    const Entries entries = entries_of(r.second);
    // True when any entry has this name, whatever its count or position, so the checks hold
    // however the report orders these keywords.
    auto has = [&](const std::string& name) {
      return std::any_of(entries.begin(), entries.end(),
                         [&](const auto& e) { return e.first == name; });
    };
    // The unknown STEP keeps its parameter text in the entry name. DENSITY must be absent because
    // its value is read into the material and gets no unknown-keyword entry, while the EXPANSION
    // gets one.
    EXPECT_TRUE(has("keyword_STEP, INC=100") && has("keyword_STATIC") && has("keyword_END STEP") &&
                !has("keyword_DENSITY") && has("keyword_EXPANSION, TYPE=ISO"))
        << file;
    const auto& part = r.first.parts.at(0);
    // Because the parameterised step is no step, its BOUNDARY data reach no part.
    EXPECT_TRUE(part.semantics.boundary_conditions.empty());
    ASSERT_EQ(part.semantics.materials.size(), 1u);
    const auto& m1 = part.semantics.materials[0];
    EXPECT_EQ(m1.name, "M1");
    // Values are kept as written and labelled MPa and kg/m3 with no conversion, as the
    // units_assumed entry reports.
    EXPECT_EQ(m1.elastic_modulus, (Quantity{29000000.0, Unit::MPa}));
    // This is an exact double comparison, so the parsed text must yield the same double as the
    // literal 0.32.
    EXPECT_EQ(m1.poisson_ratio, 0.32);
    EXPECT_EQ(m1.density, (Quantity{0.00073315, Unit::kg_m3}));
    // Neither wedge form makes triangles. C3D6 faces are not decomposed, and the C3D15, counted as
    // parabolic, gives none either, so no mesh_face entry is made.
    EXPECT_TRUE(part.geometry.mesh()->faces.empty());
  }
  // With no mesh_face entry, the node entry is last in the report, after the element entries.
  EXPECT_EQ(entries_of(import_fixture("ccx_c3d6.inp").second).back(),
            (std::pair<std::string, uint64_t>{"node", 16}));
  const Entries c3d15 = entries_of(import_fixture("ccx_c3d15.inp").second);
  // For ccx_c3d15 the report ends with element_parabolic and then node, so size() - 2 picks the
  // element entry; this needs at least two entries.
  EXPECT_EQ(c3d15[c3d15.size() - 2], (std::pair<std::string, uint64_t>{"element_parabolic", 24}));
}

// Both GRAV records become pressure conditions named elem_<element>_face_<label>. The 9810 and
// -9810 magnitudes keep their signs and take the MPa label unconverted, and the two records share
// one distributed_load entry of count 2.
TEST(Fixtures, DynamicStepGravityLoadsNameElementFaces) {
  const DocumentAndReport r = import_fixture("ccx_cube2.inp");
  const auto& part = r.first.parts.at(0);
  EXPECT_EQ(part.name, "part_eall");
  // 7.8e-9 is kept as written under the kg_m3 label.
  EXPECT_EQ(part.semantics.materials.at(0).density, (Quantity{7.8e-9, Unit::kg_m3}));
  EXPECT_EQ(
      part.semantics.boundary_conditions,
      (std::vector<BoundaryCondition>{
          {"elem_1_face_GRAV", BcType::pressure, Quantity{9810.0, Unit::MPa}, std::nullopt},
          {"elem_2_face_GRAV", BcType::pressure, Quantity{-9810.0, Unit::MPa}, std::nullopt}}));
  // The dynamic step is reported by its type. The 2 parabolic elements give 24 faces, 12 each, so
  // they keep hexahedron corner faces.
  EXPECT_EQ(entries_of(r.second), (Entries{{"keyword_ELSET,ELSET=E1", 1},
                                           {"keyword_ELSET,ELSET=E2", 1},
                                           {"keyword_NODE PRINT,NSET=NALL", 1},
                                           {"keyword_EL PRINT,ELSET=EALL", 1},
                                           {"step_type_dynamic", 1},
                                           {"units_assumed", 1},
                                           {"distributed_load", 2},
                                           {"element_parabolic", 2},
                                           {"node", 40},
                                           {"mesh_face", 24}}));
}

// CalculiX's forming test: every node and element line ends in ", ". Each
// line is one element (meshio reads 820 hexahedra and 28 wedges); three
// solid sections make three parts, each with the whole mesh.
TEST(Fixtures, CalculixDeckWithTrailingCommasKeepsEveryElement) {
  const DocumentAndReport r = import_fixture("ccx_metalforming.inp");
  std::vector<std::string> parts;
  // Every part holds the whole mesh: 2032 vertices and 9840 triangles, which is the 820 hexahedra
  // at 12 triangles each, with the 28 wedges adding none. No part carries conditions.
  for (const auto& p : r.first.parts) {
    parts.push_back(p.name);
    EXPECT_EQ(p.geometry.mesh()->vertices.size(), 2032u) << p.name;
    EXPECT_EQ(p.geometry.mesh()->faces.size(), 9840u) << p.name;
    EXPECT_TRUE(p.semantics.boundary_conditions.empty()) << p.name;
  }
  // Part order is not asserted, so the names are sorted before comparing.
  std::sort(parts.begin(), parts.end());
  EXPECT_EQ(parts, (std::vector<std::string>{"part_c3d6", "part_c3d8", "part_grsheet_volumes"}));
  const Entries entries = entries_of(r.second);
  // Takes the last six entries; the earlier ones, the deck's keywords, are left unchecked. This
  // needs at least six entries.
  const Entries tail(entries.end() - 6, entries.end());
  EXPECT_EQ(tail, (Entries{{"units_assumed", 1},
                           {"multi_part_assembly", 3},
                           {"element_C3D8R", 820},
                           {"element_C3D6", 28},
                           {"node", 2032},
                           {"mesh_face", 9840}}));
  // Nodes 1 to 2032 are vertices 0 to 2031; the first face of elements 1
  // (1156, 1180, 1067, 1066, ...) and 2 (1202, 1203, 923, 922, ...).
  const auto& faces = r.first.parts[0].geometry.mesh()->faces;
  // Here the vertex index is the node id minus one, so element 1's first face, nodes 1156, 1180
  // and 1067, becomes 1155, 1179 and 1066. Each hexahedron makes 12 triangles, so element 2's
  // first triangle is faces[12].
  EXPECT_EQ(faces[0], (std::array<uint32_t, 3>{1155, 1179, 1066}));
  EXPECT_EQ(faces[12], (std::array<uint32_t, 3>{1201, 1202, 922}));
}

// CalculiX's own test decks in the forms its users write: a deck cut in an
// element line, C3D8I lines ending in ", ", "*BOUNDARY," above its data,
// "TYPE=ISO", and material options between ELASTIC and DENSITY.
TEST(Fixtures, CalculixDecksAsTheSolverReadsThem) {
  // Each row is a fixture with its full report. ccx_cubespring_cut has 21 elements but 240 faces,
  // 20 × 12; the element cut off at the end counts in elements_without_faces. The C3D8I, B32 and D
  // elements give no mesh_face entry at all. ccx_dloadlinI's parameterised STEP turns its STATIC,
  // DLOAD and END STEP into unknown keywords. ccx_rot1_comma lists both steps: the first with its
  // point load, the last with its boundary condition.
  const std::pair<const char*, Entries> cases[] = {
      {"ccx_cubespring_cut.inp",
       {{"units_assumed", 1},
        {"element_C3D8R", 21},
        {"elements_without_faces", 1},
        {"node", 128},
        {"mesh_face", 240}}},
      {"ccx_dloadlinI.inp",
       {{"keyword_NSET,NSET=LEFT", 1},
        {"keyword_NSET, NSET=RIGHT", 1},
        {"keyword_BOUNDARY", 1},
        {"keyword_STEP, NLGEOM, INC=10000", 1},
        {"keyword_STATIC", 1},
        {"keyword_DLOAD", 1},
        {"keyword_NODE PRINT, NSET=LEFT, TOTALS=YES,FREQUENCY=100", 1},
        {"keyword_EL PRINT, ELSET=ELALL", 1},
        {"keyword_END STEP", 1},
        {"units_assumed", 1},
        {"element_C3D8I", 15},
        {"node", 188}}},
      {"ccx_branch1.inp",
       {{"keyword_FLUID CONSTANTS", 1},
        {"keyword_SPECIFIC GAS CONSTANT", 1},
        {"keyword_FLUID SECTION,ELSET=EGAS,TYPE=ORIFICE,MATERIAL=GAS", 1},
        {"keyword_INITIAL CONDITIONS,TYPE=TEMPERATURE", 1},
        {"keyword_INITIAL CONDITIONS,TYPE=TOTAL PRESSURE", 1},
        {"keyword_STEP,INC=100", 1},
        {"keyword_HEAT TRANSFER,STEADY STATE", 1},
        {"keyword_BOUNDARY", 1},
        {"keyword_NODE PRINT,NSET=NALL", 1},
        {"keyword_END STEP", 1},
        {"units_assumed", 1},
        {"element_D", 6},
        {"node", 10}}},
      {"ccx_rot1_comma.inp",
       {{"keyword_BEAM SECTION, MATERIAL=M_EL, ELSET=ES_ALL, SECTION=RECT", 1},
        {"keyword_BOUNDARY", 1},
        {"keyword_NODE PRINT,NSET=NS_ALL", 1},
        {"step_type_static", 1},
        {"point_load", 1},
        {"keyword_NODE PRINT,NSET=NS_ALL", 1},
        {"step_type_static", 1},
        {"boundary_condition", 1},
        {"units_assumed", 1},
        {"element_B32", 2},
        {"node", 5}}},
  };
  // Each import reads its file afresh, and the file name tags any mismatch.
  for (const auto& [file, entries] : cases) {
    EXPECT_EQ(entries_of(import_fixture(file).second), entries) << file;
  }
  // Returns the materials of the first part; at(0) throws and fails the test if the deck yields no
  // part.
  const auto materials = [](const char* file) {
    return import_fixture(file).first.parts.at(0).semantics.materials;
  };
  // The modulus and Poisson's ratio come from the ELASTIC data line, labelled MPa as written.
  const auto beam = materials("ccx_beamlin.inp");
  ASSERT_EQ(beam.size(), 1u);
  EXPECT_EQ(beam[0].elastic_modulus, (Quantity{200000.0, Unit::MPa}));
  EXPECT_EQ(beam[0].poisson_ratio, 0.3);
  // The density is still found after the other options between ELASTIC and DENSITY, and it is kept
  // unconverted.
  const auto wall = materials("ccx_gaspres.inp");
  ASSERT_EQ(wall.size(), 1u);
  EXPECT_EQ(wall[0].elastic_modulus, (Quantity{210000.0, Unit::MPa}));
  EXPECT_EQ(wall[0].density, (Quantity{7.8e-9, Unit::kg_m3}));
}

namespace {

// Builds an expected instance transform from a row-major 3×3 rotation r and a translation t. It
// starts from the identity, r fills the upper-left block and t the fourth column, so a point p
// maps to r p + t. The tests compare with exact equality, so r and t must hold exactly the values
// the import computes.
qvo_geom::Transform moved_and_turned(const std::array<std::array<double, 3>, 3>& r,
                                     const std::array<double, 3>& t) {
  qvo_geom::Transform out = qvo_geom::Transform::identity();
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) out.m[i][k] = r[i][k];
    out.m[i][3] = t[i];
  }
  return out;
}

}  // namespace

// Each part block numbers its own nodes: the two blocks are two parts, each
// on its own four nodes, nothing merged.
TEST(Fixtures, PartBlocksKeepTheirOwnNodeIds) {
  const DocumentAndReport r = import_fixture("hand_cae_two_parts.inp");
  // The 8 nodes and 8 triangles are the two blocks' 4 + 4. Both instances share one entry, and
  // nothing is approximate or dropped, so the overall fidelity is lossless.
  EXPECT_EQ(entries_of(r.second), (Entries{{"units_assumed", 1},
                                           {"instances", 2},
                                           {"element_C3D4", 2},
                                           {"node", 8},
                                           {"mesh_face", 8}}));
  EXPECT_EQ(r.second.overall, qvo_core::Fidelity::lossless);
  ASSERT_EQ(r.first.parts.size(), 2u);
  // Each block's vertices are in its own id order. Upper's z values are lower's plus 2, so neither
  // block's nodes overwrote the other's although their ids coincide.
  const std::vector<std::array<float, 3>> lower = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const std::vector<std::array<float, 3>> upper = {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {0, 0, 3}};
  EXPECT_EQ(r.first.parts[0].name, "Lower");
  EXPECT_EQ(r.first.parts[0].geometry.mesh()->vertices, lower);
  EXPECT_EQ(r.first.parts[1].name, "Upper");
  EXPECT_EQ(r.first.parts[1].geometry.mesh()->vertices, upper);
  for (const auto& part : r.first.parts) {
    // Indices are local to each part's vertex list, so both tetrahedra give the same four
    // triangles.
    EXPECT_EQ(part.geometry.mesh()->faces,
              (std::vector<std::array<uint32_t, 3>>{{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {2, 3, 0}}));
  }
  const auto& instances = r.first.assembly.instances;
  ASSERT_EQ(instances.size(), 2u);
  // Instance equality covers part id, name and transform. With no placement lines, the transform
  // is the identity.
  EXPECT_EQ(instances[0],
            (qvo_core::Instance{r.first.parts[0].id, "Lower-1", qvo_geom::Transform::identity()}));
  EXPECT_EQ(instances[1],
            (qvo_core::Instance{r.first.parts[1].id, "Upper-1", qvo_geom::Transform::identity()}));
}

// Instances place their part: the translation line first, then the turn
// about the axis through the rotation line's two points, by its angle in
// degrees. Sections inside a part give that part its material.
TEST(Fixtures, InstancesPlaceTheirPartsByTranslationThenRotation) {
  const DocumentAndReport r = import_fixture("hand_cae_placed.inp");
  const auto& doc = r.first;
  ASSERT_EQ(doc.parts.size(), 2u);
  EXPECT_EQ(doc.parts[0].name, "Bracket");
  // Each part carries the material of the section inside its own block, one material each.
  ASSERT_EQ(doc.parts[0].semantics.materials.size(), 1u);
  EXPECT_EQ(doc.parts[0].semantics.materials[0].elastic_modulus, (Quantity{210000.0, Unit::MPa}));
  EXPECT_EQ(doc.parts[1].name, "Pin");
  ASSERT_EQ(doc.parts[1].semantics.materials.size(), 1u);
  EXPECT_EQ(doc.parts[1].semantics.materials[0].density, (Quantity{8.5e-09, Unit::kg_m3}));
  for (const auto& part : doc.parts) EXPECT_TRUE(part.semantics.boundary_conditions.empty());

  const auto& instances = doc.assembly.instances;
  ASSERT_EQ(instances.size(), 3u);
  EXPECT_EQ(instances[0],
            (qvo_core::Instance{doc.parts[0].id, "Bracket-1", qvo_geom::Transform::identity()}));
  EXPECT_EQ(instances[1].part_ref, doc.parts[1].id);
  // The second instance only moves by (10, 0, 0), so its rotation block is the identity.
  EXPECT_EQ(instances[1].transform,
            moved_and_turned({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {10, 0, 0}));
  // 90 degrees about z through (1, 0, 0) after the move by (0, 5, 0):
  // p' = R (p + t - a) + a, so the Pin's node (2, 0, 0) lies at (-4, 1, 0).
  EXPECT_EQ(instances[2].name, "Pin-2");
  // A +90 degree turn about z maps (x, y) to (-y, x), which gives these rows. Expanding p' = R p +
  // R (t - a) + a with t - a = (-1, 5, 0) gives R (t - a) = (-5, -1, 0), and adding a = (1, 0, 0)
  // gives the translation (-4, -1, 0).
  EXPECT_EQ(instances[2].transform,
            moved_and_turned({{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}}, {-4, -1, 0}));

  // Counts the entries that have both this name and this status; the result is a difference type
  // compared with int literals.
  const auto entity = [&](const std::string& name, qvo_core::EntityStatus status) {
    return std::count_if(r.second.entities.begin(), r.second.entities.end(),
                         [&](const auto& e) { return e.entity == name && e.status == status; });
  };
  // The placed instances share one lossless entry, while the instance naming a missing part gets a
  // dropped entry of its own. The node entry stays lossless.
  EXPECT_EQ(entity("instances", qvo_core::EntityStatus::lossless), 1);
  EXPECT_EQ(entity("instances", qvo_core::EntityStatus::dropped), 1);
  EXPECT_EQ(entity("node", qvo_core::EntityStatus::lossless), 1);
  // There are two instances entries: 3 placed and 1 dropped. The NSET that names an instance and
  // the STEP with parameters are unknown keywords, and so are the step's STATIC, BOUNDARY and END
  // STEP.
  EXPECT_EQ(entries_of(r.second),
            (Entries{{"keyword_PREPRINT, ECHO=NO, MODEL=NO, HISTORY=NO, CONTACT=NO", 1},
                     {"keyword_ELSET, ELSET=SET-1", 1},
                     {"keyword_ELSET, ELSET=SET-2", 1},
                     {"keyword_NSET, NSET=FIXED, INSTANCE=BRACKET-1", 1},
                     {"keyword_STEP, NAME=LOAD, NLGEOM=NO", 1},
                     {"keyword_STATIC", 1},
                     {"keyword_BOUNDARY", 1},
                     {"keyword_END STEP", 1},
                     {"units_assumed", 1},
                     {"instances", 3},
                     {"instances", 1},
                     {"element_C3D4", 2},
                     {"node", 8},
                     {"mesh_face", 8}}));
  // The dropped entry is the instances entry with count 1, since the lossless one counts 3. Its
  // note names the first such instance.
  const auto dropped =
      std::find_if(r.second.entities.begin(), r.second.entities.end(),
                   [](const auto& e) { return e.count == 1 && e.entity == "instances"; });
  ASSERT_NE(dropped, r.second.entities.end());
  EXPECT_EQ(dropped->note, "1 instances name no part block with nodes (first: Gone-1)");
}

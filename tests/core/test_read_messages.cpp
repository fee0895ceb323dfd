// The model readers' messages, one table per group of records, each row an
// input and the full one-line text it must fail with ("ok" when it reads).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/write.hpp"

namespace {

using namespace qvo_core;
using qvo_json::InputKind;

// Reads one T from the input, and finish then rejects anything after it. A caught error is first
// given its position by place and then returned as text; "ok" means the read went through.
template <class T>
std::string outcome_of(std::string_view input, InputKind kind = InputKind::text) {
  JsonReader r(input, kind);
  try {
    T value;
    read_json(r, value);
    r.finish();
  } catch (JsonReadError& e) {
    r.place(e);
    return e.text();
  }
  return "ok";
}

// Parameter records are read inside the map that holds them, which places
// the messages of their second stage.
template <class T>
std::string params_outcome(std::string_view map_text) {
  // Reads a JSON object whose values are T, each into m[key]. Errors are returned as thrown, with
  // no place call, so the positions come from the map reading itself.
  JsonReader r(map_text, InputKind::text);
  try {
    std::map<std::string, T> m;
    // A key that appears twice reads into the same entry, so the later value replaces the earlier
    // one.
    r.read_map([&](std::string key) { read_json(r, m[key]); });
    r.finish();
  } catch (JsonReadError& e) {
    return e.text();
  }
  return "ok";
}

// Goes through the whole-document entry point, which gives errors their positions itself.
std::string doc_outcome(std::string_view input) {
  try {
    document_from_json_text(input);
  } catch (const JsonReadError& e) {
    return e.text();
  }
  return "ok";
}

// Reads a value that is meant to succeed. A thrown error is not caught here and fails the calling
// test.
template <class T>
T value_of(std::string_view input) {
  JsonReader r(input, InputKind::text);
  T value;
  read_json(r, value);
  r.finish();
  return value;
}

using Reader = std::function<std::string(std::string_view)>;

// One table row: the reader to use, the input, and the exact message expected, or "ok".
struct Row {
  Reader read;
  std::string input;
  std::string expected;
};

// The input is printed with any mismatch so the row can be found.
void check(const std::vector<Row>& rows) {
  for (const Row& row : rows) EXPECT_EQ(row.read(row.input), row.expected) << row.input;
}

// One reader per record type, so the tables can mix types row by row.
const Reader kMesh = [](std::string_view s) { return outcome_of<Mesh>(s); };
const Reader kBox = [](std::string_view s) { return outcome_of<BoundingBox>(s); };
const Reader kVertex = [](std::string_view s) { return outcome_of<BrepVertex>(s); };
const Reader kEdge = [](std::string_view s) { return outcome_of<BrepEdge>(s); };
const Reader kFace = [](std::string_view s) { return outcome_of<BrepFace>(s); };
const Reader kBRep = [](std::string_view s) { return outcome_of<BRep>(s); };
const Reader kPayload = [](std::string_view s) { return outcome_of<GeometryPayload>(s); };
const Reader kUnit = [](std::string_view s) { return outcome_of<Unit>(s); };
const Reader kMateType = [](std::string_view s) { return outcome_of<MateType>(s); };
const Reader kCurveType = [](std::string_view s) { return outcome_of<CurveType>(s); };
const Reader kSemantics = [](std::string_view s) { return outcome_of<Semantics>(s); };
const Reader kMaterial = [](std::string_view s) { return outcome_of<Material>(s); };
const Reader kBc = [](std::string_view s) { return outcome_of<BoundaryCondition>(s); };
const Reader kQuantity = [](std::string_view s) { return outcome_of<Quantity>(s); };
const Reader kTolerances = [](std::string_view s) { return outcome_of<Tolerances>(s); };
const Reader kPart = [](std::string_view s) { return outcome_of<Part>(s); };
const Reader kProvenance = [](std::string_view s) { return outcome_of<Provenance>(s); };
const Reader kTool = [](std::string_view s) { return outcome_of<ToolOfOrigin>(s); };
const Reader kDoc = [](std::string_view s) { return doc_outcome(s); };
const Reader kAssembly = [](std::string_view s) { return outcome_of<Assembly>(s); };
const Reader kInstance = [](std::string_view s) { return outcome_of<Instance>(s); };
const Reader kMate = [](std::string_view s) { return outcome_of<Mate>(s); };
// The parameter readers go through a map, because these records take a second stage that the map
// places.
const Reader kCurves = [](std::string_view s) { return params_outcome<CurveParams>(s); };
const Reader kSurfaces = [](std::string_view s) { return params_outcome<SurfaceParams>(s); };

// The 14 unit spellings in their listed order; expect_every_spelling_reads<Unit, 14> walks the
// same number.
const std::string kUnitList =
    "expected one of `mm`, `cm`, `m`, `inch`, `deg`, `rad`, `kg`, `Pa`, `MPa`, `GPa`, `kg/m3`, "
    "`K`, `W/m.K`, `1`";

// An enumeration reads either as a string or as an object whose one key names the variant.
// Matching is exact and case-sensitive, with no trimming, after escapes are decoded. Anything else
// fails with "expected value" at column 1. An unknown name is placed at the closing quote: "Mm" is
// 4 characters, so column 4.
TEST(ReadEnumerations, Messages) {
  check({
      {kUnit, R"("Mm")", "unknown variant `Mm`, " + kUnitList + " at line 1 column 4"},
      {kUnit, R"("mm ")", "unknown variant `mm `, " + kUnitList + " at line 1 column 5"},
      {kUnit, R"("kg\/m3")", "ok"},
      {kUnit, R"("\u006dm")", "ok"},
      {kUnit, R"("W/m.K")", "ok"},
      {kUnit, R"("1")", "ok"},
      {kUnit, "1", "expected value at line 1 column 1"},
      {kUnit, "null", "expected value at line 1 column 1"},
      {kUnit, "[]", "expected value at line 1 column 1"},
      {kUnit, R"({"xx":1})", "unknown variant `xx`, " + kUnitList + " at line 1 column 5"},
      {kMateType, R"("Fixed")",
       "unknown variant `Fixed`, expected one of `fixed`, `revolute`, `prismatic` at line 1 column "
       "7"},
      {kCurveType, R"("nurbs_curve")",
       "unknown variant `nurbs_curve`, expected one of `line`, `circle`, `ellipse`, `nurbs`, "
       "`other` at line 1 column 13"},
      {[](std::string_view s) { return outcome_of<SurfaceType>(s); }, R"("Plane")",
       "unknown variant `Plane`, expected one of `plane`, `cylinder`, `cone`, `sphere`, `torus`, "
       "`extrusion`, `nurbs`, `other` at line 1 column 7"},
      {[](std::string_view s) { return outcome_of<BcType>(s); }, R"("force")",
       "unknown variant `force`, expected one of `pressure`, `fixed_displacement`, `heat_flux`, "
       "`convection` at line 1 column 7"},
      {[](std::string_view s) { return outcome_of<Fidelity>(s); }, R"({"exact":null})",
       "unknown variant `exact`, expected one of `lossless`, `approximate`, `degraded` at line 1 "
       "column 8"},
  });
}

// Assumes the enumeration's values run from 0 to N-1 and that enum_text gives each one's spelling.
// Each spelling must read back in both the string and the object form, with blanks around the
// colon.
template <class E, int N>
void expect_every_spelling_reads() {
  for (int i = 0; i < N; ++i) {
    E e = static_cast<E>(i);
    std::string text = enum_text(e);
    EXPECT_EQ(value_of<E>("\"" + text + "\""), e) << text;
    EXPECT_EQ(value_of<E>("{ \"" + text + "\" : null }"), e) << text;
  }
}

TEST(ReadEnumerations, EverySpellingInBothForms) {
  expect_every_spelling_reads<SurfaceType, 8>();
  expect_every_spelling_reads<CurveType, 5>();
  expect_every_spelling_reads<BcType, 4>();
  expect_every_spelling_reads<MateType, 3>();
  expect_every_spelling_reads<Fidelity, 3>();
  expect_every_spelling_reads<Unit, 14>();
  // A null conversion_fidelity reads as absent, the same as leaving the key out.
  EXPECT_EQ(value_of<Provenance>(R"({"uuid":"u","content_hash":"h","conversion_fidelity":null})")
                .conversion_fidelity,
            std::nullopt);
}

// Missing-field errors are placed at the object's closing brace, and duplicate-field errors at the
// second key's closing quote. Unknown keys, even repeated ones with nested values, are skipped,
// and key names are case-sensitive. Fixed-size arrays that are too short say "invalid length";
// ones that are too long say "trailing characters" at the first extra element.
TEST(ReadGeometry, Messages) {
  check({
      {kMesh, R"({"vertices":[],"faces":[]})", "ok"},
      {kMesh, "{}", "missing field `vertices` at line 1 column 2"},
      {kMesh, R"({"vertices":[]})", "missing field `faces` at line 1 column 15"},
      {kMesh, R"({"Vertices":[],"faces":[]})", "missing field `vertices` at line 1 column 26"},
      {kMesh, "[[],[]]", "ok"},
      {kMesh, "[[]]", "invalid length 1, expected struct Mesh with 6 elements at line 1 column 4"},
      {kMesh, "[[],[],null,null,null]", "ok"},
      {kMesh, "[[],[],null,null,null,[],1]", "trailing characters at line 1 column 26"},
      {kMesh, R"({"normals":null,"normals":5})", "duplicate field `normals` at line 1 column 25"},
      {kMesh, R"({"vertices":[],"faces":[],"group_names":null})",
       "invalid type: null, expected a sequence at line 1 column 44"},
      {kMesh, R"({"vertices":[[1,2]],"faces":[]})",
       "invalid length 2, expected an array of length 3 at line 1 column 18"},
      {kMesh, R"({"vertices":[[1,2,3,4]],"faces":[]})", "trailing characters at line 1 column 21"},
      {kMesh, R"({"vertices":[],"faces":[[0,-1,2]]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 29"},
      {kMesh, R"({"vertices":[],"faces":[[4294967296,0,0]]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 35"},
      {kMesh, R"({"vertices":[],"faces":[[2.0,0,0]]})",
       "invalid type: floating point `2.0`, expected u32 at line 1 column 28"},
      {kMesh, R"({"vertices":[],"faces":[[4294967295,9,9]],"face_groups":[7]})", "ok"},
      {kMesh, R"({"vertices":[],"faces":[],"uvs":[[1]]})",
       "invalid length 1, expected an array of length 2 at line 1 column 36"},
      {kMesh, R"({"vertices":[],"faces":[],"group_names":[1]})",
       "invalid type: integer `1`, expected a string at line 1 column 42"},
      {kMesh, R"({"vertices":[],"faces":[],"normals":nil})", "expected ident at line 1 column 38"},
      {kMesh, R"({"x":{"a":[1,{"b":[]}]},"vertices":[],"x":2,"faces":[]})", "ok"},
      {kBox, "[[0,0,0],[1,2,3]]", "ok"},
      {kBox, R"({"min":[0,0,0]})", "missing field `max` at line 1 column 15"},
      {kBox, R"({"min":[0,0]})",
       "invalid length 2, expected an array of length 3 at line 1 column 12"},
      {kBox, R"({"min":null})",
       "invalid type: null, expected an array of length 3 at line 1 column 11"},
      {kBox, "[[0,0,0],[1,2,3],[4,5,6]]", "trailing characters at line 1 column 18"},
      {kBox, "\"box\"",
       "invalid type: string \"box\", expected struct BoundingBox at line 1 column 5"},
      {kVertex, R"(["v",[0,0,0]])", "ok"},
      {kVertex, "[]",
       "invalid length 0, expected struct BrepVertex with 2 elements at line 1 column 2"},
      {kVertex, R"({"id":7,"point":[0,0,0]})",
       "invalid type: integer `7`, expected a string at line 1 column 7"},
      {kEdge, R"({"id":"e","curve":"line","vertices":["a"]})",
       "invalid length 1, expected an array of length 2 at line 1 column 41"},
      {kEdge, R"({"id":"e","curve":"line","vertices":["a","b","c"]})",
       "trailing characters at line 1 column 46"},
      {kEdge, R"({"id":"e","curve":"line","vertices":["a",1]})",
       "invalid type: integer `1`, expected a string at line 1 column 42"},
      {kEdge, R"({"id":"e","vertices":["a","b"]})", "missing field `curve` at line 1 column 31"},
      {kEdge, R"(["e","circle"])",
       "invalid length 2, expected struct BrepEdge with 3 elements at line 1 column 14"},
      {kFace, R"({"id":"f","surface":"plane","edges":[]})", "ok"},
      {kFace, R"({"id":"f"})", "missing field `surface` at line 1 column 10"},
      {kFace, R"({"id":"f","surface":"plane","edges":"e1"})",
       "invalid type: string \"e1\", expected a sequence at line 1 column 40"},
      {kBRep, R"({"vertices":[],"edges":[],"faces":[]})", "ok"},
      {kBRep, "{}", "missing field `vertices` at line 1 column 2"},
      {kBRep, R"({"vertices":[]})", "missing field `edges` at line 1 column 15"},
      {kBRep, "[[],[],[]]", "ok"},
      {kBRep, "[[],[]]",
       "invalid length 2, expected struct BRep with 5 elements at line 1 column 7"},
      {kBRep, "[[],[],[],{},{},{}]", "trailing characters at line 1 column 17"},
      {kBRep, R"({"vertices":[],"edges":[],"faces":[],"curve_params":null})",
       "invalid type: null, expected a map at line 1 column 56"},
      {kBRep, R"({"vertices":[],"edges":[],"faces":[],"curve_params":[]})",
       "invalid type: sequence, expected a map at line 1 column 52"},
      {kBRep, R"({"surface_params":{},"surface_params":{"kind":})",
       "duplicate field `surface_params` at line 1 column 37"},
      {kBRep, R"({"vertices":[5],"edges":[],"faces":[]})",
       "invalid type: integer `5`, expected struct BrepVertex at line 1 column 14"},
  });
}

// An empty normals list is kept as present-but-empty, while absent uvs and face_groups stay absent
// and group_names defaults to empty.
TEST(ReadGeometry, ValuesAndDefaults) {
  Mesh m = value_of<Mesh>(R"({"vertices":[[0,1,2]],"faces":[],"normals":[]})");
  EXPECT_EQ(m.vertices[0], (std::array<float, 3>{0.0f, 1.0f, 2.0f}));
  ASSERT_TRUE(m.normals);
  EXPECT_TRUE(m.normals->empty());
  EXPECT_FALSE(m.uvs);
  EXPECT_FALSE(m.face_groups);
  EXPECT_TRUE(m.group_names.empty());
  // The four entries hold the key f1 twice.
  BRep b = value_of<BRep>(R"({"vertices":[],"edges":[],"faces":[],"surface_params":{
      "f2":{"kind":"plane","origin":[0,0,0],"normal":[0,0,1]},
      "f10":{"kind":"sphere","center":[0,0,0],"radius":1},
      "f1":{"kind":"sphere","center":[0,0,0],"radius":1},
      "f1":{"kind":"sphere","center":[0,0,0],"radius":2}}})");
  std::vector<std::string> keys;
  for (auto& [k, v] : b.surface_params) keys.push_back(k);
  // Keys come back in byte order, so "f10" sorts before "f2", whatever order the text gave.
  EXPECT_EQ(keys, (std::vector<std::string>{"f1", "f10", "f2"}));
  // Of the two f1 entries, the later one, radius 2, is kept.
  EXPECT_EQ(std::get<SurfaceParams::Sphere>(b.surface_params.at("f1").value).radius, 2.0);
  BoundingBox box = value_of<BoundingBox>("[[0,0,0],[1,2,3]]");
  EXPECT_EQ(box.max, (Point3{1, 2, 3}));
}

// Reading from raw bytes gives word-for-word the same messages as reading text.
TEST(ReadGeometry, BytesInputGivesTheSameMessages) {
  for (const char* input : {R"({"vertices":[[1,2]],"faces":[]})", R"({"vertices":[]})",
                            R"({"vertices":[],"faces":[[0,-1,2]]})"}) {
    EXPECT_EQ(outcome_of<Mesh>(input, InputKind::bytes), outcome_of<Mesh>(input));
  }
  // A byte that does not form valid UTF-8 inside a string fails only in the bytes form, placed at
  // the string's end.
  EXPECT_EQ(outcome_of<Mesh>("{\"vertices\":[],\"faces\":[],\"group_names\":[\"\xC3\"]}",
                             InputKind::bytes),
            "invalid unicode code point at line 1 column 44");
}

// Every Semantics field is optional, so an empty object or array reads. A present field must still
// have the right type: null is not taken for a list or a struct. Material needs only its name, and
// Quantity needs both value and unit.
TEST(ReadSemantics, Messages) {
  check({
      {kSemantics, "{}", "ok"},
      {kSemantics, "[]", "ok"},
      {kSemantics, R"({"coordinate_system":{}})", "missing field `origin` at line 1 column 23"},
      {kSemantics, R"({"coordinate_system":null})",
       "invalid type: null, expected struct CoordinateSystem at line 1 column 25"},
      {kSemantics, R"({"materials":null})",
       "invalid type: null, expected a sequence at line 1 column 17"},
      {kSemantics, R"({"tolerances":null,"tolerances":null})",
       "duplicate field `tolerances` at line 1 column 31"},
      {kSemantics, R"([[],[],null,[[0,0,0],[1,0,0],[0,0,1],"m"],1])",
       "trailing characters at line 1 column 43"},
      {kMaterial, R"({"name":"steel"})", "ok"},
      {kMaterial, R"(["steel"])", "ok"},
      {kMaterial, "[]",
       "invalid length 0, expected struct Material with 6 elements at line 1 column 2"},
      {kMaterial, R"(["s",null,null,null,null,null,null])",
       "trailing characters at line 1 column 31"},
      {kMaterial, R"({"name":"s","poisson_ratio":{}})",
       "invalid type: map, expected f64 at line 1 column 28"},
      {kMaterial, R"({"name":"s","name":[})", "duplicate field `name` at line 1 column 18"},
      {kMaterial, R"({"name":"s","thermal_conductivity":null,"thermal_conductivity":1})",
       "duplicate field `thermal_conductivity` at line 1 column 62"},
      {kBc, R"({"value":[1,"Pa"]})", "missing field `face_group` at line 1 column 18"},
      {kBc, R"({"face_group":"g","kind":"pressure","value":[1,"Pa"]})",
       "missing field `type` at line 1 column 53"},
      {kBc, R"(["g","pressure",[1,"MPa"]])", "ok"},
      {kBc, R"(["g","pressure"])",
       "invalid length 2, expected struct BoundaryCondition with 4 elements at line 1 column 16"},
      {kBc, R"(["g","pressure",[1,"MPa"],[1,2]])",
       "invalid length 2, expected an array of length 3 at line 1 column 31"},
      {kBc, R"(["g","pressure",[1,"MPa"],[1,2,3,4]])", "trailing characters at line 1 column 34"},
      {kBc, R"(["g","pressure",[1,"MPa"],null])", "ok"},
      {kQuantity, R"({"value":1})", "missing field `unit` at line 1 column 11"},
      {kQuantity, R"({"value":true,"unit":"mm"})",
       "invalid type: boolean `true`, expected f64 at line 1 column 13"},
      {kQuantity, R"({"unit":null,"value":1})", "expected value at line 1 column 9"},
      {kQuantity, R"({"value":1,"unit":"mm","extra":[[{"a":[]}],{}]})", "ok"},
      {kQuantity, R"([1])",
       "invalid length 1, expected struct Quantity with 2 elements at line 1 column 3"},
      {kTolerances, R"({"linear":[1,"mm"]})", "missing field `angular` at line 1 column 19"},
      {kTolerances, R"([[1,"mm"]])",
       "invalid length 1, expected struct Tolerances with 2 elements at line 1 column 10"},
  });
}

// Reading an empty Semantics must give exactly Semantics::defaults(), coordinate frame included.
TEST(ReadSemantics, Defaults) {
  EXPECT_EQ(value_of<Semantics>("{}"), Semantics::defaults());
  EXPECT_EQ(value_of<Semantics>("[]"), Semantics::defaults());
  // Tolerances in array form: linear, then angular, each written as [value, unit].
  Semantics s = value_of<Semantics>(R"({"tolerances":[[1,"mm"],[2,"deg"]]})");
  EXPECT_TRUE(s.materials.empty());
  EXPECT_EQ(s.coordinate_system, CoordinateSystem::defaults());
  EXPECT_EQ(s.tolerances->angular.unit, Unit::deg);
  // An explicit 0 is kept as a present value, unlike the absent density.
  Material m = value_of<Material>(R"({"name":"s","poisson_ratio":0})");
  EXPECT_EQ(m.poisson_ratio, 0.0);
  EXPECT_FALSE(m.density);
}

// The smallest provenance that reads, reused by the document rows.
const std::string kProv = R"("provenance":{"uuid":"u","content_hash":"h"})";
const std::string kMeshGeom = R"("geometry":{"mesh":{"vertices":[],"faces":[]}})";

// A document needs schema_version, parts and provenance. Assembly may be left out but may not be
// null, and an empty array reads as an empty assembly. After the value, only blanks may follow;
// anything else is trailing, and its position counts lines across newlines.
TEST(ReadDocument, Messages) {
  check({
      {kDoc, R"({"schema_version":"0.2","parts":[],)" + kProv + "}", "ok"},
      {kDoc, "", "EOF while parsing a value at line 1 column 0"},
      {kDoc, "{}", "missing field `schema_version` at line 1 column 2"},
      {kDoc, R"({"schema_version":"","parts":[],"assembly":{}})",
       "missing field `provenance` at line 1 column 46"},
      {kDoc, R"({"schema_version":"","parts":[],"provenance":null})",
       "invalid type: null, expected struct Provenance at line 1 column 49"},
      {kDoc, R"({"schema_version":"","parts":[],"assembly":null,)" + kProv + "}",
       "invalid type: null, expected struct Assembly at line 1 column 47"},
      {kDoc, R"({"schema_version":"","parts":[],"assembly":[],)" + kProv + "}", "ok"},
      {kDoc, R"(["0.2",[],{},["u","h"]])", "ok"},
      {kDoc, R"(["0.2",[]])",
       "invalid length 3, expected struct Document with 4 elements at line 1 column 10"},
      {kDoc, R"(["0.2",[],{}])",
       "invalid length 3, expected struct Document with 4 elements at line 1 column 13"},
      {kDoc, R"(["0.2"])",
       "invalid length 1, expected struct Document with 4 elements at line 1 column 7"},
      {kDoc, "[]", "invalid length 0, expected struct Document with 4 elements at line 1 column 2"},
      {kDoc, R"(["0.2",[],{},["u","h"],5])", "trailing characters at line 1 column 24"},
      {kDoc, R"(["0.2",[],{},["u","h"]] [])", "trailing characters at line 1 column 25"},
      {kDoc, "[\"0.2\",[],{},[\"u\",\"h\"]]\n\n x", "trailing characters at line 3 column 2"},
      {kDoc, "[\"0.2\",[],{},[\"u\",\"h\"]] \r\n\t ", "ok"},
      {kDoc, R"({"schema_version":1})",
       "invalid type: integer `1`, expected a string at line 1 column 19"},
      {kDoc, R"({"parts":{}})", "invalid type: map, expected a sequence at line 1 column 9"},
      {kDoc, R"({"parts":[null]})", "invalid type: null, expected struct Part at line 1 column 14"},
      {kPart, R"({"id":"a","name":"b",)" + kMeshGeom + "}", "ok"},
      {kPart, R"({"id":"a","name":"b",)" + kMeshGeom + R"(,"semantics":null})",
       "invalid type: null, expected struct Semantics at line 1 column 84"},
      {kPart, R"({"bounding_box":null,"bounding_box":[[0,0,0],[1,1,1]]})",
       "duplicate field `bounding_box` at line 1 column 35"},
      {kPart, R"(["a","b",{"brep":[[],[],[]]}])", "ok"},
      {kPart, R"(["a","b"])",
       "invalid length 2, expected struct Part with 5 elements at line 1 column 9"},
      {kPart, R"(["a","b",{"brep":[[],[],[]]},{},null,1])",
       "trailing characters at line 1 column 38"},
      {kPart, R"({"name":"b",)" + kMeshGeom + "}", "missing field `id` at line 1 column 59"},
      {kPart, R"({"id":"a","id":1})", "duplicate field `id` at line 1 column 14"},
      {kPart, R"({"id":"a","name":"b","bbox":[[0,0,0],[1,1,1]],)" + kMeshGeom + "}", "ok"},
      {kProvenance, R"(["u","h"])", "ok"},
      {kProvenance, R"(["u"])",
       "invalid length 1, expected struct Provenance with 5 elements at line 1 column 5"},
      {kProvenance, R"({"uuid":"u","content_hash":"h","parent_hashes":null})",
       "invalid type: null, expected a sequence at line 1 column 51"},
      {kProvenance, R"({"uuid":"u","content_hash":"h","parent_hashes":[1]})",
       "invalid type: integer `1`, expected a string at line 1 column 49"},
      {kProvenance, R"({"content_hash":"h"})", "missing field `uuid` at line 1 column 20"},
      {kProvenance,
       R"({"uuid":"u","content_hash":"h","tool_of_origin":null,"conversion_fidelity":null})", "ok"},
      {kProvenance, R"(["u","h",[],null,null,1])", "trailing characters at line 1 column 23"},
      {kTool, R"({"name":"n","version":"v"})", "missing field `timestamp_iso` at line 1 column 26"},
      {kTool, R"(["n","v"])",
       "invalid length 2, expected struct ToolOfOrigin with 3 elements at line 1 column 9"},
      {kTool, R"(["n","v","t",""])", "trailing characters at line 1 column 14"},
  });
}

// The unknown top-level key "id" with its array is skipped. Absent provenance lists and optionals
// take their empty defaults.
TEST(ReadDocument, SmallestDocumentAndDefaults) {
  Document d =
      document_from_json_text(R"({"schema_version":"9","parts":[],)" + kProv + R"(,"id":[1]})");
  EXPECT_EQ(d.schema_version, "9");
  EXPECT_TRUE(d.parts.empty());
  EXPECT_EQ(d.assembly, Assembly{});
  EXPECT_TRUE(d.provenance.parent_hashes.empty());
  EXPECT_FALSE(d.provenance.tool_of_origin);
  EXPECT_FALSE(d.provenance.conversion_fidelity);
  Part p = value_of<Part>(R"(["a","b",{"mesh":[[],[]]}])");
  // A part read without semantics gets the same defaults as Part::create.
  EXPECT_EQ(p.semantics, Part::create("x", {}).semantics);
  EXPECT_FALSE(p.bounding_box);
  // Two parts with one id are both kept.
  Document two = document_from_json_text(
      R"({"schema_version":"","parts":[["a","b",{"mesh":[[],[]]}],["a","b",{"mesh":[[],[]]}]],)" +
      kProv + "}");
  // Part ids are not checked for uniqueness when reading.
  EXPECT_EQ(two.parts.size(), 2u);
}

// An assembly's fields are optional, so {} and [] both read. An instance needs part_ref and name,
// with the transform optional in both forms. A transform is four rows of four, with the same short
// and long messages as other fixed arrays.
TEST(ReadAssembly, Messages) {
  check({
      {kAssembly, "{}", "ok"},
      {kAssembly, "[]", "ok"},
      {kAssembly, R"({"instances":null})",
       "invalid type: null, expected a sequence at line 1 column 17"},
      {kAssembly, R"({"instances":[],"instances":[]})",
       "duplicate field `instances` at line 1 column 27"},
      {kAssembly, "[[],[],[]]", "trailing characters at line 1 column 8"},
      {kInstance, R"(["a"])",
       "invalid length 1, expected struct Instance with 3 elements at line 1 column 5"},
      {kInstance, "[]",
       "invalid length 0, expected struct Instance with 3 elements at line 1 column 2"},
      {kInstance, R"({"name":"b"})", "missing field `part_ref` at line 1 column 12"},
      {kInstance, "{}", "missing field `part_ref` at line 1 column 2"},
      {kInstance, R"({"part_ref":"a"})", "missing field `name` at line 1 column 16"},
      {kInstance, R"({"part_ref":"a","part_ref":1})",
       "duplicate field `part_ref` at line 1 column 26"},
      {kInstance, R"(["a","b",null])",
       "invalid type: null, expected an array of length 4 at line 1 column 13"},
      {kInstance, R"(["a","b",[[1,0,0,0],[0,1,0,0],[0,0,1,0]]])",
       "invalid length 3, expected an array of length 4 at line 1 column 40"},
      {kInstance, R"(["a","b",[[1,0,0,0],[0,1,0],[0,0,1,0],[0,0,0,1]]])",
       "invalid length 3, expected an array of length 4 at line 1 column 27"},
      {kInstance, R"(["a","b",[[1,0,0,0,9],[0,1,0,0],[0,0,1,0],[0,0,0,1]]])",
       "trailing characters at line 1 column 20"},
      {kInstance, R"(["a","b",[[1,0,0,0,],[0,1,0,0],[0,0,1,0],[0,0,0,1]]])",
       "trailing comma at line 1 column 20"},
      {kInstance, R"(["a","b",[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1],[]]])",
       "trailing characters at line 1 column 51"},
      {kInstance, R"(["a","b",[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]],1])",
       "trailing characters at line 1 column 52"},
      {kMate, "{}", "missing field `type` at line 1 column 2"},
      {kMate, R"({"type":"fixed"})", "missing field `parts` at line 1 column 16"},
      {kMate, R"({"Type":"fixed","parts":["a","b"]})", "missing field `type` at line 1 column 34"},
      {kMate, R"({"axis":null,"axis":[0,0,1]})", "duplicate field `axis` at line 1 column 19"},
      {kMate, R"({"type":"fixed","parts":["a"]})",
       "invalid length 1, expected an array of length 2 at line 1 column 29"},
      {kMate, R"({"type":"fixed","parts":["a","b","c"]})",
       "trailing characters at line 1 column 34"},
      {kMate, R"({"type":"fixed","parts":["a",1]})",
       "invalid type: integer `1`, expected a string at line 1 column 30"},
      {kMate, R"(["fixed",["a","b"],[0,1]])",
       "invalid length 2, expected an array of length 3 at line 1 column 24"},
      {kMate, R"(["fixed",["a","b"],null,[1]])",
       "invalid length 1, expected an array of length 2 at line 1 column 27"},
      {kMate, R"(["fixed"])",
       "invalid length 1, expected struct Mate with 4 elements at line 1 column 9"},
      {kMate, R"(["fixed",["a","b"],null,null,5])", "trailing characters at line 1 column 30"},
      {kMate, R"({"type":"fixed","parts":["a","b"],"x":{"y":[]},"x":1})", "ok"},
  });
}

// The array form with only two elements gets the identity transform.
TEST(ReadAssembly, ValuesAndDefaults) {
  Instance in = value_of<Instance>(R"(["a","b"])");
  EXPECT_EQ(in.part_ref, "a");
  EXPECT_EQ(in.transform, Transform::identity());
  Instance moved = value_of<Instance>(
      R"({"part_ref":"a","name":"b","transform":[[1,0,0,5],[0,1,0,6],[0,0,1,7],[0,0,0,1]]})");
  EXPECT_EQ(moved.transform.m[0][3], 5.0);
  EXPECT_EQ(moved.transform.m[1][3], 6.0);
  EXPECT_EQ(moved.transform.m[2][3], 7.0);
  // Limits are kept in the order given, even though 1 is above 0.
  Mate m = value_of<Mate>(R"(["revolute",["a","b"],null,[1,0]])");
  EXPECT_FALSE(m.axis);
  EXPECT_EQ(m.limits, (std::array<double, 2>{1.0, 0.0}));
  // A mate may name one part twice; reading does not reject it.
  Mate fixed = value_of<Mate>(R"({"type":"fixed","parts":["a","a"]})");
  EXPECT_FALSE(fixed.axis);
  EXPECT_FALSE(fixed.limits);
}

// Parameter kinds are spelled differently from the CurveType and SurfaceType enumerations, so
// "nurbs" is rejected here.
const std::string kCurveTags = "expected one of `line`, `circle`, `ellipse`, `nurbs_curve`";
const std::string kSurfaceTags =
    "expected one of `plane`, `cylinder`, `cone`, `sphere`, `torus`, `nurbs_surface`";

// In the first stage, kind may be anywhere in the object. Its errors are placed at the offending
// token. An unknown kind stops the read before the rest of the object is parsed.
TEST(ReadParams, FirstStageMessagesCarryTheirOwnPositions) {
  check({
      {kCurves, R"({"e":{"kind":"line","point":[0,0,0],"direction":[1,0,0]}})", "ok"},
      {kCurves, R"({"e":{"point":[0,0,0],"direction":[1,0,0],"kind":"line"}})", "ok"},
      {kCurves, R"({"e":{"point":[0,0,0],"direction":[1,0,0]}})",
       "missing field `kind` at line 1 column 42"},
      {kCurves, R"({"e":{"kind":"line","kind" :"line"}})",
       "duplicate field `kind` at line 1 column 27"},
      {kCurves, R"({"e":{"kind":"nurbs"}})",
       "unknown variant `nurbs`, " + kCurveTags + " at line 1 column 20"},
      {kCurves, R"({"e":{"kind":"Line"}})",
       "unknown variant `Line`, " + kCurveTags + " at line 1 column 19"},
      {kSurfaces, R"({"f":{"kind":"extrusion"}})",
       "unknown variant `extrusion`, " + kSurfaceTags + " at line 1 column 24"},
      {kSurfaces, R"({"f":{"kind":0}})",
       "invalid type: integer `0`, expected variant identifier at line 1 column 14"},
      {kSurfaces, R"({"f":{"kind":[]}})",
       "invalid type: sequence, expected variant identifier at line 1 column 13"},
      {kSurfaces, R"({"f":{"kind":"sph\u0065re","center":[0,0,0],"radius":1}})", "ok"},
      {kCurves, R"({"e":{"kind":"spline","x":[}})",
       "unknown variant `spline`, " + kCurveTags + " at line 1 column 21"},
      {kSurfaces, R"({"f":{"kind":"sphere","center":[0,0,0],"radius":1,"note":1e400}})",
       "number out of range at line 1 column 62"},
      {kSurfaces,
       R"({"f":{"kind":"sphere","center":[0,0,0],"radius":1,"note":["x",{"y":[]}],"note":1}})",
       "ok"},
      {kSurfaces, "{\"f\":null}",
       "invalid type: null, expected internally tagged enum SurfaceParams at line 1 column 9"},
      {kCurves, "{\"e\":5}",
       "invalid type: integer `5`, expected internally tagged enum CurveParams at line 1 column 6"},
      {kCurves, "{\"e\":[]}", "missing field `kind` at line 1 column 7"},
      {kCurves, "{\"e\":{\"kind\":\"line\",}}", "trailing comma at line 1 column 21"},
  });
  // The map, the f object and 126 brackets make 128 levels of nesting. Column 155 is the 126th
  // bracket (29 characters before the first one, plus 126), so the 128th level is the one refused.
  std::string deep =
      R"({"f":{"kind":"sphere","note":)" + std::string(130, '[') + std::string(130, ']') + "}}";
  EXPECT_EQ(params_outcome<SurfaceParams>(deep), "recursion limit exceeded at line 1 column 155");
}

// Second-stage errors, for example missing fields, wrong types or repeats found after kind is
// known, are placed at the end of the record. For the last entry that is the map's closing brace:
// in {"e":{"kind":"circle"}} the error is at column 23, not 22.
TEST(ReadParams, SecondStageMessagesArePlacedByTheMap) {
  check({
      {kCurves, R"({"e":{"kind":"circle"}})", "missing field `center` at line 1 column 23"},
      {kCurves, R"({"e":{"kind":"circle","center":[0,0,0],"radius":1}})",
       "missing field `axis` at line 1 column 51"},
      {kCurves, R"({"e":{"radius":"r","kind":"circle"}})",
       "invalid type: string \"r\", expected f64 at line 1 column 36"},
      {kSurfaces, R"({"f":{"kind":"sphere","radius":1,"radius":"x"}})",
       "duplicate field `radius` at line 1 column 47"},
      {kCurves,
       R"({"e":{"kind":"nurbs_curve","degree":1,"control_points":[],"knots":[],"weights":null,"weights":[]}})",
       "duplicate field `weights` at line 1 column 98"},
      {kCurves, R"({"e":{"kind":"nurbs_curve","degree":3.0,"control_points":[],"knots":[]}})",
       "invalid type: floating point `3.0`, expected usize at line 1 column 72"},
      {kCurves, R"({"e":{"kind":"nurbs_curve","degree":-1,"control_points":[],"knots":[]}})",
       "invalid value: integer `-1`, expected usize at line 1 column 71"},
      {kCurves, R"({"e":{"kind":"nurbs_curve","degree":"3","control_points":[],"knots":[]}})",
       "invalid type: string \"3\", expected usize at line 1 column 72"},
      {kCurves, R"({"e":{"kind":"line","point":[0,0],"direction":[1,0,0]}})",
       "invalid length 2, expected an array of length 3 at line 1 column 55"},
      {kCurves, R"({"e":{"kind":"line","point":[0,0,0,0],"direction":[1,0,0]}})",
       "invalid length 4, expected 3 elements in sequence at line 1 column 59"},
      {kCurves, R"({"e":{"kind":"line","point":null,"direction":[1,0,0]}})",
       "invalid type: null, expected an array of length 3 at line 1 column 54"},
      {kCurves,
       R"({"e":{"kind":"nurbs_curve","degree":1,"control_points":[[0,0,0,1]],"knots":[]}})",
       "invalid length 4, expected 3 elements in sequence at line 1 column 79"},
      {kCurves, R"({"e":{"kind":"nurbs_curve","degree":1,"control_points":[],"knots":[true]}})",
       "invalid type: boolean `true`, expected f64 at line 1 column 74"},
      {kCurves,
       R"({"e":{"kind":"nurbs_curve","degree":1,"control_points":[],"knots":[],"weights":true}})",
       "invalid type: boolean `true`, expected a sequence at line 1 column 85"},
      {kCurves, R"({"e":["line",[0,0,0],[1,0,0]]})", "ok"},
      {kCurves, R"({"e":["line",[0,0,0]]})",
       "invalid length 1, expected struct variant CurveParams::Line with 2 elements at line 1 "
       "column 22"},
      {kCurves, R"({"e":["line",[0,0,0],[1,0,0],5]})",
       "invalid length 3, expected 2 elements in sequence at line 1 column 32"},
      {kCurves, R"({"e":["line",[0,0],[1,0,0],5]})",
       "invalid length 2, expected an array of length 3 at line 1 column 30"},
      {kSurfaces, R"({"f":["sphere"]})",
       "invalid length 0, expected struct variant SurfaceParams::Sphere with 2 elements at line 1 "
       "column 16"},
      {kCurves, R"({"e":["nurbs_curve",1,[],[]]})",
       "invalid length 3, expected struct variant CurveParams::NurbsCurve with 4 elements at line "
       "1 column 29"},
      {kSurfaces, R"({"f":{"kind":"nurbs_surface"}})",
       "missing field `degree_u` at line 1 column 30"},
      // Not the last entry: placed at the record's own closing brace, or
      // after the blanks that follow it.
      {kCurves, R"({"e":{"kind":"circle"},"z":5})", "missing field `center` at line 1 column 22"},
      {kCurves, R"({"e":{"kind":"circle"}  ,"z":5})", "missing field `center` at line 1 column 24"},
  });
}

// In the object form, field order is free. A null number reads as NaN, and degree takes the full
// u64 range.
TEST(ReadParams, Values) {
  auto curves = [](std::string_view text) {
    JsonReader r(text, InputKind::text);
    CurveParams p;
    read_json(r, p);
    return p;
  };
  auto circle = std::get<CurveParams::Circle>(
      curves(R"({"radius":2,"kind":"circle","center":[0,0,0],"axis":[0,0,1]})").value);
  EXPECT_EQ(circle.radius, 2.0);
  // null is how the writer writes a non-finite number.
  auto nan_circle = std::get<CurveParams::Circle>(
      curves(R"({"radius":null,"kind":"circle","center":[0,0,0],"axis":[0,0,1]})").value);
  EXPECT_TRUE(std::isnan(nan_circle.radius));
  auto nurbs = std::get<CurveParams::NurbsCurve>(
      curves(
          R"({"kind":"nurbs_curve","degree":18446744073709551615,"control_points":[],"knots":[]})")
          .value);
  EXPECT_EQ(nurbs.degree, std::numeric_limits<uint64_t>::max());
  EXPECT_FALSE(nurbs.weights);
  // An empty weights list stays present, while null weights read as absent.
  auto empty_weights =
      std::get<CurveParams::NurbsCurve>(curves(R"(["nurbs_curve",1,[[1,2,3]],[0,1],[]])").value);
  ASSERT_TRUE(empty_weights.weights);
  EXPECT_TRUE(empty_weights.weights->empty());
  EXPECT_EQ(empty_weights.control_points[0], (Point3{1, 2, 3}));
  auto null_weights =
      std::get<CurveParams::NurbsCurve>(curves(R"(["nurbs_curve",1,[],[],null])").value);
  EXPECT_FALSE(null_weights.weights);
  // An unknown radius inside a line is skipped.
  auto line = std::get<CurveParams::Line>(
      curves(R"({"kind":"line","radius":1,"point":[0,0,0],"direction":[1,0,0]})").value);
  EXPECT_EQ(line.direction, (Point3{1, 0, 0}));
}

// Repeated and surplus values are read by the rules but not all kept.
TEST(ReadParams, ManyRepeatedOrSurplusValues) {
  // 100000 repeated unknown keys are each parsed and dropped, and the read still succeeds.
  std::string repeated = R"({"e":{"kind":"line","point":[0,0,0],"direction":[1,0,0])";
  for (int i = 0; i < 100000; ++i) repeated += R"(,"radius":[1,2,{"a":"b"}],"zz":0)";
  repeated += "}}";
  EXPECT_EQ(params_outcome<CurveParams>(repeated), "ok");
  std::string surplus = R"({"e":["line",[0,0,0],[1,0,0])";
  for (int i = 0; i < 100000; ++i) surplus += ",[1]";
  surplus += "]}";
  // The count leaves out the kind: two fields plus 100000 extras makes 100002. The position is the
  // text's final brace.
  EXPECT_EQ(params_outcome<CurveParams>(surplus),
            "invalid length 100002, expected 2 elements in sequence at line 1 column " +
                std::to_string(surplus.size()));
  // radius appears three times, and the error is placed at the end of the text, like other
  // second-stage errors.
  std::string twice =
      R"({"e":{"kind":"circle","radius":1,"center":[0,0,0],"radius":2,"radius":3}})";
  EXPECT_EQ(params_outcome<CurveParams>(twice),
            "duplicate field `radius` at line 1 column " + std::to_string(twice.size()));
}

TEST(ReadParams, IndentedMapPositions) {
  std::string text = "{\n  \"e\": {\n    \"kind\": \"line\",\n    \"point\": [0, 0, 0]\n  }\n}";
  EXPECT_EQ(params_outcome<CurveParams>(text), "missing field `direction` at line 6 column 1");
  std::string earlier =
      "{\n  \"e\": {\n    \"kind\": \"line\",\n    \"point\": [0, 0, 0]\n  },\n  \"f\": 1\n}";
  EXPECT_EQ(params_outcome<CurveParams>(earlier), "missing field `direction` at line 5 column 3");
}

// The object forms of an enumeration and of the payload take a unit of
// nesting like any read object; the string forms take none.
template <class T>
std::string nested_outcome(int depth, std::string_view value) {
  // The value is wrapped in depth nested lists, and each list is read one level down by read_list
  // until the innermost value is read as T.
  std::string text = std::string(depth, '[') + std::string(value) + std::string(depth, ']');
  JsonReader r(text, InputKind::text);
  std::function<void(int)> level = [&](int d) {
    if (d == 0) {
      T inner;
      read_json(r, inner);
      return;
    }
    r.read_list([&] { level(d - 1); });
  };
  try {
    level(depth);
    r.finish();
  } catch (JsonReadError& e) {
    r.place(e);
    return e.text();
  }
  return "ok";
}

TEST(ReadNesting, EnumerationAndPayloadObjectsTakeAUnit) {
  // 126 lists plus the object make 127 levels, which pass. At 127 lists, the object's brace at
  // column 128 is the 128th level and is refused.
  EXPECT_EQ(nested_outcome<Unit>(126, R"({"mm":null})"), "ok");
  EXPECT_EQ(nested_outcome<Unit>(127, R"({"mm":null})"),
            "recursion limit exceeded at line 1 column 128");
  // A string form adds no level, so 127 lists still pass.
  EXPECT_EQ(nested_outcome<Unit>(127, R"("mm")"), "ok");
  // At 126 lists the payload's object is allowed, and the failure is the 5 at column 126 + 9 =
  // 135.
  EXPECT_EQ(nested_outcome<GeometryPayload>(126, R"({"brep":5})"),
            "invalid type: integer `5`, expected struct BRep at line 1 column 135");
  EXPECT_EQ(nested_outcome<GeometryPayload>(127, R"({"brep":5})"),
            "recursion limit exceeded at line 1 column 128");
}

// A payload is an object with exactly one key, mesh or brep. An empty object and a second key both
// fail as "expected value". If the first value is itself bad, its own error comes first. Other
// JSON values fail at column 1.
TEST(ReadPayload, Messages) {
  check({
      {kPayload, R"({"mesh":{"vertices":[],"faces":[]}})", "ok"},
      {kPayload, R"({"brep":[[],[],[]]})", "ok"},
      {kPayload, R"("MESH")",
       "unknown variant `MESH`, expected `mesh` or `brep` at line 1 column 6"},
      {kPayload, "{}", "expected value at line 1 column 2"},
      {kPayload, R"({"polygon":5})",
       "unknown variant `polygon`, expected `mesh` or `brep` at line 1 column 10"},
      {kPayload, R"({"mesh":[[],[]],"brep":[[],[],[]]})", "expected value at line 1 column 15"},
      {kPayload, R"({"mesh":[[]],"brep":[[],[],[]]})",
       "invalid length 1, expected struct Mesh with 6 elements at line 1 column 12"},
      {kPayload, R"({"mesh":null})",
       "invalid type: null, expected struct Mesh at line 1 column 12"},
      {kPayload, R"({"brep":5})",
       "invalid type: integer `5`, expected struct BRep at line 1 column 9"},
      {kPayload, "null", "expected value at line 1 column 1"},
      {kPayload, "5", "expected value at line 1 column 1"},
      {kPayload, "[]", "expected value at line 1 column 1"},
      {kPayload, "{5:1}", "key must be a string at line 1 column 2"},
      {kPayload, R"({"mesh" [[],[]]})", "expected `:` at line 1 column 9"},
      {kPayload, R"({"mesh":[[],[]])", "EOF while parsing an object at line 1 column 15"},
      {kPayload, "{", "EOF while parsing an object at line 1 column 1"},
      // The bare alternative takes its position from the part around it.
      {kPart, R"({"id":"a","name":"b","geometry":"mesh"})",
       "invalid type: unit variant, expected newtype variant at line 1 column 39"},
      {kPart, R"({"id":"a","name":"b","geometry":"brep"  })",
       "invalid type: unit variant, expected newtype variant at line 1 column 41"},
      {kPart, R"({"id":"a","name":"b","geometry":"mesh" ,"x":1})",
       "invalid type: unit variant, expected newtype variant at line 1 column 39"},
  });
}

}  // namespace

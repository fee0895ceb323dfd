// The glTF JSON subset: what is read, defaults, refusals and the messages
// that name the structures.
#include <gtest/gtest.h>

#include <cmath>

#include "gltf/glb.hpp"
#include "gltf/gltf_json.hpp"
#include "support/common.hpp"

namespace {

using qvo_gltf::GltfError;
using qvo_gltf::GltfErrorKind;
using qvo_gltf::GltfRoot;
using qvo_gltf::read_gltf_root;

// Hands qvo_test::failure_of a call that reads json together with the Json error kind; the text it
// returns is what every refusal test here compares against whole messages.
std::string error_of(std::string_view json) {
  return qvo_test::failure_of<GltfError>([&] { read_gltf_root(json); }, GltfErrorKind::Json);
}

// The message without its position, which is the reader's own.
std::string message_of(std::string_view json) {
  // The reader appends a position to its messages, and these tests compare only the part before
  // it.
  std::string text = error_of(json);
  // rfind takes the last " at line ", so the phrase can appear earlier in a message without
  // cutting it short; if it is absent, the whole text is kept.
  const std::size_t at = text.rfind(" at line ");
  return at == std::string::npos ? text : text.substr(0, at);
}

// An object with no keys still reads: every list is empty, scene is absent and the counted-only
// structures count zero.
TEST(GltfJson, EmptyObjectReadsAsEmptyRoot) {
  const GltfRoot root = read_gltf_root("{}");
  EXPECT_TRUE(root.accessors.empty());
  EXPECT_TRUE(root.meshes.empty());
  EXPECT_TRUE(root.nodes.empty());
  EXPECT_FALSE(root.scene.has_value());
  // The counts are unsigned and small, so their sum is zero only when each one is zero.
  EXPECT_EQ(root.materials + root.textures + root.images + root.animations + root.skins, 0u);
}

// Keys the reader does not model (asset, extensionsUsed, cameras, extras inside sparse) must be
// skipped without error, and materials, textures, images, animations and skins keep only how many
// elements they hold, whatever those elements are: objects, numbers, arrays or strings.
TEST(GltfJson, ReadsEveryStructureAndSkipsTheRest) {
  const GltfRoot root = read_gltf_root(R"({
    "asset": {"version": "1.0", "extras": [1, {"x": null}]},
    "extensionsUsed": ["KHR_x"],
    "accessors": [{"bufferView": 0, "byteOffset": 4, "componentType": 5126, "count": 3,
                   "type": "VEC3", "min": [0, null, -1.5], "max": [1, 2, 3],
                   "normalized": false, "sparse": {"count": 1, "extras": 0,
                   "indices": {"bufferView": 1, "componentType": 5121},
                   "values": {"bufferView": 2, "byteOffset": 8}}}],
    "bufferViews": [{"buffer": 0, "byteLength": 48, "byteStride": 16, "target": 34962}],
    "buffers": [{"byteLength": 48}],
    "meshes": [{"name": "wheel", "primitives": [
        {"attributes": {"POSITION": 0, "NORMAL": 5, "NORMAL": 0, "COLOR_0": 7},
         "indices": 2, "material": 1, "mode": 1, "targets": [{"POSITION": 1}, {}]}]}],
    "nodes": [{"name": "n", "mesh": 0, "children": [1, 2], "matrix":
               [1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1]},
              {"translation": [1, 2, 3], "rotation": [0, 0, null, 1], "scale": [2, 2, 2]}],
    "scenes": [{"nodes": [0]}, {}], "scene": 0,
    "materials": [{}, {}], "textures": [1], "images": [], "animations": [[]], "skins": ["a", 2, 3],
    "cameras": [{"type": "perspective"}]
  })");
  ASSERT_EQ(root.accessors.size(), 1u);
  const auto& a = root.accessors[0];
  EXPECT_EQ(a.buffer_view, 0u);
  EXPECT_EQ(a.byte_offset, 4u);
  EXPECT_EQ(a.component_type, 5126u);
  EXPECT_EQ(a.count, 3u);
  EXPECT_EQ(a.type, "VEC3");
  ASSERT_TRUE(a.min && a.min->size() == 3);
  // A null inside a number array is kept as NaN rather than refused, so the array keeps its length
  // of 3.
  EXPECT_TRUE(std::isnan((*a.min)[1]));  // null reads as NaN
  EXPECT_EQ((*a.min)[2], -1.5f);
  ASSERT_TRUE(a.sparse.has_value());
  EXPECT_EQ(a.sparse->count, 1u);
  EXPECT_EQ(a.sparse->indices.buffer_view, 1u);
  // An absent byteOffset in the sparse indices defaults to 0, just as it does on a buffer view.
  EXPECT_EQ(a.sparse->indices.byte_offset, 0u);
  EXPECT_EQ(a.sparse->indices.component_type, 5121u);
  EXPECT_EQ(a.sparse->values.buffer_view, 2u);
  EXPECT_EQ(a.sparse->values.byte_offset, 8u);
  ASSERT_EQ(root.buffer_views.size(), 1u);
  EXPECT_EQ(root.buffer_views[0].byte_offset, 0u);
  EXPECT_EQ(root.buffer_views[0].byte_stride, 16u);
  EXPECT_EQ(root.buffers.at(0).byte_length, 48u);
  // A buffer with no uri reads as an empty optional.
  EXPECT_FALSE(root.buffers[0].uri.has_value());
  const auto& p = root.meshes.at(0).primitives.at(0);
  EXPECT_EQ(root.meshes[0].name, "wheel");
  // Repeated keys inside the attributes map are allowed and the last value, 0, replaces 5;
  // repeated fields of a structure are refused instead (see the duplicate cases below).
  EXPECT_EQ(p.attributes.at("NORMAL"), 0u);  // the last of two wins
  EXPECT_EQ(p.attributes.at("COLOR_0"), 7u);
  EXPECT_EQ(p.indices, 2u);
  EXPECT_EQ(p.material, 1u);
  EXPECT_EQ(p.mode, 1u);
  // Morph targets are kept only as a count: the two entries, one of them an empty object, give 2.
  EXPECT_EQ(p.targets, 2u);
  ASSERT_EQ(root.nodes.size(), 2u);
  EXPECT_EQ(root.nodes[0].children, (std::vector<uint32_t>{1, 2}));
  // The matrix is kept as its 16 values in array order; element 12 is the thirteenth value, here
  // 5.
  EXPECT_EQ((*root.nodes[0].matrix)[12], 5.0);
  EXPECT_TRUE(std::isnan((*root.nodes[1].rotation)[2]));
  EXPECT_EQ(root.scenes.size(), 2u);
  // A scene with no nodes key reads as an empty node list.
  EXPECT_TRUE(root.scenes[1].nodes.empty());
  EXPECT_EQ(root.scene, 0u);
  EXPECT_EQ(root.materials, 2u);
  EXPECT_EQ(root.textures, 1u);
  EXPECT_EQ(root.images, 0u);
  // One animation, itself an empty array, still counts as 1.
  EXPECT_EQ(root.animations, 1u);
  EXPECT_EQ(root.skins, 3u);
}

// An explicit null on an optional field reads the same as leaving the key out.
TEST(GltfJson, DefaultsAndOptionalNulls) {
  const GltfRoot root = read_gltf_root(
      R"({"meshes":[{"name":null,"primitives":[{"attributes":{},"indices":null}]}],)"
      R"("accessors":[{"bufferView":null,"componentType":5125,"count":0,"type":"SCALAR",)"
      R"("sparse":null}],)"
      R"("nodes":[{"mesh":null,"matrix":null}],"scene":null})");
  EXPECT_FALSE(root.meshes[0].name.has_value());
  // With no mode given, a primitive takes mode 4, and with no targets its target count is 0.
  EXPECT_EQ(root.meshes[0].primitives[0].mode, 4u);
  EXPECT_EQ(root.meshes[0].primitives[0].targets, 0u);
  EXPECT_FALSE(root.accessors[0].sparse.has_value());
  EXPECT_FALSE(root.meshes[0].primitives[0].indices.has_value());
  EXPECT_FALSE(root.accessors[0].buffer_view.has_value());
  EXPECT_EQ(root.accessors[0].byte_offset, 0u);
  EXPECT_FALSE(root.nodes[0].mesh || root.nodes[0].matrix);
  EXPECT_FALSE(root.scene.has_value());
}

// The array form fills fields by position; trailing optional elements may be left out. A buffer
// view takes buffer 0, byteOffset 8 and byteLength 24 from its three values and has no stride,
// while the accessor needs five values and the buffer only one.
TEST(GltfJson, ArrayFormTakesDeclarationOrder) {
  const GltfRoot root =
      read_gltf_root(R"({"bufferViews":[[0, 8, 24]],"accessors":[[1, 0, 5126, 2, "VEC2"]],)"
                     R"("buffers":[[12]]})");
  EXPECT_EQ(root.buffer_views[0].byte_offset, 8u);
  EXPECT_EQ(root.buffer_views[0].byte_length, 24u);
  EXPECT_FALSE(root.buffer_views[0].byte_stride.has_value());
  EXPECT_EQ(root.accessors[0].type, "VEC2");
  EXPECT_EQ(root.buffers[0].byte_length, 12u);
}

// Each case gives the message that names the key or the structure at fault, covering missing and
// duplicate fields at every level, wrong element types, array forms of the wrong length and
// out-of-range integers.
TEST(GltfJson, RefusalsNameKeysAndStructures) {
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"accessors":[{"componentType":5126,"count":3}]})", "missing field `type`"},
      {R"({"accessors":[{"type":"VEC3"}]})", "missing field `componentType`"},
      {R"({"bufferViews":[{"buffer":0}]})", "missing field `byteLength`"},
      {R"({"meshes":[{"name":"m"}]})", "missing field `primitives`"},
      {R"({"meshes":[{"primitives":[{}]}]})", "missing field `attributes`"},
      {R"({"buffers":[{}]})", "missing field `byteLength`"},
      {R"({"nodes":[{"mesh":0,"mesh":1}]})", "duplicate field `mesh`"},
      {R"({"nodes":[],"nodes":[]})", "duplicate field `nodes`"},
      {R"({"accessors":[7]})", "invalid type: integer `7`, expected struct GltfAccessor"},
      {R"({"bufferViews":["v"]})", R"(invalid type: string "v", expected struct GltfBufferView)"},
      {R"({"buffers":[true]})", "invalid type: boolean `true`, expected struct GltfBuffer"},
      {R"({"meshes":[1]})", "invalid type: integer `1`, expected struct GltfMesh"},
      {R"({"meshes":[{"primitives":[2]}]})",
       "invalid type: integer `2`, expected struct GltfPrimitive"},
      {R"({"nodes":[3]})", "invalid type: integer `3`, expected struct GltfNode"},
      {R"({"scenes":[4]})", "invalid type: integer `4`, expected struct GltfScene"},
      {"[1]", "invalid type: integer `1`, expected a sequence"},
      {"5", "invalid type: integer `5`, expected struct GltfRoot"},
      {R"({"bufferViews":[[0, 0]]})",
       "invalid length 2, expected struct GltfBufferView with 4 elements"},
      {R"({"buffers":[[]]})", "invalid length 0, expected struct GltfBuffer with 2 elements"},
      {R"({"meshes":[["m"]]})", "invalid length 1, expected struct GltfMesh with 2 elements"},
      {R"({"meshes":[{"primitives":[[]]}]})",
       "invalid length 0, expected struct GltfPrimitive with 4 elements"},
      {R"({"accessors":[[0, 0, 5126, 3]]})",
       "invalid length 4, expected struct GltfAccessor with 7 elements"},
      // The array forms keep the values they always had.
      {R"({"accessors":[[0, 0, 5126, 3, "VEC3", null, null, null]]})", "trailing characters"},
      {R"({"meshes":[{"primitives":[[{}, null, null, 4, []]]}]})", "trailing characters"},
      {R"({"accessors":[{"componentType":5126,"count":1,"type":"VEC3","sparse":{"count":1}}]})",
       "missing field `indices`"},
      {R"({"accessors":[{"componentType":5126,"count":1,"type":"VEC3","sparse":[]}]})",
       "invalid length 0, expected struct GltfSparse with 3 elements"},
      {R"({"accessors":[{"componentType":5126,"count":1,"type":"VEC3","sparse":{"count":1,)"
       R"("indices":{"bufferView":0},"values":{"bufferView":0}}}]})",
       "missing field `componentType`"},
      {R"({"accessors":[{"componentType":5126,"count":1,"type":"VEC3","sparse":{"count":1,)"
       R"("indices":{"bufferView":0,"componentType":5121},"values":{}}}]})",
       "missing field `bufferView`"},
      {R"({"accessors":[{"componentType":5126,"count":1,"type":"VEC3","sparse":7}]})",
       "invalid type: integer `7`, expected struct GltfSparse"},
      {R"({"meshes":[{"primitives":[{"attributes":{},"targets":{}}]}]})",
       "invalid type: map, expected a sequence"},
      {R"({"nodes":[{"matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0]}]})",
       "invalid length 15, expected an array of length 16"},
      {R"({"nodes":[{"mesh":-1}]})", "invalid value: integer `-1`, expected u32"},
      {R"({"nodes":[{"mesh":4294967296}]})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"accessors":[{"componentType":"5126","count":1,"type":"VEC3"}]})",
       R"(invalid type: string "5126", expected u32)"},
      {R"({"meshes":[{"primitives":[{"attributes":{},"mode":null}]}]})",
       "invalid type: null, expected u32"},
      {R"({"materials":null})", "invalid type: null, expected a sequence"},
      {"{} x", "trailing characters"},
  };
  // Streaming c.json onto a failure shows which input gave the wrong message.
  for (const auto& c : cases)
    EXPECT_EQ(message_of(c.json), std::string("json error: ") + c.message) << c.json;
}

// A JSON chunk padded with NUL bytes fails, because NUL is not JSON whitespace and is read as
// trailing characters.
TEST(GltfJson, ZeroPaddedChunkFails) {
  // The string_view needs its explicit length 4; built from the literal alone it would stop at the
  // first NUL and hold only "{}", which reads.
  EXPECT_EQ(message_of(std::string_view("{}\0\0", 4)), "json error: trailing characters");
  // Space padding, as written, is whitespace.
  EXPECT_NO_THROW(read_gltf_root("{}  \t\r\n"));
}

}  // namespace

"""Writes the seed corpus of fuzz_glb: our own exports of small documents
and hand-made containers that reach the corners of the chunk scan, the
accessor readers and the node tree. The outside fixtures seed it from
tests/fixtures/gltf (fuzz/gltf/CMakeLists.txt lists them), not as copies.

Usage (module importable, e.g. PYTHONPATH=build/dev/src/python):
  python3 fuzz/gltf/make_seeds.py fuzz/corpus/glb
"""

import json
import os
import shutil
import struct
import sys
import tempfile

import qvo

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def glb(gltf, bin_data=b"", pad=True):
    text = json.dumps(gltf, separators=(",", ":")).encode()
    if pad:
        text += b" " * (-len(text) % 4)
        bin_data += b"\0" * (-len(bin_data) % 4)
    chunks = struct.pack("<I4s", len(text), b"JSON") + text
    chunks += struct.pack("<I4s", len(bin_data), b"BIN\0") + bin_data
    return struct.pack("<4sII", b"glTF", 2, 12 + len(chunks)) + chunks


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


tri = struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0)
index_u8 = bytes([0, 1, 2, 0])
accessors = [
    {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0],
     "max": [1, 1, None]},
    {"bufferView": 1, "componentType": 5121, "count": 3, "type": "SCALAR"},
    {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC2"},
]
views = [{"buffer": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 4}]
mesh = {"name": "m", "primitives": [
    {"attributes": {"POSITION": 0, "TEXCOORD_0": 2}, "indices": 1},
    {"attributes": {"POSITION": 0}, "mode": 5}]}
nodes = [{"children": [1, 2, 9], "translation": [1, 2, 3]},
         {"mesh": 0, "rotation": [0, 0, 1, 0], "scale": [2, 2, 2], "children": [0]},
         {"mesh": 0, "matrix": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1]}]
write("tree.glb", glb({"accessors": accessors, "bufferViews": views,
                       "buffers": [{"byteLength": 40}], "meshes": [mesh], "nodes": nodes,
                       "materials": [{}], "scenes": [{"nodes": [0]}], "scene": 0},
                      tri + index_u8))
write("stride0.glb", glb({"accessors": [accessors[0] | {"count": 100}],
                          "bufferViews": [{"buffer": 0, "byteLength": 12, "byteStride": 0}],
                          "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}]},
                         tri[:12]))
write("array_form.glb", glb({"accessors": [[0, 0, 5126, 3, "VEC3"]],
                             "bufferViews": [[0, 0, 36]],
                             "meshes": [[None, [[{"POSITION": 0}]]]], "nodes": [[None, 0]]}, tri))
write("no_bin.glb", glb({"meshes": []})[:-8])
write("unpadded.glb", glb({"meshes": [], "nodes": [{}]}, b"xy", pad=False))

# Accessors and substitutions of no elements whose views lie past the data,
# in a file without a BIN chunk: nothing may be read or pointed at.
none = {"count": 0, "indices": {"bufferView": 0, "componentType": 5121},
        "values": {"bufferView": 0, "byteOffset": 64}}
write("sparse_none_no_bin.glb", glb({
    "accessors": [{"componentType": 5126, "count": 0, "type": "VEC3", "sparse": none},
                  {"bufferView": 0, "componentType": 5123, "normalized": True, "count": 0,
                   "type": "VEC2", "sparse": none},
                  {"bufferView": 0, "componentType": 5121, "count": 0, "type": "SCALAR",
                   "sparse": none}],
    "bufferViews": [{"buffer": 0, "byteLength": 4, "byteOffset": 1000}],
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1},
                                "indices": 2}]}]})[:-8])
# Normals and uvs of other counts than the positions: left out of the part.
write("unpaired_attributes.glb", glb({
    "accessors": [accessors[0], accessors[1],
                  {"bufferView": 0, "componentType": 5121, "normalized": True, "count": 2,
                   "type": "VEC2"},
                  {"bufferView": 0, "componentType": 5126, "count": 2, "type": "VEC3"}],
    "bufferViews": views,
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 2, "NORMAL": 3},
                                "indices": 1}]}]}, tri + index_u8))

with tempfile.TemporaryDirectory() as tmp:
    for name, src in [("sample", os.path.join(root, "examples", "sample.qvo")),
                      ("obj", os.path.join(root, "tests", "fixtures", "fmt",
                                           "assimp_two_bodies.obj"))]:
        target = os.path.join(tmp, name + ".glb")
        qvo.convert(src, target)
        shutil.copy(target, os.path.join(out, "export_" + name + ".glb"))

"""GLB through the module, checked against outside tools: files that glTF
Transform, assimp and trimesh wrote are imported and compared with what
trimesh places in its scene graph and with pygltflib's counts; files we
export are read back by trimesh and pygltflib and pass the Khronos
validator."""

import json
import os
import shutil
import struct
import subprocess
import uuid

import numpy as np
import pygltflib
import pytest
import trimesh

import qvo
from conftest import document, mesh_part, tetrahedron_part, triangle_part

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
FIXTURES = os.path.join(ROOT, "tests", "fixtures", "gltf")
VALIDATE = os.path.join(ROOT, "tools", "npm", "validate_glb.mjs")
GLB_FIXTURES = ["gltf_transform_scene.glb", "assimp_two_bodies.glb", "assimp_sphere.glb",
                "trimesh_scene.glb", "gt_shared_positions.glb", "gt_attributes.glb",
                "gt_scenes.glb", "pg_two_scenes.glb", "pg_float32_turns.glb",
                "pg_uint16_uvs.glb"]


def fixture(name):
    return os.path.join(FIXTURES, name)


def import_doc(path, tmp_path):
    """(document dict, import report) of a GLB converted to .qvo."""
    out = str(tmp_path / (uuid.uuid4().hex + ".qvo"))
    reports = json.loads(qvo.convert(str(path), out, format_from="glb"))
    return json.loads(qvo.load_json(out)), reports[0]


def entry(report, entity):
    found = [e for e in report.get("entities", []) if e["entity"] == entity]
    return found[0] if found else None


def placed(vertices, faces, matrix):
    v = np.asarray(vertices, dtype=np.float64).reshape(-1, 3)
    f = np.asarray(faces, dtype=np.int64).reshape(-1, 3)
    m = np.asarray(matrix, dtype=np.float64)
    world = v @ m[:3, :3].T + m[:3, 3]
    return world[f]


def canonical(triangles):
    """Triangles as rows sorted so two lists compare whatever the order."""
    rows = np.round(np.asarray(triangles).reshape(-1, 9), 5) + 0.0
    return rows[np.lexsort(rows.T[::-1])] if len(rows) else rows


def our_triangles(doc):
    parts = {p["id"]: p["geometry"]["mesh"] for p in doc["parts"]}
    out = [placed(parts[i["part_ref"]]["vertices"], parts[i["part_ref"]]["faces"], i["transform"])
           for i in doc["assembly"].get("instances", [])]
    return np.concatenate(out) if out else np.zeros((0, 3, 3))


def trimesh_triangles(path, skip=()):
    scene = trimesh.load(str(path), force="scene", process=False)
    out = []
    for node in scene.graph.nodes_geometry:
        matrix, name = scene.graph[node]
        geometry = scene.geometry[name]
        if name in skip or not isinstance(geometry, trimesh.Trimesh):
            continue
        out.append(placed(geometry.vertices, geometry.faces, matrix))
    return np.concatenate(out) if out else np.zeros((0, 3, 3))


def glb_bytes(gltf, bin_data):
    """A GLB file of a glTF JSON object and a binary buffer."""
    text = json.dumps(gltf).encode()
    text += b" " * (-len(text) % 4)
    bin_data += b"\0" * (-len(bin_data) % 4)
    total = 12 + 8 + len(text) + 8 + len(bin_data)
    return (struct.pack("<4sII", b"glTF", 2, total) + struct.pack("<I4s", len(text), b"JSON")
            + text + struct.pack("<I4s", len(bin_data), b"BIN\0") + bin_data)


def validate(paths):
    """The validator's result per path."""
    done = subprocess.run(["node", VALIDATE, *map(str, paths)], check=True, capture_output=True,
                          text=True)
    return {r["path"]: r for r in map(json.loads, done.stdout.splitlines())}


HAVE_VALIDATOR = shutil.which("node") is not None and os.path.isdir(
    os.path.join(ROOT, "tools", "npm", "node_modules", "gltf-validator"))
needs_validator = pytest.mark.skipif(not HAVE_VALIDATOR,
                                     reason="gltf-validator not installed (scripts/bootstrap)")


def assert_valid(*paths):
    """Every file passes the Khronos validator with no error (when it is
    installed)."""
    if HAVE_VALIDATOR:
        results = validate(paths)
        for path in paths:
            assert results[str(path)]["errors"] == 0, results[str(path)]


# ---- import ------------------------------------------------------------------


@pytest.mark.parametrize("name", GLB_FIXTURES)
def test_fixtures_place_the_triangles_trimesh_places(name, tmp_path):
    doc, report = import_doc(fixture(name), tmp_path)
    # trimesh turns the strip of this file into triangles; we drop it (and
    # its line primitive) and say so in the report.
    skip = {"mixed"} if name == "gltf_transform_scene.glb" else set()
    ours = canonical(our_triangles(doc))
    theirs = canonical(trimesh_triangles(fixture(name), skip))
    assert ours.shape == theirs.shape
    np.testing.assert_allclose(ours, theirs, atol=2e-5)
    # trimesh reads glTF lengths as metres too; the numbers stay as written.
    scene = trimesh.load(fixture(name), force="scene", process=False)
    assert {g.units for g in scene.geometry.values()} == {"meters"}
    assert {p["semantics"]["coordinate_system"]["length_unit"] for p in doc["parts"]} == {"m"}
    assert entry(report, "up_axis") == {"entity": "up_axis", "count": 1, "status": "lossless",
                                        "note": "glTF Y-up kept as written"}
    assert doc["provenance"]["tool_of_origin"]["name"] == "qvo-gltf"
    assert doc["provenance"]["content_hash"] == qvo.content_hash(
        str(tmp_path / os.listdir(tmp_path)[0]))


COMPONENTS = {5121: np.uint8, 5123: np.uint16, 5125: np.uint32, 5126: np.float32}
WIDTHS = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}


def accessor_values(g, index):
    """An accessor's elements as the glTF specification reads them from
    pygltflib's records: strided (a stride of 0 as packed), zeros without a
    buffer view, then any sparse substitution."""
    a = g.accessors[index]
    blob = g.binary_blob()
    dtype, width = np.dtype(COMPONENTS[a.componentType]), WIDTHS[a.type]
    out = np.zeros((a.count, width), dtype)
    if a.bufferView is not None:
        view = g.bufferViews[a.bufferView]
        stride = view.byteStride or dtype.itemsize * width
        start = (view.byteOffset or 0) + (a.byteOffset or 0)
        for k in range(a.count):
            out[k] = np.frombuffer(blob, dtype, width, start + k * stride)
    if a.sparse is not None:
        s = a.sparse
        at = g.bufferViews[s.indices.bufferView].byteOffset or 0
        indices = np.frombuffer(blob, COMPONENTS[s.indices.componentType], s.count,
                                at + (s.indices.byteOffset or 0))
        at = g.bufferViews[s.values.bufferView].byteOffset or 0
        out[indices] = np.frombuffer(blob, dtype, s.count * width,
                                     at + (s.values.byteOffset or 0)).reshape(-1, width)
    return out


def first_use(indices):
    """The distinct values of a list in the order they first appear."""
    _, first = np.unique(indices, return_index=True)
    return indices[np.sort(first)]


def shown_nodes(g):
    """Nodes reachable from the scene the file shows, or all without scenes."""
    if not g.scenes:
        return set(range(len(g.nodes)))
    scene = g.scene if g.scene is not None and g.scene < len(g.scenes) else 0
    shown, pending = set(), list(g.scenes[scene].nodes or [])
    while pending:
        n = pending.pop()
        if n < len(g.nodes) and n not in shown:
            shown.add(n)
            pending.extend(g.nodes[n].children or [])
    return shown


def shown_meshes(g):
    """Meshes a shown node uses; every mesh of a file without nodes."""
    if not g.nodes:
        return set(range(len(g.meshes)))
    return {g.nodes[n].mesh for n in shown_nodes(g) if g.nodes[n].mesh is not None}


def triangle_parts(g):
    """(mesh index, primitive) of every part: triangle primitives of the
    meshes the file shows, a listing repeated within its mesh counted once."""
    raw = json.loads(g.to_json())
    out = []
    for i, mesh in enumerate(raw.get("meshes", [])):
        if i not in shown_meshes(g):
            continue
        seen = set()
        for j, p in enumerate(mesh["primitives"]):
            key = json.dumps([p["attributes"], p.get("indices")], sort_keys=True)
            if p.get("mode", 4) == 4 and key not in seen:
                seen.add(key)
                out.append((i, g.meshes[i].primitives[j]))
    return out


def expected_vertices(g, parts):
    """Per part, the vertices it keeps: with an index list over a POSITION
    accessor that other parts also use, those the indices name in order of
    first use; else the whole accessor."""
    readers = {}
    for _, p in parts:
        readers[p.attributes.POSITION] = readers.get(p.attributes.POSITION, 0) + 1
    out = []
    for _, p in parts:
        positions = accessor_values(g, p.attributes.POSITION)
        if p.indices is None or readers[p.attributes.POSITION] < 2:
            out.append(positions)
        else:
            out.append(positions[first_use(accessor_values(g, p.indices).ravel())])
    return out


@pytest.mark.parametrize("name", GLB_FIXTURES)
def test_fixture_counts_match_pygltflib(name, tmp_path):
    doc, report = import_doc(fixture(name), tmp_path)
    g = pygltflib.GLTF2().load(fixture(name))
    parts = triangle_parts(g)
    assert entry(report, "meshes")["count"] == len(parts) == len(doc["parts"])
    vertices = expected_vertices(g, parts)
    assert entry(report, "positions")["count"] == sum(map(len, vertices))
    for v, part in zip(vertices, doc["parts"]):
        np.testing.assert_array_equal(
            np.asarray(part["geometry"]["mesh"]["vertices"], dtype=np.float32).reshape(-1, 3), v)
    normals = sum(len(v) for v, (_, p) in zip(vertices, parts) if p.attributes.NORMAL is not None)
    assert (entry(report, "normals") or {"count": 0})["count"] == normals
    others = len([p for i in shown_meshes(g) if i < len(g.meshes)
                  for p in g.meshes[i].primitives if p.mode not in (None, 4)])
    dropped = entry(report, "primitives")
    assert (dropped["count"] if dropped else 0) == others
    for (_, p), part in zip(parts, doc["parts"]):
        m = part["geometry"]["mesh"]
        assert ("normals" in m) == (p.attributes.NORMAL is not None)
        assert ("uvs" in m) == (p.attributes.TEXCOORD_0 is not None)
    per_mesh = [len([i for i, _ in parts if i == m]) for m in range(len(g.meshes))]
    placements = sum(per_mesh[g.nodes[n].mesh] for n in shown_nodes(g)
                     if g.nodes[n].mesh is not None)
    assert len(doc["assembly"].get("instances", [])) == placements


def test_gltf_transform_fixture_report(tmp_path):
    doc, report = import_doc(fixture("gltf_transform_scene.glb"), tmp_path)
    assert [e["entity"] for e in report["entities"]] == [
        "meshes", "positions", "indices", "normals", "uvs", "primitives", "node_transforms",
        "up_axis"]
    assert entry(report, "primitives") == {
        "entity": "primitives", "count": 2, "status": "dropped",
        "note": "only triangle primitives (mode 4) are imported"}
    assert entry(report, "indices")["count"] == 6 + 6 + 12 + 3
    # The nodes with a mesh: arm, hand, "quad again"; mixed sits at the origin.
    assert entry(report, "node_transforms")["count"] == 3
    assert [p["name"] for p in doc["parts"]] == ["quad_p0", "quad_p1", "tet_p0", "mixed_p2"]
    assert report["overall"] == "degraded"


def test_shared_positions_fixture_keeps_each_primitives_own_vertices(tmp_path):
    """One POSITION, NORMAL and TEXCOORD_0 set under four primitives: each
    part holds the vertices its indices name, renumbered, with theirs."""
    doc, report = import_doc(fixture("gt_shared_positions.glb"), tmp_path)
    g = pygltflib.GLTF2().load(fixture("gt_shared_positions.glb"))
    prims = [p for m in g.meshes for p in m.primitives]
    assert len({p.attributes.POSITION for p in prims}) == 1 < len(prims) == len(doc["parts"])
    for p, part in zip(prims, doc["parts"]):
        m = part["geometry"]["mesh"]
        indices = accessor_values(g, p.indices).ravel()
        kept = first_use(indices)
        for ours, attribute in [(m["vertices"], p.attributes.POSITION),
                                (m["normals"], p.attributes.NORMAL),
                                (m["uvs"], p.attributes.TEXCOORD_0)]:
            theirs = accessor_values(g, attribute)
            np.testing.assert_array_equal(np.asarray(ours, dtype=np.float32), theirs[kept])
        # The renumbered faces name the same points as the file's indices.
        np.testing.assert_array_equal(np.asarray(m["vertices"], dtype=np.float32)[
            np.asarray(m["faces"]).ravel()], accessor_values(g, p.attributes.POSITION)[indices])
    assert entry(report, "positions")["count"] == 4 + 4 + 6 + 3


def test_repeated_primitive_fixture_is_one_part_placed_once_per_node(tmp_path):
    doc, report = import_doc(fixture("gt_repeated_primitive.glb"), tmp_path)
    raw = json.loads(pygltflib.GLTF2().load(fixture("gt_repeated_primitive.glb")).to_json())
    (mesh,) = raw["meshes"]
    assert len(mesh["primitives"]) == 2 and mesh["primitives"][0] == mesh["primitives"][1]
    assert [p["name"] for p in doc["parts"]] == ["quad_p0"]
    assert [i["name"] for i in doc["assembly"]["instances"]] == ["a", "b"]
    # trimesh draws the listing twice; the triangles are the same.
    theirs = trimesh_triangles(fixture("gt_repeated_primitive.glb"))
    ours = our_triangles(doc)
    assert len(theirs) == 2 * len(ours)
    np.testing.assert_allclose(np.unique(canonical(theirs), axis=0), canonical(ours))
    assert entry(report, "repeated_primitives")["count"] == 1
    assert entry(report, "repeated_primitives")["status"] == "approximate"
    assert report["overall"] == "approximate"


def test_stride_zero_fixture_reads_as_packed(tmp_path):
    """trimesh refuses a byteStride of 0; with the key taken out of the same
    file it reads what we read."""
    g = pygltflib.GLTF2().load(fixture("gt_stride0.glb"))
    gltf = json.loads(g.to_json())
    assert [v.get("byteStride") for v in gltf["bufferViews"]].count(0) == 1
    for view in gltf["bufferViews"]:
        view.pop("byteStride", None)
    packed = tmp_path / "packed.glb"
    packed.write_bytes(glb_bytes(gltf, g.binary_blob()))
    doc, report = import_doc(fixture("gt_stride0.glb"), tmp_path)
    np.testing.assert_array_equal(canonical(our_triangles(doc)),
                                  canonical(trimesh_triangles(packed)))
    assert len({tuple(v) for v in doc["parts"][0]["geometry"]["mesh"]["vertices"]}) == 4
    assert report["overall"] == "lossless"


def test_attributes_fixture_reports_what_it_leaves_out(tmp_path):
    doc, report = import_doc(fixture("gt_attributes.glb"), tmp_path)
    raw = json.loads(pygltflib.GLTF2().load(fixture("gt_attributes.glb")).to_json())
    (p,) = raw["meshes"][0]["primitives"]
    names = [n for n, a in p["attributes"].items() if a is not None]
    colors = [n for n in names if n.startswith("COLOR_")]
    uv_sets = [n for n in names if n.startswith("TEXCOORD_") and n != "TEXCOORD_0"]
    assert (len(colors), len(uv_sets), len(p["targets"])) == (1, 1, 1)
    assert [(e["entity"], e["count"], e["status"]) for e in report["entities"]] == [
        ("meshes", 1, "lossless"), ("positions", 9, "lossless"), ("indices", 24, "lossless"),
        ("normals", 9, "lossless"), ("uvs", 9, "lossless"),
        ("vertex_colors", len(colors), "dropped"), ("uv_sets", len(uv_sets), "dropped"),
        ("morph_targets", len(p["targets"]), "dropped"), ("up_axis", 1, "lossless")]
    # trimesh keeps the colours as vertex colours: they are in the file.
    (geometry,) = trimesh.load(fixture("gt_attributes.glb"), force="scene").geometry.values()
    assert geometry.visual.kind == "vertex"


def test_sparse_fixture_reads_the_substituted_positions(tmp_path):
    """glTF Transform writes the accessor as zeros and a substitution; the
    third vertex stands at z = 7."""
    doc, report = import_doc(fixture("gt_sparse.glb"), tmp_path)
    g = pygltflib.GLTF2().load(fixture("gt_sparse.glb"))
    (p,) = g.meshes[0].primitives
    assert g.accessors[p.attributes.POSITION].bufferView is None
    theirs = accessor_values(g, p.attributes.POSITION)
    assert theirs[3].tolist() == [0.0, 0.0, 7.0]
    np.testing.assert_array_equal(doc["parts"][0]["geometry"]["mesh"]["vertices"], theirs)
    assert report["overall"] == "lossless"


def test_scenes_fixture_places_only_the_default_scene(tmp_path):
    doc, report = import_doc(fixture("gt_scenes.glb"), tmp_path)
    g = pygltflib.GLTF2().load(fixture("gt_scenes.glb"))
    assert g.scene == 1
    outside = len(g.nodes) - len(shown_nodes(g))
    assert outside == 2
    assert entry(report, "nodes_outside_scene") == {
        "entity": "nodes_outside_scene", "count": outside, "status": "dropped",
        "note": "nodes not reachable from scene 1 are not placed"}
    assert [i["name"] for i in doc["assembly"]["instances"]] == ["held", "beside"]
    # trimesh shows the default scene too.
    np.testing.assert_allclose(canonical(our_triangles(doc)),
                               canonical(trimesh_triangles(fixture("gt_scenes.glb"))), atol=1e-6)


def test_two_scenes_fixture_leaves_out_what_the_default_scene_does_not_show(tmp_path):
    """Blender's layout: every scene in one file. Only the default scene's
    meshes become parts, so no export writes the others."""
    g = pygltflib.GLTF2().load(fixture("pg_two_scenes.glb"))
    assert (g.scene, len(g.scenes), len(g.meshes)) == (1, 2, 3)
    doc, report = import_doc(fixture("pg_two_scenes.glb"), tmp_path)
    assert [p["name"] for p in doc["parts"]] == ["crate_p0"]
    assert [e for e in report["entities"] if e["entity"] == "meshes"] == [
        {"entity": "meshes", "count": 1, "status": "lossless"},
        {"entity": "meshes", "count": 1, "status": "dropped",
         "note": "meshes used only by nodes outside scene 1 are left out (meshes: 1, parts: 1, "
                 "triangles: 80)"},
        {"entity": "meshes", "count": 1, "status": "dropped",
         "note": "meshes used by no node are left out (meshes: 1, parts: 1, triangles: 12)"}]
    shown = canonical(trimesh_triangles(fixture("pg_two_scenes.glb")))
    for suffix in [".stl", ".obj", ".glb"]:
        out = tmp_path / ("out" + suffix)
        qvo.convert(fixture("pg_two_scenes.glb"), str(out))
        written = trimesh.load(str(out), force="scene", process=False)
        np.testing.assert_allclose(canonical(np.concatenate([m.triangles for m in written.dump()])),
                                   shown, atol=1e-6, err_msg=suffix)


def test_float32_turns_fixture_keeps_one_mesh_for_its_40_nodes(tmp_path):
    """Quaternions rounded to 32-bit floats are rotations, not shears: the
    export places one mesh by 40 node matrices, as the file does."""
    out = tmp_path / "out.glb"
    reports = json.loads(qvo.convert(fixture("pg_float32_turns.glb"), str(out)))
    assert entry(reports[-1], "instances") == {
        "entity": "instances", "count": 40, "status": "lossless",
        "note": "40 instances written as nodes sharing their part's mesh"}
    g = pygltflib.GLTF2().load(str(out))
    assert len(g.meshes) == 1 and len(g.nodes) == 40
    assert all(n.mesh == 0 and n.matrix is not None for n in g.nodes)
    assert out.stat().st_size < 2 * os.path.getsize(fixture("pg_float32_turns.glb"))
    assert_valid(out)


def test_uint16_uvs_fixture_reads_fractions_of_65535(tmp_path):
    doc, report = import_doc(fixture("pg_uint16_uvs.glb"), tmp_path)
    g = pygltflib.GLTF2().load(fixture("pg_uint16_uvs.glb"))
    (prim,) = g.meshes[0].primitives
    assert g.accessors[prim.attributes.TEXCOORD_0].normalized is True
    raw = accessor_values(g, prim.attributes.TEXCOORD_0)
    assert raw.dtype == np.uint16 and raw.max() == 65535
    ours = np.asarray(doc["parts"][0]["geometry"]["mesh"]["uvs"], dtype=np.float32)
    np.testing.assert_array_equal(ours, raw.astype(np.float32) / np.float32(65535))
    # trimesh 5.2.5 reads the file, but keeps the integers undivided (and
    # flips v in 16-bit arithmetic), so its values are no check here.
    (mesh,) = trimesh.load(fixture("pg_uint16_uvs.glb"), force="scene",
                           process=False).geometry.values()
    assert mesh.visual.uv.shape == ours.shape
    assert entry(report, "uvs") == {"entity": "uvs", "count": 8, "status": "lossless"}


def test_instanced_fixture_says_the_instances_it_does_not_place(tmp_path):
    """glTF Transform's EXT_mesh_gpu_instancing node places three instances;
    we (and trimesh) place the node once, and the report says so."""
    doc, report = import_doc(fixture("gt_instanced.glb"), tmp_path)
    g = pygltflib.GLTF2().load(fixture("gt_instanced.glb"))
    (batch,) = [n for n in g.nodes if n.extensions]
    translations = accessor_values(g, batch.extensions["EXT_mesh_gpu_instancing"]["attributes"][
        "TRANSLATION"])
    assert g.extensionsUsed == ["EXT_mesh_gpu_instancing"]
    np.testing.assert_allclose(canonical(our_triangles(doc)),
                               canonical(trimesh_triangles(fixture("gt_instanced.glb"))))
    assert entry(report, "EXT_mesh_gpu_instancing") == {
        "entity": "EXT_mesh_gpu_instancing", "count": len(translations), "status": "dropped",
        "note": "instances of EXT_mesh_gpu_instancing not placed; each node using it is placed "
                "once, by its own transform"}
    assert report["overall"] == "degraded"


@pytest.mark.parametrize("name, extension", [
    ("gt_draco.glb", "KHR_draco_mesh_compression"),
    ("gt_meshopt.glb", "EXT_meshopt_compression"),
    ("gt_quantized.glb", "KHR_mesh_quantization"),
])
def test_required_extension_fixtures_are_refused_by_name(name, extension, tmp_path):
    assert pygltflib.GLTF2().load(fixture(name)).extensionsRequired == [extension]
    with pytest.raises(ValueError) as err:
        qvo.convert(fixture(name), str(tmp_path / "out.qvo"))
    assert str(err.value) == f"unsupported: required extension {extension}"
    assert os.listdir(tmp_path) == []


def test_camera_and_light_fixture_names_them(tmp_path):
    doc, report = import_doc(fixture("gt_camera_light.glb"), tmp_path)
    g = pygltflib.GLTF2().load(fixture("gt_camera_light.glb"))
    lights = g.extensions["KHR_lights_punctual"]["lights"]
    assert (len(g.cameras), len(lights)) == (2, 1)
    assert [e for e in report["entities"] if e["status"] == "dropped"] == [
        {"entity": "cameras", "count": 2, "status": "dropped",
         "note": "camera support not implemented"},
        {"entity": "lights", "count": 1, "status": "dropped",
         "note": "light support not implemented"}]
    np.testing.assert_allclose(canonical(our_triangles(doc)),
                               canonical(trimesh_triangles(fixture("gt_camera_light.glb"))))


@needs_validator
@pytest.mark.parametrize("name", ["gt_unaligned_json.glb", "pg_unaligned_json_zero.glb"])
def test_unaligned_json_chunk_is_refused_by_name(name, tmp_path):
    """A JSON chunk left unpadded (gt_camera_light.glb's content with a
    copyright line; a box whose BIN length's low byte, right after the JSON
    chunk, is 0): the validator flags the length, and so do we."""
    data = open(fixture(name), "rb").read()
    (length,) = struct.unpack_from("<I", data, 12)
    assert length % 4 != 0
    if name == "pg_unaligned_json_zero.glb":
        assert data[20 + length] == 0
    path = str(fixture(name))
    assert validate([path])[path]["codes"] == ["GLB_CHUNK_LENGTH_UNALIGNED"]
    with pytest.raises(ValueError) as err:
        qvo.convert(path, str(tmp_path / "out.qvo"))
    assert str(err.value) == (f"parse error: GLB JSON chunk length {length} is not a multiple "
                              "of 4; the next chunk is not aligned")


@pytest.mark.parametrize("content, message", [
    (b'{"asset":{"version":"2.0"},"meshes":[]}', "unsupported: not a valid GLB file; only GLB "
     "binary format is supported"),
    (b"glTF", "unsupported: file too small; only GLB binary format is supported"),
])
def test_bad_input_is_one_line_and_writes_nothing(content, message, tmp_path):
    src = tmp_path / "bad.glb"
    src.write_bytes(content)
    with pytest.raises(ValueError) as err:
        qvo.convert(str(src), str(tmp_path / "out.qvo"))
    assert str(err.value) == message
    assert os.listdir(tmp_path) == ["bad.glb"]


def test_truncated_and_external_files_fail_cleanly(tmp_path):
    data = open(fixture("trimesh_scene.glb"), "rb").read()
    for cut in range(20, len(data), 97):
        src = tmp_path / "cut.glb"
        src.write_bytes(data[:cut])
        with pytest.raises(ValueError) as err:
            qvo.convert(str(src), str(tmp_path / "out.qvo"))
        assert "\n" not in str(err.value)
        assert not (tmp_path / "out.qvo").exists()
    g = pygltflib.GLTF2().load(fixture("trimesh_scene.glb"))
    gltf = json.loads(g.to_json())
    gltf["buffers"].append({"byteLength": 4, "uri": "outside.bin"})
    (tmp_path / "external.glb").write_bytes(glb_bytes(gltf, g.binary_blob()))
    with pytest.raises(ValueError, match="^unsupported: external buffer URIs not supported; "
                       "only self-contained GLB is supported$"):
        qvo.convert(str(tmp_path / "external.glb"), str(tmp_path / "out.qvo"))
    gltf["buffers"][-1]["uri"] = "data:application/octet-stream;base64,AAAAAA=="
    (tmp_path / "data.glb").write_bytes(glb_bytes(gltf, g.binary_blob()))
    with pytest.raises(ValueError, match="^unsupported: data URI buffers not supported$"):
        qvo.convert(str(tmp_path / "data.glb"), str(tmp_path / "out.qvo"))
    assert not (tmp_path / "out.qvo").exists()


def test_hostile_counts_are_refused_before_allocating(tmp_path):
    """A stride of 0 reads packed, so 12 bytes cannot stand for four billion
    vertices; a million two-byte nodes would each take hundreds in memory."""
    gltf = {"accessors": [{"bufferView": 0, "componentType": 5126, "count": 4294967295,
                           "type": "VEC3"}],
            "bufferViews": [{"buffer": 0, "byteLength": 12, "byteStride": 0}],
            "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}]}
    cases = [(glb_bytes(gltf, struct.pack("<3f", 1, 2, 3)),
              "^parse error: accessor data exceeds buffer bounds$"),
             (glb_bytes({"nodes": [{}] * 1_000_000}, b""),
              "^parse error: file describes more data than an import may hold")]
    for content, message in cases:
        src = tmp_path / "hostile.glb"
        src.write_bytes(content)
        with pytest.raises(ValueError, match=message):
            qvo.convert(str(src), str(tmp_path / "out.qvo"))
        assert os.listdir(tmp_path) == ["hostile.glb"]


# ---- export ------------------------------------------------------------------


def transform(tx=0.0, ty=0.0, tz=0.0, turn=0.0):
    c, s = np.cos(turn), np.sin(turn)
    return [[c, -s, 0.0, tx], [s, c, 0.0, ty], [0.0, 0.0, 1.0, tz], [0.0, 0.0, 0.0, 1.0]]


def rich_document():
    """Parts with normals and uvs, placed by transforms, one part twice."""
    tri = triangle_part("tri")
    tri["geometry"]["mesh"]["normals"] = [[0.0, 0.0, 1.0]] * 3
    tri["geometry"]["mesh"]["uvs"] = [[0.0, 0.0], [1.0, 0.0], [0.0, 1.0]]
    tet = tetrahedron_part("tet")
    tet["geometry"]["mesh"]["uvs"] = [[0.25, 0.5]] * 4
    doc = document([tri, tet])
    doc["assembly"] = {"instances": [
        {"part_ref": tri["id"], "name": "a", "transform": transform(1, 2, 3, 0.5)},
        {"part_ref": tet["id"], "name": "b", "transform": transform(0, 0, 0, 1.0)},
        {"part_ref": tet["id"], "name": "c", "transform": transform(-3, 0, 1)},
    ]}
    return doc


def save(doc, path):
    qvo.save_document(json.dumps(doc), str(path))
    return path


def export_sources(tmp_path):
    """Documents of several shapes as files, by name."""
    sample = save(document([triangle_part(), tetrahedron_part()]), tmp_path / "sample.qvo")
    rich = save(rich_document(), tmp_path / "rich.qvo")
    # Vertices without triangles, as a line-only OBJ leaves them.
    lines = save(document([mesh_part([(0, 0, 0), (1, 0, 0)], [], name="lines"), triangle_part()]),
                 tmp_path / "lines.qvo")
    # Normals of lengths 2.5 to 6 (trimesh's fuze.obj has such) and one that
    # is zero, which drops its part's normals.
    long_normals = triangle_part("long normals")
    long_normals["geometry"]["mesh"]["normals"] = [[0.0, 0.0, 2.5], [3.0, 4.0, 0.0], [0, 6.0, 0]]
    zero_normal = tetrahedron_part("zero normal")
    zero_normal["geometry"]["mesh"]["normals"] = [[0.0, 0.0, 1.0]] * 3 + [[0.0, 0.0, 0.0]]
    normals = save(document([long_normals, zero_normal]), tmp_path / "normals.qvo")
    line_obj = tmp_path / "lines.obj"
    line_obj.write_text("v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2 3 1\n")
    return {
        "sample": sample,
        "empty": save(document([]), tmp_path / "empty.qvo"),
        "no triangles": save(document([mesh_part([], [])]), tmp_path / "no_triangles.qvo"),
        "line-only obj": line_obj,
        "normals of other lengths": normals,
        "part without triangles": lines,
        "examples": os.path.join(ROOT, "examples", "sample.qvo"),
        "rich": rich,
        "obj raw normals": os.path.join(ROOT, "tests", "fixtures", "fmt", "assimp_sphere.obj"),
        "obj two bodies": os.path.join(ROOT, "tests", "fixtures", "fmt", "assimp_two_bodies.obj"),
        "glb scene": fixture("gltf_transform_scene.glb"),
        "glb shared positions": fixture("gt_shared_positions.glb"),
        "glb trimesh scene": fixture("trimesh_scene.glb"),
        "glb instanced": fixture("gt_instanced.glb"),
        "glb camera and light": fixture("gt_camera_light.glb"),
        "obj colours": os.path.join(ROOT, "tests", "fixtures", "fmt", "trimesh_colored_box.obj"),
    }


def doc_of(path, tmp_path):
    out = str(tmp_path / (uuid.uuid4().hex + ".qvo"))
    qvo.convert(str(path), out)
    return json.loads(qvo.load_json(out))


def written_placements(doc):
    """What our export places: every instance of a mesh part with triangles,
    in instance order, then each such part no instance places, as it stands."""
    parts = {p["id"]: p["geometry"]["mesh"] for p in doc["parts"]
             if p["geometry"].get("mesh", {}).get("faces")}
    instances = [i for i in doc["assembly"].get("instances", []) if i["part_ref"] in parts]
    placed = {i["part_ref"] for i in instances}
    out = [(i["part_ref"], i["name"], i["transform"]) for i in instances]
    out += [(p["id"], p["name"], transform()) for p in doc["parts"]
            if p["id"] in parts and p["id"] not in placed]
    return parts, out


def test_exports_read_back_by_trimesh_and_pygltflib(tmp_path):
    for name, src in export_sources(tmp_path).items():
        out = tmp_path / "out.glb"
        reports = json.loads(qvo.convert(str(src), str(out)))
        assert reports[-1]["source_format"] == "qvo"
        assert reports[-1]["target_format"] == "glTF 2.0 (GLB)"
        doc = doc_of(src, tmp_path)
        parts, nodes = written_placements(doc)
        ours = [placed(parts[p]["vertices"], parts[p]["faces"], t) for p, _, t in nodes]
        ours = np.concatenate(ours) if ours else np.zeros((0, 3, 3))
        theirs = canonical(trimesh_triangles(out))
        np.testing.assert_allclose(theirs, canonical(ours), atol=1e-5, err_msg=name)
        g = pygltflib.GLTF2().load(str(out))
        meshes = [p for p in doc["parts"] if p["id"] in parts]
        assert len(g.meshes) == len(meshes), name
        assert [(n.mesh, n.name) for n in g.nodes] == [
            ([p["id"] for p in meshes].index(p), n) for p, n, _ in nodes], name
        assert g.asset.generator == "qvo-gltf"
        for gm, part in zip(g.meshes, meshes):
            m = part["geometry"]["mesh"]
            (prim,) = gm.primitives
            assert gm.name == part["name"]
            assert g.accessors[prim.attributes.POSITION].count == len(m["vertices"])
            assert g.accessors[prim.indices].count == 3 * len(m["faces"])
            per_vertex = len(m.get("normals", [])) == len(m["vertices"])
            unit = per_vertex and all(np.linalg.norm(n) > 0 for n in m.get("normals", []))
            assert (prim.attributes.NORMAL is not None) == ("normals" in m and unit), name
        if name == "glb instanced":
            assert entry(reports[0], "EXT_mesh_gpu_instancing")["count"] == 3
        os.remove(out)


@pytest.mark.parametrize("name", GLB_FIXTURES + ["gt_repeated_primitive.glb", "gt_instanced.glb"])
def test_glb_through_qvo_keeps_every_placed_triangle(name, tmp_path):
    """GLB -> .qvo -> GLB: trimesh places in our file the triangles it places
    in the original (less the strip and the repeated listing we say we drop)."""
    qvo_file = tmp_path / "doc.qvo"
    out = tmp_path / "out.glb"
    qvo.convert(fixture(name), str(qvo_file))
    reports = json.loads(qvo.convert(str(qvo_file), str(out)))
    skip = {"mixed"} if name == "gltf_transform_scene.glb" else set()
    theirs = trimesh_triangles(fixture(name), skip)
    if name == "gt_repeated_primitive.glb":
        theirs = np.unique(canonical(theirs), axis=0)
    np.testing.assert_allclose(canonical(trimesh_triangles(out)), canonical(theirs), atol=2e-5)
    assert_valid(out)
    instances = entry(reports[-1], "instances")
    assert instances is None or instances["status"] == "lossless"


def test_placements_no_node_can_hold_are_written_in_place(tmp_path):
    """A shear or a flattening is no glTF node matrix (the validator's
    NODE_MATRIX_NON_TRS): such an instance is a mesh of its own, placed; a
    part that only such instances place has no mesh of its own."""
    tri, tet = triangle_part("tri"), tetrahedron_part("tet")
    tet["geometry"]["mesh"]["normals"] = [[0.0, 0.0, 1.0]] * 4
    shear = [[1.0, 0.5, 0.0, 1.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0], [0.0, 0.0, 0.0, 1.0]]
    flat = [[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 0.0, 2.0], [0.0, 0.0, 0.0, 1.0]]
    mirrored = [[1.0, 0.3, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, -1.0, 0.0],
                [0.0, 0.0, 0.0, 1.0]]
    doc = document([tri, tet])
    doc["assembly"] = {"instances": [
        {"part_ref": tri["id"], "name": "a", "transform": transform(1, 2, 3, 0.5)},
        {"part_ref": tet["id"], "name": "b", "transform": shear},
        {"part_ref": tri["id"], "name": "c", "transform": flat},
        {"part_ref": tet["id"], "name": "d", "transform": mirrored}]}
    out = tmp_path / "out.glb"
    reports = json.loads(qvo.convert(str(save(doc, tmp_path / "doc.qvo")), str(out)))
    parts = {p["id"]: p["geometry"]["mesh"] for p in doc["parts"]}
    ours = []
    for i in doc["assembly"]["instances"]:
        faces = np.asarray(parts[i["part_ref"]]["faces"])
        # The mirrored copy keeps its faces outward: its corners reversed.
        if np.linalg.det(np.asarray(i["transform"])[:3, :3]) < 0:
            faces = faces[:, [0, 2, 1]]
        ours.append(placed(parts[i["part_ref"]]["vertices"], faces, i["transform"]))
    np.testing.assert_allclose(canonical(trimesh_triangles(out)), canonical(np.concatenate(ours)),
                               atol=1e-6)
    g = pygltflib.GLTF2().load(str(out))
    assert [m.name for m in g.meshes] == ["tri", "tet", "tri", "tet"]
    assert [(n.name, n.mesh, n.matrix is None) for n in g.nodes] == [
        ("a", 0, False), ("b", 1, True), ("c", 2, True), ("d", 3, True)]
    assert entry(reports[-1], "instances")["status"] == "approximate"
    # ...and its normals turned with it.
    np.testing.assert_allclose(accessor_values(g, g.meshes[3].primitives[0].attributes.NORMAL),
                               [[0, 0, -1]] * 4, atol=1e-7)
    assert_valid(out)


def test_exported_normals_are_unit_and_said(tmp_path):
    src = export_sources(tmp_path)["normals of other lengths"]
    reports = json.loads(qvo.convert(str(src), str(tmp_path / "out.glb")))
    assert [e for e in reports[-1]["entities"] if e["entity"] == "normals"] == [
        {"entity": "normals", "count": 3, "status": "approximate",
         "note": "part 'long normals': 3 normals not of unit length written rescaled to unit "
                 "length"},
        {"entity": "normals", "count": 1, "status": "dropped",
         "note": "part 'zero normal' has a zero or non-finite normal; glTF needs unit normals"}]
    g = pygltflib.GLTF2().load(str(tmp_path / "out.glb"))
    normals = accessor_values(g, g.meshes[0].primitives[0].attributes.NORMAL)
    np.testing.assert_allclose(normals, [[0, 0, 1], [0.6, 0.8, 0], [0, 1, 0]], atol=1e-7)
    assert g.meshes[1].primitives[0].attributes.NORMAL is None
    assert_valid(tmp_path / "out.glb")


def test_raw_obj_normals_are_dropped_with_a_note(tmp_path):
    src = os.path.join(ROOT, "tests", "fixtures", "fmt", "assimp_sphere.obj")
    reports = json.loads(qvo.convert(src, str(tmp_path / "out.glb")))
    normals = entry(reports[0], "normals")
    assert normals["status"] == "dropped" and normals["count"] == 162
    assert normals["note"].startswith("320 vn lines not kept")
    assert entry(reports[1], "normals") is None
    assert pygltflib.GLTF2().load(str(tmp_path / "out.glb")).meshes[0].primitives[
        0].attributes.NORMAL is None


@needs_validator
def test_exports_pass_the_khronos_validator(tmp_path):
    outs = []
    for k, (name, src) in enumerate(export_sources(tmp_path).items()):
        out = tmp_path / f"export_{k}.glb"
        qvo.convert(str(src), str(out))
        outs.append((name, out))
    results = validate([o for _, o in outs])
    for name, out in outs:
        r = results[str(out)]
        assert r["errors"] == 0, (name, r)


def test_parts_without_triangles_are_left_out_and_said(tmp_path):
    src = export_sources(tmp_path)["part without triangles"]
    reports = json.loads(qvo.convert(str(src), str(tmp_path / "out.glb")))
    assert reports[-1]["entities"] == [{
        "entity": "parts", "count": 1, "status": "dropped",
        "note": "parts without triangles are not written (1 of 2 mesh parts)"}]
    g = pygltflib.GLTF2().load(str(tmp_path / "out.glb"))
    assert [m.name for m in g.meshes] == [n.name for n in g.nodes] == ["tri"]


@needs_validator
def test_validator_sees_the_known_faults_of_kept_behaviour(tmp_path):
    """What we write as the format's rules for us say, although the validator
    counts it as errors: face indices we do not check."""
    cases = {
        "bad index": document([mesh_part([(0, 0, 0), (1, 0, 0), (0, 1, 0)], [(0, 1, 7)])]),
    }
    outs = {}
    for k, (name, doc) in enumerate(cases.items()):
        src = save(doc, tmp_path / f"case_{k}.qvo")
        outs[name] = tmp_path / f"case_{k}.glb"
        qvo.convert(str(src), str(outs[name]))
    results = validate(outs.values())
    for name, out in outs.items():
        assert results[str(out)]["errors"] > 0, (name, results[str(out)])


def test_nothing_to_draw_is_the_smallest_valid_file(tmp_path):
    for name in ["empty", "no triangles", "line-only obj"]:
        out = tmp_path / "out.glb"
        qvo.convert(str(export_sources(tmp_path)[name]), str(out))
        data = out.read_bytes()
        (length,) = struct.unpack_from("<I", data, 12)
        assert json.loads(data[20:20 + length]) == {
            "asset": {"generator": "qvo-gltf", "version": "2.0"}, "scene": 0, "scenes": [{}]}
        assert len(data) == 20 + length, name  # no BIN chunk
        doc, report = import_doc(out, tmp_path)
        assert doc["parts"] == [] and report["overall"] == "lossless"
        assert_valid(out)
        trimesh.load(str(out), force="scene")


# ---- normals and uvs of another count than the positions ---------------------

UNPAIRED = "pg_unpaired_attributes.glb"


@needs_validator
def test_unpaired_fixture_breaks_only_the_equal_count_rule():
    result = validate([fixture(UNPAIRED)])[fixture(UNPAIRED)]
    assert result["codes"] == ["MESH_PRIMITIVE_UNEQUAL_ACCESSOR_COUNT"]
    assert result["errors"] == 4


def test_unpaired_normals_and_uvs_are_left_out_and_said(tmp_path):
    """Float, normalized uint8 and uint16 uvs and float normals whose count
    is not the POSITION count are left out of their parts and counted as
    dropped; the attributes that fit are kept as pygltflib reads them."""
    doc, report = import_doc(fixture(UNPAIRED), tmp_path)
    g = pygltflib.GLTF2().load(fixture(UNPAIRED))
    parts = {p["name"]: p["geometry"]["mesh"] for p in doc["parts"]}
    dropped = {"NORMAL": [0, 0], "TEXCOORD_0": [0, 0]}
    for mesh in g.meshes:
        (prim,) = mesh.primitives
        m = parts[mesh.name + "_p0"]
        vertices = g.accessors[prim.attributes.POSITION].count
        assert len(m["vertices"]) == vertices
        for attribute, key, width in [("NORMAL", "normals", 3), ("TEXCOORD_0", "uvs", 2)]:
            at = getattr(prim.attributes, attribute)
            if at is None:
                assert key not in m
            elif g.accessors[at].count != vertices:
                assert key not in m, (mesh.name, key)
                dropped[attribute][0] += g.accessors[at].count
                dropped[attribute][1] += 1
            else:
                ours = np.asarray(m[key], dtype=np.float32).reshape(-1, width)
                np.testing.assert_array_equal(ours, accessor_values(g, at))
    assert dropped == {"NORMAL": [6, 1], "TEXCOORD_0": [7 + 9 + 7, 3]}
    for entity, attribute, one in [("normals_not_per_vertex", "NORMAL", "normal"),
                                   ("uvs_not_per_vertex", "TEXCOORD_0", "uv")]:
        count, primitives = dropped[attribute]
        assert entry(report, entity) == {
            "entity": entity, "count": count, "status": "dropped",
            "note": f"{attribute} count is not the POSITION count (primitives: {primitives}); "
                    f"a part holds one {one} per vertex or none"}
    for key in ["normals", "uvs"]:
        held = sum(len(m[key]) for m in parts.values() if key in m)
        assert entry(report, key) == {"entity": key, "count": held, "status": "lossless"}
    assert report["overall"] == "degraded"
    # The geometry itself is whole: trimesh places the same triangles.
    np.testing.assert_allclose(canonical(our_triangles(doc)),
                               canonical(trimesh_triangles(fixture(UNPAIRED))), atol=2e-5)


def test_unpaired_fixture_stored_and_exported_keeps_lists_of_the_vertex_count(tmp_path):
    stored = tmp_path / "unpaired.qvob"
    qvo.convert(fixture(UNPAIRED), str(stored))
    doc = json.loads(qvo.load_json(str(stored)))
    for part in doc["parts"]:
        m = part["geometry"]["mesh"]
        for key in ["normals", "uvs"]:
            assert len(m.get(key, m["vertices"])) == len(m["vertices"]), (part["name"], key)
    out = tmp_path / "unpaired.glb"
    qvo.convert(str(stored), str(out))
    assert_valid(out)
    g = pygltflib.GLTF2().load(str(out))
    for mesh in g.meshes:
        for prim in mesh.primitives:
            counts = {g.accessors[a].count for a in json.loads(prim.attributes.to_json()).values()
                      if a is not None}
            assert len(counts) == 1, mesh.name

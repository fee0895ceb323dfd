"""OBJ through the module, checked against trimesh: assimp's OBJ files are
imported and compared with what trimesh reads from them; files we export are
read back by trimesh and compared value for value with the document."""

import json
import os

import numpy as np
import pygltflib
import pytest
import trimesh

import qvo
from conftest import document, mesh_part
from test_gltf import accessor_values, assert_valid

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures", "fmt")


def fixture(name):
    return os.path.join(FIXTURES, name)


def load_mesh(path, tmp_path):
    out = str(tmp_path / "doc.qvo")
    reports = json.loads(qvo.convert(path, out))
    doc = json.loads(qvo.load_json(out))
    (part,) = doc["parts"]
    return part, reports


def soup(mesh):
    v = np.array(mesh["vertices"], dtype=np.float64).astype(np.float32).reshape(-1, 3)
    return v[np.array(mesh["faces"], dtype=np.int64).reshape(-1, 3)]


def six_decimals(values):
    """What "{:.6}" text of the float32 values reads back as."""
    return np.array([float(f"{float(x):.6f}") for x in np.asarray(values, np.float32).ravel()])


@pytest.mark.parametrize("name", ["assimp_sphere.obj", "assimp_two_bodies.obj"])
def test_assimp_obj_matches_trimesh(name, tmp_path):
    part, (report,) = load_mesh(fixture(name), tmp_path)
    mesh = part["geometry"]["mesh"]
    tm = trimesh.load(fixture(name), process=False, force="mesh", maintain_order=True)
    ours = soup(mesh)
    assert ours.shape == tm.triangles.shape
    np.testing.assert_array_equal(ours, tm.triangles.astype(np.float32))
    # assimp writes one vn per face: no vertex has a single normal, so the
    # mesh carries none, and the report counts the vertices in the way.
    with open(fixture(name)) as f:
        lines = f.read().splitlines()
    normal_lines = sum(1 for ln in lines if ln.startswith("vn "))
    assert "normals" not in mesh
    groups = [ln[2:] for ln in lines if ln.startswith("g ")]
    if groups:
        assert mesh["group_names"] == groups
        assert part["name"] == groups[0]
        assert len(mesh["face_groups"]) == len(mesh["faces"])
    else:
        assert part["name"] == "obj_import"
        assert "face_groups" not in mesh
    assert report["overall"] == "degraded"
    assert report["entities"] == [
        {"entity": "vertices", "count": len(tm.vertices), "status": "lossless"},
        {"entity": "triangles", "count": len(ours), "status": "lossless",
         "note": f"from {len(ours)} polygons"},
        {"entity": "materials", "count": 0, "status": "dropped",
         "note": "mtllib/usemtl not resolved at v0"},
        {"entity": "normals", "count": different_normals(lines), "status": "dropped",
         "note": f"{normal_lines} vn lines not kept: {different_normals(lines)} vertices have "
                 f"corners with different normals; the mesh holds one normal per vertex or none"},
    ]


def different_normals(lines):
    """How many vertices of an OBJ text meet more than one normal value."""
    normals = [ln.split()[1:] for ln in lines if ln.startswith("vn ")]
    seen = {}
    for ln in lines:
        if ln.startswith("f "):
            for element in ln.split()[1:]:
                v, _, n = element.split("/")
                seen.setdefault(int(v), set()).add(tuple(normals[int(n) - 1]))
    return sum(1 for values in seen.values() if len(values) > 1)


@pytest.mark.parametrize("name", ["trimesh_colored_box.obj", "trimesh_colored_box_continued.obj"])
def test_trimesh_colors_and_continued_lines(name, tmp_path):
    """trimesh writes "v x y z r g b"; the continued copy folds every face
    over two lines with a closing backslash, which trimesh joins too."""
    part, (report,) = load_mesh(fixture(name), tmp_path)
    tm = trimesh.load(fixture(name), process=False, force="mesh", maintain_order=True)
    assert tm.visual.kind == "vertex"
    np.testing.assert_array_equal(soup(part["geometry"]["mesh"]), tm.triangles.astype(np.float32))
    colors = [e for e in report["entities"] if e["entity"] == "vertex_colors"]
    assert colors == [{"entity": "vertex_colors", "count": len(tm.vertices), "status": "dropped",
                       "note": "vertex colors (v x y z r g b) not imported"}]
    assert report["overall"] == "degraded"


def test_export_read_back_by_trimesh(tmp_path):
    qvo_path = str(tmp_path / "doc.qvo")
    qvo.convert(fixture("gmsh_sphere_ascii.stl"), qvo_path)
    mesh = json.loads(qvo.load_json(qvo_path))["parts"][0]["geometry"]["mesh"]
    out = str(tmp_path / "out.obj")
    (report,) = json.loads(qvo.convert(qvo_path, out))
    tm = trimesh.load(out, process=False, maintain_order=True)
    np.testing.assert_array_equal(tm.vertices.ravel(), six_decimals(mesh["vertices"]))
    np.testing.assert_array_equal(tm.faces, np.array(mesh["faces"]))
    # What trimesh reads back, against the float32 values the document holds.
    exact = np.asarray(mesh["vertices"], np.float32).ravel().astype(np.float64)
    back = tm.vertices.ravel().astype(np.float32).astype(np.float64)
    changed = int(np.count_nonzero(back != exact))
    assert changed > 0
    assert report == {"source_format": "qvo", "target_format": "obj", "overall": "approximate",
                      "entities": [
                          {"entity": "triangles", "count": len(mesh["faces"]), "status": "lossless"},
                          {"entity": "vertices", "count": len(mesh["vertices"]),
                           "status": "approximate",
                           "note": f"{changed} coordinates do not read back exactly from their "
                                   f"six decimals; largest error "
                                   f"{float(np.max(np.abs(back - exact)))!r}"}]}


def save_plate(tmp_path, **mesh_fields):
    verts = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0.25)]
    part = mesh_part(verts, [(0, 1, 2), (0, 2, 3)], name="plate")
    part["geometry"]["mesh"].update(mesh_fields)
    src = str(tmp_path / "src.qvo")
    qvo.save_document(json.dumps(document([part])), src)
    out = str(tmp_path / "plate.obj")
    qvo.convert(src, out)
    return verts, out


def test_export_per_vertex_normals(tmp_path):
    normals = [[0.0, 0.0, 1.0], [0.0, 0.6, 0.8], [0.6, 0.0, 0.8], [0.0, 0.0, 1.0]]
    verts, out = save_plate(tmp_path, normals=normals)
    tm = trimesh.load(out, process=False, maintain_order=True)
    np.testing.assert_array_equal(tm.vertices.ravel(), six_decimals(verts))
    np.testing.assert_array_equal(tm.faces, [[0, 1, 2], [0, 2, 3]])
    np.testing.assert_array_equal(tm.vertex_normals.ravel(), six_decimals(normals))


def test_export_groups(tmp_path):
    verts, out = save_plate(tmp_path, face_groups=[0, 1], group_names=["top", "bottom"])
    tm = trimesh.load(out, process=False, maintain_order=True, force="mesh")
    np.testing.assert_array_equal(tm.vertices.ravel(), six_decimals(verts))
    np.testing.assert_array_equal(tm.faces, [[0, 1, 2], [0, 2, 3]])
    back, _ = load_mesh(out, tmp_path)
    assert back["geometry"]["mesh"]["group_names"] == ["plate", "top", "bottom"]
    assert back["geometry"]["mesh"]["face_groups"] == [1, 2]


def test_raw_normal_list_is_dropped_not_miswritten(tmp_path):
    """A document whose normals are not one per vertex (as earlier OBJ
    imports stored assimp's face normals) has them left out of the export."""
    qvo_path = str(tmp_path / "doc.qvo")
    qvo.convert(fixture("assimp_sphere.obj"), qvo_path)
    doc = json.loads(qvo.load_json(qvo_path))
    with open(fixture("assimp_sphere.obj")) as f:
        doc["parts"][0]["geometry"]["mesh"]["normals"] = [
            [float(x) for x in ln.split()[1:]] for ln in f if ln.startswith("vn ")]
    qvo.save_document(json.dumps(doc), qvo_path)
    out = str(tmp_path / "out.obj")
    (report,) = json.loads(qvo.convert(qvo_path, out))
    assert {"entity": "normals", "count": 0, "status": "dropped",
            "note": "normals not exported: 320 normals for 162 vertices (OBJ needs one per vertex)"
            } in report["entities"]
    with open(out) as f:
        text = f.read()
    assert "vn " not in text and "//" not in text
    tm = trimesh.load(out, process=False, maintain_order=True)
    assert tm.faces.shape == (320, 3)
    back, _ = load_mesh(out, tmp_path)
    assert len(back["geometry"]["mesh"]["faces"]) == 320


def test_import_errors(tmp_path):
    cases = [
        (b"v 0 0 0\nv 1 0 0\nf 1 2\n", "Parse error: face needs at least 3 vertices, got 2"),
        (b"v 0 0 0\nv 1 0 0\nv 0 1 0\nf -4 1 2\n", "Parse error: index -4 out of range (max 3)"),
        (b"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/2 2/2 3/2\n",
         "Parse error: index 2 out of range (max 0)"),
        (b"v 1 nope 0\n", "Parse error: bad vertex: nope"),
        (b"v 1 2 3\n\xff\n", "I/O error: stream did not contain valid UTF-8"),
    ]
    for data, text in cases:
        path = tmp_path / "bad.obj"
        path.write_bytes(data)
        with pytest.raises(ValueError) as err:
            qvo.convert(str(path), str(tmp_path / "x.qvo"))
        assert str(err.value) == text


def test_brep_document_refused_without_output(tmp_path, sample_doc):
    sample_doc["parts"].append({
        "id": "b", "name": "solid", "geometry": {"brep": {"vertices": [], "edges": [],
                                                          "faces": []}},
        "semantics": sample_doc["parts"][0]["semantics"]})
    src = str(tmp_path / "b.qvo")
    qvo.save_document(json.dumps(sample_doc), src)
    for ext in ("obj", "stl"):
        out = tmp_path / f"out.{ext}"
        with pytest.raises(ValueError) as err:
            qvo.convert(src, str(out))
        assert str(err.value) == "Unsupported: BRep geometry not supported for mesh format export"
        assert not out.exists()


def permuted_lists_obj(path, shape, uvs, order):
    """An OBJ text of `shape` whose vt and vn lines run in `order` (line k
    holds vertex order[k]'s entry), as Blender writes vn in loop order: each
    vertex keeps one normal and one uv, at another index than its own."""
    at = np.empty_like(order)
    at[order] = np.arange(len(order))
    lines = [f"v {x!r} {y!r} {z!r}" for x, y, z in shape.vertices.astype(np.float32).tolist()]
    lines += [f"vt {u!r} {v!r}" for u, v in uvs[order].astype(np.float32).tolist()]
    lines += [f"vn {x!r} {y!r} {z!r}"
              for x, y, z in shape.vertex_normals[order].astype(np.float32).tolist()]
    lines += ["f " + " ".join(f"{i + 1}/{at[i] + 1}/{at[i] + 1}" for i in face)
              for face in shape.faces.tolist()]
    path.write_text("\n".join(lines) + "\n")
    return str(path)


def smooth_sources(tmp_path):
    sphere = trimesh.creation.icosphere(subdivisions=2)
    uvs = sphere.vertices[:, :2] * 0.5 + 0.5
    order = np.random.default_rng(7).permutation(len(sphere.vertices))
    return {"tetra": fixture("tetra_reversed_lists.obj"),
            "sphere": permuted_lists_obj(tmp_path / "sphere.obj", sphere, uvs, order)}


@pytest.mark.parametrize("name", ["tetra", "sphere"])
def test_normals_and_uvs_stay_with_their_vertices(name, tmp_path):
    """Each vertex keeps the normal and uv its corners use, as trimesh reads
    them from the file, through .qvo and into GLB and OBJ exports."""
    src = smooth_sources(tmp_path)[name]
    tm = trimesh.load(src, process=False, maintain_order=True)
    part, (report,) = load_mesh(src, tmp_path)
    mesh = part["geometry"]["mesh"]
    assert len(mesh["vertices"]) == len(tm.vertices)
    np.testing.assert_array_equal(soup(mesh), tm.triangles.astype(np.float32))
    np.testing.assert_allclose(mesh["normals"], tm.vertex_normals, atol=1e-6)
    np.testing.assert_allclose(mesh["uvs"], tm.visual.uv, atol=1e-7)
    assert [e["entity"] for e in report["entities"]] == ["vertices", "triangles"]

    glb = tmp_path / "out.glb"
    (_, exported) = json.loads(qvo.convert(src, str(glb)))
    assert exported["overall"] == "lossless" and "entities" not in exported
    g = pygltflib.GLTF2().load(str(glb))
    attributes = g.meshes[0].primitives[0].attributes
    np.testing.assert_allclose(accessor_values(g, attributes.NORMAL), tm.vertex_normals, atol=1e-6)
    np.testing.assert_allclose(accessor_values(g, attributes.TEXCOORD_0), tm.visual.uv, atol=1e-7)
    assert_valid(glb)

    out = tmp_path / "out.obj"
    (_, exported) = json.loads(qvo.convert(src, str(out)))
    # Lossless only where the six decimals read back as the floats held.
    back = trimesh.load(str(out), process=False, maintain_order=True)
    np.testing.assert_allclose(back.vertex_normals, tm.vertex_normals, atol=1e-6)
    held = np.asarray(mesh["normals"], np.float32).ravel().astype(np.float64)
    written = np.array([float(x) for line in out.read_text().splitlines()
                        if line.startswith("vn ") for x in line.split()[1:]], np.float32)
    changed = int(np.count_nonzero(written != held))
    (normals,) = [e for e in exported["entities"] if e["entity"] == "normals"]
    assert normals["count"] == len(tm.vertices)
    if changed == 0:
        assert normals["status"] == "lossless" and "note" not in normals
    else:
        assert normals["status"] == "approximate"
        assert normals["note"] == (f"{changed} normal components do not read back exactly from "
                                   f"their six decimals; largest error "
                                   f"{float(np.max(np.abs(written.astype(np.float64) - held)))!r}")


def test_one_normal_per_face_is_left_out_and_the_mesh_stays_closed(tmp_path):
    src = fixture("cube_face_normals.obj")
    part, (report,) = load_mesh(src, tmp_path)
    mesh = part["geometry"]["mesh"]
    assert "normals" not in mesh and len(mesh["vertices"]) == 8
    assert report["entities"][-1] == {
        "entity": "normals", "count": 8, "status": "dropped",
        "note": "6 vn lines not kept: 8 vertices have corners with different normals; the mesh "
                "holds one normal per vertex or none"}
    glb, obj = tmp_path / "out.glb", tmp_path / "out.obj"
    qvo.convert(src, str(glb))
    qvo.convert(src, str(obj))
    g = pygltflib.GLTF2().load(str(glb))
    assert g.meshes[0].primitives[0].attributes.NORMAL is None
    assert_valid(glb)
    assert "vn " not in obj.read_text()
    for path in (glb, obj):
        back = trimesh.load(str(path), process=False, force="mesh")
        assert len(back.vertices) == 8 and back.is_watertight, path


def test_names_ending_in_a_backslash_keep_the_next_line(tmp_path):
    """trimesh joins a line ending in a backslash with the next, as we do:
    the export ends such a name with a blank, so no vertex is swallowed."""
    src = fixture("name_ending_in_backslash.obj")
    out = tmp_path / "out.obj"
    (imported, exported) = json.loads(qvo.convert(src, str(out)))
    assert exported["entities"][-1] == {
        "entity": "names", "count": 2, "status": "approximate",
        "note": "2 object or group names written so that each stays on its line: line breaks as "
                "blanks, a blank after a closing backslash"}
    assert out.read_text().startswith("o bracket\\ \nv 0.000000 0.000000 0.000000\n")
    theirs = trimesh.load(src, process=False, force="mesh", maintain_order=True)
    back = trimesh.load(str(out), process=False, force="mesh", maintain_order=True)
    np.testing.assert_array_equal(back.triangles, theirs.triangles)
    part, _ = load_mesh(str(out), tmp_path)
    assert part["name"] == "bracket\\"
    assert part["geometry"]["mesh"]["group_names"] == ["bracket\\", "side\\"]

"""STL through the module, checked against numpy-stl and trimesh: files that
gmsh, assimp and numpy-stl wrote are imported and compared value for value;
files we export are read back by both."""

import json
import os
import struct

import numpy as np
import pytest
import stl
import trimesh
from stl import mesh as npmesh

import qvo

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures", "fmt")
BINARY = ["gmsh_sphere_binary.stl", "assimp_sphere_binary.stl", "numpy_stl_icosphere_binary.stl"]
ASCII = ["gmsh_sphere_ascii.stl", "numpy_stl_icosphere_ascii.stl", "gmsh_two_bodies_ascii.stl",
         "openfoam_box_patches_ascii.stl"]
MULTI_SOLID = ["gmsh_two_bodies_ascii.stl", "openfoam_box_patches_ascii.stl"]


def fixture(name):
    return os.path.join(FIXTURES, name)


def import_mesh(path, tmp_path):
    """(mesh dict, part name, import report) of a file converted to .qvo."""
    out = str(tmp_path / "imported.qvo")
    reports = json.loads(qvo.convert(path, out, format_from="stl"))
    doc = json.loads(qvo.load_json(out))
    (part,) = doc["parts"]
    assert doc["provenance"]["tool_of_origin"]["name"] == "qvo-fmt STL importer"
    return part["geometry"]["mesh"], part["name"], reports[0]


def as_f32(rows):
    return np.array(rows, dtype=np.float64).astype(np.float32)


def soup(mesh):
    """Our triangles as corner coordinates, shape (n, 3, 3), float32."""
    v = as_f32(mesh["vertices"]).reshape(-1, 3)
    f = np.array(mesh["faces"], dtype=np.int64).reshape(-1, 3)
    return v[f]


def weld_reference(tris):
    """Distinct corners by bit pattern in order of first appearance, and faces."""
    keys = np.ascontiguousarray(tris.reshape(-1, 3)).view(np.uint32)
    _, first, inverse = np.unique(keys, axis=0, return_index=True, return_inverse=True)
    order = np.argsort(first)
    rank = np.empty_like(order)
    rank[order] = np.arange(len(order))
    return tris.reshape(-1, 3)[first[order]], rank[inverse.reshape(-1)].reshape(-1, 3)


def assert_correctly_rounded(ours, exact64):
    """`ours` is the float32 nearest to the decimal text that `exact64` (a
    correctly rounded double) came from. Rounding the double again can only
    differ when the double sits exactly halfway between two floats."""
    ours = np.asarray(ours, dtype=np.float32).ravel()
    exact64 = np.asarray(exact64, dtype=np.float64).ravel()
    once = exact64.astype(np.float32)
    bad = ours.view(np.uint32) != once.view(np.uint32)
    for o, d, f in zip(ours[bad], exact64[bad], once[bad]):
        other = np.nextafter(f, np.float32(np.inf) if d > f else np.float32(-np.inf))
        assert (np.float64(f) + np.float64(other)) / 2 == d, (o, d, f)
        assert o == other


@pytest.mark.parametrize("name", BINARY)
def test_binary_fixture_matches_numpy_stl_and_trimesh(name, tmp_path):
    mesh, part_name, report = import_mesh(fixture(name), tmp_path)
    ref = npmesh.Mesh.from_file(fixture(name), calculate_normals=False, mode=stl.Mode.BINARY)
    tm = trimesh.load(fixture(name), process=False)
    ours = soup(mesh)
    assert part_name == "binary_import"
    np.testing.assert_array_equal(ours.view(np.uint32), ref.vectors.view(np.uint32))
    np.testing.assert_array_equal(ours, tm.triangles.astype(np.float32))

    vertices, faces = weld_reference(ref.vectors)
    np.testing.assert_array_equal(as_f32(mesh["vertices"]), vertices)
    np.testing.assert_array_equal(np.array(mesh["faces"]), faces)
    n = len(ref.vectors)
    expected = [{"entity": "triangles", "count": n, "status": "lossless"}]
    if 3 * n != len(vertices):
        expected.append({"entity": "vertex_dedup", "count": 0, "status": "lossless",
                         "note": f"deduplicated {3 * n} raw vertices to {len(vertices)} unique"})
    expected.append({"entity": "vertices", "count": len(vertices), "status": "lossless"})
    assert report == {"source_format": "stl", "target_format": "qvo", "overall": "lossless",
                      "entities": expected}


@pytest.mark.parametrize("name", ASCII)
def test_ascii_fixture_is_correctly_rounded(name, tmp_path):
    mesh, part_name, report = import_mesh(fixture(name), tmp_path)
    with open(fixture(name), "rb") as f:
        first_line = f.readline().decode().strip()
    assert part_name == first_line[len("solid"):].strip()
    # trimesh reads every solid of the file, as we do, with doubles parsed
    # from the text.
    tm = trimesh.load(fixture(name), process=False)
    ours = soup(mesh)
    assert ours.shape == tm.triangles.shape
    assert_correctly_rounded(ours, tm.triangles)
    vertices, faces = weld_reference(ours)
    np.testing.assert_array_equal(as_f32(mesh["vertices"]), vertices)
    np.testing.assert_array_equal(np.array(mesh["faces"]), faces)
    entry = {"entity": "triangles", "count": len(ours), "status": "lossless"}
    if name in MULTI_SOLID:
        entry["note"] = f"{len(mesh['group_names'])} solids kept as face groups"
    assert report["entities"][0] == entry


@pytest.mark.parametrize("name", MULTI_SOLID)
def test_every_solid_of_a_multi_solid_file_is_read(name, tmp_path):
    mesh, part_name, _ = import_mesh(fixture(name), tmp_path)
    solids = list(npmesh.Mesh.from_multi_file(fixture(name), calculate_normals=False))
    joined = np.concatenate([s.vectors for s in solids])
    assert len(solids) > 1
    assert_correctly_rounded(soup(mesh), joined.astype(np.float64))
    # Each solid is a face group named after it, in file order.
    names = [s.name.decode() for s in solids]
    assert part_name == names[0]
    assert mesh["group_names"] == names
    expected = np.repeat(np.arange(len(solids)), [len(s.vectors) for s in solids])
    np.testing.assert_array_equal(mesh["face_groups"], expected)


def numpy_normals(tris):
    """Facet normals as the exporter computes them, in float32 throughout."""
    a, b, c = tris[:, 0], tris[:, 1], tris[:, 2]
    e1, e2 = b - a, c - a
    nx = e1[:, 1] * e2[:, 2] - e1[:, 2] * e2[:, 1]
    ny = e1[:, 2] * e2[:, 0] - e1[:, 0] * e2[:, 2]
    nz = e1[:, 0] * e2[:, 1] - e1[:, 1] * e2[:, 0]
    length = np.sqrt((nx * nx + ny * ny) + nz * nz)
    n = np.stack([nx, ny, nz], axis=1)
    keep = length > np.float32(1e-12)
    n[keep] /= length[keep][:, None]
    n[~keep] = 0
    return n.astype(np.float32)


@pytest.mark.parametrize("source", ["gmsh_sphere_ascii.stl", "assimp_sphere.obj"])
def test_export_read_back_by_numpy_stl_and_trimesh(source, tmp_path):
    qvo_path = str(tmp_path / "doc.qvo")
    qvo.convert(fixture(source), qvo_path)
    mesh = json.loads(qvo.load_json(qvo_path))["parts"][0]["geometry"]["mesh"]
    out = str(tmp_path / "out.stl")
    (report,) = json.loads(qvo.convert(qvo_path, out))

    ours = soup(mesh)
    with open(out, "rb") as f:
        data = f.read()
    assert data[:80] == b"qvo-fmt binary STL export" + b"\0" * 55
    assert struct.unpack("<I", data[80:84])[0] == len(ours)
    assert len(data) == 84 + 50 * len(ours)
    ref = npmesh.Mesh.from_file(out, calculate_normals=False, mode=stl.Mode.BINARY)
    np.testing.assert_array_equal(ref.vectors, ours)
    np.testing.assert_array_equal(ref.normals.view(np.uint32), numpy_normals(ours).view(np.uint32))
    assert not ref.attr.any()
    tm = trimesh.load(out, process=False)
    np.testing.assert_array_equal(tm.triangles.astype(np.float32), ours)

    entities = report["entities"]
    if "normals" in mesh:
        assert {"entity": "normals", "count": 0, "status": "dropped",
                "note": "per-vertex normals not supported in STL"} in entities
    assert entities[-1] == {"entity": "triangles", "count": len(ours), "status": "lossless"}


def test_solid_header_binary_is_not_an_empty_mesh(tmp_path):
    # Coordinates whose bytes are all ASCII, so the whole file is valid UTF-8.
    tris = np.array([[[0, 0, 0], [0.5, 0, 0], [0, 2, 0]],
                     [[0.5, 0, 0], [2, 2, 0], [0, 2, 0]]], dtype=np.float32)
    data = np.zeros(len(tris), dtype=npmesh.Mesh.dtype)
    data["vectors"] = tris
    raw = b"solid exported by a CAD tool".ljust(80, b" ") + struct.pack("<I", len(tris))
    raw += data.tobytes()
    raw.decode("utf-8")
    path = tmp_path / "cad.stl"
    path.write_bytes(raw)
    mesh, name, _ = import_mesh(str(path), tmp_path)
    assert name == "binary_import"
    np.testing.assert_array_equal(soup(mesh), tris)
    ref = npmesh.Mesh.from_file(str(path), calculate_normals=False, mode=stl.Mode.BINARY)
    np.testing.assert_array_equal(soup(mesh), ref.vectors)


def test_import_errors(tmp_path):
    short = tmp_path / "short.stl"
    short.write_bytes(b"\0" * 83)
    truncated = tmp_path / "truncated.stl"
    truncated.write_bytes(b"\0" * 80 + struct.pack("<I", 2) + b"\0" * 60)
    # A one-letter typo in a real ASCII file: both readings refuse it, and
    # the text is blamed at its line rather than by a binary size.
    with open(fixture("gmsh_two_bodies_ascii.stl")) as f:
        lines = f.read().split("\n")
    lines[4] = lines[4].replace("vertex", "vertx")
    typo = tmp_path / "typo.stl"
    typo.write_text("\n".join(lines))
    cases = [
        (str(tmp_path / "missing.stl"), "I/O error: No such file or directory (os error 2)"),
        (str(short), "Parse error: binary STL too short"),
        (str(truncated), "Parse error: binary STL truncated: expected 184 bytes, got 144"),
        (str(typo), f"Parse error: line 5: expected 'vertex', got '{lines[4].strip()}'"),
    ]
    for path, text in cases:
        with pytest.raises(ValueError) as err:
            qvo.convert(path, str(tmp_path / "x.qvo"))
        assert str(err.value) == text

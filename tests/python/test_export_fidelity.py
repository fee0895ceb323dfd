"""What the STL, OBJ and GLB exports change or leave out, checked against
outside tools: a 10 mm cube that trimesh wrote under a survey offset, an STL
with coordinates that are not finite that numpy-stl wrote, and the
semantics of a Nastran deck. Counts in the reports are compared with what
the written files hold, as trimesh, numpy-stl and the Khronos validator
read them."""

import json
import os

import numpy as np
import pytest
import stl
import trimesh
from stl import mesh as npmesh

import qvo
from conftest import document, mesh_part
from test_gltf import assert_valid

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
FAR_CUBE = os.path.join(ROOT, "tests", "fixtures", "gltf", "trimesh_far_cube.glb")
NON_FINITE = os.path.join(ROOT, "tests", "fixtures", "fmt", "numpy_stl_non_finite_binary.stl")
LOADS = os.path.join(ROOT, "examples", "loads.bdf")
SURVEY = (512345.25, 120.0, -6789012.5)


def entries(report, entity, status):
    return [e for e in report.get("entities", []) if e["entity"] == entity
            and e["status"] == status]


def far_cube_doc(tmp_path, matrix=None):
    """The fixture as a .qvo document, its one instance placed by `matrix`
    (4x4 rows) when given."""
    path = str(tmp_path / "cube.qvo")
    qvo.convert(FAR_CUBE, path)
    if matrix is not None:
        doc = json.loads(qvo.load_json(path))
        doc["assembly"]["instances"][0]["transform"] = [list(map(float, r)) for r in matrix]
        qvo.save_document(json.dumps(doc), path)
    return path


def cube_corners(doc_path):
    """The part's float32 corners and the instance's transform."""
    doc = json.loads(qvo.load_json(doc_path))
    vertices = np.array(doc["parts"][0]["geometry"]["mesh"]["vertices"], np.float32)
    return vertices, np.array(doc["assembly"]["instances"][0]["transform"])


def moved(written, vertices, matrix):
    """How many distinct vertices `written` (each one's float32 place, in the
    order of `vertices`) holds farther than 1e-4 of the placed part's
    diagonal from where `matrix` puts them in double precision."""
    placed = vertices.astype(np.float64) @ matrix[:3, :3].T + matrix[:3, 3]
    size = np.linalg.norm(matrix[:3, :3] @ (vertices.max(0) - vertices.min(0)).astype(np.float64))
    return int((np.linalg.norm(written - placed, axis=1) > 1e-4 * size).sum())


def as_written(points, vertices, matrix):
    """For each vertex, the written point nearest to where `matrix` puts it."""
    placed = vertices.astype(np.float64) @ matrix[:3, :3].T + matrix[:3, 3]
    nearest = np.argmin(np.linalg.norm(points[None, :, :] - placed[:, None, :], axis=2), axis=1)
    return points[nearest]


def test_a_far_placement_keeps_its_corners_in_obj(tmp_path):
    out = str(tmp_path / "far.obj")
    (imported, report) = json.loads(qvo.convert(FAR_CUBE, out))
    assert entries(report, "vertices", "lossless")[0]["count"] == 8
    assert report["overall"] == "lossless"
    ours = trimesh.load(out, process=False, force="mesh")
    theirs = trimesh.load(FAR_CUBE, force="scene").to_geometry()
    assert len(np.unique(ours.vertices, axis=0)) == 8
    # The six-decimal text of trimesh's own placement, in float64.
    text = np.array([[float(f"{c:.6f}") for c in v] for v in theirs.vertices])
    np.testing.assert_array_equal(np.unique(ours.vertices, axis=0), np.unique(text, axis=0))


def test_narrowing_a_far_placement_to_float32_is_approximate_and_counted(tmp_path):
    src = far_cube_doc(tmp_path)
    out = str(tmp_path / "far.stl")
    (report,) = json.loads(qvo.convert(src, out))
    corners = npmesh.Mesh.from_file(out, calculate_normals=False,
                                    mode=stl.Mode.BINARY).vectors.reshape(-1, 3)
    vertices, matrix = cube_corners(src)
    (entry,) = entries(report, "vertices", "approximate")
    assert entry["count"] == moved(as_written(corners, vertices, matrix), vertices, matrix) == 8
    assert len(np.unique(corners, axis=0)) < 8  # the cube collapsed in float32
    assert report["overall"] == "approximate"


def test_a_part_placed_at_ordinary_coordinates_stays_lossless(tmp_path):
    turn = [[0, -1, 0, 1.5], [1, 0, 0, -2.0], [0, 0, 1, 0.75], [0, 0, 0, 1]]
    src = far_cube_doc(tmp_path, turn)
    for ext in ["stl", "obj", "glb"]:
        out = str(tmp_path / f"near.{ext}")
        (report,) = json.loads(qvo.convert(src, out))
        assert report["overall"] == "lossless", (ext, report)
    corners = npmesh.Mesh.from_file(str(tmp_path / "near.stl"), calculate_normals=False,
                                    mode=stl.Mode.BINARY).vectors.reshape(-1, 3)
    assert len(np.unique(corners, axis=0)) == 8


def test_a_far_node_keeps_the_placement_and_a_far_baked_copy_says_what_it_moves(tmp_path):
    # A node matrix holds the offset in double precision: trimesh places the
    # mesh as the fixture does.
    out = str(tmp_path / "node.glb")
    (_, report) = json.loads(qvo.convert(FAR_CUBE, out))
    assert report["overall"] == "lossless"
    ours = trimesh.load(out, force="scene").to_geometry()
    theirs = trimesh.load(FAR_CUBE, force="scene").to_geometry()
    np.testing.assert_array_equal(np.unique(ours.vertices, axis=0),
                                  np.unique(theirs.vertices, axis=0))
    # A shear is no node matrix: the copy is baked into float32 positions.
    shear = [[1, 0.5, 0, SURVEY[0]], [0, 1, 0, SURVEY[1]], [0, 0, 1, SURVEY[2]], [0, 0, 0, 1]]
    src = far_cube_doc(tmp_path, shear)
    out = str(tmp_path / "baked.glb")
    (report,) = json.loads(qvo.convert(src, out))
    baked = trimesh.load(out, force="scene").to_geometry().vertices
    vertices, matrix = cube_corners(src)
    (entry,) = entries(report, "vertices", "approximate")
    assert entry["count"] == moved(as_written(baked, vertices, matrix), vertices, matrix) > 0
    assert_valid(out)


def non_finite_fixture():
    """numpy-stl's triangles of the fixture, which of them have a corner with
    a coordinate that is not finite, and how many distinct such corners."""
    tris = npmesh.Mesh.from_file(NON_FINITE, calculate_normals=False,
                                 mode=stl.Mode.BINARY).vectors
    bad_corner = ~np.isfinite(tris).all(axis=2)
    corners = tris.reshape(-1, 3)[bad_corner.ravel()]
    distinct = len({c.tobytes() for c in corners})  # the importer merges equal bits
    return tris, bad_corner.any(axis=1), distinct


def written_triangles(path, ext):
    if ext == "stl":
        return npmesh.Mesh.from_file(path, calculate_normals=False, mode=stl.Mode.BINARY).vectors
    if ext == "obj":
        return trimesh.load(path, process=False, force="mesh").triangles
    return trimesh.load(path, force="scene", process=False).to_geometry().triangles


@pytest.mark.parametrize("ext", ["stl", "obj", "glb"])
def test_no_export_writes_a_number_that_is_not_finite(ext, tmp_path):
    tris, bad, distinct = non_finite_fixture()
    assert bad.sum() == 3 and distinct == 3
    out = str(tmp_path / f"out.{ext}")
    (_, report) = json.loads(qvo.convert(NON_FINITE, out))
    (vertices,) = entries(report, "vertices", "dropped")
    (triangles,) = entries(report, "triangles", "dropped")
    assert vertices["count"] == distinct
    assert triangles["count"] == bad.sum()
    ours = written_triangles(out, ext)
    assert np.isfinite(ours).all()
    np.testing.assert_array_equal(ours, tris[~bad])
    if ext == "obj":
        with open(out) as f:
            text = f.read().lower()
        assert "nan" not in text and "inf" not in text
    if ext == "glb":
        assert_valid(out)


def test_the_validator_accepts_an_export_of_a_document_with_infinite_coordinates(tmp_path):
    doc = document([mesh_part([(0, 0, 0), (1e39, 0, 0), (0, 1, 0), (0, 0, 1)],
                              [(0, 1, 2), (0, 2, 3)], bbox=None)])
    src = str(tmp_path / "inf.qvo")
    qvo.save_document(json.dumps(doc), src)
    out = str(tmp_path / "inf.glb")
    (report,) = json.loads(qvo.convert(src, out))
    assert [e["count"] for e in report["entities"]] == [1, 1]
    assert trimesh.load(out, force="scene", process=False).to_geometry().vertices.tolist() == [
        [0, 0, 0], [0, 1, 0], [0, 0, 1]]
    assert_valid(out)


@pytest.mark.parametrize("ext,format_name", [("stl", "STL"), ("obj", "OBJ"), ("glb", "glTF")])
def test_exports_name_the_semantics_they_leave_out(ext, format_name, tmp_path):
    qvob = str(tmp_path / "loads.qvob")
    qvo.convert(LOADS, qvob)
    parts = json.loads(qvo.load_json(qvob))["parts"]
    materials = sum(len(p["semantics"].get("materials", [])) for p in parts)
    conditions = sum(len(p["semantics"].get("boundary_conditions", [])) for p in parts)
    assert (materials, conditions) == (2, 3)
    out = str(tmp_path / f"loads.{ext}")
    (report,) = json.loads(qvo.convert(qvob, out))
    assert entries(report, "materials", "dropped") == [{
        "entity": "materials", "count": materials, "status": "dropped",
        "note": f"materials not supported in {format_name}"}]
    assert entries(report, "boundary_conditions", "dropped") == [{
        "entity": "boundary_conditions", "count": conditions, "status": "dropped",
        "note": f"boundary conditions not supported in {format_name}"}]
    assert report["overall"] == "degraded"
    if ext == "glb":
        assert_valid(out)

"""OpenFOAM cases through the module, checked against foamlib: the cases
that blockMesh, gmshToFoam and polyDualMesh wrote are converted and their
patches, counts and triangles compared with what foamlib reads from the same
files; bad cases give one-line ValueErrors and no output file."""

import gzip
import json
import os
import re
import shutil

import numpy as np
import pytest
from foamlib import FoamFile

import qvo

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures", "openfoam")


def case_path(name):
    return os.path.join(FIXTURES, name)


def convert(case, tmp_path, out_name="out.qvo"):
    """(mesh dict, part dict, import report) of a case converted to .qvo."""
    out = str(tmp_path / out_name)
    reports = json.loads(qvo.convert(case, out))
    assert len(reports) == 1
    doc = json.loads(qvo.load_json(out))
    (part,) = doc["parts"]
    assert doc["provenance"]["tool_of_origin"]["name"] == "qvo-openfoam"
    assert doc["provenance"]["conversion_fidelity"] == reports[0]["overall"]
    return part["geometry"]["mesh"], part, reports[0]


def value_error(call):
    with pytest.raises(ValueError) as err:
        call()
    assert type(err.value) is ValueError
    text = str(err.value)
    assert "\n" not in text
    return text


def fan_split(points, faces, patches):
    """The patches' faces as triangle fans, vertices numbered by first use."""
    vertex_of, vertices, triangles, groups = {}, [], [], []

    def vertex(p):
        if p not in vertex_of:
            vertex_of[p] = len(vertices)
            vertices.append(points[p])
        return vertex_of[p]

    for g, (_, start, count) in enumerate(patches):
        for face in faces[start:start + count]:
            face = [int(p) for p in face]
            for i in range(len(face) - 2):
                triangles.append([vertex(face[0]), vertex(face[i + 1]), vertex(face[i + 2])])
                groups.append(g)
    return np.array(vertices, dtype=np.float32).reshape(-1, 3), triangles, groups


def foamlib_mesh(case):
    """(points, faces, patches, owner length, neighbour length) by foamlib."""
    mesh_dir = os.path.join(case, "constant", "polyMesh")

    def read(name):
        return FoamFile(os.path.join(mesh_dir, name))[None]

    patches = [(name, d["startFace"], d["nFaces"]) for name, d in read("boundary")]
    return read("points"), read("faces"), patches, len(read("owner")), len(read("neighbour"))


def small_faces_reader(path):
    """The faces of an ASCII faces file, by a regular expression: n(i j k ...)."""
    text = open(path).read()
    body = text[text.index("\n(", text.index("FoamFile")):]
    return [[int(i) for i in m.group(2).split()]
            for m in re.finditer(r"(\d+)\(([\d ]*)\)", body)]


def counts(report):
    return {e["entity"]: e["count"] for e in report["entities"]}


def assert_matches_foamlib(case, tmp_path):
    """The case converted against foamlib reading the same polyMesh files."""
    points, faces, patches, owner, neighbour = foamlib_mesh(case)
    mesh, part, report = convert(case, tmp_path)
    assert part["name"] == os.path.basename(case)
    # polyMesh points are metres; the vertices below hold them as written.
    assert part["semantics"]["coordinate_system"]["length_unit"] == "m"
    assert mesh["group_names"] == [p[0] for p in patches]
    got = counts(report)
    assert got["polyMesh points"] == len(points)
    assert got["polyMesh faces"] == len(faces)
    assert got["polyMesh owner"] == owner
    assert got["polyMesh neighbour"] == neighbour
    assert got["polyMesh boundary"] == len(patches)
    vertices, triangles, groups = fan_split(np.asarray(points, dtype=np.float64), faces, patches)
    assert np.array_equal(np.array(mesh["vertices"], dtype=np.float32), vertices)
    assert mesh["faces"] == triangles
    assert mesh["face_groups"] == groups
    return report


# blockMesh hexahedra, gmshToFoam tetrahedra, snappyHexMesh polyhedra of
# motorBike (patch names such as motorBike_frt-fairing:001%1), a case whose
# time directories hold snappyHexMesh's later meshes, and ideasUnvToFoam's
# one tetrahedron, whose owner list is written uniform.
@pytest.mark.parametrize("name", ["cavity", "gmsh_box", "motorbike_fairing", "snappy_sphere",
                                  "unv_tet"])
def test_cases_match_foamlib(tmp_path, name):
    assert_matches_foamlib(case_path(name), tmp_path)


def test_uniform_owner_list_matches_checkmesh(tmp_path):
    owner = open(case_path("unv_tet/constant/polyMesh/owner")).read()
    assert "\n4{0}\n" in owner
    mesh, _, report = convert(case_path("unv_tet"), tmp_path)
    # checkMesh_unv_tet.log: 4 points, 4 faces, 1 cell, defaultFaces 4 faces.
    assert counts(report)["polyMesh owner"] == 4
    assert len(mesh["vertices"]) == 4 and len(mesh["faces"]) == 4
    assert mesh["group_names"] == ["defaultFaces"]


def test_snappy_time_meshes_are_named(tmp_path):
    _, _, report = convert(case_path("snappy_sphere"), tmp_path)
    (entry,) = [e for e in report["entities"] if e["entity"] == "time_meshes"]
    assert entry == {"entity": "time_meshes", "count": 2, "status": "dropped",
                     "note": "1/polyMesh, 2/polyMesh not read; constant/polyMesh imported"}


def test_compressed_tutorial_refused_and_read_once_uncompressed(tmp_path):
    # The finiteArea sphere as the tutorial ships it: gzipped lists whose
    # neighbour gives all 5100 faces one, -1 on the 600 boundary faces.
    shipped = case_path("sphere_transport")
    out = tmp_path / "out.qvo"
    assert value_error(lambda: qvo.convert(shipped, str(out))) == (
        "Unsupported: compressed case files (points.gz, faces.gz, owner.gz, neighbour.gz); "
        "write the case uncompressed")
    assert not out.exists()
    case = tmp_path / "sphere_transport"
    (case / "constant" / "polyMesh").mkdir(parents=True)
    for f in os.listdir(os.path.join(shipped, "constant", "polyMesh")):
        src = os.path.join(shipped, "constant", "polyMesh", f)
        dst = case / "constant" / "polyMesh" / f.removesuffix(".gz")
        dst.write_bytes(gzip.open(src).read() if f.endswith(".gz") else open(src, "rb").read())
    neighbour = FoamFile(os.path.join(shipped, "constant", "polyMesh", "neighbour.gz"))[None]
    assert sum(1 for n in neighbour if n == -1) == 600
    report = assert_matches_foamlib(str(case), tmp_path)
    assert counts(report)["polyMesh neighbour"] == len(neighbour) == 5100


def test_boundary_after_format_convert_matches_foamlib():
    # foamFormatConvert rewrites inGroups as "1 ( wall )"; the boundary file
    # itself stays ASCII.
    patches = FoamFile(case_path("cavity_binary/constant/polyMesh/boundary"))[None]
    assert [(n, d["startFace"], d["nFaces"]) for n, d in patches] == [
        ("movingWall", 760, 20), ("fixedWalls", 780, 60), ("frontAndBack", 840, 800)]


def test_polyhedral_dual_matches_the_small_reader(tmp_path):
    case = case_path("gmsh_box_dual")
    mesh_dir = os.path.join(case, "constant", "polyMesh")
    faces = small_faces_reader(os.path.join(mesh_dir, "faces"))
    points = np.asarray(FoamFile(os.path.join(mesh_dir, "points"))[None], dtype=np.float64)
    patches = [(n, d["startFace"], d["nFaces"])
               for n, d in FoamFile(os.path.join(mesh_dir, "boundary"))[None]]
    mesh, _, report = convert(case, tmp_path)
    assert counts(report)["polyMesh faces"] == len(faces) == 331
    assert max(len(f) for f in faces[187:]) > 4  # n-gons on the boundary
    vertices, triangles, groups = fan_split(points, faces, patches)
    assert np.array_equal(np.array(mesh["vertices"], dtype=np.float32), vertices)
    assert mesh["faces"] == triangles
    assert mesh["face_groups"] == groups


def test_report_entries_and_notes(tmp_path):
    _, _, report = convert(case_path("cavity"), tmp_path)
    assert report["source_format"] == "openfoam"
    assert report["target_format"] == "qvo"
    assert report["overall"] == "approximate"
    entries = [(e["entity"], e["count"], e["status"], e.get("note")) for e in report["entities"]]
    assert entries == [
        ("polyMesh points", 882, "lossless", None),
        ("polyMesh faces", 1640, "lossless", None),
        ("polyMesh owner", 1640, "lossless", None),
        ("polyMesh neighbour", 760, "lossless", None),
        ("polyMesh boundary", 3, "lossless", None),
        ("transportProperties", 1, "approximate",
         "fluid property values recorded in fidelity only; nu=0.01"),
        ("system/controlDict", 1, "approximate",
         "simulation parameters preserved as notes; application=icoFoam deltaT=0.005 "
         "endTime=0.5"),
        ("field U", 1, "approximate", "field metadata preserved only"),
        ("field p", 1, "approximate", "field metadata preserved only"),
    ]
    _, _, zones = convert(case_path("gmsh_box"), tmp_path)
    assert zones["overall"] == "degraded"


def test_binary_output_and_trailing_separator(tmp_path):
    mesh, part, _ = convert(case_path("cavity") + "/", tmp_path, "out.qvob")
    assert part["name"] == "cavity"
    assert len(mesh["faces"]) == 1760


def test_binary_case_is_refused_without_output(tmp_path):
    out = tmp_path / "out.qvo"
    text = value_error(lambda: qvo.convert(case_path("cavity_binary"), str(out)))
    assert text == "Unsupported: binary OpenFOAM format in constant/polyMesh/points"
    assert not out.exists()


def broken_case(tmp_path, files):
    """A copy of the gmsh box with some polyMesh files replaced."""
    case = tmp_path / "case"
    shutil.copytree(case_path("gmsh_box"), case)
    for name, text in files.items():
        (case / "constant" / "polyMesh" / name).write_bytes(text)
    return str(case)


@pytest.mark.parametrize("files,message", [
    ({"points": b"99999999999999("},
     "Parse error: expected '(' but reached end of file in constant/polyMesh/points"),
    ({"faces": b"1(18446744073709551615(0 1 2))"},
     "Parse error: expected integer at pos 28 in constant/polyMesh/faces"),
    ({"owner": b"18446744073709551615(0 1)"},
     "Parse error: expected integer at pos 24 in constant/polyMesh/owner"),
    ({"faces": b"2(3(0 1 2)\n3(0 1"},
     "Parse error: expected integer at pos 16 in constant/polyMesh/faces"),
    ({"neighbour": b"2(0 - 1)"},
     "Parse error: expected integer at pos 4 in constant/polyMesh/neighbour"),
    ({"points": b"1((0 0 0) )\xc3"}, "I/O error: stream did not contain valid UTF-8"),
    ({"points": b"1\x0b((0 0 0))"},
     "Parse error: expected '(' but found '\\x0b' at pos 1 in constant/polyMesh/points"),
    ({"points": b"1(\xc3\xa9"},
     "Parse error: expected '(' but found '\xc3' at pos 2 in constant/polyMesh/points"),
    ({"boundary": b"(wall { nFaces 1; startFace 0;"},
     "Parse error: expected '}' but reached end of file in constant/polyMesh/boundary"),
    ({"boundary": b"(w { nFaces 3; startFace 0; })", "points": b"1((0 0 0))"},
     "Parse error: face 0 references point 34 but only 1 points exist"),
])
def test_bad_cases_give_one_line_errors_and_no_output(tmp_path, files, message):
    case = broken_case(tmp_path, files)
    out = tmp_path / "out.qvob"
    assert value_error(lambda: qvo.convert(case, str(out))) == message
    assert not out.exists()


def test_hostile_patch_ranges_cost_only_the_faces_there_are(tmp_path):
    case = broken_case(tmp_path, {
        "boundary": b"(a { nFaces 18446744073709551615; startFace 200; }\n"
                    b" b { nFaces 0; startFace 0; })"})
    mesh, _, report = convert(case, tmp_path)
    assert mesh["group_names"] == ["a", "b"]
    assert mesh["face_groups"] == [0] * 44  # faces 200 to 243, all triangles
    (faces,) = [e for e in report["entities"] if e["entity"] == "polyMesh faces"]
    assert faces == {"entity": "polyMesh faces", "count": 244, "status": "approximate",
                     "note": "patch 'a': 18446744073709551571 of its 18446744073709551615 "
                             "faces lie past the face list"}

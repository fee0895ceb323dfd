"""Nastran bulk data through the module, checked against meshio and pyNastran
on files that gmsh, meshio and pyNastran wrote: per part the vertex count,
the float32 coordinates and the faces made of the peer's elements cut by the
triangle tables; with pyNastran also the card counts and the materials."""

import json
import os
import shutil
import subprocess

import numpy as np
import pytest

import qvo

HERE = os.path.dirname(__file__)
FIXTURES = os.path.join(HERE, "..", "fixtures", "nastran")
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
# pyNastran needs numpy < 2, so it lives in a venv of its own (scripts/test
# names it; a worktree may name another checkout's).
PEER_PYTHON = os.environ.get("QVO_NASTRAN_PYTHON") or os.path.join(ROOT, ".venv-nastran", "bin",
                                                                    "python")
PEER_SCRIPT = os.path.join(HERE, "nastran_peer.py")

# The triangles of each element as corner positions (0 is G1).
TRIA = [(0, 1, 2)]
QUAD = [(0, 1, 2), (0, 2, 3)]
TETRA = [(0, 1, 2), (0, 2, 3), (0, 3, 1), (1, 3, 2)]
HEXA = [(0, 1, 2), (0, 2, 3), (4, 6, 5), (4, 7, 6), (0, 4, 5), (0, 5, 1),
        (1, 5, 6), (1, 6, 2), (2, 6, 7), (2, 7, 3), (3, 7, 4), (3, 4, 0)]
# Element types of both peers (meshio's and Nastran's names).
SHAPES = {
    "triangle": TRIA, "CTRIA3": TRIA,
    "quad": QUAD, "CQUAD4": QUAD,
    "tetra": TETRA, "tetra10": TETRA, "CTETRA": TETRA,
    "hexahedron": HEXA, "CHEXA": HEXA,
}
CORNERS = {"triangle": 3, "CTRIA3": 3, "quad": 4, "CQUAD4": 4, "tetra": 4, "tetra10": 4,
           "CTETRA": 4, "hexahedron": 8, "CHEXA": 8}
UNITS = {"entity": "units_assumed_SI", "count": 1, "status": "lossless",
         "note": "input assumed in SI unless unit spec present"}


def fixture(name):
    return os.path.join(FIXTURES, name)


def import_doc(path, tmp_path, **kw):
    out = str(tmp_path / "imported.qvo")
    (report,) = json.loads(qvo.convert(str(path), out, **kw))
    doc = json.loads(qvo.load_json(out))
    return doc, report


def f32(rows):
    return np.array(rows, dtype=np.float64).reshape(-1, 3).astype(np.float32)


def sorted_rows(a):
    a = np.ascontiguousarray(a.reshape(len(a), -1))
    return a[np.lexsort(a.T[::-1])] if len(a) else a


def our_parts(doc):
    """{name: (vertices f32, triangle soup f32 (n, 9))}."""
    out = {}
    for part in doc["parts"]:
        mesh = part["geometry"]["mesh"]
        v = f32(mesh["vertices"])
        faces = np.array(mesh["faces"], dtype=np.int64).reshape(-1, 3)
        out[part["name"]] = (v, v[faces].reshape(-1, 9))
    return out


def expected_parts(elements, coords, name_of):
    """The same from a peer's elements [(type, pid, corner keys)] and its
    coordinates by key: vertices of the distinct corners in ascending key
    order, and the triangles of each element."""
    by_pid = {}
    for etype, pid, nodes in elements:
        if etype not in SHAPES:
            continue
        corners = list(nodes[:CORNERS[etype]])
        keys, tris = by_pid.setdefault(pid, (set(), []))
        keys.update(corners)
        tris.extend([coords[corners[a]], coords[corners[b]], coords[corners[c]]]
                    for a, b, c in SHAPES[etype])
    pids = sorted(by_pid)
    return {name_of(pid, pids): (f32([coords[k] for k in sorted(keys)]),
                                 f32(tris).reshape(-1, 9))
            for pid, (keys, tris) in by_pid.items()}


def part_name(pid, pids):
    return "nastran_model" if pids == [0] else f"pid_{pid}"


def assert_parts_match(ours, expected, ordered_vertices):
    assert sorted(ours) == sorted(expected)
    for name, (v, soup) in expected.items():
        our_v, our_soup = ours[name]
        assert len(our_v) == len(v), name
        if ordered_vertices:
            np.testing.assert_array_equal(our_v, v, err_msg=name)
        else:
            np.testing.assert_array_equal(sorted_rows(our_v), sorted_rows(v), err_msg=name)
        np.testing.assert_array_equal(sorted_rows(our_soup), sorted_rows(soup), err_msg=name)


# Entries that say what became of cards rather than count them.
FINDINGS = {"coordinate_system", "elements_missing_grids", "case_control", "GRID_PS"}


def card_counts(report):
    """Card name to count, from the report's card entries."""
    out = {}
    for e in report["entities"]:
        name = e["entity"]
        if name == "units_assumed_SI":
            break
        if name in FINDINGS or name.endswith("_skipped") or e["count"] == 0:
            continue
        out[name] = e["count"]
    return out


def findings(report):
    """The entries of cards skipped, elements without grids and a cut deck."""
    return [e for e in report["entities"]
            if e["entity"] in FINDINGS - {"coordinate_system"}
            or e["entity"].endswith("_skipped") or e["count"] == 0]


# ---- meshio -----------------------------------------------------------------

MESHIO_READABLE = ["gmsh_box_free.bdf", "gmsh_box_small.bdf", "gmsh_box_order2.bdf",
                   "gmsh_hex_free.bdf", "gmsh_hex_small.bdf", "gmsh_box_saveall.bdf",
                   "meshio_mixed_small.bdf", "meshio_mixed_free_pids.bdf"]


def meshio_elements(path, tmp_path):
    meshio = pytest.importorskip("meshio")
    text = open(path).read()
    if "BEGIN BULK" not in text:
        # gmsh writes the bulk data alone; meshio wants the section line.
        text = "BEGIN BULK\n" + text
    copy = tmp_path / "for_meshio.bdf"
    copy.write_text(text)
    m = meshio.read(str(copy), file_format="nastran")
    refs = m.cell_data.get("nastran:ref")
    elements = []
    for i, block in enumerate(m.cells):
        for j, nodes in enumerate(block.data):
            pid = int(refs[i][j]) if refs is not None else 0
            elements.append((block.type, pid, [int(n) for n in nodes]))
    return elements, {i: p for i, p in enumerate(m.points.tolist())}


@pytest.mark.parametrize("name", MESHIO_READABLE)
def test_parts_match_meshio(name, tmp_path):
    elements, coords = meshio_elements(fixture(name), tmp_path)
    doc, report = import_doc(fixture(name), tmp_path)
    assert_parts_match(our_parts(doc), expected_parts(elements, coords, part_name),
                       ordered_vertices=False)


def test_gmsh_free_field_hexahedra_keep_their_continuation_grids(tmp_path):
    # "+E<n>" markers are no grid ids: every CHEXA makes its 12 triangles.
    doc, report = import_doc(fixture("gmsh_hex_free.bdf"), tmp_path)
    (part,) = doc["parts"]
    assert len(part["geometry"]["mesh"]["faces"]) == 8 * 12
    chexa = [e for e in report["entities"] if e["entity"] == "CHEXA"]
    assert chexa == [{"entity": "CHEXA", "count": 8, "status": "lossless"}]


def large_field_openings(path):
    """Card name (with its star) to the number of lines opening a card in large
    field: a star among the name's 8 columns, as pyNastran, gmsh and meshio
    write it after the name and Patran in column 8."""
    out = {}
    for line in open(path):
        name = line[:8].replace(" ", "").upper()
        if line[:1] not in "$*+ " and name.endswith("*"):
            out[name] = out.get(name, 0) + 1
    return out


LARGE_FIELD = [("meshio_mixed.bdf", ["nastran_model"]),
               ("gmsh_box_large.bdf", ["pid_1", "pid_2"]),
               ("pynastran_large.bdf", ["pid_1", "pid_2", "pid_3"]),
               ("pynastran_mixed_field.bdf", ["pid_1"])]


@pytest.mark.parametrize("name,pids", LARGE_FIELD)
def test_large_field_cards_are_counted_once_under_their_name(name, pids, tmp_path):
    # No large-field form: each such card, its "*" lines with it, is one
    # dropped entry under its starred name; elements on its grids find none.
    doc, report = import_doc(fixture(name), tmp_path)
    assert [p["name"] for p in doc["parts"]] == pids
    counts = card_counts(report)
    large = {k: v for k, v in counts.items() if k.endswith("*")}
    assert large == large_field_openings(fixture(name))
    assert all(" " not in k and k != "*" for k in counts)
    for e in report["entities"]:
        if e["entity"] in large:
            assert e["status"] == "dropped"
            assert e["note"] == "large-field card (16-column fields) not read"
    assert report["overall"] == "degraded"
    small_grids = {int(line[8:16]) for line in open(fixture(name)) if line[:8].strip() == "GRID"}
    if not small_grids:
        assert all(p["geometry"]["mesh"]["vertices"] == [] for p in doc["parts"])
        # Every element misses its grids, and the report says so.
        elements = sum(counts.get(c, 0) for c in ("CTRIA3", "CQUAD4", "CTETRA", "CHEXA"))
        (missing,) = [e for e in report["entities"] if e["entity"] == "elements_missing_grids"]
        assert missing["count"] == elements > 0
        assert missing["status"] == "dropped"


def test_large_field_beside_small_field_matches_pynastran(tmp_path):
    # pyNastran wrote a plate whose first two rows of grids are in large field
    # (the second in Patran's "GRID   *" form), one quad in large field and
    # its material too. Each card is counted once, as pyNastran counts it,
    # and the small-field quads on small-field grids make the part.
    path = fixture("pynastran_mixed_field.bdf")
    peer = pynastran_model(path)
    doc, report = import_doc(path, tmp_path)
    merged = {}
    for card, n in card_counts(report).items():
        merged[card.rstrip("*")] = merged.get(card.rstrip("*"), 0) + n
    assert merged == peer["card_count"]
    lines = open(path).read().splitlines()
    small_grids = {int(line[8:16]) for line in lines if line[:8].strip() == "GRID"}
    small_quads = {int(line[8:16]) for line in lines if line[:8].strip() == "CQUAD4"}
    read = [(eid, e) for eid, e in zip(peer["element_ids"], peer["elements"])
            if eid in small_quads]
    kept = [e for _, e in read if set(e[2]) <= small_grids]
    coords = {int(k): v for k, v in peer["nodes"].items()}
    assert_parts_match(our_parts(doc), expected_parts(kept, coords, part_name),
                       ordered_vertices=True)
    assert 0 < len(kept) < len(read) < len(peer["elements"])
    (missing,) = [e for e in report["entities"] if e["entity"] == "elements_missing_grids"]
    assert missing["count"] == len(read) - len(kept)
    # MAT1* is not read, so PSHELL 1's material is not carried.
    assert "materials" not in doc["parts"][0]["semantics"]
    assert report["entities"][-1] == dropped(
        "property_material_not_carried", 1,
        "PSHELL 1 names MID 1, which no MAT1 or MAT8 card gives; no material carried")


def test_gmsh_parabolic_tetrahedra_are_approximate(tmp_path):
    doc, report = import_doc(fixture("gmsh_box_order2.bdf"), tmp_path)
    (ctetra,) = [e for e in report["entities"] if e["entity"] == "CTETRA"]
    assert ctetra == {"entity": "CTETRA", "count": 130, "status": "approximate",
                      "note": "130 parabolic tets had mid-side nodes dropped"}


# ---- pyNastran --------------------------------------------------------------

PYNASTRAN_READABLE = ["pynastran_small.bdf", "gmsh_box_free.bdf", "gmsh_box_small.bdf",
                      "gmsh_box_order2.bdf", "gmsh_hex_free.bdf", "gmsh_hex_small.bdf",
                      "blank_coordinates.bdf", "comma_continuation.bdf", "pynastran_mids.bdf",
                      "cut_short.bdf", "hand_tabs.bdf", "hand_mat1_blank.bdf",
                      "pynastran_case_control.bdf", "pynastran_grdset.bdf",
                      "hand_blank_pids.bdf", "inline_comment.bdf", "pynastran_pcomp.bdf"]


def pynastran_model(path):
    if not os.path.exists(PEER_PYTHON):
        pytest.skip("pyNastran venv .venv-nastran not set up")
    done = subprocess.run([PEER_PYTHON, PEER_SCRIPT, path], capture_output=True, text=True,
                          check=True)
    return json.loads(done.stdout)


def part_grids(elements, name_of):
    """Part name to the grid ids its elements' corners use."""
    by_pid = {}
    for etype, pid, nodes in elements:
        if etype in SHAPES:
            by_pid.setdefault(pid, set()).update(nodes[:CORNERS[etype]])
    pids = sorted(by_pid)
    return {name_of(pid, pids): grids for pid, grids in by_pid.items()}


def effective_cp_ps(peer):
    """Grid id to (CP, PS), GRDSET's standing for the blank ones."""
    cp0, ps0 = peer["grdset"] or (0, "")
    return {int(k): (cp or cp0, ps or ps0) for k, (cp, ps) in peer["cp_ps"].items()}


def translational(ps):
    return any(c in str(ps) for c in "123")


@pytest.mark.parametrize("name", PYNASTRAN_READABLE)
def test_parts_counts_and_materials_match_pynastran(name, tmp_path):
    peer = pynastran_model(fixture(name))
    doc, report = import_doc(fixture(name), tmp_path)
    # Every card counted as pyNastran counts it, unknown names included;
    # executive and case control lines are no cards, nor is ENDDATA.
    peer_counts = {k: v for k, v in peer["card_count"].items() if k != "ENDDATA"}
    assert card_counts(report) == peer_counts
    coords = {int(k): v for k, v in peer["nodes"].items()}
    assert_parts_match(our_parts(doc), expected_parts(peer["elements"], coords, part_name),
                       ordered_vertices=True)
    for part in doc["parts"]:
        pid = part["name"].removeprefix("pid_")
        # The property card's material where there is one, else the one
        # numbered like the property; only MAT1 and MAT8 are carried.
        mid = str(peer["properties"][pid]) if pid in peer["properties"] else pid
        mats = part["semantics"].get("materials", [])
        want = peer["materials"].get(mid, {})
        if want.get("type") not in ("MAT1", "MAT8"):
            assert mats == []
            continue
        (mat,) = mats
        assert mat["name"] == f"mat_{mid}"
        assert mat["elastic_modulus"] == {"value": want["e"], "unit": "Pa"}
        assert mat["poisson_ratio"] == want["nu"]
        # pyNastran reads a blank RHO as 0.0; it is left out here.
        assert mat.get("density", {"value": 0.0, "unit": "kg/m3"}) == {"value": want["rho"],
                                                                       "unit": "kg/m3"}
    # Grid CP and PS, GRDSET's where a GRID leaves them blank: the grids in
    # a coordinate system counted, the translations fixed in their parts.
    cp_ps = effective_cp_ps(peer)
    entries = {e["entity"]: e for e in report["entities"]}
    in_system = sum(1 for cp, _ in cp_ps.values() if cp)
    assert entries.get("coordinate_system", {"count": 0})["count"] == in_system
    rotations = sum(1 for _, ps in cp_ps.values() if ps and not translational(ps))
    assert entries.get("GRID_PS", {"count": 0})["count"] == rotations
    grids = part_grids(peer["elements"], part_name)
    for part in doc["parts"]:
        fixed = {bc["face_group"] for bc in part["semantics"].get("boundary_conditions", [])
                 if bc["type"] == "fixed_displacement"}
        by_ps = {str(g) for g in grids[part["name"]] if translational(cp_ps[g][1])}
        # SPC cards fix grids too.
        assert by_ps <= fixed if "SPC" in peer_counts else by_ps == fixed


def test_pynastran_small_field_report_and_conditions(tmp_path):
    # pyNastran prints small-field reals with implicit exponents (2.1+11,
    # -2.5-5); they are numbers, so MAT1 keeps its modulus and GRID 28 its
    # place in the hexahedron.
    doc, report = import_doc(fixture("pynastran_small.bdf"), tmp_path)
    lossless = lambda name, n: {"entity": name, "count": n, "status": "lossless"}
    dropped = lambda name, n, note: {"entity": name, "count": n, "status": "dropped",
                                     "note": note}
    assert report["entities"] == [
        lossless("GRID", 25), lossless("CTRIA3", 1), lossless("CQUAD4", 2),
        {"entity": "CTETRA", "count": 1, "status": "approximate",
         "note": "1 parabolic tets had mid-side nodes dropped"},
        lossless("CHEXA", 1),
        {"entity": "PSHELL", "count": 1, "status": "approximate",
         "note": "MID1 taken as the part's material; thickness and the other shell values "
                 "not kept"},
        {"entity": "PSOLID", "count": 2, "status": "lossless",
         "note": "MID taken as the part's material"},
        lossless("MAT1", 1),
        {"entity": "MAT8", "count": 1, "status": "approximate",
         "note": "composite material approximated as isotropic using E1/NU12/RHO"},
        lossless("PLOAD", 2), lossless("SPC", 1),
        dropped("FORCE", 1, "point load type not represented"),
        dropped("SPC1", 1, "unsupported card type"),
        UNITS,
        {"entity": "MAT8_approximation", "count": 1, "status": "approximate",
         "note": "MAT8 composite MID 2 stored as isotropic approximation"},
        # PSOLID 3 names a material the deck does not hold.
        dropped("property_material_not_carried", 1,
                "PSOLID 3 names MID 3, which no MAT1 or MAT8 card gives; no material carried"),
    ]
    assert report["overall"] == "degraded"
    parts = {p["name"]: p for p in doc["parts"]}
    assert list(parts) == ["pid_1", "pid_2", "pid_3"]
    bcs = lambda name: parts[name]["semantics"].get("boundary_conditions", [])
    assert bcs("pid_1") == [
        {"face_group": "pl_20", "type": "pressure", "value": {"value": 150000.0, "unit": "Pa"}},
        {"face_group": "1", "type": "fixed_displacement", "value": {"value": 0.0, "unit": "m"}},
    ]
    assert bcs("pid_2") == []
    assert bcs("pid_3") == [
        {"face_group": "pl_21", "type": "pressure", "value": {"value": -0.0025, "unit": "Pa"}}]
    assert np.float32(-2.5e-5) in f32(parts["pid_3"]["geometry"]["mesh"]["vertices"])
    # Grids 0.001 apart: numbers in SI, lengths in metres, as written.
    assert {p["semantics"]["coordinate_system"]["length_unit"] for p in doc["parts"]} == {"m"}
    assert [1.0e-3, 0.0, 0.0] in parts["pid_1"]["geometry"]["mesh"]["vertices"]
    prov = doc["provenance"]
    assert prov["tool_of_origin"]["name"] == "qvo-nastran"
    assert prov["tool_of_origin"]["version"] == "1.0.2"
    assert prov["conversion_fidelity"] == "degraded"


def test_property_cards_choose_the_material_and_spc_takes_both_grids(tmp_path):
    # pyNastran wrote PSHELL 1 -> MAT1 7 (aluminium) and PSHELL 2 -> MAT1 1
    # (steel) beside a MAT1 2, and one SPC on grids 1 (123) and 4 (3, 1 mm).
    doc, report = import_doc(fixture("pynastran_mids.bdf"), tmp_path)
    parts = {p["name"]: p["semantics"] for p in doc["parts"]}
    assert [m["name"] for m in parts["pid_1"]["materials"]] == ["mat_7"]
    assert parts["pid_1"]["materials"][0]["elastic_modulus"] == {"value": 7.0e10, "unit": "Pa"}
    assert [m["name"] for m in parts["pid_2"]["materials"]] == ["mat_1"]
    assert parts["pid_1"]["boundary_conditions"] == [
        {"face_group": "1", "type": "fixed_displacement", "value": {"value": 0.0, "unit": "m"}},
        {"face_group": "4", "type": "fixed_displacement", "value": {"value": 0.001, "unit": "m"}},
    ]
    assert findings(report) == []
    assert report["overall"] == "approximate"  # PSHELL: thickness not imported


def dropped(name, count, note):
    return {"entity": name, "count": count, "status": "dropped", "note": note}


@pytest.mark.parametrize("name,found", [
    ("cut_short.bdf", [
        dropped("case_control", 4,
                "4 lines of executive and case control before BEGIN BULK; the solution "
                "(SOL 101) and case control are not kept"),
        {"entity": "bulk_data_unended", "count": 0, "status": "approximate",
         "note": "no ENDDATA after BEGIN BULK: the deck may be cut short"},
    ]),
    # Large field: none of the GRID* cards is read, so the three small-field
    # elements find no grids (the two CQUAD4* are large-field cards).
    ("pynastran_large.bdf", [
        dropped("elements_missing_grids", 3,
                "3 elements name grids without a GRID card (first: grid 4); "
                "they make no triangles"),
    ]),
])
def test_what_a_deck_loses_is_reported(name, found, tmp_path):
    peer = pynastran_model(fixture(name))
    doc, report = import_doc(fixture(name), tmp_path)
    names = {e["entity"] for e in found}
    assert [e for e in report["entities"] if e["entity"] in names] == found
    # The counts are pyNastran's: its GRID cards, its elements.
    for e in found:
        if e["entity"] == "GRID":
            assert e["count"] == peer["card_count"]["GRID"]
        if e["entity"] == "elements_missing_grids" and name == "pynastran_large.bdf":
            assert e["count"] == len(peer["elements"]) - card_counts(report)["CQUAD4*"]
    faces = sum(len(p["geometry"]["mesh"]["faces"]) for p in doc["parts"])
    assert faces == {"cut_short.bdf": 2, "pynastran_large.bdf": 0}[name]
    assert report["overall"] != "lossless"


def test_grdset_defaults_and_property_materials_not_carried(tmp_path):
    # pyNastran wrote GRDSET CP 5 (a CORD2C) and PS 3456, grid 2 with PS 123
    # and grid 3 with PS 56; PSHELL 11 gives MID2 alone, PSHELL 12 names a
    # MAT2, beside MAT1 cards numbered like the properties.
    doc, report = import_doc(fixture("pynastran_grdset.bdf"), tmp_path)
    entries = {e["entity"]: e for e in report["entities"]}
    # Every grid takes GRDSET's CP, as one written on the card would be.
    assert entries["coordinate_system"] == dropped("coordinate_system", 4,
                                                   "non-zero CP on GRID cards ignored")
    assert entries["GRID_PS"] == dropped(
        "GRID_PS", 1, "1 grids' PS holds no translational component (first: grid 3, '56'); "
        "not kept")
    assert entries["GRDSET"] == {"entity": "GRDSET", "count": 1, "status": "lossless"}
    parts = {p["name"]: p["semantics"] for p in doc["parts"]}
    assert [bc["face_group"] for bc in parts["pid_11"]["boundary_conditions"]] == ["2", "1", "4"]
    assert [bc["face_group"] for bc in parts["pid_12"]["boundary_conditions"]] == ["2", "1"]
    assert "materials" not in parts["pid_11"] and "materials" not in parts["pid_12"]
    assert [e for e in report["entities"] if e["entity"] == "property_material_not_carried"] == [
        dropped("property_material_not_carried", 1,
                "PSHELL 11 gives no MID1 (membrane material), only MID2 3; no material carried"),
        dropped("property_material_not_carried", 1,
                "PSHELL 12 names MID 4, which no MAT1 or MAT8 card gives; no material carried"),
    ]


def test_composite_layups_are_named_and_take_no_material(tmp_path):
    # pyNastran wrote PCOMP 2 and PCOMPG 3 on the plies' MAT8 2, beside a
    # MAT8 3 numbered like the PCOMPG; the plies are not read, and no material
    # of the same id stands in for them.
    doc, report = import_doc(fixture("pynastran_pcomp.bdf"), tmp_path)
    layup = "composite layup (plies with their materials, thicknesses and angles) not read"
    entries = {e["entity"]: e for e in report["entities"]}
    assert entries["PCOMP"] == dropped("PCOMP", 1, layup)
    assert entries["PCOMPG"] == dropped("PCOMPG", 1, layup)
    parts = {p["name"]: p["semantics"] for p in doc["parts"]}
    assert [m["name"] for m in parts["pid_1"]["materials"]] == ["mat_1"]
    assert "materials" not in parts["pid_2"] and "materials" not in parts["pid_3"]
    plies = ("is a composite layup, whose plies (their materials, thicknesses and angles) are "
             "not read; no material carried")
    assert [e for e in report["entities"] if e["entity"] == "property_material_not_carried"] == [
        dropped("property_material_not_carried", 1, f"PCOMP 2 {plies}"),
        dropped("property_material_not_carried", 1, f"PCOMPG 3 {plies}"),
    ]
    assert "PSHELL/PSOLID" not in json.dumps(report)


def test_blank_shell_pids_and_comments_after_the_data(tmp_path):
    # Shells without their PID take the PSHELL of their element id, and a
    # "$" after the data ends the card's fields in either form.
    doc, report = import_doc(fixture("hand_blank_pids.bdf"), tmp_path)
    assert findings(report) == []
    parts = {p["name"]: p for p in doc["parts"]}
    mats = {name: [m["name"] for m in p["semantics"]["materials"]] for name, p in parts.items()}
    assert mats == {"pid_1": ["mat_10"], "pid_2": ["mat_20"], "pid_3": ["mat_10"]}
    # E alone: NU 0.0; G alone: E and NU 0.0, as pyNastran reads them.
    assert parts["pid_1"]["semantics"]["materials"][0]["poisson_ratio"] == 0.0
    assert parts["pid_2"]["semantics"]["materials"][0]["elastic_modulus"] == {"value": 0.0,
                                                                              "unit": "Pa"}
    assert sum(len(p["geometry"]["mesh"]["faces"]) for p in doc["parts"]) == 4
    # A small whole deck: only the shells' thickness is not kept.
    assert report["overall"] == "approximate"
    doc, report = import_doc(fixture("inline_comment.bdf"), tmp_path)
    assert findings(report) == []
    assert len(doc["parts"][0]["geometry"]["mesh"]["faces"]) == 2
    # No card is passed over; only the part's material is missing.
    assert [e["entity"] for e in report["entities"] if e["status"] != "lossless"] == [
        "property_card_not_parsed"]


# ---- rows and errors --------------------------------------------------------

def test_tabs_move_to_the_next_8_column_stop(tmp_path):
    # Femap writes "GRID<TAB>1<TAB><TAB>0.0...", older decks a tab among
    # blank-padded fields; pyNastran reads them (compared above), and nothing
    # is passed over.
    doc, report = import_doc(fixture("hand_tabs.bdf"), tmp_path)
    assert findings(report) == []
    mats = {m["name"]: m for p in doc["parts"] for m in p["semantics"].get("materials", [])}
    assert mats["mat_1"]["poisson_ratio"] == 0.3
    assert mats["mat_1"]["density"] == {"value": 7800.0, "unit": "kg/m3"}
    assert {e["entity"]: e["status"] for e in report["entities"]}["MAT1"] == "lossless"


def test_mat1_with_a_blank_field_keeps_the_derived_value(tmp_path):
    doc, report = import_doc(fixture("hand_mat1_blank.bdf"), tmp_path)
    parts = {p["name"]: p["semantics"]["materials"][0] for p in doc["parts"]}
    assert parts["pid_1"]["poisson_ratio"] == 2.1e11 / (2 * 8.0e10) - 1
    assert parts["pid_2"]["elastic_modulus"] == {"value": 2 * (1 + 0.33) * 2.6e10, "unit": "Pa"}


def test_executive_and_case_control_are_no_cards(tmp_path):
    # pyNastran wrote SOL 101, CEND and a subcase whose SPC and LOAD requests
    # name the bulk data's sets.
    doc, report = import_doc(fixture("pynastran_case_control.bdf"), tmp_path)
    (case_control,) = [e for e in report["entities"] if e["entity"] == "case_control"]
    assert case_control == dropped(
        "case_control", 6, "6 lines of executive and case control before BEGIN BULK; the "
        "solution (SOL 101) and case control are not kept")
    names = [e["entity"] for e in report["entities"]]
    assert not {"SOL 101", "CEND", "TITLE =", "SUBCASE", "BEGIN BU"} & set(names)
    assert "bulk_data_unended" not in names
    (part,) = doc["parts"]
    assert [bc["face_group"] for bc in part["semantics"]["boundary_conditions"]] == ["pl_20", "1",
                                                                                    "4"]


def test_dat_row_and_format_from(tmp_path):
    src = tmp_path / "m.dat"
    shutil.copy(fixture("gmsh_hex_small.bdf"), src)
    doc, report = import_doc(src, tmp_path)
    assert report["source_format"] == "nastran" and report["target_format"] == "qvo"
    other = tmp_path / "m.txt"
    shutil.copy(src, other)
    doc2, report2 = import_doc(other, tmp_path, format_from="bdf")
    assert report2 == report
    assert doc2["parts"][0]["geometry"] == doc["parts"][0]["geometry"]


def test_unreadable_inputs_raise_the_bare_os_text(tmp_path):
    latin1 = tmp_path / "latin1.bdf"
    latin1.write_bytes(b"$ caf\xe9\nGRID,1,,0.,0.,0.\n")
    folder = tmp_path / "folder.bdf"
    folder.mkdir()
    cases = [
        (tmp_path / "missing.bdf", "No such file or directory (os error 2)"),
        (folder, "Is a directory (os error 21)"),
        (latin1, "stream did not contain valid UTF-8"),
    ]
    for path, text in cases:
        out = tmp_path / "out.qvob"
        with pytest.raises(ValueError) as err:
            qvo.convert(str(path), str(out))
        assert str(err.value) == text
        assert not out.exists()

"""Abaqus decks through the module, checked against meshio: decks that gmsh,
meshio and the CalculiX test suite wrote are imported and compared with what
meshio reads from them (vertices, cells per element block, the census); the
materials against the deck's own MATERIAL blocks; failures as ValueError."""

import json
import os
import re

import meshio
import numpy as np
import pytest

import qvo

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures", "abaqus")
# The decks meshio reads (it refuses C3D15, CPS6/CPS8 and some CalculiX
# number and node-line forms).
PEER_DECKS = [
    "gmsh_c3d4.inp", "gmsh_c3d8.inp", "gmsh_c3d10.inp", "gmsh_c3d20.inp",
    "gmsh_cps3_t3d2.inp", "meshio_s3.inp", "meshio_s4.inp",
    "ccx_c3d6.inp", "ccx_sensitivity_V.inp", "ccx_cube2.inp", "ccx_b31.inp",
    "hand_trailing_commas.inp", "hand_elastic_types.inp", "hand_boundary_sets.inp",
    "hand_blank_before_comma.inp", "hand_unused_materials.inp",
]
# Triangles per element, and the census entry, of each element TYPE.
FACE_RULE = {"C3D8": 12, "C3D8R": 12, "C3D4": 4, "S3": 1, "S3R": 1, "C3D10": 4, "C3D20": 12}
CENSUS = {
    "C3D8": "element_C3D8R", "C3D8R": "element_C3D8R", "C3D4": "element_C3D4",
    "S3": "element_S3", "S3R": "element_S3", "C3D6": "element_C3D6",
    "C3D10": "element_parabolic", "C3D20": "element_parabolic", "C3D15": "element_parabolic",
    "T3D2": "element_line", "TRUSS2": "element_line",
}


def fixture(name):
    return os.path.join(FIXTURES, name)


def import_deck(path, tmp_path):
    """(document dict, import report) of a deck converted to .qvo."""
    out = str(tmp_path / "deck.qvo")
    (report,) = json.loads(qvo.convert(path, out))
    return json.loads(qvo.load_json(out)), report


def element_types(text):
    """The TYPE of every *ELEMENT keyword line, in deck order."""
    return [m.group(1).upper() for m in
            re.finditer(r"^\*ELEMENT\s*,[^\n]*?TYPE\s*=\s*([^,\s]+)", text, re.I | re.M)]


# Material options no material field holds; a block goes on over them.
OTHER_PROPERTIES = r"\*(CONDUCTIVITY|EXPANSION|SPECIFIC HEAT|FLUID CONSTANTS|SPECIFIC GAS CONSTANT)"


def deck_materials(text):
    """{name: (E, nu, density)} from the ELASTIC and DENSITY keywords of each
    *MATERIAL block, which other material options do not end; an ELASTIC of
    another TYPE than ISOTROPIC (CalculiX: ISO) gives no E and nu."""
    lines = [ln.strip() for ln in text.splitlines() if ln.strip() and not ln.strip().startswith("**")]
    out = {}
    for i, line in enumerate(lines):
        m = re.match(r"\*MATERIAL\s*,\s*NAME\s*=\s*([^,\s]+)", line, re.I)
        if not m:
            continue
        e = nu = rho = None
        j = i + 1
        while j + 1 < len(lines) and re.match(r"\*(ELASTIC|DENSITY)|" + OTHER_PROPERTIES,
                                              lines[j], re.I):
            keyword = lines[j].upper().replace(" ", "")
            values = [float(v) for v in lines[j + 1].split(",") if v.strip()]
            if keyword.startswith("*ELASTIC"):
                if re.search(r"TYPE=ISO(TROPIC)?(,|$)", keyword) or "TYPE=" not in keyword:
                    e, nu = values[0], values[1]
            elif keyword.startswith("*DENSITY"):
                rho = values[0]
            j += 1
            while j < len(lines) and not lines[j].startswith("*"):
                j += 1
        out[m.group(1).upper()] = (e, nu, rho)
    return out


@pytest.mark.parametrize("name", PEER_DECKS)
def test_deck_matches_meshio(name, tmp_path):
    text = open(fixture(name)).read()
    doc, report = import_deck(fixture(name), tmp_path)
    peer = meshio.read(fixture(name), file_format="abaqus")
    assert doc["provenance"]["tool_of_origin"]["name"] == "qvo-abaqus"
    assert report["source_format"] == "abaqus" and report["target_format"] == "qvo"

    (part,) = doc["parts"]
    mesh = part["geometry"]["mesh"]
    ours = np.array(mesh["vertices"], dtype=np.float64).reshape(-1, 3).astype(np.float32)
    # The fixtures list their nodes in ascending id, as our vertices are.
    np.testing.assert_array_equal(ours, peer.points.astype(np.float32))

    types = element_types(text)
    assert len(types) == len(peer.cells)
    counts = {e["entity"]: e["count"] for e in report["entities"]}
    expected_faces = sum(len(block.data) * FACE_RULE.get(t, 0) for t, block in zip(types, peer.cells))
    assert len(mesh.get("faces", [])) == expected_faces
    assert counts.get("mesh_face", 0) == expected_faces
    assert counts["node"] == len(peer.points)
    assert counts["units_assumed"] == 1
    census = {}
    for t, block in zip(types, peer.cells):
        key = CENSUS.get(t, "element_" + t)
        census[key] = census.get(key, 0) + len(block.data)
    assert {k: v for k, v in counts.items() if k.startswith("element_")} == census


@pytest.mark.parametrize("name", ["ccx_c3d6.inp", "ccx_sensitivity_V.inp", "ccx_cube2.inp",
                                  "ccx_b31.inp", "ccx_beam10p.inp", "ccx_c3d15.inp",
                                  "hand_elastic_types.inp", "ccx_beamlin.inp", "ccx_dloadlinI.inp",
                                  "hand_blank_before_comma.inp"])
def test_materials_match_the_deck(name, tmp_path):
    doc, _ = import_deck(fixture(name), tmp_path)
    expected = deck_materials(open(fixture(name)).read())
    got = {}
    for m in doc["parts"][0]["semantics"]["materials"]:
        e = m.get("elastic_modulus")
        rho = m.get("density")
        if e is not None:
            assert e["unit"] == "MPa"
        if rho is not None:
            assert rho["unit"] == "kg/m3"
        got[m["name"]] = (e and e["value"], m.get("poisson_ratio"), rho and rho["value"])
    assert got == expected


@pytest.mark.parametrize("name, assigned", [
    ("hand_unused_materials.inp", ["STEEL"]),  # ccx solves it: "materials: 3"
    ("ccx_gaspres.inp", ["EL"]),  # GAS is a FLUID SECTION's, which no part is made of
])
def test_materials_no_solid_section_assigns_are_dropped(name, assigned, tmp_path):
    doc, report = import_deck(fixture(name), tmp_path)
    expected = deck_materials(open(fixture(name)).read())
    carried = {}
    for part in doc["parts"]:
        for m in part["semantics"]["materials"]:
            carried[m["name"]] = (m["elastic_modulus"]["value"], m["poisson_ratio"],
                                  m.get("density", {}).get("value"))
    assert sorted(carried) == assigned
    assert all(expected[n] == v for n, v in carried.items())
    (entry,) = [e for e in report["entities"] if e["entity"] == "materials_in_no_part"]
    assert entry == {"entity": "materials_in_no_part", "count": len(expected) - len(carried),
                     "status": "dropped", "note": "material assigned by no solid section"}
    assert report["overall"] == "degraded"


def meshio_readable(text):
    """The deck with its node lines written out plainly, which meshio needs:
    no trailing comma, every node with as many coordinates as the longest
    line (a node written as its id alone, or with x and y, gets zeros, as
    the format has it). Nothing of the deck's meaning changes."""
    lines = text.splitlines()
    nodes, in_nodes = {}, False
    for i, line in enumerate(lines):
        stripped = line.strip()
        if stripped.startswith("*"):
            in_nodes = re.match(r"\*NODE\s*(,|$)", stripped, re.I) is not None
        elif in_nodes and stripped:
            nodes[i] = [f.strip() for f in stripped.split(",") if f.strip()]
    width = max(len(fields) for fields in nodes.values())
    for i, fields in nodes.items():
        lines[i] = ", ".join(fields + ["0."] * (width - len(fields)))
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize("name, parts", [
    ("ccx_metalforming.inp", 3),  # three solid sections
    ("ccx_planestress3.inp", 1),
])
def test_calculix_decks_match_meshio(name, parts, tmp_path):
    # meshio refuses both decks as CalculiX wrote them (node lines ending in
    # ", ", a node holding its id alone); it reads them once written out plainly.
    plain = tmp_path / name
    plain.write_text(meshio_readable(open(fixture(name)).read()))
    peer = meshio.read(str(plain), file_format="abaqus")
    doc, report = import_deck(fixture(name), tmp_path)
    counts = {e["entity"]: e["count"] for e in report["entities"]}
    assert counts["node"] == len(peer.points)
    types = element_types(open(fixture(name)).read())
    census = {}
    for t, block in zip(types, peer.cells):
        key = CENSUS.get(t, "element_" + t)
        census[key] = census.get(key, 0) + len(block.data)
    assert {k: v for k, v in counts.items() if k.startswith("element_")} == census
    expected_faces = sum(len(block.data) * FACE_RULE.get(t, 0) for t, block in zip(types, peer.cells))
    assert len(doc["parts"]) == parts
    for part in doc["parts"]:
        mesh = part["geometry"]["mesh"]
        ours = np.array(mesh["vertices"], dtype=np.float64).reshape(-1, 3)[:, :peer.points.shape[1]]
        np.testing.assert_array_equal(ours.astype(np.float32), peer.points.astype(np.float32))
        assert len(mesh.get("faces", [])) == expected_faces


def test_nodes_with_two_coordinates_are_kept_at_zero_z(tmp_path):
    # meshio refuses this deck; nine of its nodes carry x and y only.
    doc, report = import_deck(fixture("ccx_beam10p.inp"), tmp_path)
    vertices = doc["parts"][0]["geometry"]["mesh"]["vertices"]
    assert len(vertices) == 90
    assert vertices[:2] == [[1.0, 0.0, 0.0], [0.0, 0.0, 0.0]]


def test_gmsh_sets_each_reported_and_output_readable(tmp_path):
    _, report = import_deck(fixture("gmsh_c3d4.inp"), tmp_path)
    names = [e["entity"] for e in report["entities"]]
    assert names[:4] == ["keyword_ELSET,ELSET=BOTTOM", "keyword_ELSET,ELSET=SOLID",
                         "keyword_NSET,NSET=BOTTOM", "keyword_NSET,NSET=SOLID"]
    assert report["entities"][0]["note"] == "unsupported keyword: ELSET,ELSET=BOTTOM"
    assert report["overall"] == "degraded"
    # The same import written as .qvob and STL.
    out = str(tmp_path / "deck.qvob")
    qvo.convert(fixture("gmsh_c3d4.inp"), out)
    assert len(qvo.content_hash(out)) == 64
    stl = str(tmp_path / "deck.stl")
    qvo.convert(fixture("gmsh_c3d4.inp"), stl)
    assert os.path.getsize(stl) == 84 + 50 * 96


def test_a_deck_of_many_sets_keeps_a_short_report(tmp_path):
    # Abaqus/CAE writes a set per feature; 5,000 of them give 32 entries and
    # one with the count of the rest.
    text = open(fixture("gmsh_c3d4.inp")).read()
    text += "".join(f"*NSET, NSET=N{k}\n{k % 14 + 1}\n" for k in range(5000))
    deck = tmp_path / "sets.inp"
    deck.write_text(text)
    _, report = import_deck(str(deck), tmp_path)
    keywords = len(re.findall(r"^\*(NSET|ELSET)", text, re.M | re.I))
    entries = report["entities"]
    listed = [e for e in entries if e["entity"].startswith("keyword_")]
    (rest,) = [e for e in entries if e["entity"] == "other_keywords"]
    assert len(listed) == 32 and len(entries) < 45
    assert len(listed) + rest["count"] == keywords
    assert rest["note"] == f"{keywords - 32} more unsupported keywords"


def value_error(fn):
    with pytest.raises(ValueError) as info:
        fn()
    return str(info.value)


@pytest.mark.parametrize("content, text", [
    (b"", "Parse error: empty input"),
    (b"** comment only\n\n", "Parse error: empty input"),
    (b"*NODE\nx1, 0, 0, 0\n", "Parse error: bad node id: x1"),
    (b"*NODE\n2, 1.5D0, 0, 0\n", "Parse error: bad x: 1.5D0"),
    (b"*ELEMENT, TYPE=C3D4\n1, 1, 2, 3, -4\n", "Parse error: bad node id in element: 1, 1, 2, 3, -4"),
    (b"*HEADING\ncaf\xe9\n", "IO error: stream did not contain valid UTF-8"),
])
def test_bad_decks_are_one_line_value_errors_and_leave_no_output(tmp_path, content, text):
    deck = tmp_path / "bad.inp"
    deck.write_bytes(content)
    out = tmp_path / "out.qvob"
    assert value_error(lambda: qvo.convert(str(deck), str(out))) == text
    assert not out.exists()


def test_directory_and_missing_file(tmp_path):
    folder = tmp_path / "deck.inp"
    folder.mkdir()
    assert value_error(lambda: qvo.convert(str(folder), str(tmp_path / "o.qvo"))) == \
        "IO error: Is a directory (os error 21)"
    assert value_error(lambda: qvo.convert(str(tmp_path / "none.inp"), str(tmp_path / "o.qvo"))) == \
        "IO error: No such file or directory (os error 2)"


def test_malformed_property_and_load_lines_never_fail(tmp_path):
    deck = tmp_path / "loose.inp"
    deck.write_text("*NODE\n1, 0, 0, 0\n*MATERIAL, NAME=M\n*ELASTIC\nE, nu\n*DENSITY\n\u00e9\n"
                    "*STEP\n*BOUNDARY\nA, B, C, D\n*CLOAD\nx, y, z\n*DLOAD\n1, P\u00e9, q\n*END STEP\n")
    doc, report = import_deck(str(deck), tmp_path)
    part = doc["parts"][0]
    assert part["semantics"]["materials"][0]["elastic_modulus"]["value"] == 0.0
    # The BOUNDARY line names no node: no condition, a dropped entry.
    (bc,) = part["semantics"]["boundary_conditions"]
    assert bc["face_group"] == "elem_1_face_P\u00e9"
    assert [e["entity"] for e in report["entities"]] == ["boundary_condition", "point_load",
                                                          "units_assumed", "distributed_load", "node"]
    assert report["entities"][0]["status"] == "dropped"


def entries_by_name(report):
    return {e["entity"]: e for e in report["entities"]}


def test_deck_cut_in_an_element_line_says_what_made_no_faces(tmp_path):
    # meshio refuses the cut deck and ccx stops on it after 20 elements; the
    # deck without its broken line is what both read.
    cut = fixture("ccx_cubespring_cut.inp")
    # (meshio reports its read error by exiting.)
    with pytest.raises((ValueError, SystemExit)):
        meshio.read(cut, file_format="abaqus")
    whole = tmp_path / "whole.inp"
    whole.write_text(open(cut).read().rstrip("\n").rsplit("\n", 1)[0] + "\n")
    peer = meshio.read(str(whole), file_format="abaqus")
    (block,) = peer.cells
    doc, report = import_deck(cut, tmp_path)
    entries = entries_by_name(report)
    assert entries["element_C3D8R"] == {
        "entity": "element_C3D8R", "count": len(block.data) + 1, "status": "approximate",
        "note": "1 made no faces; see elements_without_faces"}
    assert entries["elements_without_faces"] == {
        "entity": "elements_without_faces", "count": 1, "status": "dropped",
        "note": "1 elements make no faces: 1 hold fewer node ids than their type"}
    (part,) = doc["parts"]
    assert len(part["geometry"]["mesh"]["faces"]) == 12 * len(block.data)
    assert entries["node"]["count"] == len(peer.points)
    assert report["overall"] == "degraded"


def test_calculix_element_types_end_their_lines_by_their_node_count(tmp_path):
    # Every C3D8I line ends in ", "; ccx counts 15 elements.
    _, report = import_deck(fixture("ccx_dloadlinI.inp"), tmp_path)
    assert entries_by_name(report)["element_C3D8I"] == {
        "entity": "element_C3D8I", "count": 15, "status": "dropped",
        "note": "unsupported element type: C3D8I"}


def test_keyword_line_ending_in_a_comma_keeps_its_data(tmp_path):
    # ccx reads the line after "*BOUNDARY," as data, node 30 fixed in six DOFs.
    doc, report = import_deck(fixture("ccx_rot1_comma.inp"), tmp_path)
    assert entries_by_name(report)["boundary_condition"] == {
        "entity": "boundary_condition", "count": 1, "status": "lossless",
        "note": "6 pinned DOFs"}
    assert doc["parts"][0]["semantics"]["boundary_conditions"] == [
        {"face_group": "node_30", "type": "fixed_displacement",
         "value": {"value": 0.0, "unit": "mm"}}]
    # At the model level the keyword's entry names the keyword, not its data.
    _, branch = import_deck(fixture("ccx_branch1.inp"), tmp_path)
    names = [e["entity"] for e in branch["entities"]]
    assert "keyword_BOUNDARY" in names
    assert not [n for n in names if "500" in n]


def test_material_options_without_a_field_are_reported_by_material(tmp_path):
    # The solid section's material keeps the DENSITY after its CONDUCTIVITY.
    doc, report = import_deck(fixture("ccx_gaspres.inp"), tmp_path)
    (part,) = doc["parts"]
    (material,) = part["semantics"]["materials"]
    assert (material["name"], material["elastic_modulus"]["value"], material["poisson_ratio"],
            material["density"]["value"]) == ("EL", 210000.0, 0.3, 7.8e-9)
    notes = {(e["entity"], e.get("note")) for e in report["entities"]}
    for keyword, material in [("CONDUCTIVITY", "EL"), ("CONDUCTIVITY", "GAS"),
                              ("FLUID CONSTANTS", "GAS"), ("SPECIFIC GAS CONSTANT", "GAS")]:
        assert ("keyword_" + keyword,
                "material property not represented: material " + material) in notes
    assert "keyword_DENSITY" not in {e["entity"] for e in report["entities"]}


def abaqus_placed(points, translation, axis_from=(0, 0, 0), axis_to=(0, 0, 1), degrees=0.0):
    """Points of a part as an Abaqus instance places them: moved by the
    translation, then turned about the axis through its two points."""
    a = np.asarray(axis_from, dtype=np.float64)
    u = np.asarray(axis_to, dtype=np.float64) - a
    u /= np.linalg.norm(u)
    c, s = np.cos(np.radians(degrees)), np.sin(np.radians(degrees))
    k = np.array([[0, -u[2], u[1]], [u[2], 0, -u[0]], [-u[1], u[0], 0]])
    r = np.eye(3) + s * k + (1 - c) * (k @ k)
    return (np.asarray(points) + translation - a) @ r.T + a


def test_cae_instances_place_their_parts_in_an_stl_export(tmp_path):
    from stl import mesh as stl_mesh

    doc, report = import_deck(fixture("hand_cae_placed.inp"), tmp_path)
    assert [p["name"] for p in doc["parts"]] == ["Bracket", "Pin"]
    assert [i["name"] for i in doc["assembly"]["instances"]] == ["Bracket-1", "Pin-1", "Pin-2"]
    out = tmp_path / "placed.stl"
    qvo.convert(fixture("hand_cae_placed.inp"), str(out))
    corners = stl_mesh.Mesh.from_file(str(out)).vectors.reshape(-1, 3)
    assert len(corners) == 3 * 4 * 3  # three instances of four triangles
    bracket = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], dtype=np.float64)
    pin = 2 * bracket
    expected = [bracket, abaqus_placed(pin, (10, 0, 0)),
                abaqus_placed(pin, (0, 5, 0), (1, 0, 0), (1, 0, 1), 90.0)]
    for k, points in enumerate(expected):
        got = np.unique(corners[12 * k:12 * (k + 1)], axis=0)
        np.testing.assert_allclose(got, np.unique(points, axis=0), atol=1e-6)

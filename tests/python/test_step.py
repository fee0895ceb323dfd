"""STEP import through the module, checked against OpenCASCADE's reading of
the same files (tests/fixtures/step/occt_figures.json, written by
make_occt_fixtures.sh): per solid the faces and the distinct EDGE_CURVE and
VERTEX_POINT its loops reach, the surface kinds, the parts and their names,
every part placed in the world by the assembly, the curve each edge lies on,
the senses the model keeps no trace of, the shells, bounds, loops and edge
uses the solids reach, and the length unit; and the refusals of bad input."""

import json
import os
import re

import pytest

import qvo

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures", "step")
with open(os.path.join(FIXTURES, "occt_figures.json")) as f:
    FIGURES = json.load(f)


def fixture(name):
    return os.path.join(FIXTURES, name)


def import_doc(path, tmp_path, **kw):
    out = str(tmp_path / "imported.qvo")
    reports = json.loads(qvo.convert(path, out, **kw))
    return json.loads(qvo.load_json(out)), reports


def value_error(call):
    with pytest.raises(ValueError) as err:
        call()
    assert type(err.value) is ValueError
    return str(err.value)


def part_topology(part):
    brep = part["geometry"]["brep"]
    edges = {e["id"] for e in brep["edges"]}
    vertices = {v["id"] for v in brep["vertices"]}
    return [len(brep["faces"]), len(edges), len(vertices)]


@pytest.mark.parametrize("name", sorted(FIGURES))
def test_solids_match_opencascade(name, tmp_path):
    doc, reports = import_doc(fixture(name), tmp_path)
    figures = FIGURES[name]
    # A faceted B-rep writes no edge or vertex: its topology is the one
    # OpenCASCADE builds from the polygons.
    solids = figures["solids"] or figures["shape_solids"]
    assert sorted(part_topology(p) for p in doc["parts"]) == sorted(solids)
    ours = {tuple(sorted(f["surface"] for f in p["geometry"]["brep"]["faces"]))
            for p in doc["parts"]}
    # OpenCASCADE lists a solid once per placed instance; the kinds agree.
    assert ours == {tuple(k) for k in figures["surface_kinds"]}
    # The first three counts are what the mapping made: every face and edge
    # of these files belongs to a solid, so they are the distinct ids over the
    # parts; a vertex no edge reaches (a sphere's pole) is made but in no part.
    (report,) = reports
    assert [e["entity"] for e in report["entities"][:3]] == [
        "VERTEX_POINT", "EDGE_CURVE", "ADVANCED_FACE"]
    made = {e["entity"]: e["count"] for e in report["entities"][:3]}
    distinct = {key: len({x["id"] for p in doc["parts"] for x in p["geometry"]["brep"][key]})
                for key in ("vertices", "edges", "faces")}
    assert made["ADVANCED_FACE"] == distinct["faces"]
    assert made["EDGE_CURVE"] == distinct["edges"]
    assert made["VERTEX_POINT"] >= distinct["vertices"]
    assert doc["provenance"]["tool_of_origin"]["name"] == "qvo-step"
    assert doc["provenance"]["conversion_fidelity"] == report["overall"]


def rows3(matrix):
    return [list(map(float, r)) for r in matrix[:3]]


def close(a, b, tol=1e-9):
    return all(abs(x - y) <= tol * max(1.0, abs(y)) for x, y in zip(a, b))


def expected_instances(figures):
    """OpenCASCADE places a component once; the document places each of its
    solids: Pin-1, Pin-1__2, ... over the parts Pin, Pin__2, ..."""
    out = []
    for leaf in figures["placements"]:
        for k in range(leaf["solids"]):
            suffix = "" if k == 0 else f"__{k + 1}"
            out.append((leaf["path"] + suffix, leaf["part"] + suffix, leaf))
    return sorted(out, key=lambda t: t[0])


@pytest.mark.parametrize("name", sorted(FIGURES))
def test_placements_match_opencascade(name, tmp_path):
    doc, _ = import_doc(fixture(name), tmp_path)
    parts = {p["id"]: p for p in doc["parts"]}
    ours = sorted(doc["assembly"].get("instances", []), key=lambda i: i["name"])
    theirs = expected_instances(FIGURES[name])
    assert [(i["name"], parts[i["part_ref"]]["name"]) for i in ours] == \
        [(path, part) for path, part, _ in theirs]
    faces = {}
    for inst, (_, _, leaf) in zip(ours, theirs):
        assert inst["transform"][3] == [0.0, 0.0, 0.0, 1.0]
        for a, b in zip(rows3(inst["transform"]), leaf["matrix"]):
            assert close(a, b), (inst["name"], a, b)
        brep = parts[inst["part_ref"]]["geometry"]["brep"]
        faces[leaf["path"]] = faces.get(leaf["path"], 0) + len(brep["faces"])
    assert faces == {leaf["path"]: leaf["faces"] for leaf in FIGURES[name]["placements"]
                     if leaf["solids"]}


def test_both_relationship_orders_place_alike(tmp_path):
    flat, _ = import_doc(fixture("occt_flat_assembly.step"), tmp_path)
    swapped, _ = import_doc(fixture("occt_flat_assembly_parent_first.step"), tmp_path)
    pairs = list(zip(flat["assembly"]["instances"], swapped["assembly"]["instances"]))
    assert len(pairs) == 3
    for a, b in pairs:
        assert a["name"] == b["name"]
        for ra, rb in zip(a["transform"], b["transform"]):
            assert close(ra, rb, 1e-12), (a["name"], ra, rb)


@pytest.mark.parametrize("name", sorted(FIGURES))
def test_instances_name_parts_that_exist(name, tmp_path):
    doc, _ = import_doc(fixture(name), tmp_path)
    ids = {p["id"] for p in doc["parts"]}
    assert all(i["part_ref"] in ids for i in doc["assembly"].get("instances", []))
    findings = json.loads(qvo.validate(str(tmp_path / "imported.qvo"), "mech"))
    assert not [f for f in findings if f["code"] == "dangling_instance_ref"]


def written(name, entity):
    """How many simple instances of `entity` the fixture's text holds."""
    with open(fixture(name)) as f:
        return len(re.findall(r"#\d+\s*=\s*" + entity + r"\s*\(", f.read()))


@pytest.mark.parametrize("name", sorted(FIGURES))
def test_part_names_match_opencascade(name, tmp_path):
    doc, reports = import_doc(fixture(name), tmp_path)
    theirs = sorted(part + ("" if k == 0 else f"__{k + 1}")
                    for part, solids in FIGURES[name]["parts"] for k in range(solids))
    assert sorted(p["name"] for p in doc["parts"]) == theirs
    (report,) = reports
    entries = {e["entity"]: e for e in report["entities"]}
    product = entries["PRODUCT"]
    assert (product["status"], product.get("note")) == ("lossless", "mapped to part names")
    # One product per name the parts carry (Pin, Pin__2 are one product's);
    # the assembly's own products name nothing the document holds.
    named = {re.sub(r"__\d+$", "", p["name"]) for p in doc["parts"]}
    assert product["count"] == len(named)
    rest = written(name, "PRODUCT") - len(named)
    assert entries.get("products_naming_no_part", {}).get("count", 0) == rest


# OpenCASCADE's names of the units the document keeps as written.
LABELS = {"millimetre": "mm", "centimetre": "cm", "metre": "m", "INCH": "inch"}

# Per curve kind: the parameter record and its fields, each a length or not.
PARAMETERS = {
    "line": ("line", {"point": True, "direction": False}),
    "circle": ("circle", {"center": True, "axis": False, "radius": True}),
    "ellipse": ("ellipse", {"center": True, "axis": False, "semi_major": True,
                            "semi_minor": True}),
    "nurbs": ("nurbs_curve", {"degree": False, "control_points": True, "knots": False}),
}


def scaled(value, factor):
    if isinstance(value, list):
        return [scaled(v, factor) for v in value]
    return value * factor


def flat(value):
    if isinstance(value, list):
        return [x for v in value for x in flat(v)]
    return [value]


@pytest.mark.parametrize("name", sorted(FIGURES))
def test_edge_curves_match_opencascade(name, tmp_path):
    """The curve each edge lies on, surface and trimmed curves looked
    through, against OpenCASCADE's entity model; lengths in the part's unit."""
    doc, reports = import_doc(fixture(name), tmp_path)
    figures = FIGURES[name]
    factor = 1.0 if LABELS.get(figures["length_unit"]["names"][0]) else \
        figures["length_unit"]["mm_per_unit"]
    seen = 0
    for part in doc["parts"]:
        brep = part["geometry"]["brep"]
        for edge in brep["edges"]:
            if figures["polygon_edges"]:
                continue  # polygon sides: test_polygon_sides_match_opencascade
            theirs = figures["edge_curves"][edge["id"]]
            assert edge["curve"] == theirs["kind"], edge["id"]
            params = brep.get("curve_params", {}).get(edge["id"])
            if theirs["kind"] == "other":
                assert params is None
                continue
            kind, fields = PARAMETERS[theirs["kind"]]
            assert params["kind"] == kind
            for field, is_length in fields.items():
                want = scaled(theirs[field], factor) if is_length else theirs[field]
                assert close(flat(params[field]), flat(want), 1e-12), (edge["id"], field)
            seen += 1
    (report,) = reports
    edge_entry = report["entities"][1]
    bare = sum(1 for c in figures["edge_curves"].values() if c["kind"] == "other")
    assert edge_entry["status"] == ("approximate" if bare else "lossless")
    assert seen > 0 or not figures["edge_curves"]  # a whole sphere has no edge


@pytest.mark.parametrize("name", sorted(n for n in FIGURES if FIGURES[n]["polygon_edges"]))
def test_polygon_sides_match_opencascade(name, tmp_path):
    """Faceted B-reps: each polygon side is one line edge between its corners,
    shared by the facets on both sides, as OpenCASCADE builds the edges."""
    doc, reports = import_doc(fixture(name), tmp_path)

    def side(a, b):
        return tuple(sorted((tuple(round(x, 9) for x in a), tuple(round(x, 9) for x in b))))

    theirs = sorted(side(a, b) for a, b in FIGURES[name]["polygon_edges"])
    ours = []
    for part in doc["parts"]:
        brep = part["geometry"]["brep"]
        at = {v["id"]: v["point"] for v in brep["vertices"]}
        for edge in brep["edges"]:
            start, end = (at[v] for v in edge["vertices"])
            ours.append(side(start, end))
            line = brep["curve_params"][edge["id"]]
            length = sum((e - s) ** 2 for s, e in zip(start, end)) ** 0.5
            assert edge["curve"] == "line" and line["kind"] == "line"
            assert close(line["point"], start)
            assert close(line["direction"], [(e - s) / length for s, e in zip(start, end)])
    assert sorted(ours) == theirs
    (report,) = reports
    assert [(e["entity"], e["count"], e["status"]) for e in report["entities"][:2]] == [
        ("VERTEX_POINT", FIGURES[name]["shape_solids"][0][2], "lossless"),
        ("EDGE_CURVE", len(theirs), "lossless")]


def counted(n, one, many):
    return f"{n} {one if n == 1 else many}"


@pytest.mark.parametrize("name", sorted(FIGURES))
def test_senses_the_model_drops_are_reported(name, tmp_path):
    _, reports = import_doc(fixture(name), tmp_path)
    entries = {e["entity"]: e for e in reports[0]["entities"]}
    senses = FIGURES[name]["senses"]
    expect = {
        "ADVANCED_FACE": (senses["reversed_faces"], counted(senses["reversed_faces"], "face",
                                                            "faces") + " reversed"),
        "ORIENTED_EDGE": (senses["reversed_edge_uses"],
                          counted(senses["reversed_edge_uses"], "edge use", "edge uses") +
                          " reversed"),
        # Faceted B-reps bound their faces by polygons.
        "POLY_LOOP" if "POLY_LOOP" in entries else "EDGE_LOOP": (
            senses["faces_with_several_bounds"],
            counted(senses["faces_with_several_bounds"], "face", "faces") + " with several loops"),
        "FACE_BOUND": (senses["reversed_bounds"],
                       counted(senses["reversed_bounds"], "bound", "bounds") + " reversed"),
    }
    for entity, (n, text) in expect.items():
        entry = entries.get(entity)
        if entry is None:
            assert n == 0
            continue
        assert (text in entry.get("note", "")) == (n > 0), (entity, entry)
        if n:
            assert entry["status"] == "approximate"


@pytest.mark.parametrize("name", sorted(FIGURES))
def test_length_units_match_opencascade(name, tmp_path):
    doc, reports = import_doc(fixture(name), tmp_path)
    unit = FIGURES[name]["length_unit"]
    label = LABELS.get(unit["names"][0], "mm")
    assert {p["semantics"]["coordinate_system"]["length_unit"] for p in doc["parts"]} == {label}
    entries = [e for e in reports[0]["entities"] if e["entity"] == "length_unit"]
    if unit["names"][0] in LABELS:
        assert entries == []
    else:
        assert [e["status"] for e in entries] == ["approximate"]
        assert entries[0]["note"].startswith(unit["names"][0] + " scaled to mm by ")
    if doc["assembly"].get("instances"):
        return  # OpenCASCADE's vertices are placed; the parts' are not
    mm = {"mm": 1.0, "cm": 10.0, "m": 1000.0, "inch": 25.4}[label]
    boxes = [p["bounding_box"] for p in doc["parts"]]
    ours = [[min(b["min"][k] for b in boxes) * mm for k in range(3)],
            [max(b["max"][k] for b in boxes) * mm for k in range(3)]]
    theirs = unit["vertex_box_mm"]
    if any(s == [1, 0, 1] for s in FIGURES[name]["solids"]):
        # OpenCASCADE gives a whole sphere (one face, one vertex loop) a
        # second pole the file does not hold: its box only encloses ours.
        assert all(t - 1e-9 <= o for o, t in zip(ours[0], theirs[0])), (ours, theirs)
        assert all(o <= t + 1e-9 for o, t in zip(ours[1], theirs[1])), (ours, theirs)
        return
    assert close(ours[0], theirs[0]) and close(ours[1], theirs[1]), (ours, theirs)


SURFACE_RADII = {"cylinder": "cylinder", "sphere": "sphere"}


def distinct_mm(values, factor):
    return sorted({round(v * factor, 9) for v in values})


@pytest.mark.parametrize("name", sorted(FIGURES))
def test_radii_match_opencascade(name, tmp_path):
    """Every cylinder and sphere face carries its radius, and the radii are
    OpenCASCADE's reading of the file in millimetres; every circle's radius
    is among OpenCASCADE's (which adds seam circles of its own)."""
    doc, _ = import_doc(fixture(name), tmp_path)
    figures = FIGURES[name]
    mm = figures["length_unit"]["mm_per_unit"]
    ours = {"cylinder": [], "sphere": [], "circle": []}
    for part in doc["parts"]:
        brep = part["geometry"]["brep"]
        for face in brep["faces"]:
            if face["surface"] in SURFACE_RADII:
                params = brep.get("surface_params", {}).get(face["id"])
                assert params is not None, (name, face["id"])
                ours[face["surface"]].append(params["radius"])
        for edge in brep["edges"]:
            if edge["curve"] == "circle":
                ours["circle"].append(brep["curve_params"][edge["id"]]["radius"])
    theirs = figures["radii_mm"]
    for kind in SURFACE_RADII:
        assert distinct_mm(ours[kind], mm) == distinct_mm(theirs.get(kind, []), 1.0), kind
    assert set(distinct_mm(ours["circle"], mm)) <= set(distinct_mm(theirs.get("circle", []), 1.0))


# Entities the parts are made through. (Curves under no edge, such as the
# wireframe curve sets gmsh writes, are rightly not all mapped.)
THROUGH = ("MANIFOLD_SOLID_BREP", "CLOSED_SHELL", "VERTEX_LOOP", "AXIS2_PLACEMENT_3D")
# Mapped whole, but the faces do not keep which shell they came from.
THROUGH_AS_FACES = ("BREP_WITH_VOIDS", "ORIENTED_CLOSED_SHELL")


@pytest.mark.parametrize("name", sorted(FIGURES))
def test_what_the_parts_are_made_through_is_reported_mapped(name, tmp_path):
    _, reports = import_doc(fixture(name), tmp_path)
    entries = {e["entity"]: e for e in reports[0]["entities"]}
    for entity in THROUGH:
        if entity in entries:
            assert entries[entity]["status"] == "lossless", entries[entity]
    for entity in THROUGH_AS_FACES:
        if entity in entries:
            assert entries[entity]["status"] == "approximate", entries[entity]
            assert entries[entity]["note"].startswith("mapped to parts; "), entries[entity]
    solids = sum(entries[e]["count"] for e in ("MANIFOLD_SOLID_BREP", "BREP_WITH_VOIDS")
                 if e in entries)
    assert solids == len(FIGURES[name]["solids"])


TOPOLOGY = ("CLOSED_SHELL", "ORIENTED_CLOSED_SHELL", "FACE_BOUND", "FACE_OUTER_BOUND",
            "EDGE_LOOP", "POLY_LOOP", "VERTEX_LOOP", "ORIENTED_EDGE")


@pytest.mark.parametrize("name", sorted(FIGURES))
def test_topology_counts_what_the_solids_reach(name, tmp_path):
    """Shells, bounds, loops and edge uses count the distinct instances that
    OpenCASCADE's entity model reaches from the solids; the rest of the file
    (a surface model's) is dropped in one entry, name by name."""
    doc, reports = import_doc(fixture(name), tmp_path)
    entries = {e["entity"]: e for e in reports[0]["entities"]}
    reached = FIGURES[name]["reached_topology"]
    left = {}
    for entity in TOPOLOGY:
        n, count = reached.get(entity, 0), written(name, entity)
        entry = entries.get(entity)
        if count == 0:
            assert entry is None, entry
        elif n == 0:
            assert (entry["count"], entry["status"]) == (count, "dropped"), entry
        else:
            assert entry["count"] == n and entry["status"] != "dropped", entry
            if count > n:
                left[entity] = count - n
    outside = entries.get("topology_in_no_part")
    if not left:
        assert outside is None, outside
    else:
        assert (outside["count"], outside["status"]) == (sum(left.values()), "dropped")
        for entity, n in left.items():
            assert f"{entity} {n}" in outside["note"]
    # A solid is in a part when its part holds a face.
    solids = sum(entries[e]["count"] for e in ("MANIFOLD_SOLID_BREP", "BREP_WITH_VOIDS",
                                              "FACETED_BREP") if e in entries)
    assert solids == sum(1 for p in doc["parts"] if p["geometry"]["brep"]["faces"])


def test_placements_omitting_their_directions_keep_their_geometry(tmp_path):
    """Rhino and CATIA write AXIS2_PLACEMENT_3D('',#5,$,$): the cylinders and
    circles on such placements keep their parameters, with the radius
    OpenCASCADE reads (100.000038 mm for 10.0000038 cm)."""
    name = "occt_omitted_directions.step"
    with open(fixture(name)) as f:
        text = f.read()
    assert ",$,$);" in text and ",$,#" in text and "#171,$);" in text
    doc, reports = import_doc(fixture(name), tmp_path)
    radii = sorted(p["geometry"]["brep"]["surface_params"][f["id"]]["radius"]
                   for p in doc["parts"] for f in p["geometry"]["brep"]["faces"]
                   if f["surface"] == "cylinder")
    assert radii == [2.0, 3.0, 10.0000038]
    assert radii[-1] * 10 == pytest.approx(max(FIGURES[name]["radii_mm"]["cylinder"]), abs=1e-9)
    entries = {e["entity"]: (e["status"], e.get("note")) for e in reports[0]["entities"]}
    for entity in ("CYLINDRICAL_SURFACE", "PLANE", "CIRCLE"):
        assert entries[entity] == ("lossless", "parameters preserved"), entity
    assert entries["AXIS2_PLACEMENT_3D"] == ("lossless", "consumed via parameter resolution")
    assert "surface parameters not evaluated" not in entries["ADVANCED_FACE"][1]


def test_names_broken_across_lines_are_read_whole(tmp_path):
    """The connector assembly with its product's and occurrences' names
    broken across lines, as writers that wrap long strings at a column write
    them: OpenCASCADE reads the names of the unbroken file, and so does the
    importer."""
    name = "occt_wrapped_names.step"
    with open(fixture(name)) as f:
        assert f.read().count("'Conn\nector") == 4
    assert FIGURES[name]["parts"] == FIGURES["occt_connector_assembly.step"]["parts"]
    wrapped, _ = import_doc(fixture(name), tmp_path)
    plain, _ = import_doc(fixture("occt_connector_assembly.step"), tmp_path)
    assert sorted(p["name"] for p in wrapped["parts"]) == \
        sorted(p["name"] for p in plain["parts"])
    assert [i["name"] for i in wrapped["assembly"]["instances"]] == \
        [i["name"] for i in plain["assembly"]["instances"]]
    assert not any("\n" in p["name"] for p in wrapped["parts"])


def test_a_whole_sphere_keeps_the_vertex_of_its_loop(tmp_path):
    doc, reports = import_doc(fixture("occt_sphere.step"), tmp_path)
    (part,) = doc["parts"]
    (point,) = FIGURES["occt_sphere.step"]["loop_vertices"]
    assert [v["point"] for v in part["geometry"]["brep"]["vertices"]] == [point]
    assert part["bounding_box"] == {"min": point, "max": point}
    entries = {e["entity"]: (e["status"], e.get("note")) for e in reports[0]["entities"]}
    assert entries["VERTEX_LOOP"] == ("lossless", "vertex kept with its face")


def test_nurbs_faces_carry_their_parameters(tmp_path):
    doc, reports = import_doc(fixture("occt_nurbs.step"), tmp_path)
    kinds = {}
    for p in doc["parts"]:
        brep = p["geometry"]["brep"]
        for f in brep["faces"]:
            params = brep.get("surface_params", {}).get(f["id"])
            kinds.setdefault(f["surface"], []).append(params and params["kind"])
    assert set(kinds["nurbs"]) == {"nurbs_surface"}
    assert set(kinds["other"]) == {None}  # the rational, complex-instance form
    (report,) = reports
    statuses = {e["entity"]: e["status"] for e in report["entities"]}
    assert statuses["B_SPLINE_SURFACE_WITH_KNOTS"] == "approximate"
    assert statuses["ADVANCED_FACE"] == "approximate"


def test_stp_and_format_from(tmp_path):
    src = tmp_path / "copy.stp"
    with open(fixture("gmsh_boolean.step"), "rb") as f:
        src.write_bytes(f.read())
    doc, _ = import_doc(str(src), tmp_path)
    assert len(doc["parts"]) == 1
    other = tmp_path / "noext"
    other.write_bytes(src.read_bytes())
    doc2, _ = import_doc(str(other), tmp_path, format_from="step")
    assert [part_topology(p) for p in doc2["parts"]] == [part_topology(p) for p in doc["parts"]]


def data_file(data, file_name=""):
    return ("ISO-10303-21;\nHEADER;\nFILE_NAME('" + file_name + "','',(''),(''),'','','');\n"
            "ENDSEC;\nDATA;\n" + data + "\nENDSEC;\nEND-ISO-10303-21;\n")


def test_a_file_without_solids_is_one_part_named_by_its_stem(tmp_path):
    src = tmp_path / "bracket.stp"
    src.write_text(data_file("#1=CARTESIAN_POINT('',(1.,2.,3.));#2=VERTEX_POINT('',#1);"))
    doc, reports = import_doc(str(src), tmp_path)
    assert [p["name"] for p in doc["parts"]] == ["bracket"]
    assert doc["parts"][0]["geometry"]["brep"]["vertices"] == [
        {"id": "#2", "point": [1.0, 2.0, 3.0]}]
    assert reports[0]["entities"][3] == {
        "entity": "CARTESIAN_POINT", "count": 1, "status": "approximate",
        "note": "only vertex-referenced points preserved"}


BAD_INPUTS = [
    ("not_step", b"solid x\nendsolid x\n", "Not a STEP Part 21 file"),
    ("bom", b"\xef\xbb\xbf" + data_file("#1=F();").encode(), "Not a STEP Part 21 file"),
    ("no_data", b"ISO-10303-21;\nHEADER;\nENDSEC;\n", "Parse error: missing DATA section"),
    ("truncated", b"ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=F(1.,\nENDSEC;",
     "Parse error: unexpected end of input"),
    ("malformed", data_file("#1=F(1.);\n#2 G();").encode(),
     "Parse error: expected '=' at position 14"),
    ("nested", data_file("#1=F(" + "(" * 100000 + ");").encode(),
     "Parse error: nesting too deep at position 262"),
    ("multiplicity", data_file(
        "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=VERTEX_POINT('',#1);"
        "#3=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1),.U.,.F.,.F.,(1.E18),(0.),.U.);"
        "#4=EDGE_CURVE('',#2,#2,#3,.T.);").encode(), None),
    ("not_utf8", data_file("#1=F('\xff');").encode("latin-1"),
     "I/O error: stream did not contain valid UTF-8"),
]


@pytest.mark.parametrize("name,data,text", BAD_INPUTS, ids=[b[0] for b in BAD_INPUTS])
def test_bad_input_is_one_line_and_writes_nothing(name, data, text, tmp_path):
    src = tmp_path / "in.step"
    src.write_bytes(data)
    out = tmp_path / "out.qvo"
    out.write_text("keep me")
    message = value_error(lambda: qvo.convert(str(src), str(out)))
    if text is None:
        assert message.startswith("Parse error: content expands past "), message
    else:
        assert message == text
    assert "\n" not in message
    assert out.read_text() == "keep me"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.step", "out.qvo"]


def test_missing_file(tmp_path):
    assert value_error(lambda: qvo.convert(str(tmp_path / "none.step"), str(tmp_path / "o.qvo"))) \
        == "I/O error: No such file or directory (os error 2)"

"""STEP import through the module, checked against OpenCASCADE's reading of
the same files (tests/fixtures/step/occt_figures.json, written by
make_occt_fixtures.sh): per solid the faces and the distinct EDGE_CURVE and
VERTEX_POINT its loops reach, the surface kinds, and the assembly placements;
and the refusals of bad input."""

import json
import os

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
    assert sorted(part_topology(p) for p in doc["parts"]) == sorted(figures["solids"])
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


def sort_key(matrix):
    return [round(x, 6) + 0.0 for r in matrix for x in r]


@pytest.mark.parametrize("name", sorted(FIGURES))
def test_placements_match_opencascade(name, tmp_path):
    doc, _ = import_doc(fixture(name), tmp_path)
    ours = sorted((rows3(i["transform"]) for i in doc["assembly"].get("instances", [])),
                  key=sort_key)
    theirs = sorted(FIGURES[name]["placements"], key=sort_key)
    assert len(ours) == len(theirs)
    for a, b in zip(ours, theirs):
        assert all(abs(x - y) <= 1e-9 for ra, rb in zip(a, b) for x, y in zip(ra, rb)), (a, b)
        assert doc["assembly"]["instances"][0]["transform"][3] == [0.0, 0.0, 0.0, 1.0]


def test_instances_place_the_solids_they_name(tmp_path):
    doc, _ = import_doc(fixture("occt_nested_assembly.step"), tmp_path)
    ids = {p["id"]: p for p in doc["parts"]}
    refs = sorted(ids[i["part_ref"]]["name"] if i["part_ref"] in ids else "product " + i["part_ref"]
                  for i in doc["assembly"]["instances"])
    # Leaf occurrences reach their solid's part; the sub-assembly stays a name.
    assert refs == ["product Sub", "product Sub", "solid_1", "solid_2"]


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

"""STEP import through OpenCASCADE, reached through `convert`: a valid file
whose FILE_DESCRIPTION holds "DATA;" leaves the importer's own reading without
topology, so the complete reader takes over. The box was written by
OpenCASCADE in inches (tests/step_bridge/make_fixtures.sh)."""

import json
import os

import qvo

BOX = os.path.join(os.path.dirname(__file__), "..", "fixtures", "step_bridge", "box_inch.step")


def box_text():
    with open(BOX) as f:
        text = f.read()
    described = text.replace("FILE_DESCRIPTION(('Open CASCADE Model')", "FILE_DESCRIPTION(('DATA;')")
    assert described != text
    return described


def convert(text, tmp_path):
    src = tmp_path / "box.step"
    src.write_text(text)
    out = tmp_path / "box.qvo"
    reports = json.loads(qvo.convert(str(src), str(out)))
    return json.loads(qvo.load_json(str(out))), reports


def test_fallback_maps_the_solid_with_exact_faces(tmp_path, capfd):
    doc, reports = convert(box_text(), tmp_path)
    assert capfd.readouterr() == ("", "")
    assert len(reports) == 1
    report = reports[0]
    assert [(e["entity"], e["count"], e["status"], e["note"]) for e in report["entities"]] == [
        ("VERTEX_POINT", 48, "lossless", "OCCT bridge"),
        # OpenCASCADE writes its edges over surface curves, stored as chords.
        ("EDGE_CURVE", 24, "approximate", "OCCT bridge"),
        ("ADVANCED_FACE", 6, "lossless", "OCCT bridge"),
    ]
    assert report["overall"] == "approximate"
    provenance = doc["provenance"]
    assert provenance["tool_of_origin"]["name"] == "qvo-step (OCCT bridge)"
    assert provenance["tool_of_origin"]["version"] == "1.0.2"
    assert provenance["conversion_fidelity"] == "approximate"
    assert doc["assembly"] == {}
    [part] = doc["parts"]
    assert part["name"] == "box"
    # Lengths stay in the file's inches.
    assert part["bounding_box"] == {
        "min": [0.0, 0.0, 0.0],
        "max": [1.181102362205, 0.787401574803, 0.393700787402],
    }
    brep = part["geometry"]["brep"]
    assert [f["id"] for f in brep["faces"]] == [f"face_s0_{i}" for i in range(6)]
    assert {f["surface"] for f in brep["faces"]} == {"plane"}
    assert sorted(brep["surface_params"]) == [f"face_s0_{i}" for i in range(6)]
    for params in brep["surface_params"].values():
        assert params["kind"] == "nurbs_surface"
        assert (params["degree_u"], params["degree_v"]) == (1, 1)
        assert len(params["knots_u"]) == len(params["control_points"]) + 2
        assert "weights" not in params or params["weights"] is None
    assert {c["kind"] for c in brep["curve_params"].values()} == {"line"}
    assert brep["edges"][0] == {
        "id": "edge_s0_0",
        "curve": "other",
        "vertices": ["v_s0_0_s", "v_s0_0_e"],
    }


def test_text_the_complete_reader_refuses_keeps_the_own_result(tmp_path, capfd):
    broken = box_text().replace("#12 = CARTESIAN_POINT('',(0.,0.,0.));", "#12 = CARTESIAN_POINT(((;")
    doc, reports = convert(broken, tmp_path)
    assert capfd.readouterr() == ("", "")
    assert doc["provenance"]["tool_of_origin"]["name"] == "qvo-step"
    assert all(e.get("note") != "OCCT bridge" for e in reports[0]["entities"])
    assert all(not p["geometry"]["brep"]["faces"] for p in doc["parts"])

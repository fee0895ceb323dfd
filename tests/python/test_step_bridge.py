"""STEP import through OpenCASCADE, reached through `convert`: a valid file
whose FILE_DESCRIPTION holds "DATA;" leaves the importer's own reading without
topology, so the complete reader takes over, in a process of its own. The
fixtures were written by OpenCASCADE, the box in inches
(tests/step_bridge/make_fixtures.sh)."""

import json
import os
import random
import re
import subprocess
import sys
import textwrap

import pytest

import qvo

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures", "step_bridge")


def described(name):
    """The fixture behind a description holding "DATA;"."""
    with open(os.path.join(FIXTURES, name)) as f:
        text = f.read()
    text, n = re.subn(r"FILE_DESCRIPTION\(\('[^']*'\)", "FILE_DESCRIPTION(('DATA;')", text)
    assert n == 1
    return text


def box_text():
    return described("box_inch.step")


def edited(text, old, new):
    assert old in text
    return text.replace(old, new, 1)


FIRST_POINT = "#12 = CARTESIAN_POINT('',(0.,0.,0.));"


def children():
    """The processes this one started that are still there (running or not
    yet reaped)."""
    me = str(os.getpid())
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                # The command name may hold spaces; the parent follows it.
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[1] == me:
            found.append(int(pid))
    return found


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


# OpenCASCADE crashes on the first two and spends minutes on the third.
HOSTILE = {
    "edge that is itself": lambda: edited(
        box_text(), "#20 = ORIENTED_EDGE('',*,*,#21,.F.);", "#20 = ORIENTED_EDGE('',*,*,#20,.F.);"),
    "70,000 nested parentheses": lambda: edited(
        box_text(), FIRST_POINT, "#12 = CARTESIAN_POINT(''," + "(" * 70000 + ")" * 70000 + ");"),
    "300,000-comma point": lambda: edited(
        box_text(), FIRST_POINT, "#12 = CARTESIAN_POINT('',(1." + "," * 300000 + "));"),
}


@pytest.mark.parametrize("name", sorted(HOSTILE))
def test_text_that_breaks_opencascade_keeps_the_own_result(name, tmp_path, capfd):
    doc, reports = convert(HOSTILE[name](), tmp_path)
    assert capfd.readouterr() == ("", "")
    assert doc["provenance"]["tool_of_origin"]["name"] == "qvo-step"
    assert all(e.get("note") != "OCCT bridge" for e in reports[0]["entities"])
    assert children() == []


def test_ctrl_c_during_a_slow_fallback_ends_it_at_once(tmp_path):
    source = tmp_path / "slow.step"
    source.write_text(HOSTILE["300,000-comma point"]())
    target = tmp_path / "slow.qvo"
    # A fresh interpreter, so that a fallback that ignored the signal fails
    # the test instead of stopping the suite.
    code = textwrap.dedent(f"""
        import json, os, signal, sys, time
        sys.path.insert(0, {os.path.dirname(__file__)!r})
        import qvo
        from test_step_bridge import children
        def interrupt(signum, frame):
            raise KeyboardInterrupt
        signal.signal(signal.SIGALRM, interrupt)
        signal.setitimer(signal.ITIMER_REAL, 0.5)
        start = time.monotonic()
        try:
            qvo.convert({str(source)!r}, {str(target)!r})
            outcome = "finished"
        except KeyboardInterrupt:
            outcome = "interrupted"
        print(json.dumps([outcome, time.monotonic() - start, children()]))
    """)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=30)
    assert run.stderr == ""
    outcome, seconds, left = json.loads(run.stdout)
    assert outcome == "interrupted"
    assert seconds < 0.5 + 1.0
    assert left == []
    assert not target.exists()


def figures(doc):
    """Per part: the bounding box, every vertex and every pole."""
    out = []
    for part in doc["parts"]:
        brep = part["geometry"]["brep"]
        poles = [params["control_points"] for _, params in sorted(brep["surface_params"].items())]
        out.append((part["bounding_box"], [v["point"] for v in brep["vertices"]], poles))
    return out


def test_inch_and_millimetre_files_in_any_order_give_their_own_figures(tmp_path):
    first = {}
    for name in ["box_inch.step", "torus.step", "box_inch.step", "torus.step", "box_inch.step"]:
        doc, _ = convert(described(name), tmp_path)
        assert doc["provenance"]["tool_of_origin"]["name"] == "qvo-step (OCCT bridge)"
        assert figures(doc) == first.setdefault(name, figures(doc)), name
    box_poles = [p for grid in figures(convert(box_text(), tmp_path)[0])[0][2] for row in grid
                 for p in row]
    assert max(p[0] for p in box_poles) == 1.181102362205
    torus_poles = figures(convert(described("torus.step"), tmp_path)[0])[0][2]
    assert torus_poles[0][0][0] == [12.5, 0.0, 0.0]


def test_nothing_of_opencascade_is_mapped_into_the_caller(tmp_path):
    doc, _ = convert(box_text(), tmp_path)
    assert doc["provenance"]["tool_of_origin"]["name"] == "qvo-step (OCCT bridge)"
    with open("/proc/self/maps") as f:
        assert "libTK" not in f.read()


def mutated(text, rng):
    """One to three edits of the kinds that break OpenCASCADE's references:
    a reference pointed elsewhere, an entity dropped, a list emptied."""
    lines = text.split("\n")
    data = [i for i, line in enumerate(lines) if line.startswith("#")]
    for _ in range(rng.randint(1, 3)):
        i = rng.choice(data)
        kind = rng.randrange(3)
        if kind == 0:
            refs = re.findall(r"#\d+", lines[i].split("=", 1)[1])
            if refs:
                lines[i] = lines[i].replace(rng.choice(refs), f"#{rng.randint(1, 400)}", 1)
        elif kind == 1:
            lines[i] = ""
        else:
            lines[i] = re.sub(r"\([^()']*\)", "()", lines[i], count=1)
    return "\n".join(lines)


def test_mutated_files_that_reach_opencascade_end_in_a_result_or_a_refusal(tmp_path, capfd):
    rng = random.Random(23)
    outcomes = set()
    for _ in range(40):
        try:
            doc, reports = convert(mutated(box_text(), rng), tmp_path)
            outcomes.add(doc["provenance"]["tool_of_origin"]["name"])
            assert len(reports) == 1
        except ValueError as e:
            assert str(e).startswith("Parse error: ")
            outcomes.add("refused")
    assert capfd.readouterr() == ("", "")
    # Some keep OpenCASCADE's reading, some fall back to the own one.
    assert {"qvo-step", "qvo-step (OCCT bridge)"} <= outcomes
    assert children() == []

"""STEP import through OpenCASCADE, reached through `convert`: a faceted file
(planes bounded by polygons, as converters from meshes write them) holds no
topology the importer's own reading maps, so the complete reader takes over,
in a process of its own. The fixtures were written by OpenCASCADE, the box in
inches (tests/step_bridge/make_fixtures.sh)."""

import json
import os
import random
import re
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import qvo
from conftest import eventually

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures", "step_bridge")

# A build without OpenCASCADE installs no reader child beside the module: its
# fallback is refused for want of a reader, and nothing here can run.
READER = os.path.join(os.path.dirname(qvo.__file__), "qvo.libs", "qvo-occt-bridge")
pytestmark = pytest.mark.skipif(
    not os.access(READER, os.X_OK),
    reason="module built without the OpenCASCADE reader child (qvo.libs/qvo-occt-bridge)",
)


def fixture(name):
    with open(os.path.join(FIXTURES, name)) as f:
        return f.read()


def box_text():
    return fixture("faceted_box.step")


def edited(text, old, new):
    assert old in text
    return text.replace(old, new, 1)


FIRST_POINT = "#12 = CARTESIAN_POINT('',(0.,0.,0.));"
NOT_CARRIED = "not carried by the OCCT bridge"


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


def reader_running(pid, caller):
    """Whether `pid` is still a reader that `caller` started (the caller's
    id is among its arguments; a reader ended but not reaped has none)."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            arguments = f.read().split(b"\0")
    except (FileNotFoundError, ProcessLookupError):
        return False
    return arguments[0].endswith(b"qvo-occt-bridge") and str(caller).encode() in arguments[1:]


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
        # Polygon sides: lines, kept as they are.
        ("EDGE_CURVE", 24, "lossless", "OCCT bridge"),
        ("ADVANCED_FACE", 6, "lossless", "OCCT bridge"),
        # The product's name is nowhere in the part.
        ("PRODUCT", 1, "dropped", NOT_CARRIED),
    ]
    assert report["overall"] == "degraded"
    provenance = doc["provenance"]
    assert provenance["tool_of_origin"]["name"] == "qvo-step (OCCT bridge)"
    assert provenance["tool_of_origin"]["version"] == "1.0.2"
    assert provenance["conversion_fidelity"] == "degraded"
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
    # The first facet's polygon, (0,0,h) (0,0,0) (0,w,0) (0,w,h), side by side.
    assert brep["edges"][0] == {
        "id": "edge_s0_0",
        "curve": "line",
        "vertices": ["v_s0_0_s", "v_s0_0_e"],
    }
    assert [v["point"] for v in brep["vertices"][:2]] == [[0.0, 0.0, 0.393700787402],
                                                         [0.0, 0.0, 0.0]]


def test_assembly_and_colour_the_fallback_leaves_out_are_named(tmp_path):
    doc, [report] = convert(fixture("faceted_rack.step"), tmp_path)
    assert doc["provenance"]["tool_of_origin"]["name"] == "qvo-step (OCCT bridge)"
    assert doc["assembly"] == {}
    left_out = {e["entity"]: (e["count"], e["status"], e["note"]) for e in report["entities"][3:]}
    assert left_out == {
        "NEXT_ASSEMBLY_USAGE_OCCURRENCE": (2, "dropped", NOT_CARRIED),
        "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION": (2, "dropped", NOT_CARRIED),
        "ITEM_DEFINED_TRANSFORMATION": (2, "dropped", NOT_CARRIED),
        "PRODUCT": (2, "dropped", NOT_CARRIED),
        "STYLED_ITEM": (1, "dropped", NOT_CARRIED),
    }
    assert report["overall"] == "degraded"


def long_number_box():
    """OpenCASCADE's scanner refuses a number of 16,381 characters or more;
    the own reading takes it."""
    return edited(box_text(), FIRST_POINT,
                  "#12 = CARTESIAN_POINT('',(0." + "0" * 20000 + ",0.,0.));")


def fallback_entry(report):
    [entry] = [e for e in report["entities"] if e["entity"] == "fallback"]
    return entry


def test_text_the_complete_reader_refuses_keeps_the_own_result_and_says_why(tmp_path, capfd):
    doc, [report] = convert(long_number_box(), tmp_path)
    assert capfd.readouterr() == ("", "")
    assert doc["provenance"]["tool_of_origin"]["name"] == "qvo-step"
    assert all(e.get("note") != "OCCT bridge" for e in report["entities"])
    assert all(not p["geometry"]["brep"]["faces"] for p in doc["parts"])
    entry = fallback_entry(report)
    assert (entry["count"], entry["status"]) == (0, "dropped")
    # The clause naming the fault, without the memory address OpenCASCADE
    # puts before it.
    assert entry["note"] == ("OCCT read: Standard_Failure: input buffer overflow, "
                             "can't enlarge buffer because scanner us\u2026")
    assert report["overall"] == doc["provenance"]["conversion_fidelity"] == "degraded"


def test_strings_too_long_for_the_complete_reader_leave_it_the_geometry(tmp_path, capfd):
    text = box_text()
    for old in ["FILE_DESCRIPTION(('Open CASCADE Model')",
                "PRODUCT('Open CASCADE STEP translator 7.6 5'"]:
        text = edited(text, old, old.split("'")[0] + "'" + "x" * 20000 + "'")
    doc, [report] = convert(text, tmp_path)
    assert capfd.readouterr() == ("", "")
    assert doc["provenance"]["tool_of_origin"]["name"] == "qvo-step (OCCT bridge)"
    assert [(e["entity"], e["count"]) for e in report["entities"][:3]] == [
        ("VERTEX_POINT", 48), ("EDGE_CURVE", 24), ("ADVANCED_FACE", 6)]
    [part] = doc["parts"]
    assert part["name"] == "box"


@pytest.mark.parametrize("wrapped", ["Rota\nted", "Rota\r\nted", "R" + "o\r\n" * 6000 + "tated"],
                         ids=["line feed", "carriage return and line feed", "too long"])
def test_names_broken_across_lines_read_alike_by_both_readers(wrapped, tmp_path):
    """Writers wrap long strings at a column: the line breaks are the file's,
    not the name's. OpenCASCADE's reading of the solid's name (it leaves out
    a line feed but keeps a carriage return, so the hand-over leaves out
    both) and the own reading agree."""
    text = edited(box_text(), "FACETED_BREP('',", "FACETED_BREP('" + wrapped + "',")
    bridged, _ = convert(text, tmp_path)
    own, _ = convert(text.replace("FCSRF(", "FACE_SURFACE("), tmp_path)
    assert bridged["provenance"]["tool_of_origin"]["name"] == "qvo-step (OCCT bridge)"
    assert own["provenance"]["tool_of_origin"]["name"] == "qvo-step"
    name = wrapped.replace("\r", "").replace("\n", "")
    assert [p["name"] for p in bridged["parts"]] == [p["name"] for p in own["parts"]] == [name]


# Texts OpenCASCADE crashes on.
CRASHING = {
    "polygon corner at its polygon": lambda: edited(
        box_text(), "#19 = POLY_LOOP('',(#20,#21,#22,#23));",
        "#19 = POLY_LOOP('',(#19,#21,#22,#23));"),
    "bound at a point": lambda: edited(
        box_text(), "#18 = FACE_BOUND('',#19,.T.);", "#18 = FACE_BOUND('',#20,.T.);"),
}


def slow_box(coordinates):
    """OpenCASCADE's parse is quadratic in a list's length: 100,000
    coordinates take it seconds, 300,000 minutes."""
    return edited(box_text(), FIRST_POINT,
                  "#12 = CARTESIAN_POINT('',(" + "1.," * coordinates + "1.));")


@pytest.mark.parametrize("name", sorted(CRASHING))
def test_text_that_breaks_opencascade_keeps_the_own_result(name, tmp_path, capfd):
    doc, reports = convert(CRASHING[name](), tmp_path)
    assert capfd.readouterr() == ("", "")
    assert doc["provenance"]["tool_of_origin"]["name"] == "qvo-step"
    assert all(e.get("note") != "OCCT bridge" for e in reports[0]["entities"])
    assert fallback_entry(reports[0])["note"] == "OCCT read: reader stopped by signal 11"
    assert children() == []


def test_ctrl_c_during_a_slow_fallback_ends_it_at_once(tmp_path):
    source = tmp_path / "slow.step"
    source.write_text(slow_box(100000))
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
    for name in ["faceted_box.step", "faceted_rack.step", "faceted_box.step",
                 "faceted_rack.step", "faceted_box.step"]:
        doc, _ = convert(fixture(name), tmp_path)
        assert doc["provenance"]["tool_of_origin"]["name"] == "qvo-step (OCCT bridge)"
        assert figures(doc) == first.setdefault(name, figures(doc)), name
    box_poles = [p for grid in figures(convert(box_text(), tmp_path)[0])[0][2] for row in grid
                 for p in row]
    assert max(p[0] for p in box_poles) == 1.181102362205
    rack_poles = [p for grid in figures(convert(fixture("faceted_rack.step"), tmp_path)[0])[0][2]
                  for row in grid for p in row]
    assert max(p[0] for p in rack_poles) == 10.0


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


def test_other_threads_run_while_the_fallback_reads_a_slow_file(tmp_path):
    # Seconds for OpenCASCADE, and the caller's other threads keep running
    # all that time.
    text = slow_box(100000)
    ticks = []
    stop = threading.Event()

    def ticker():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.01)

    thread = threading.Thread(target=ticker)
    thread.start()
    start = time.monotonic()
    try:
        doc, [report] = convert(text, tmp_path)
    finally:
        end = time.monotonic()
        stop.set()
        thread.join()
    assert doc["provenance"]["tool_of_origin"]["name"] == "qvo-step (OCCT bridge)"
    assert end - start >= 1.0
    during = [t for t in ticks if start <= t <= end]
    assert max(b - a for a, b in zip([start] + during, during + [end])) < 1.0
    assert children() == []


@pytest.mark.parametrize("main_thread", ["returns", "is interrupted and returns"])
def test_the_interpreter_exits_cleanly_while_a_daemon_thread_waits_for_the_reader(
        main_thread, tmp_path):
    # The interpreter ends a thread that asks for it back while it finalises;
    # a thread in a fallback call is then unwound through the call. Twenty
    # runs, since the thread meets the finalising interpreter only in some.
    source = tmp_path / "slow.step"
    source.write_text(slow_box(100000))
    code = textwrap.dedent(f"""
        import json, os, signal, sys, threading, time
        sys.path.insert(0, {os.path.dirname(__file__)!r})
        import qvo
        from test_step_bridge import children
        def convert(target):
            qvo.convert({str(source)!r}, target)
        threading.Thread(target=convert, args=(sys.argv[1],), daemon=True).start()
        while not children():
            time.sleep(0.01)
        print(json.dumps(children()), flush=True)
        if {main_thread == "is interrupted and returns"!r}:
            try:
                os.kill(os.getpid(), signal.SIGINT)
                time.sleep(5)
            except KeyboardInterrupt:
                pass
    """)
    runs = [subprocess.Popen([sys.executable, "-c", code, str(tmp_path / f"{i}.qvo")],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            for i in range(20)]
    readers = []
    for run in runs:
        out, err = run.communicate(timeout=60)
        assert (run.returncode, err) == (0, "")
        readers += [(pid, run.pid) for pid in json.loads(out)]
    # Each reader ends with its caller's thread: killed and reaped by the
    # unwound call, or, where the process left first, killed by the kernel a
    # moment after.
    assert eventually(lambda: not any(reader_running(*r) for r in readers)), \
        [r for r in readers if reader_running(*r)]
    assert not any((tmp_path / f"{i}.qvo").exists() for i in range(20))

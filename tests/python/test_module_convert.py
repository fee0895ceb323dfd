"""convert between the system's own formats, its report file and its refusals."""

import json
import os

import pytest

import qvo
from conftest import DASH, document, mesh_part, triangle_part

EXPECTED_INPUTS = (f"' {DASH} expected .qvo, .qvob, .step, .stp, .stl, .obj, .glb, .bdf, .dat, "
                   ".inp, or an OpenFOAM case directory")
EXPECTED_OUTPUTS = f"' {DASH} expected .qvo, .qvob, .stl, .obj, or .glb"
STEP_REFUSED = "unsupported output format: STEP export is not available"
NO_SUCH_FILE = "No such file or directory (os error 2)"


def unknown_input(fmt):
    return "unknown input extension '" + fmt + EXPECTED_INPUTS


def unknown_output(fmt):
    return "unknown output extension '" + fmt + EXPECTED_OUTPUTS


def value_error(call):
    with pytest.raises(ValueError) as err:
        call()
    assert type(err.value) is ValueError
    assert len(err.value.args) == 1
    return str(err.value)


def test_qvo_to_qvob_and_back(tmp_path, sample_qvo):
    qvob = str(tmp_path / "b.qvob")
    back = str(tmp_path / "c.qvo")
    assert qvo.convert(sample_qvo, qvob) == "[]"
    with open(qvob, "rb") as f:
        assert f.read(4) == b"QVOB"
    assert qvo.convert(qvob, back) == "[]"
    assert qvo.load_json(back) == qvo.load_json(sample_qvo) == qvo.load_json(qvob)
    with open(back, "rb") as a, open(sample_qvo, "rb") as b:
        assert a.read() == b.read()


def with_lists(**lists):
    """A triangle part whose mesh also carries the lists given."""
    part = triangle_part()
    part["geometry"]["mesh"].update(lists)
    return part


# Meshes the model allows whose optional lists a binary stream could lose:
# present but empty, beside present and filled, beside absent.
MESH_LISTS = [
    {"normals": []},
    {"uvs": []},
    {"face_groups": []},
    {"normals": [], "uvs": [], "face_groups": [], "group_names": ["a", "b"]},
    {"normals": [[0.0, 0.0, 1.0]] * 3, "uvs": []},
    {"uvs": [[0.5, -0.0]], "face_groups": [], "group_names": ["\u00e9\"\\"]},
    {"face_groups": [7], "group_names": []},
]


@pytest.mark.parametrize("lists", MESH_LISTS)
def test_qvob_holds_every_mesh_as_the_text_form_does(tmp_path, lists):
    empty = mesh_part([], [], name="empty", bbox=None)
    empty["geometry"]["mesh"].update({"normals": [], "uvs": [], "face_groups": []})
    doc = document([with_lists(**lists), empty, triangle_part("plain")])
    doc["assembly"] = {"instances": [{"part_ref": doc["parts"][0]["id"], "name": "i"}]}
    text = str(tmp_path / "a.qvo")
    qvo.save_document(json.dumps(doc), text)
    binary = str(tmp_path / "b.qvob")
    assert qvo.convert(text, binary) == "[]"
    assert qvo.load_json(binary) == qvo.load_json(text)
    assert qvo.validate(binary, "strict") == qvo.validate(text, "strict")
    back = str(tmp_path / "c.qvo")
    qvo.convert(binary, back)
    with open(back, "rb") as a, open(text, "rb") as b:
        assert a.read() == b.read()


def test_report_file_holds_the_returned_text(tmp_path, sample_qvo):
    report = tmp_path / "report.json"
    report.write_text("stale " * 100)
    text = qvo.convert(sample_qvo, str(tmp_path / "b.qvob"), fidelity_report=str(report))
    assert report.read_text() == text == "[]"
    assert json.loads(text) == []


def test_report_file_failure_keeps_the_output(tmp_path, sample_qvo):
    out = tmp_path / "b.qvob"
    text = value_error(lambda: qvo.convert(sample_qvo, str(out),
                                           fidelity_report=str(tmp_path / "no" / "r.json")))
    assert text == "failed to write fidelity report: " + NO_SUCH_FILE
    assert out.exists()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["b.qvob", "sample.qvo"]


def test_step_output_is_refused_before_reading(tmp_path):
    missing = str(tmp_path / "missing.step")
    assert value_error(lambda: qvo.convert(missing, str(tmp_path / "o.stp"))) == STEP_REFUSED
    assert value_error(lambda: qvo.convert(missing, "o.qvo", format_to="step")) == STEP_REFUSED


REFUSALS = [
    # (input name, output name, kwargs, expected text; {dir} is the folder)
    ("sample.qvo", "out.STEP", {}, STEP_REFUSED),
    ("sample.qvo", "out", {}, unknown_output("")),
    ("upper.QVO", "b.Txt", {}, unknown_output("Txt")),
    # Format names fold ASCII letters only.
    ("upper.QVO", "b.qvo", {"format_from": "\uff31VO"}, unknown_input("\uff31VO")),
    ("sample.qvo", "b.txt", {"format_to": "qvo"}, "unsupported extension: {dir}/b.txt"),
    ("plain_dir", "b.qvo", {}, unknown_input("")),
    ("a.zzz", "b.yyy", {}, unknown_input("zzz")),
    ("missing.qvo", "b.yyy", {}, NO_SUCH_FILE),
    ("pipe", "b.qvo", {}, "Is a FIFO, not a regular file"),
    ("dangling.qvo", "b.qvo", {}, NO_SUCH_FILE),
    ("dangling", "b.qvo", {}, NO_SUCH_FILE),
    ("sample.qvo", "b.qvo", {"format_from": "Q\u0130O"}, unknown_input("Q\u0130O")),
]


@pytest.mark.parametrize("src,dst,kwargs,text", REFUSALS)
def test_refusals(tmp_path, sample_qvo, src, dst, kwargs, text):
    (tmp_path / "plain_dir").mkdir()
    (tmp_path / "upper.QVO").write_bytes(open(sample_qvo, "rb").read())
    os.mkfifo(tmp_path / "pipe")
    os.symlink(tmp_path / "gone", tmp_path / "dangling")
    os.symlink(tmp_path / "gone", tmp_path / "dangling.qvo")
    before = sorted(p.name for p in tmp_path.iterdir())
    got = value_error(lambda: qvo.convert(str(tmp_path / src), str(tmp_path / dst), **kwargs))
    assert got == text.replace("{dir}", str(tmp_path))
    assert sorted(p.name for p in tmp_path.iterdir()) == before


@pytest.mark.parametrize("given", ["qvo", "QVO", "Qvo"])
def test_format_from_overrides_the_extension(tmp_path, sample_qvo, given):
    upper = tmp_path / "upper.x"
    upper.write_bytes(open(sample_qvo, "rb").read())
    assert qvo.convert(str(upper), str(tmp_path / "b.qvo"), format_from=given) == "[]"
    assert qvo.load_json(str(tmp_path / "b.qvo")) == qvo.load_json(sample_qvo)


@pytest.mark.parametrize("src,dst", [("upper.QVO", "b.Qvob"), ("sample.qvo", "b.QVO")])
def test_extensions_match_in_any_letter_case(tmp_path, sample_qvo, src, dst):
    (tmp_path / "upper.QVO").write_bytes(open(sample_qvo, "rb").read())
    assert qvo.convert(str(tmp_path / src), str(tmp_path / dst)) == "[]"
    assert qvo.load_json(str(tmp_path / dst)) == qvo.load_json(sample_qvo)


def test_openfoam_case_directory_is_recognised_by_its_layout(tmp_path):
    case = tmp_path / "run.foam"
    (case / "constant" / "polyMesh").mkdir(parents=True)
    text = value_error(lambda: qvo.convert(str(case), str(tmp_path / "b.qvo")))
    assert not text.startswith("unknown input extension"), text
    assert not (tmp_path / "b.qvo").exists()


def test_error_texts_stay_on_one_line(tmp_path):
    text = value_error(lambda: qvo.convert(str(tmp_path / "a.x"), "b.qvo", format_from="q\0v"))
    assert text == unknown_input("q\\0v")
    text = value_error(lambda: qvo.convert(str(tmp_path / "a.x"), "b.qvo", format_from="a\nb"))
    assert text == unknown_input("a\\nb")
    # A path holding NUL is refused before its extension is looked at.
    text = value_error(lambda: qvo.convert(str(tmp_path / "m.s\0tl"), "b.qvo"))
    assert text == "file name contained an unexpected NUL byte"


def test_nul_in_a_path_is_refused_without_touching_files(tmp_path, sample_qvo):
    text = value_error(lambda: qvo.convert(sample_qvo + "\0x.qvo", str(tmp_path / "b.qvo")))
    assert "NUL" in text
    text = value_error(lambda: qvo.convert(sample_qvo, str(tmp_path / "b.qvob"),
                                           fidelity_report=str(tmp_path / "r\0.json")))
    assert text == "failed to write fidelity report: file name contained an unexpected NUL byte"
    # Refused before anything is written, the output as well.
    assert sorted(os.listdir(tmp_path)) == ["sample.qvo"]


ASCII_STL = """solid t
facet normal 0 0 1
 outer loop
  vertex 0 0 0
  vertex 1 0 0
  vertex 0 1 0
 endloop
endfacet
endsolid t
"""


def stl_rows_built(tmp_path):
    src = tmp_path / "probe.stl"
    src.write_text(ASCII_STL)
    try:
        qvo.convert(str(src), str(tmp_path / "probe.qvo"))
    except ValueError as e:
        if "not available yet" in str(e):
            return False
        raise
    return True


def test_mesh_rows_report_import_then_export_and_write_binary_stl(tmp_path, sample_qvo):
    if not stl_rows_built(tmp_path):
        pytest.skip("STL and OBJ rows not built")
    mesh = pytest.importorskip("stl.mesh")
    obj = str(tmp_path / "b.obj")
    to_obj = json.loads(qvo.convert(sample_qvo, obj))
    assert [(r["source_format"], r["target_format"]) for r in to_obj] == [("qvo", "obj")]
    out = tmp_path / "c.stl"
    both = json.loads(qvo.convert(obj, str(out)))
    assert [(r["source_format"], r["target_format"]) for r in both] == [("obj", "qvo"),
                                                                         ("qvo", "stl")]
    data = out.read_bytes()
    assert len(data) == 84 + 50 * 5  # binary STL, never ASCII
    assert mesh.Mesh.from_file(str(out)).vectors.shape == (5, 3, 3)


def test_upper_case_mesh_extensions_need_no_format_from(tmp_path):
    if not stl_rows_built(tmp_path):
        pytest.skip("STL and OBJ rows not built")
    src = tmp_path / "m.STL"
    src.write_text(ASCII_STL)
    obj_reports = json.loads(qvo.convert(str(src), str(tmp_path / "o.OBJ")))
    assert [(r["source_format"], r["target_format"]) for r in obj_reports] == [("stl", "qvo"),
                                                                               ("qvo", "obj")]
    reports = json.loads(qvo.convert(str(src), str(tmp_path / "o.qvo"), format_from="stl"))
    assert [r["source_format"] for r in reports] == ["stl"]
    # Format names are case-blind like extensions.
    assert json.loads(qvo.convert(str(src), str(tmp_path / "p.qvo"), format_from="STL")) == reports
    assert json.loads(qvo.convert(str(src), str(tmp_path / "p.x"), format_to="Obj")) == obj_reports
    assert (tmp_path / "p.x").read_bytes() == (tmp_path / "o.OBJ").read_bytes()

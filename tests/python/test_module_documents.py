"""load_json, save_document, content_hash and info as a caller sees them."""

import json
import math
import os

import numpy as np

import pytest

import qvo
from conftest import (DASH, compact, document_json, hashed_text, mesh_part, tetrahedron_part,
                      triangle_part)

NO_SUCH_FILE = "No such file or directory (os error 2)"


def header_and_body(path):
    text = open(path, encoding="utf-8").read()
    header, _, body = text.partition("\n")
    return header, body


def test_load_json_is_the_compact_form_of_the_stored_document(sample_qvo, tmp_path):
    header, body = header_and_body(sample_qvo)
    assert header == "#qvo 0.2"
    assert qvo.load_json(sample_qvo) == compact(body)
    qvob = str(tmp_path / "s.qvob")
    qvo.convert(sample_qvo, qvob)
    assert qvo.load_json(qvob) == compact(body)


def test_info_json_is_the_indented_body(sample_qvo):
    _, body = header_and_body(sample_qvo)
    assert qvo.info(sample_qvo, format="json") == body
    assert not body.endswith("\n")
    assert qvo.info(sample_qvo, format="JSON") == qvo.info(sample_qvo)
    assert qvo.info(sample_qvo, format="") == qvo.info(sample_qvo)


def test_save_document_returns_the_hash_it_was_given(tmp_path):
    text = document_json([triangle_part()], content_hash="f" * 64)
    for name in ("a.qvo", "a.qvob"):
        path = str(tmp_path / name)
        assert qvo.save_document(text, path) == "f" * 64
        assert qvo.content_hash(path) == "f" * 64
    stored = json.loads(qvo.load_json(str(tmp_path / "a.qvob")))
    assert stored == json.loads(qvo.load_json(str(tmp_path / "a.qvo")))
    assert stored["provenance"]["content_hash"] == "f" * 64


def test_save_document_failures(tmp_path):
    good = document_json([])
    out_json = str(tmp_path / "out.json")
    with pytest.raises(ValueError) as err:
        qvo.save_document(good, out_json)
    assert str(err.value) == "unsupported extension: " + out_json
    with pytest.raises(ValueError) as err:
        qvo.save_document("{", out_json)
    assert str(err.value).startswith("invalid document JSON: ")
    with pytest.raises(ValueError) as err:
        qvo.save_document(good + " []", str(tmp_path / "x.qvo"))
    assert str(err.value).startswith("invalid document JSON: ")
    assert list(tmp_path.iterdir()) == []


def unsupported(shown):
    return f"parse error: unsupported version '{shown}', supported: 0.1, 0.2"


# A line feed in the version ends the header line; the rest of the version
# then stands in the body before the document's JSON.
UNREADABLE_VERSIONS = [("0.3", unsupported("0.3")), ("", unsupported("")),
                       ("  ", unsupported("")), ("1", unsupported("1")),
                       ("0.2.1", unsupported("0.2.1")), ("0.3\nx", unsupported("0.3")),
                       ("0.2\nx", "expected value at line 1 column 1"),
                       ("0.1\n\u3000", "expected value at line 1 column 1")]


@pytest.mark.parametrize("version,message", UNREADABLE_VERSIONS)
def test_a_text_file_the_loader_refuses_is_never_saved(tmp_path, version, message):
    text = document_json([triangle_part()], schema_version=version)
    # The message is the loader's for the file the save would have written.
    as_written = tmp_path / "as_written.qvo"
    as_written.write_text(f"#qvo {version}\n" + text, encoding="utf-8")
    with pytest.raises(ValueError) as err:
        qvo.load_json(str(as_written))
    assert str(err.value) == message
    as_written.unlink()
    source = tmp_path / "source.qvo"
    source.write_text("#qvo 0.2\n" + text, encoding="utf-8")
    for name in ("new.qvo", "new.QVO", "kept.qvo", "kept.Qvo"):
        target = tmp_path / name
        if name.startswith("kept"):
            target.write_bytes(b"as it was")
        for call in (lambda: qvo.save_document(text, str(target)),
                     lambda: qvo.convert(str(source), str(target))):
            with pytest.raises(ValueError) as err:
                call()
            assert str(err.value) == message
            if name.startswith("kept"):
                assert target.read_bytes() == b"as it was"
            else:
                assert not target.exists()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["kept.Qvo", "kept.qvo", "source.qvo"]
    # The container reads any version back, so it saves any.
    qvob = str(tmp_path / "any.qvob")
    qvo.convert(str(source), qvob)
    assert json.loads(qvo.load_json(qvob))["schema_version"] == version


def test_an_empty_version_read_back_is_an_unsupported_one(tmp_path):
    path = tmp_path / "empty.qvo"
    path.write_text("#qvo \n" + document_json([], schema_version=""), encoding="utf-8")
    with pytest.raises(ValueError) as err:
        qvo.load_json(str(path))
    assert str(err.value) == "parse error: unsupported version '', supported: 0.1, 0.2"


def test_bad_magic_is_refused_on_the_file_road(tmp_path):
    good = str(tmp_path / "good.qvob")
    qvo.save_document(document_json([triangle_part()]), good)
    data = bytearray(open(good, "rb").read())
    assert data[:5] == b"QVOB\x03" and len(data) > 24 + int.from_bytes(data[16:24], "little")
    data[:4] = b"QVOX"
    for name in ("bad.qvob", "BAD.QVOB"):
        bad = tmp_path / name
        bad.write_bytes(bytes(data))
        with pytest.raises(ValueError) as err:
            qvo.load_json(str(bad))
        assert str(err.value) == "parse error: bad magic bytes"


@pytest.mark.parametrize("call", [
    lambda p: qvo.load_json(p),
    lambda p: qvo.content_hash(p),
    lambda p: qvo.info(p),
    lambda p: qvo.info(p, format="json"),
    lambda p: qvo.validate(p, "bogus"),
    lambda p: qvo.diff(p, p),
])
def test_missing_file_is_the_os_error_text(tmp_path, call):
    with pytest.raises(ValueError) as err:
        call(str(tmp_path / "missing.qvo"))
    assert str(err.value) == NO_SUCH_FILE


def test_validate_and_diff_return_json_texts(sample_qvo):
    assert isinstance(qvo.validate(sample_qvo, "MECH"), str)
    assert qvo.diff(sample_qvo, sample_qvo) == (
        '{"topology":{"added":[],"removed":[],"modified":[]},"transforms":[],"metadata":[]}')
    with pytest.raises(ValueError) as err:
        qvo.validate(sample_qvo, "Bogus")
    assert str(err.value) == "unknown profile: bogus"


def save(tmp_path, name, parts, **kw):
    path = str(tmp_path / name)
    qvo.save_document(document_json(parts, **kw), path)
    return path


def test_info_of_a_document_without_parts(tmp_path):
    path = save(tmp_path, "empty.qvo", [], content_hash="ab" * 32)
    assert qvo.info(path) == ("name: empty\nschema_version: 0.2\ncontent_hash: " + "ab" * 32 +
                              "\npart count: 0\n")


def test_info_part_lines(tmp_path):
    tri = triangle_part("tri", part_id="t-1")
    tet = tetrahedron_part("", part_id="t-2")
    odd = mesh_part([(0, 0, 0)], [], name="box", part_id="t-3",
                    bbox=([-0.0, 0.0625, 2.0005], [1e6, -1e-4, 0.1875]))
    nobox = triangle_part("bare", part_id="t-4", bbox=None)
    path = save(tmp_path, "model.final.qvo", [tri, tet, odd, nobox], content_hash="h")
    assert qvo.info(path).splitlines(keepends=True) == [
        "name: model.final\n",
        "schema_version: 0.2\n",
        "content_hash: h\n",
        "part count: 4\n",
        f"  t-1: tri {DASH} mesh (verts=3, faces=1) bbox=[0.000,0.000,0.000][1.000,1.000,0.000]\n",
        f"  t-2:  {DASH} mesh (verts=4, faces=4) watertight"
        " bbox=[0.000,0.000,0.000][1.000,1.000,1.000]\n",
        f"  t-3: box {DASH} mesh (verts=1, faces=0)"
        " bbox=[-0.000,0.062,2.001][1000000.000,-0.000,0.188]\n",
        f"  t-4: bare {DASH} mesh (verts=3, faces=1)\n",
    ]


def test_info_shows_non_finite_box_coordinates(tmp_path):
    # The writer stores non-finite numbers as null, which reads back as NaN.
    part = triangle_part("n", part_id="p", bbox=([math.nan, 0, 0], [1, 1, 1]))
    text = json.dumps({"schema_version": "0.2", "parts": [part], "assembly": {},
                       "provenance": {"uuid": "u", "content_hash": "h"}})
    path = str(tmp_path / "n.qvo")
    qvo.save_document(text.replace("NaN", "null"), path)
    assert qvo.info(path).endswith(" bbox=[NaN,0.000,0.000][1.000,1.000,1.000]\n")


@pytest.mark.parametrize("name,shown", [
    ("model.final.qvo", "model.final"),
    (".qvo", ".qvo"),
    ("plain.", "plain"),
    ("noext", "noext"),
])
def test_info_name_is_the_file_stem(tmp_path, name, shown):
    # A file without extension (".qvo" is a bare name) is recognised by its header.
    path = str(tmp_path / name)
    os.replace(save(tmp_path, "saved.qvo", []), path)
    assert qvo.info(path).splitlines()[0] == "name: " + shown


def test_shipped_sample_hash_matches_an_outside_blake3():
    blake3 = pytest.importorskip("blake3")
    sample = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "sample.qvo")
    text = qvo.load_json(sample)
    digest = blake3.blake3(hashed_text(text).encode()).hexdigest()
    assert qvo.content_hash(sample) == digest
    assert qvo.info(sample).splitlines()[2] == "content_hash: " + digest


def test_reader_messages_show_nul_escaped(tmp_path):
    doc = json.loads(document_json([triangle_part()]))
    doc["parts"][0]["semantics"]["coordinate_system"]["length_unit"] = "m\0m"
    with pytest.raises(ValueError) as err:
        qvo.save_document(json.dumps(doc), str(tmp_path / "x.qvo"))
    text = str(err.value)
    assert text.startswith("invalid document JSON: unknown variant `m\\0m`, expected one of ")
    assert list(tmp_path.iterdir()) == []


REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def readme_pyarrow_example():
    text = open(os.path.join(REPO, "README.md"), encoding="utf-8").read()
    section = text[text.index("## Reading `.qvob` with pyarrow"):]
    start = section.index("```python\n") + len("```python\n")
    return section[start:section.index("\n```", start)]


@pytest.mark.parametrize("sample", ["bracket.stl", "scene.glb"])
def test_readme_pyarrow_example_reaches_every_mesh(tmp_path, monkeypatch, sample):
    pytest.importorskip("pyarrow")
    code = readme_pyarrow_example()
    assert len(code.splitlines()) == 5
    monkeypatch.chdir(tmp_path)
    qvo.convert(os.path.join(REPO, "examples", sample), "bracket.qvob")
    names = {}
    exec(code, names)
    doc = json.loads(qvo.load_json("bracket.qvob"))
    entries = names["section"]["meshes"]
    assert len(names["batches"]) == len(entries) == sum(
        "mesh" in p["geometry"] for p in doc["parts"]) > 0
    for batch, entry in zip(names["batches"], entries):
        mesh = doc["parts"][entry["part"]]["geometry"]["mesh"]
        assert batch.num_rows == 1
        vertices = batch.column("vertices")[0].values
        got = np.stack([vertices.field(c).to_numpy() for c in "xyz"], axis=1)
        assert np.array_equal(got, np.array(mesh["vertices"], dtype=np.float32).reshape(-1, 3))
        assert batch.column("faces")[0].values.to_pylist() == [
            i for face in mesh["faces"] for i in face]

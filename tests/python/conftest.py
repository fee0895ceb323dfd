"""Shared helpers for the tests of the installed module `qvo`."""

import json
import time
import uuid

import pytest

DASH = "\u2014"
DEFAULT_SEMANTICS = {
    "coordinate_system": {
        "origin": [0.0, 0.0, 0.0],
        "x_axis": [1.0, 0.0, 0.0],
        "z_axis": [0.0, 0.0, 1.0],
        "length_unit": "mm",
    }
}


def eventually(condition, within=5.0):
    """Whether `condition()` comes true within `within` seconds. What ends
    asynchronously (a process, a file, a thread) is awaited so, never looked
    at the instant it should have ended: a busy machine may take a moment."""
    deadline = time.monotonic() + within
    while not condition():
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.01)
    return True


def mesh_part(vertices, faces, name="part", bbox="computed", part_id=None):
    """A part dict holding a triangle mesh; `bbox` is "computed", None or a (min, max) pair."""
    part = {
        "id": part_id or str(uuid.uuid4()),
        "name": name,
        "geometry": {"mesh": {"vertices": [list(map(float, v)) for v in vertices],
                              "faces": [list(f) for f in faces]}},
        "semantics": DEFAULT_SEMANTICS,
    }
    if bbox == "computed":
        if vertices:
            lo = [min(float(v[i]) for v in vertices) for i in range(3)]
            hi = [max(float(v[i]) for v in vertices) for i in range(3)]
        else:
            lo = hi = [0.0, 0.0, 0.0]
        bbox = (lo, hi)
    if bbox is not None:
        part["bounding_box"] = {"min": list(bbox[0]), "max": list(bbox[1])}
    return part


def triangle_part(name="tri", **kw):
    return mesh_part([(0, 0, 0), (1, 0, 0), (0, 1, 0)], [(0, 1, 2)], name=name, **kw)


def tetrahedron_part(name="tet", **kw):
    return mesh_part([(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)],
                     [(0, 2, 1), (0, 1, 3), (1, 2, 3), (0, 3, 2)], name=name, **kw)


def document(parts, content_hash="0" * 64, schema_version="0.2"):
    """A document dict; the hash is stored as given, never computed here."""
    return {
        "schema_version": schema_version,
        "parts": parts,
        "assembly": {},
        "provenance": {"uuid": str(uuid.uuid4()), "content_hash": content_hash},
    }


def document_json(parts, **kw):
    return json.dumps(document(parts, **kw))


def hashed_text(compact_document):
    """{"parts":...,"assembly":...} cut from a compact document text."""
    start = compact_document.index('"parts":')
    end = compact_document.rindex(',"provenance":')
    return "{" + compact_document[start:end] + "}"


def compact(json_text):
    """`json_text` with every whitespace character outside strings removed."""
    out = []
    in_string = escaped = False
    for ch in json_text:
        if in_string:
            out.append(ch)
            if escaped:
                escaped = False
            elif ch == "\\":
                escaped = True
            elif ch == '"':
                in_string = False
        elif ch == '"':
            in_string = True
            out.append(ch)
        elif ch not in " \t\r\n":
            out.append(ch)
    return "".join(out)


@pytest.fixture
def sample_doc():
    """A document of a triangle and a closed tetrahedron, as a dict."""
    return document([triangle_part(), tetrahedron_part()])


@pytest.fixture
def sample_qvo(tmp_path, sample_doc):
    """The sample document saved as a .qvo file; returns its path as a str."""
    import qvo

    path = str(tmp_path / "sample.qvo")
    qvo.save_document(json.dumps(sample_doc), path)
    return path

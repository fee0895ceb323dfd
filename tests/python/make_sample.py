"""Writes examples/sample.qvo through the installed module.

Run from the repository root: python3 tests/python/make_sample.py
Identifiers are fixed so that the file is the same on every run; the content
hash is BLAKE3 over {"parts":...,"assembly":...} of the compact document text,
computed here with the blake3 package.
"""

import json
import os
import sys
import tempfile

import blake3

import qvo

STEEL = {
    "name": "S235 steel",
    "density": {"value": 7850.0, "unit": "kg/m3"},
    "elastic_modulus": {"value": 210000.0, "unit": "MPa"},
    "poisson_ratio": 0.3,
    "yield_strength": {"value": 235.0, "unit": "MPa"},
}
COORDINATES = {
    "origin": [0.0, 0.0, 0.0],
    "x_axis": [1.0, 0.0, 0.0],
    "z_axis": [0.0, 0.0, 1.0],
    "length_unit": "mm",
}


def block():
    """A closed 40 x 20 x 10 mm block: 8 corners, 12 triangles, base and sides groups."""
    v = [[x, y, z] for z in (0.0, 10.0) for y in (0.0, 20.0) for x in (0.0, 40.0)]
    faces = [
        [0, 2, 3], [0, 3, 1],  # bottom (z = 0)
        [4, 5, 7], [4, 7, 6],  # top
        [0, 1, 5], [0, 5, 4],  # y = 0
        [2, 6, 7], [2, 7, 3],  # y = 20
        [0, 4, 6], [0, 6, 2],  # x = 0
        [1, 3, 7], [1, 7, 5],  # x = 40
    ]
    return {
        "id": "5a6c1d2e-0f3b-4c8a-9e7d-1b2c3d4e5f60",
        "name": "block",
        "geometry": {"mesh": {"vertices": v, "faces": faces,
                              "face_groups": [0, 0] + [1] * 10,
                              "group_names": ["base", "sides"]}},
        "semantics": {
            "materials": [STEEL],
            "boundary_conditions": [
                {"face_group": "base", "type": "fixed_displacement",
                 "value": {"value": 0.0, "unit": "mm"}},
                {"face_group": "sides", "type": "pressure",
                 "value": {"value": 0.5, "unit": "MPa"}},
            ],
            "coordinate_system": COORDINATES,
        },
        "bounding_box": {"min": [0.0, 0.0, 0.0], "max": [40.0, 20.0, 10.0]},
    }


def wedge():
    """A closed tetrahedron resting on the block."""
    v = [[0.0, 0.0, 0.0], [10.0, 0.0, 0.0], [0.0, 10.0, 0.0], [0.0, 0.0, 10.0]]
    return {
        "id": "9f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a",
        "name": "wedge",
        "geometry": {"mesh": {"vertices": v,
                              "faces": [[0, 2, 1], [0, 1, 3], [1, 2, 3], [0, 3, 2]]}},
        "semantics": {"coordinate_system": COORDINATES},
        "bounding_box": {"min": [0.0, 0.0, 0.0], "max": [10.0, 10.0, 10.0]},
    }


def translation(x, y, z):
    return [[1.0, 0.0, 0.0, x], [0.0, 1.0, 0.0, y], [0.0, 0.0, 1.0, z], [0.0, 0.0, 0.0, 1.0]]


def document(content_hash):
    b, w = block(), wedge()
    return {
        "schema_version": "0.2",
        "parts": [b, w],
        "assembly": {
            "instances": [
                {"part_ref": b["id"], "name": "block-1", "transform": translation(0, 0, 0)},
                {"part_ref": w["id"], "name": "wedge-1", "transform": translation(15, 5, 10)},
            ],
            "mates": [{"type": "fixed", "parts": [b["id"], w["id"]]}],
        },
        "provenance": {
            "uuid": "3e1f9a7c-2b4d-4e6f-8a0b-c1d2e3f4a5b6",
            "content_hash": content_hash,
            "tool_of_origin": {"name": "qvo sample", "version": "0.1.0",
                               "timestamp_iso": "2026-01-01T00:00:00Z"},
        },
    }


def hashed_text(compact_document):
    """The bytes the content hash covers: the document without schema version and provenance."""
    start = compact_document.index('"parts":')
    end = compact_document.rindex(',"provenance":')
    return "{" + compact_document[start:end] + "}"


def main(path):
    with tempfile.TemporaryDirectory() as tmp:
        draft = os.path.join(tmp, "draft.qvo")
        qvo.save_document(json.dumps(document("")), draft)
        digest = blake3.blake3(hashed_text(qvo.load_json(draft)).encode()).hexdigest()
    qvo.save_document(json.dumps(document(digest)), path)
    print(f"wrote {path} (content hash {digest})")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "examples/sample.qvo")

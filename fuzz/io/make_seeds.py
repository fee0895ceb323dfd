"""Writes the seed corpus of fuzz_qvob: containers of versions 1, 2 and 3
made from the sample document of the storage tests.

Usage: make_seeds.py <qvob_tool> <corpus folder>
"""

import json
import os
import struct
import subprocess
import sys
import tempfile

tool, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)

with tempfile.TemporaryDirectory() as tmp:
    sample = os.path.join(tmp, "sample.qvob")
    subprocess.run([tool, "sample", sample], check=True)
    v3 = open(sample, "rb").read()
    doc = subprocess.run([tool, "decode", sample], check=True, capture_output=True).stdout

offset, length = struct.unpack_from("<QQ", v3, 8)
section = json.loads(v3[offset : offset + length])


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


write("v3-meshes.qvob", v3)
no_meshes = json.dumps({"document": section["document"], "meshes": []}, separators=(",", ":")).encode()
write("v3-json-only.qvob", b"QVOB\x03\0\0\0" + struct.pack("<QQ", 24, len(no_meshes)) + no_meshes)
write("v1.qvob", b"QVOB\x01" + struct.pack("<I", len(doc)) + doc)

# Version 2: the first mesh's lists as aligned buffers after the JSON.
mesh = json.loads(doc)["parts"][0]["geometry"]["mesh"]
lists = [
    struct.pack(f"<{3 * len(mesh['vertices'])}f", *[c for v in mesh["vertices"] for c in v]),
    struct.pack(f"<{3 * len(mesh['faces'])}I", *[i for f in mesh["faces"] for i in f]),
    struct.pack(f"<{3 * len(mesh['normals'])}f", *[c for v in mesh["normals"] for c in v]),
    struct.pack(f"<{2 * len(mesh['uvs'])}f", *[c for v in mesh["uvs"] for c in v]),
    struct.pack(f"<{len(mesh['face_groups'])}I", *mesh["face_groups"]),
]
entry = {"part": 0, "vertices": 0, "faces": 1, "normals": 2, "uvs": 3, "face_groups": 4}
v2_json = json.dumps({"document": section["document"], "meshes": [entry]}, separators=(",", ":")).encode()
table_end = 32 + 16 * len(lists)
body, rows = bytearray(v2_json), []
for data in lists:
    while (table_end + len(body)) % 64:
        body.append(0)
    rows.append((table_end + len(body), len(data)))
    body += data
header = b"QVOB\x02\0\0\0" + struct.pack("<QQII", table_end, len(v2_json), len(lists), 0)
write("v2.qvob", header + b"".join(struct.pack("<QQ", *r) for r in rows) + bytes(body))

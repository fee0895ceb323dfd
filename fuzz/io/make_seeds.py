"""Writes the seed corpus of fuzz_qvob: containers of versions 1, 2 and 3
made from the sample document of the storage tests, and version-3 containers
around streams that pyarrow writes (plain, ZSTD, LZ4, the format before 0.15,
validity bitmaps and two rows).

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

# Version 3 around pyarrow's streams of the first mesh.
import pyarrow as pa
import pyarrow.ipc as ipc

one_entry = json.dumps({"document": section["document"], "meshes": [{"part": 0, "vertices": 0, "faces": 0}]},
                       separators=(",", ":")).encode()


def points(rows, names):
    cols = list(zip(*rows)) if rows else [[] for _ in names]
    return pa.StructArray.from_arrays([pa.array(c, pa.float32()) for c in cols], names=names)


values = [
    points(mesh["vertices"], ["x", "y", "z"]),
    pa.array([i for f in mesh["faces"] for i in f], pa.uint32()),
    points(mesh["normals"], ["x", "y", "z"]),
    points(mesh["uvs"], ["u", "v"]),
    pa.array(mesh["face_groups"], pa.uint32()),
]
names = ["vertices", "faces", "normals", "uvs", "face_groups"]


def peer_stream(columns, **options):
    batch = pa.RecordBatch.from_arrays(columns, names=names).replace_schema_metadata({"qvo_part_index": "0"})
    sink = pa.BufferOutputStream()
    with ipc.new_stream(sink, batch.schema, options=ipc.IpcWriteOptions(**options)) as w:
        w.write_batch(batch)
    return sink.getvalue().to_pybytes()


one_row = [pa.ListArray.from_arrays(pa.array([0, len(v)], pa.int32()), v) for v in values]
two_rows = [pa.ListArray.from_arrays(pa.array([0, len(v), len(v)], pa.int32()), v, mask=pa.array([False, True]))
            for v in values]
for name, stream in [
    ("pyarrow", peer_stream(one_row)),
    ("pyarrow-zstd", peer_stream(one_row, compression="zstd")),
    ("pyarrow-lz4", peer_stream(one_row, compression="lz4")),
    ("pyarrow-legacy", peer_stream(one_row, use_legacy_format=True)),
    ("pyarrow-two-rows-nulls", peer_stream(two_rows)),
]:
    write(f"v3-{name}.qvob", b"QVOB\x03\0\0\0" + struct.pack("<QQ", 24, len(one_entry)) + one_entry + stream)

"""pyarrow as the outside peer of the .qvob mesh stream.

pyarrow reads the stream our writer puts after the JSON section and must see
our schema, metadata and values; pyarrow writes streams that our reader must
accept or refuse. Usage: pyarrow_interop.py [emulator...] <qvob_tool>
"""

import json
import os
import struct
import subprocess
import sys
import tempfile

import pyarrow as pa
import pyarrow.ipc as ipc

TOOL = sys.argv[1:]  # the tool, after the emulator that runs it, if any
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


# The meshes of the tool's sample document (see support.hpp).
FULL = {
    "vertices": [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.25, -1.5e-7, 3e30]],
    "faces": [0, 1, 2, 0, 2, 3],
    "normals": [[0.0, 0.0, 1.0], [0.0, 0.0, 1.0], [0.0, 0.0, 1.0], [1.0, 0.0, 0.0]],
    "uvs": [[0.0, 0.0], [1.0, 0.0], [0.0, 1.0], [0.5, 0.5]],
    "face_groups": [0, 1],
    "group_names": ['inlet "A"', "wall\\b\u00e9"],
}
GROUPED = {
    "vertices": [[5.0, 5.0, 5.0], [6.0, 5.0, 5.0], [5.0, 6.0, 5.0]],
    "faces": [2, 1, 0],
    "face_groups": [4],
}

XYZ = pa.struct([pa.field(n, pa.float32(), nullable=False) for n in "xyz"])
UV = pa.struct([pa.field(n, pa.float32(), nullable=False) for n in "uv"])


def item_list(t):
    return pa.list_(pa.field("item", t, nullable=False))


SCHEMA = pa.schema(
    [
        pa.field("vertices", item_list(XYZ), nullable=False),
        pa.field("faces", item_list(pa.uint32()), nullable=False),
        pa.field("normals", item_list(XYZ), nullable=True),
        pa.field("uvs", item_list(UV), nullable=True),
        pa.field("face_groups", item_list(pa.uint32()), nullable=True),
    ]
)


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def split_v3(data):
    offset, length = struct.unpack_from("<QQ", data, 8)
    return data[offset : offset + length], data[offset + length :]


def make_v3(json_bytes, stream):
    return b"QVOB\x03\0\0\0" + struct.pack("<QQ", 24, len(json_bytes)) + json_bytes + stream


def decode(workdir, data, name="case.qvob"):
    path = os.path.join(workdir, name)
    with open(path, "wb") as f:
        f.write(data)
    r = subprocess.run([*TOOL, "decode", path], capture_output=True, timeout=60)
    if r.returncode < 0 or r.returncode not in (0, 3):
        raise SystemExit(f"qvob_tool crashed (status {r.returncode}): {r.stderr.decode()}")
    out = r.stdout.decode("utf-8")
    return json.loads(out) if r.returncode == 0 else out


# ---- pyarrow reads what we write ----


def rows_xyz(col):
    return [[p["x"], p["y"], p["z"]] for p in col[0].as_py()]


def check_our_stream(workdir):
    path = os.path.join(workdir, "sample.qvob")
    subprocess.run([*TOOL, "sample", path], check=True)
    data = open(path, "rb").read()
    check(data[:8] == b"QVOB\x03\0\0\0", "header magic and version")
    json_bytes, stream = split_v3(data)

    section = json.loads(json_bytes)
    check(list(section) == ["document", "meshes"], "JSON section keys")
    check(section["meshes"] == [{"part": 0, "vertices": 0, "faces": 0}, {"part": 2, "vertices": 0, "faces": 0}],
          "mesh entries")
    emptied = section["document"]["parts"][0]["geometry"]["mesh"]
    check(emptied == {"vertices": [], "faces": [], "group_names": FULL["group_names"]}, "JSON mesh emptied")

    reader = ipc.open_stream(pa.py_buffer(stream))
    check(reader.schema.equals(SCHEMA, check_metadata=False), f"schema: {reader.schema}")
    meta = reader.schema.metadata
    check(set(meta) == {b"qvo_part_index", b"qvo_group_names", b"qvo_faces_stride"}, f"metadata keys {meta}")
    check(meta[b"qvo_part_index"] == b"0", "part index of the first mesh")
    check(meta[b"qvo_faces_stride"] == b"3", "faces stride")
    check(json.loads(meta[b"qvo_group_names"].decode()) == FULL["group_names"], "group names metadata")
    check(meta[b"qvo_group_names"] == b'["inlet \\"A\\"","wall\\\\b\xc3\xa9"]', "group names text")

    batches = list(reader)
    check(len(batches) == 2, "two batches")
    b0, b1 = batches
    check(b0.num_rows == 1 and b1.num_rows == 1, "one row per batch")
    check(rows_xyz(b0.column(0)) == [[f32(c) for c in v] for v in FULL["vertices"]], "vertices values")
    check(b0.column(1)[0].as_py() == FULL["faces"], "faces values")
    check(rows_xyz(b0.column(2)) == FULL["normals"], "normals values")
    check([[p["u"], p["v"]] for p in b0.column(3)[0].as_py()] == FULL["uvs"], "uvs values")
    check(b0.column(4)[0].as_py() == FULL["face_groups"], "face group values")
    check(b1.column(1)[0].as_py() == GROUPED["faces"], "second mesh faces")
    check(b1.column(2)[0].as_py() == [] and b1.column(3)[0].as_py() == [], "absent lists are empty")
    for b in batches:
        for col in b.columns:
            check(col.null_count == 0 and col.buffers()[0] is None, "no validity bitmaps")

    messages = list(ipc.MessageReader.open_stream(pa.py_buffer(stream)))
    check(all(m.metadata_version == ipc.MetadataVersion.V5 for m in messages), "metadata version V5")
    check(stream[:4] == b"\xff\xff\xff\xff", "continuation marker")
    check(stream[-8:] == b"\xff\xff\xff\xff\0\0\0\0", "end-of-stream marker")
    at = 0
    for m in messages:
        marker, meta_len = struct.unpack_from("<Ii", stream, at)
        check(marker == 0xFFFFFFFF, "continuation marker before every message")
        check((8 + meta_len) % 64 == 0, "message metadata padded to 64 bytes")
        at += 8 + meta_len + (m.body.size if m.body is not None else 0)
    check(stream[at:] == b"\xff\xff\xff\xff\0\0\0\0", "end-of-stream marker right after the last batch")

    # Read without copies, every buffer of a batch lies where its message places it.
    schema = None
    for m in ipc.MessageReader.open_stream(pa.py_buffer(stream)):
        if m.type == "schema":
            schema = ipc.read_schema(m)
            continue
        batch = ipc.read_record_batch(m, schema)
        offsets = [b.address - m.body.address for c in batch.columns for b in c.buffers() if b and b.size]
        check(offsets and all(o % 64 == 0 for o in offsets), f"body buffers 64-byte aligned: {offsets}")
    return json_bytes


# ---- we read what pyarrow writes ----


def xyz_array(points, fields=None, slice_from=None):
    cols = list(zip(*points)) if points else [[], [], []]
    arrays = [pa.array(c, pa.float32()) for c in cols]
    names = fields or ["x", "y", "z"]
    while len(arrays) < len(names):
        arrays.append(pa.array([9.0] * len(points), pa.float32()))
    return pa.StructArray.from_arrays(arrays, names=names)


def list_of(values, list_type=pa.ListArray):
    return list_type.from_arrays(pa.array([0, len(values)], pa.int32() if list_type is pa.ListArray else pa.int64()),
                                 values)


def reference_columns(mesh):
    return [
        list_of(xyz_array(mesh["vertices"])),
        list_of(pa.array(mesh["faces"], pa.uint32())),
        list_of(xyz_array(mesh.get("normals", []))),
        list_of(pa.StructArray.from_arrays(
            [pa.array([p[0] for p in mesh.get("uvs", [])], pa.float32()),
             pa.array([p[1] for p in mesh.get("uvs", [])], pa.float32())], names=["u", "v"])),
        list_of(pa.array(mesh.get("face_groups", []), pa.uint32())),
    ]


def stream_of(columns, metadata={"qvo_part_index": "0"}, names=None, **options):
    names = names or ["vertices", "faces", "normals", "uvs", "face_groups", "extra"][: len(columns)]
    batch = pa.RecordBatch.from_arrays(columns, names=names)
    batch = batch.replace_schema_metadata(metadata)
    sink = pa.BufferOutputStream()
    with ipc.new_stream(sink, batch.schema, options=ipc.IpcWriteOptions(**options)) as w:
        w.write_batch(batch)
    return sink.getvalue().to_pybytes()


def mesh_of(doc, part=0):
    return doc["parts"][part]["geometry"]["mesh"]


def expect_mesh(got, want, what):
    if isinstance(got, str):
        check(False, f"{what}: refused: {got}")
        return
    m = mesh_of(got)
    as_f32 = lambda points: [[f32(c) for c in p] for p in points]
    check(as_f32(m["vertices"]) == as_f32(want["vertices"]), f"{what}: vertices {m['vertices']}")
    faces = want["faces"][: len(want["faces"]) // 3 * 3]
    check(m["faces"] == [faces[i : i + 3] for i in range(0, len(faces), 3)], f"{what}: faces {m['faces']}")
    check(m.get("normals") == (want.get("normals") or None), f"{what}: normals")
    check(m.get("face_groups") == (want.get("face_groups") or None), f"{what}: face groups")
    check(m.get("group_names") == FULL["group_names"], f"{what}: group names come from the JSON")


def expect_refusal(got, message, what):
    check(got == "ERROR Parse parse error: " + message, f"{what}: {got!r}")


def check_peer_streams(workdir, json_bytes):
    # Every peer stream below carries one batch, for the first mesh part.
    both = b',"meshes":[{"part":0,"vertices":0,"faces":0},{"part":2,"vertices":0,"faces":0}]}'
    check(json_bytes.endswith(both), "JSON section ends with the two mesh entries")
    json_bytes = json_bytes[: -len(both)] + b',"meshes":[{"part":0,"vertices":0,"faces":0}]}'

    def run(stream, name):
        return decode(workdir, make_v3(json_bytes, stream), name + ".qvob")

    mesh = dict(FULL)
    del mesh["uvs"]
    expect_mesh(run(stream_of(reference_columns(mesh)), "reference"), mesh, "reference stream")
    expect_mesh(run(stream_of(reference_columns(mesh), compression="zstd"), "zstd"), mesh, "zstd stream")
    expect_mesh(run(stream_of(reference_columns(mesh), compression="lz4"), "lz4"), mesh, "lz4 stream")
    expect_mesh(run(stream_of(reference_columns(mesh), use_legacy_format=True), "legacy"), mesh,
                "stream in the format before 0.15")

    # A compressed buffer whose decompressed size is inflated to 1 TiB is
    # refused before anything is allocated for it.
    zstd = stream_of(reference_columns(mesh), compression="zstd")
    schema_length = struct.unpack_from("<i", zstd, 4)[0]
    batch_length = struct.unpack_from("<i", zstd, 12 + schema_length)[0]
    body = 16 + schema_length + batch_length
    faces_size = struct.pack("<q", 4 * len(mesh["faces"]))
    at = next(k for k in range(body, len(zstd), 8) if zstd[k : k + 8] == faces_size)
    bomb = zstd[:at] + struct.pack("<q", 1 << 40) + zstd[at + 8 :]
    expect_refusal(run(bomb, "bomb"), "Arrow IPC read batches: allocation of 1099511627776 bytes "
                   "exceeds what the stream's size can account for", "inflated decompressed size")

    # Two rows: only the first is read.
    cols = reference_columns(mesh)
    two = [pa.ListArray.from_arrays(pa.array([0, len(c.values), len(c.values)], pa.int32()), c.values) for c in cols]
    expect_mesh(run(stream_of(two), "two_rows"), mesh, "two rows")

    # Sliced arrays: the batch is row 1 of a three-row batch, its values a slice.
    pad = [[7.0, 7.0, 7.0]]
    verts = xyz_array(pad + mesh["vertices"] + pad)
    big = [
        pa.ListArray.from_arrays(pa.array([0, 1, 1 + len(mesh["vertices"]), len(verts)], pa.int32()), verts),
        pa.ListArray.from_arrays(pa.array([0, 0, 6, 6], pa.int32()), pa.array(mesh["faces"], pa.uint32())),
        pa.ListArray.from_arrays(pa.array([0, 0, 4, 4], pa.int32()), xyz_array(mesh["normals"])),
        pa.ListArray.from_arrays(pa.array([0, 0, 0, 0], pa.int32()), reference_columns(mesh)[3].values),
        pa.ListArray.from_arrays(pa.array([0, 1, 3, 3], pa.int32()), pa.array([9] + mesh["face_groups"], pa.uint32())),
    ]
    sliced = pa.RecordBatch.from_arrays(big, names=["vertices", "faces", "normals", "uvs", "face_groups"]).slice(1, 1)
    expect_mesh(run(stream_of(sliced.columns), "sliced_batch"), mesh, "sliced batch")
    sliced_values = [list_of(xyz_array(pad + mesh["vertices"]).slice(1))] + reference_columns(mesh)[1:]
    expect_mesh(run(stream_of(sliced_values), "sliced_values"), mesh, "sliced values")

    # Validity bitmaps: a null second row and a null vertex coordinate.
    nullable_x = pa.array([0.0, None, 0.0, 0.25], pa.float32())
    verts = pa.StructArray.from_arrays([nullable_x] + xyz_array(mesh["vertices"]).flatten()[1:], names=["x", "y", "z"])
    with_nulls = []
    for i, c in enumerate(reference_columns(mesh)):
        values = c.values if i else verts
        n = len(values)
        with_nulls.append(pa.ListArray.from_arrays(pa.array([0, n, n], pa.int32()), values,
                                                   mask=pa.array([False, True])))
    check(with_nulls[0].null_count == 1 and verts.field(0).null_count == 1, "fixture has validity bitmaps")
    got = run(stream_of(with_nulls), "validity")
    check(not isinstance(got, str) and mesh_of(got)["faces"] == [[0, 1, 2], [0, 2, 3]] and
          [f32(c) for c in mesh_of(got)["vertices"][3]] == [0.25, f32(-1.5e-7), f32(3e30)], f"validity bitmaps accepted: {got!r}")

    # A sixth column and extra struct children are ignored.
    expect_mesh(run(stream_of(reference_columns(mesh) + [list_of(pa.array([1], pa.uint32()))]), "sixth"),
                mesh, "sixth column")
    extra = reference_columns(mesh)
    extra[0] = list_of(xyz_array(mesh["vertices"], fields=["x", "y", "z", "w"]))
    expect_mesh(run(stream_of(extra), "children"), mesh, "extra struct children")

    # Shapes that must be refused.
    large = reference_columns(mesh)
    large[0] = list_of(xyz_array(mesh["vertices"]), pa.LargeListArray)
    expect_refusal(run(stream_of(large), "large"), "column vertices is not ListArray", "LargeList vertices")
    int_faces = reference_columns(mesh)
    int_faces[1] = list_of(pa.array(mesh["faces"], pa.int32()))
    expect_refusal(run(stream_of(int_faces), "int32"), "faces inner is UInt32Array", "Int32 faces")
    expect_refusal(run(stream_of(reference_columns(mesh), metadata={"other": "1"}), "nometa"),
                   "missing qvo_part_index metadata", "missing qvo_part_index")

    # Damaged streams fail with the stream prefixes and never crash.
    good = stream_of(reference_columns(mesh))
    for at in range(0, len(good), max(1, len(good) // 40)):
        damaged = bytearray(good)
        damaged[at] ^= 0xA5
        got = run(bytes(damaged), "damaged")
        check(not isinstance(got, str) or got.startswith("ERROR Parse parse error: "), f"damaged at {at}: {got!r}")


def main():
    with tempfile.TemporaryDirectory() as workdir:
        json_bytes = check_our_stream(workdir)
        check_peer_streams(workdir, json_bytes)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("pyarrow interoperation: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

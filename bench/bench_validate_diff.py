"""Validation and comparison speed and memory, in one run, as ratios.

On a sphere of about two million triangles (the one of bench_stl_obj.py),
imported from binary STL and saved as .qvob and .qvo:
  - qvo.validate of the .qvob under "cfd" against
    trimesh.Trimesh(v, f, process=False).is_watertight on the same arrays;
  - qvo.validate of the .qvo against qvo.content_hash of it (the load alone);
  - qvo.diff of two imports against loading both;
  - peak memory of qvo.validate on the .qvob above the interpreter's
    baseline, against the file size (and against loading alone).
On two documents of 20,000 small parts, B's parts in reverse order (once with
the same identifiers, once with fresh ones, so that names do the matching):
  - qvo.diff against loading both.
Best of three runs.

    python3 bench/bench_validate_diff.py [--triangles N] [--parts N]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import uuid

import numpy as np
import stl
import trimesh
from stl import mesh as npmesh

import qvo
from bench_stl_obj import best_of, sphere


def ratio(label, ours, peer_label, peer, bound, bound_text):
    r = ours / peer
    verdict = "ok" if r <= bound else "OVER"
    print(f"{label}: qvo {ours:.3f} s, {peer_label} {peer:.3f} s, "
          f"ratio qvo/peer = {r:.2f} (target {bound_text}) {verdict}")


# VmHWM, not ru_maxrss: after fork and exec, ru_maxrss still counts the
# parent's peak.
PEAK_SCRIPT = """
import sys
import qvo
def hwm():
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) for l in f if l.startswith("VmHWM:"))
base = hwm()
getattr(qvo, sys.argv[1])(*sys.argv[2:])
print(hwm() - base)
"""


def peak_kib(*call):
    """Peak resident memory of one call above the interpreter's, in a fresh process."""
    out = subprocess.run([sys.executable, "-c", PEAK_SCRIPT, *call], check=True,
                         capture_output=True, text=True).stdout
    return int(out.strip())


def small_part(i, part_id):
    return {"id": part_id, "name": f"part {i}",
            "geometry": {"mesh": {"vertices": [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0],
                                               [0.0, 1.0, 0.0], [0.0, 0.0, float(i)]],
                                  "faces": [[0, 2, 1], [0, 1, 3], [1, 2, 3], [0, 3, 2]]}},
            "semantics": {"materials": [{"name": "steel",
                                         "density": {"value": 7850.0, "unit": "kg/m3"}}],
                          "coordinate_system": {"origin": [0.0, 0.0, 0.0],
                                                "x_axis": [1.0, 0.0, 0.0],
                                                "z_axis": [0.0, 0.0, 1.0],
                                                "length_unit": "mm"}}}


def many_parts_doc(parts):
    return {"schema_version": "0.2", "parts": parts, "assembly": {},
            "provenance": {"uuid": str(uuid.uuid4()), "content_hash": "0" * 64}}


def bench_big(tmp, triangles):
    shape = sphere(triangles)
    stl_path = os.path.join(tmp, "big.stl")
    data = npmesh.Mesh(np.zeros(len(shape.faces), dtype=npmesh.Mesh.dtype))
    data.vectors[:] = shape.vertices[shape.faces]
    data.save(stl_path, mode=stl.Mode.BINARY)
    qvob, qvo_text, other = (os.path.join(tmp, n) for n in ("a.qvob", "a.qvo", "b.qvob"))
    for out in (qvob, qvo_text, other):
        qvo.convert(stl_path, out)
    size = os.path.getsize(qvob)
    print(f"sphere: {len(shape.faces)} triangles; .qvob {size >> 20} MiB, "
          f".qvo {os.path.getsize(qvo_text) >> 20} MiB")
    v, f = np.asarray(shape.vertices), np.asarray(shape.faces)

    ours = best_of(lambda: qvo.validate(qvob, "cfd"))
    peer = best_of(lambda: trimesh.Trimesh(v, f, process=False).is_watertight)
    ratio("validate .qvob cfd", ours, "trimesh is_watertight", peer, 1.0, "< 1")
    ours = best_of(lambda: qvo.validate(qvo_text, "cfd"))
    peer = best_of(lambda: qvo.content_hash(qvo_text))
    ratio("validate .qvo cfd", ours, "content_hash (load)", peer, 2.0, "<= 2")
    for a, b, kind in ((qvob, other, ".qvob"), (qvo_text, other, ".qvo and .qvob")):
        ours = best_of(lambda: qvo.diff(a, b))
        peer = best_of(lambda: (qvo.content_hash(a), qvo.content_hash(b)))
        ratio(f"diff of two imports ({kind})", ours, "loading both", peer, 1.2, "<= 1.2")

    validate_peak = peak_kib("validate", qvob, "cfd") * 1024
    load_peak = peak_kib("content_hash", qvob) * 1024
    print(f"peak memory above baseline: validate {validate_peak >> 20} MiB "
          f"= {validate_peak / size:.2f} x file (target <= 4), "
          f"load alone {load_peak >> 20} MiB = {load_peak / size:.2f} x file")


def bench_many(tmp, count):
    ids = [str(uuid.uuid4()) for _ in range(count)]
    a_parts = [small_part(i, ids[i]) for i in range(count)]
    pa = os.path.join(tmp, "many_a.qvob")
    qvo.save_document(json.dumps(many_parts_doc(a_parts)), pa)
    same_ids = os.path.join(tmp, "many_b.qvob")
    qvo.save_document(json.dumps(many_parts_doc(a_parts[::-1])), same_ids)
    fresh = [small_part(i, str(uuid.uuid4())) for i in range(count)][::-1]
    fresh_ids = os.path.join(tmp, "many_c.qvob")
    qvo.save_document(json.dumps(many_parts_doc(fresh)), fresh_ids)
    for label, pb in (("same identifiers", same_ids), ("fresh identifiers", fresh_ids)):
        assert json.loads(qvo.diff(pa, pb))["topology"]["added"] == []
        ours = best_of(lambda: qvo.diff(pa, pb))
        peer = best_of(lambda: (qvo.content_hash(pa), qvo.content_hash(pb)))
        ratio(f"diff of {count} parts reversed, {label}", ours, "loading both", peer, 1.5,
              "<= 1.5")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--triangles", type=int, default=2_000_000)
    parser.add_argument("--parts", type=int, default=20_000)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        bench_big(tmp, args.triangles)
        bench_many(tmp, args.parts)


if __name__ == "__main__":
    main()

"""GLB import and export speed and peak memory against trimesh, in one run,
as ratios.

A GLB of about two million triangles written by trimesh (positions, normals,
32-bit indices). Import: qvo.convert to .qvob (the import with its content
hash, and the .qvob write on top) against trimesh.load with its defaults and
with process=False. Export: qvo.convert of the .qvob to .glb against
trimesh's GLB export of the same mesh. Best of three runs. Most of our
import time is the document's content hash (BLAKE3 over the JSON text of
every coordinate), which trimesh does not compute. Peak memory is
measured in a fresh process per step and shown against the file sizes.

Then two files of the usual multi-material layout, one POSITION accessor
under every primitive (30,000 vertices under 100 primitives, 0.5 MB;
130,000 under 200, 1.7 MB; 10,000 triangles each): their import to .qvob
against `cp` of the same file, its peak memory against the file size, and
the triangle count against trimesh's.

    python3 bench/bench_glb.py [--triangles N]
"""

import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np
import trimesh

import qvo
from peer_timing import best_of, report, sphere


def peak_growth(code):
    """Peak resident memory in bytes that `code` adds to a fresh interpreter
    that has already imported qvo and trimesh. VmHWM, unlike ru_maxrss, does
    not carry the peak of the process that started the interpreter."""
    script = ("import qvo, trimesh\n"
              "def hwm():\n"
              "    for line in open('/proc/self/status'):\n"
              "        if line.startswith('VmHWM:'):\n"
              "            return int(line.split()[1]) * 1024\n"
              "base = hwm()\n"
              f"{code}\n"
              "print(hwm() - base)")
    done = subprocess.run([sys.executable, "-c", script], check=True, capture_output=True,
                          text=True)
    return int(done.stdout.split()[-1])


def glb_of(gltf, bin_data):
    text = json.dumps(gltf, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    bin_data += b"\0" * (-len(bin_data) % 4)
    return (struct.pack("<4sII", b"glTF", 2, 28 + len(text) + len(bin_data))
            + struct.pack("<I4s", len(text), b"JSON") + text
            + struct.pack("<I4s", len(bin_data), b"BIN\0") + bin_data)


def shared_position_glb(vertices, primitives, triangles, seed=0):
    """One POSITION accessor; each primitive (a material of its own) indexes
    its own stretch of it at random."""
    rng = np.random.default_rng(seed)
    positions = rng.random((vertices, 3), dtype=np.float32)
    stretch = vertices // primitives
    chunks = [positions.tobytes()]
    views = [{"buffer": 0, "byteLength": positions.nbytes}]
    accessors = [{"bufferView": 0, "componentType": 5126, "count": vertices, "type": "VEC3",
                  "min": positions.min(0).tolist(), "max": positions.max(0).tolist()}]
    offset = positions.nbytes
    prims = []
    for k in range(primitives):
        indices = (rng.integers(0, stretch, size=3 * (triangles // primitives))
                   + k * stretch).astype(np.uint32)
        chunks.append(indices.tobytes())
        views.append({"buffer": 0, "byteOffset": offset, "byteLength": indices.nbytes})
        accessors.append({"bufferView": k + 1, "componentType": 5125, "count": indices.size,
                          "type": "SCALAR"})
        prims.append({"attributes": {"POSITION": 0}, "indices": k + 1, "material": k})
        offset += indices.nbytes
    gltf = {"asset": {"version": "2.0"}, "accessors": accessors, "bufferViews": views,
            "buffers": [{"byteLength": offset}], "materials": [{}] * primitives,
            "meshes": [{"primitives": prims}], "nodes": [{"mesh": 0}],
            "scenes": [{"nodes": [0]}], "scene": 0}
    return glb_of(gltf, b"".join(chunks))


def shared_positions(tmp):
    for vertices, primitives in [(30_000, 100), (130_000, 200)]:
        src = os.path.join(tmp, f"shared_{vertices}.glb")
        with open(src, "wb") as f:
            f.write(shared_position_glb(vertices, primitives, 10_000))
        size = os.path.getsize(src)
        qvob = os.path.join(tmp, "shared.qvob")
        copy = os.path.join(tmp, "copy.glb")
        ours = best_of(lambda: qvo.convert(src, qvob), runs=5)
        cp = best_of(lambda: subprocess.run(["cp", src, copy], check=True), runs=5)
        copyfile = best_of(lambda: shutil.copyfile(src, copy), runs=5)
        doc = json.loads(qvo.load_json(qvob))
        triangles = sum(len(p["geometry"]["mesh"]["faces"]) for p in doc["parts"])
        theirs = sum(len(g.faces) for g in trimesh.load(src, force="scene").dump())
        peak = peak_growth(f"qvo.convert({src!r}, {qvob!r})")
        print(f"shared POSITION, {vertices} vertices under {primitives} primitives, "
              f"{size / 1e6:.2f} MB: import {ours * 1e3:.1f} ms = {ours / cp:.2f} x cp "
              f"({cp * 1e3:.1f} ms), {ours / copyfile:.1f} x shutil.copyfile "
              f"({copyfile * 1e3:.2f} ms); peak memory {peak / size:.2f} x file; "
              f"triangles {triangles} (trimesh {theirs})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--triangles", type=int, default=2_000_000)
    args = parser.parse_args()
    shape = sphere(args.triangles)
    # A sphere's normals are its unit positions; set here, so that trimesh
    # does not compute them (slowly, without scipy) and the file carries them.
    shape.vertex_normals = shape.vertices / np.linalg.norm(shape.vertices, axis=1)[:, None]
    with tempfile.TemporaryDirectory() as tmp:
        glb = os.path.join(tmp, "big.glb")
        qvob = os.path.join(tmp, "big.qvob")
        out = os.path.join(tmp, "out.glb")
        theirs = os.path.join(tmp, "trimesh.glb")
        with open(glb, "wb") as f:
            f.write(shape.export(file_type="glb", include_normals=True))
        size = os.path.getsize(glb)
        print(f"GLB: {len(shape.faces)} triangles, {len(shape.vertices)} vertices, "
              f"{size / 2**20:.1f} MiB")

        ours = best_of(lambda: qvo.convert(glb, qvob))
        report("GLB import (to .qvob)", ours, {
            "trimesh.load (defaults)": best_of(lambda: trimesh.load(glb)),
            "trimesh.load, process=False": best_of(lambda: trimesh.load(glb, process=False)),
        })
        # The mesh as made, with its normals set: one loaded back from the
        # file would have trimesh compute them again.
        def trimesh_export():
            with open(theirs, "wb") as f:
                f.write(shape.export(file_type="glb", include_normals=True))

        ours = best_of(lambda: qvo.convert(qvob, out))
        report("GLB export (from .qvob)", ours, {"trimesh GLB export": best_of(trimesh_export)})

        imported = peak_growth(f"qvo.convert({glb!r}, {qvob!r})")
        exported = peak_growth(f"qvo.convert({qvob!r}, {out!r})")
        written = os.path.getsize(out)
        print(f"peak memory: import {imported / 2**20:.0f} MiB = {imported / size:.2f} x GLB size; "
              f"export {exported / 2**20:.0f} MiB = {exported / written:.2f} x file written")
        shared_positions(tmp)


if __name__ == "__main__":
    main()

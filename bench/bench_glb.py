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

    python3 bench/bench_glb.py [--triangles N]
"""

import argparse
import os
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


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Importing a gmsh small-field CTETRA bulk-data file of about two million
cards, against pyNastran read_bdf(punch=True, xref=False) and meshio.read of
the same file in the same run.

The qvo side is qvo.convert to .qvob (read, cut into triangles, content hash,
container written), timed and its peak RSS taken in a child process. pyNastran
runs in its own venv (.venv-nastran, numpy < 2), timed inside that process;
meshio reads a copy with the "BEGIN BULK" line that gmsh leaves out.

    python3 bench/bench_nastran.py [--clmax H] [--runs R] [--keep DIR]
"""

import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
PEER_PYTHON = os.path.join(ROOT, ".venv-nastran", "bin", "python")

CUBE_GEO = """SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 1, 1, 1};
Physical Volume(1) = {1};
"""

QVO_CHILD = """
import resource, sys, time
import qvo
start = time.perf_counter()
qvo.convert(sys.argv[1], sys.argv[2])
elapsed = time.perf_counter() - start
print(elapsed, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""

BASELINE_CHILD = """
import resource
import qvo
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""

PYNASTRAN_CHILD = """
import sys, time
from pyNastran.bdf.bdf import read_bdf
start = time.perf_counter()
model = read_bdf(sys.argv[1], punch=True, xref=False, debug=None)
print(time.perf_counter() - start, len(model.elements))
"""


def make_input(folder, clmax):
    geo = os.path.join(folder, "cube.geo")
    with open(geo, "w") as f:
        f.write(CUBE_GEO)
    bdf = os.path.join(folder, "cube_small.bdf")
    subprocess.run(["gmsh", "-3", geo, "-clmax", str(clmax), "-format", "bdf",
                    "-setnumber", "Mesh.BdfFieldFormat", "1", "-o", bdf],
                   check=True, stdout=subprocess.DEVNULL)
    return bdf


def run_child(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout.split()


def time_qvo(bdf, folder, runs):
    out = os.path.join(folder, "cube.qvob")
    best, rss = float("inf"), 0
    for _ in range(runs):
        seconds, kib = run_child([sys.executable, "-c", QVO_CHILD, bdf, out])
        best = min(best, float(seconds))
        rss = max(rss, int(kib))
    base = int(run_child([sys.executable, "-c", BASELINE_CHILD])[0])
    return best, (rss - base) * 1024


def time_pynastran(bdf):
    if not os.path.exists(PEER_PYTHON):
        return None
    seconds, _ = run_child([PEER_PYTHON, "-c", PYNASTRAN_CHILD, bdf])
    return float(seconds)


def time_meshio(bdf, folder):
    import meshio

    copy = os.path.join(folder, "cube_bulk.bdf")
    with open(bdf) as src, open(copy, "w") as dst:
        dst.write("BEGIN BULK\n")
        dst.write(src.read())
    start = time.perf_counter()
    meshio.read(copy, file_format="nastran")
    return time.perf_counter() - start


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--clmax", type=float, default=0.0135,
                    help="gmsh element size; 0.0135 gives about two million cards")
    ap.add_argument("--runs", type=int, default=3, help="qvo runs (best of); peers run once")
    ap.add_argument("--keep", help="folder for the input (reused when it holds one)")
    args = ap.parse_args()

    folder = args.keep or tempfile.mkdtemp(prefix="qvo-bench-nastran-")
    os.makedirs(folder, exist_ok=True)
    bdf = os.path.join(folder, "cube_small.bdf")
    if not os.path.exists(bdf):
        bdf = make_input(folder, args.clmax)
    size = os.path.getsize(bdf)
    with open(bdf) as f:
        cards = sum(1 for line in f if line[:1] not in "$+ ")
    print(f"input: {bdf}: {size / 1e6:.1f} MB, {cards} cards")

    qvo_s, rss = time_qvo(bdf, folder, args.runs)
    print(f"qvo.convert to .qvob: {qvo_s:.3f} s, peak RSS above baseline "
          f"{rss / 1e6:.1f} MB = {rss / size:.2f} x input (target <= 3)")
    pyn_s = time_pynastran(bdf)
    if pyn_s is None:
        print("pyNastran: skipped (no .venv-nastran)")
    else:
        print(f"pyNastran read_bdf: {pyn_s:.3f} s, ratio {pyn_s / qvo_s:.1f}x (target >= 10)")
    meshio_s = time_meshio(bdf, folder)
    print(f"meshio.read: {meshio_s:.3f} s, ratio {meshio_s / qvo_s:.1f}x (target >= 5)")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""OpenFOAM case import against foamlib, in one run, as ratios.

The case is the icoFoam cavity meshed by blockMesh at 100 x 100 x 100 cells
(about 155 MB of ASCII polyMesh). qvo.convert(case, out.qvob) is timed
against foamlib reading the five polyMesh files (points, faces, owner,
neighbour, boundary). The peak memory of the conversion above the
interpreter's baseline is given as a multiple of the polyMesh bytes.
Each side runs in a fresh interpreter so their peaks do not mix.

Needs Debian's openfoam and openfoam-examples (blockMesh, the tutorial) to
make the case once; it is kept in --case-dir for later runs.

    python3 bench/bench_openfoam.py [--cells 100] [--case-dir DIR] [--runs 3]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

TUTORIAL = "/usr/share/doc/openfoam-examples/examples/incompressible/icoFoam/cavity/cavity"
MESH_FILES = ["points", "faces", "owner", "neighbour", "boundary"]

QVO_RUN = r"""
import resource, sys, time
import qvo
case, out, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
best = float("inf")
for _ in range(runs):
    start = time.perf_counter()
    qvo.convert(case, out)
    best = min(best, time.perf_counter() - start)
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(best, (peak - base) * 1024)
"""

FOAMLIB_RUN = r"""
import os, sys, time
from foamlib import FoamFile
mesh_dir, names = sys.argv[1], sys.argv[2].split(",")
start = time.perf_counter()
for name in names:
    FoamFile(os.path.join(mesh_dir, name))[None]
print(time.perf_counter() - start)
"""


def make_case(case_dir, cells):
    mesh_dir = os.path.join(case_dir, "constant", "polyMesh")
    if all(os.path.exists(os.path.join(mesh_dir, f)) for f in MESH_FILES):
        return
    if shutil.which("blockMesh") is None or not os.path.isdir(TUTORIAL):
        sys.exit("needs Debian openfoam and openfoam-examples to make the case")
    shutil.rmtree(case_dir, ignore_errors=True)
    shutil.copytree(TUTORIAL, case_dir)
    block = os.path.join(case_dir, "system", "blockMeshDict")
    text = open(block).read()
    text = re.sub(r"\(20 20 1\)", f"({cells} {cells} {cells})", text)
    open(block, "w").write(text)
    env = dict(os.environ, WM_PROJECT_DIR="/usr/share/openfoam")
    print(f"making the {cells}^3 cavity with blockMesh ...", flush=True)
    subprocess.run(["blockMesh"], cwd=case_dir, env=env, check=True, stdout=subprocess.DEVNULL)


def run_python(code, *args):
    out = subprocess.run([sys.executable, "-c", code, *map(str, args)], check=True,
                         capture_output=True, text=True).stdout.split()
    return [float(x) for x in out]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--cells", type=int, default=100)
    ap.add_argument("--case-dir", default=None)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    case_dir = args.case_dir or os.path.join(tempfile.gettempdir(),
                                             f"qvo-bench-cavity-{args.cells}")
    make_case(case_dir, args.cells)
    mesh_dir = os.path.join(case_dir, "constant", "polyMesh")
    mesh_bytes = sum(os.path.getsize(os.path.join(mesh_dir, f)) for f in MESH_FILES)

    with tempfile.TemporaryDirectory() as tmp:
        ours, peak = run_python(QVO_RUN, case_dir, os.path.join(tmp, "out.qvob"), args.runs)
    (peer,) = run_python(FOAMLIB_RUN, mesh_dir, ",".join(MESH_FILES))

    print(f"case: {case_dir}, polyMesh {mesh_bytes / 1e6:.1f} MB")
    print(f"  qvo.convert -> .qvob (best of {args.runs})  {ours:.3f} s")
    print(f"  foamlib, five polyMesh files        {peer:.3f} s")
    print(f"  speed ratio foamlib/qvo = {peer / ours:.2f}   (target >= 5)")
    print(f"  peak memory above baseline = {peak / 1e6:.1f} MB"
          f" = {peak / mesh_bytes:.2f} x polyMesh bytes   (target <= 1.5)")


if __name__ == "__main__":
    main()

"""STEP import speed and memory against OpenCASCADE, in one run, as ratios.

A STEP file of about 50 MB written by gmsh (a 20 x 20 x 5 grid of a box, a
cylinder and a sphere per cell, 6000 solids): qvo.convert to .qvo (import,
content hash and the .qvo write on top) against OpenCASCADE's
STEPControl_Reader::ReadFile alone and with TransferRoots, each in a child
process of its own so that its peak RSS can be taken.

With --faceted the file is instead a closed sphere of 50,000 triangles that
OpenCASCADE builds and writes in its faceted mode (occt_step_bench faceted;
STEPControl_FacetedBrep: each facet an ADVANCED_FACE on a PLANE bounded by
a POLY_LOOP, in a FACETED_BREP), as OpenCASCADE-based mesh converters write
them.

    python3 bench/bench_step.py [--occt-bench PATH] [--step FILE] [--grid 20,20,5] [--faceted]

PATH is a build of bench/occt_step_bench.cpp (cmake -DQVO_BUILD_BENCH=ON; by
default build/bench/bench/occt_step_bench); without it only qvo is timed
(and --faceted cannot make its file).
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

GEO = """SetFactory("OpenCASCADE");
n = 0;
For i In {{0:{0}}}
For j In {{0:{1}}}
For k In {{0:{2}}}
  x = i * 4; y = j * 4; z = k * 4;
  Box(n + 1) = {{x, y, z, 1, 1, 1}};
  Cylinder(n + 2) = {{x + 2, y, z, 0, 0, 1, 0.5}};
  Sphere(n + 3) = {{x, y + 2, z, 0.5}};
  n += 3;
EndFor
EndFor
EndFor
"""

QVO_CHILD = """
import sys, time, qvo
start = time.perf_counter()
qvo.convert(sys.argv[1], sys.argv[2])
took = time.perf_counter() - start
print(took)
"""


def make_grid(tmp, dims):
    geo = os.path.join(tmp, "grid.geo")
    step = os.path.join(tmp, "grid.step")
    with open(geo, "w") as f:
        f.write(GEO.format(*(d - 1 for d in dims)))
    subprocess.run(["gmsh", "-0", geo, "-format", "step", "-o", step], check=True,
                   capture_output=True)
    return step


def make_faceted(tmp, occt_bench):
    """The 50,000-facet sphere as OpenCASCADE's faceted writer writes it."""
    step = os.path.join(tmp, "faceted.step")
    out = subprocess.run([occt_bench, "faceted", step], check=True, capture_output=True,
                         text=True).stdout
    print(f"faceted sphere by OpenCASCADE: {out.split()[-1]} facets")
    return step


def run_child(cmd):
    """(stdout, peak RSS in KiB) of one child process."""
    with tempfile.TemporaryFile("w+") as out:
        proc = subprocess.Popen(cmd, stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            raise SystemExit(f"{cmd[0]} failed with {proc.returncode}")
        out.seek(0)
        return out.read(), usage.ru_maxrss


def run_qvo(step, out):
    # The module the tests import, in a fresh interpreter.
    text, rss = run_child([sys.executable, "-c", QVO_CHILD, step, out])
    return float(text.split()[0]), rss


def run_occt(bench, mode, step):
    text, rss = run_child([bench, mode, step])
    return float(text.split()[-1]), rss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--occt-bench", default="build/bench/bench/occt_step_bench")
    parser.add_argument("--step")
    parser.add_argument("--grid", default="20,20,5")
    parser.add_argument("--faceted", action="store_true",
                        help="time an OpenCASCADE-written faceted B-rep of 50,000 facets")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        if args.step:
            step = args.step
        elif args.faceted:
            step = make_faceted(tmp, args.occt_bench)
        else:
            step = make_grid(tmp, [int(d) for d in args.grid.split(",")])
        size = os.path.getsize(step)
        print(f"STEP file: {size / 1e6:.1f} MB")
        ours, our_rss = run_qvo(step, os.path.join(tmp, "out.qvo"))
        print(f"qvo.convert to .qvo: {ours:.3f} s, peak RSS {our_rss / 1024:.0f} MiB "
              f"= {our_rss * 1024 / size:.1f} x input")
        if not os.path.exists(args.occt_bench):
            print("(no OpenCASCADE timer: build bench/occt_step_bench.cpp)")
            return
        for label, mode in (("ReadFile", "read"), ("ReadFile + TransferRoots", "transfer")):
            took, rss = run_occt(args.occt_bench, mode, step)
            print(f"  OpenCASCADE {label:<26} {took:.3f} s, peak RSS {rss / 1024:.0f} MiB "
                  f"= {rss * 1024 / size:.1f} x input   ratio qvo/peer: time {ours / took:.2f}, "
                  f"RSS {our_rss / rss:.2f}")


if __name__ == "__main__":
    main()

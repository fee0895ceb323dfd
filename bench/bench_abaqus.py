"""Abaqus deck import speed against meshio, in one run, as a ratio.

gmsh (Debian `gmsh`) meshes a box with tetrahedra and writes the C3D4 deck
(about one million elements by default); qvo.convert to .qvob (the deck read,
its faces, the content hash and the .qvob write) is timed against
meshio.read of the same deck, best of three. The peak resident memory of one
conversion in a fresh process is reported against the deck's size.

    python3 bench/bench_abaqus.py [--size H]   (gmsh mesh size; 0.0168 gives ~1M)
"""

import argparse
import os
import subprocess
import sys
import tempfile

import meshio

import qvo
from bench_stl_obj import best_of

GEO = """SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 1, 1, 1};
Physical Volume("solid") = {1};
Mesh.MeshSizeMin = %g;
Mesh.MeshSizeMax = %g;
"""

# The high-water mark of the process's own memory: ru_maxrss would carry the
# parent's over the exec.
HWM = """
def hwm():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
"""
PEAK_RSS = HWM + """
import sys, qvo
qvo.convert(sys.argv[1], sys.argv[2])
print(hwm())
"""
BASELINE_RSS = HWM + """
import qvo
print(hwm())
"""


def rss_of(script, *args):
    out = subprocess.run([sys.executable, "-c", script, *args], check=True,
                         capture_output=True, text=True).stdout
    return int(out.strip())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=float, default=0.0168)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        geo = os.path.join(tmp, "box.geo")
        deck = os.path.join(tmp, "box.inp")
        out = os.path.join(tmp, "out.qvob")
        with open(geo, "w") as f:
            f.write(GEO % (args.size, args.size))
        subprocess.run(["gmsh", "-3", geo, "-format", "inp", "-o", deck], check=True,
                       stdout=subprocess.DEVNULL)
        size = os.path.getsize(deck)
        peer = meshio.read(deck, file_format="abaqus")
        tets = sum(len(c.data) for c in peer.cells if c.type == "tetra")
        print(f"gmsh C3D4 deck: {tets} tetrahedra, {len(peer.points)} nodes, {size >> 20} MiB")

        ours = best_of(lambda: qvo.convert(deck, out))
        theirs = best_of(lambda: meshio.read(deck, file_format="abaqus"))
        print(f"qvo.convert to .qvob   {ours:.3f} s")
        print(f"meshio.read            {theirs:.3f} s   ratio meshio/qvo = {theirs / ours:.2f}")

        peak = rss_of(PEAK_RSS, deck, out)
        base = rss_of(BASELINE_RSS)
        print(f"peak RSS of one conversion {peak >> 20} MiB ({(peak - base) >> 20} MiB above the "
              f"interpreter with qvo loaded): {peak / size:.2f}x the deck "
              f"({(peak - base) / size:.2f}x above the baseline)")


if __name__ == "__main__":
    main()

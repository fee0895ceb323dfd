#!/usr/bin/env python3
"""qvo against its peers on every input the other bench scripts use, as one
table from one run: the same cores for both sides (the process and every
child pinned), best of N runs each, the ratio qvo/peer, the floor that
copying the input sets (cp of the file), and the peak memory of one run of
each side per byte of input (a fresh process, above the interpreter with the
side's library imported).

Rows: GLB of about two million triangles, binary STL of two million, OBJ of
one million, an Abaqus C3D4 deck of about a million elements, a Nastran
bulk-data file of about two million cards (all to .qvob); .qvob load + save
of the GLB's document against cp + fsync; a document of 20,000 one-triangle
parts as .qvob against the same as .qvo (file size and load); reading the
indented .qvo text of a million triangles against orjson.loads.

    python3 bench/peers.py [--cpus 0,1,2,3] [--runs 5] [--peer-runs N] [--keep DIR]
        [--only glb,stl,obj,abaqus,nastran,qvob,parts,qvo]

Needs the qvo module on the path, trimesh, numpy-stl, meshio, orjson, gmsh
(Debian) for the Abaqus and Nastran inputs, and a Python with pyNastran
(numpy < 2; --pynastran-python, .venv-nastran by default), without which
pyNastran is skipped. Inputs are made once into --keep
(a temporary folder by default) and reused from there.
"""

import argparse
import json
import os
import platform
import shutil
import subprocess
import sys
import tempfile
import time
import uuid

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

from bench_json_read import mesh_document_text  # noqa: E402
from peer_timing import best_of, sphere  # noqa: E402

PYNASTRAN_PYTHON = os.path.join(ROOT, ".venv-nastran", "bin", "python")  # --pynastran-python


# ---- timing and memory ----

def fsync(path):
    fd = os.open(path, os.O_RDONLY)
    os.fsync(fd)
    os.close(fd)


def cp_seconds(path, folder, runs, durable=False):
    copy = os.path.join(folder, "copy" + os.path.splitext(path)[1])

    def once():
        subprocess.run(["cp", path, copy], check=True)
        if durable:
            fsync(copy)

    # The copy's own write-back must not land in the next run.
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        once()
        best = min(best, time.perf_counter() - start)
        fsync(copy)
    os.remove(copy)
    return best


# The high-water mark of a fresh interpreter's own memory (ru_maxrss would
# carry the parent's over the exec), before and after the work.
PEAK = """
import sys
def hwm():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
{imports}
base = hwm()
{work}
print(hwm() - base)
"""


def peak_growth(imports, work, python=sys.executable):
    script = PEAK.format(imports=imports, work=work)
    out = subprocess.run([python, "-c", script], check=True, capture_output=True, text=True)
    return int(out.stdout.split()[-1])


# ---- inputs ----

GMSH_BOX = """SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 1, 1, 1};
Physical Volume(1) = {1};
"""


def make_inputs(folder, only):
    """The inputs, made when the folder does not hold them yet."""
    import trimesh

    paths = {}
    need = lambda name: os.path.join(folder, name)
    if {"glb", "stl", "qvob"} & only:
        shape = sphere(2_000_000)
        glb, stl_path = need("big.glb"), need("big.stl")
        if not os.path.exists(glb):
            shape.vertex_normals = shape.vertices / np.linalg.norm(shape.vertices, axis=1)[:, None]
            with open(glb, "wb") as f:
                f.write(shape.export(file_type="glb", include_normals=True))
        if not os.path.exists(stl_path):
            import stl
            from stl import mesh as npmesh

            data = npmesh.Mesh(np.zeros(len(shape.faces), dtype=npmesh.Mesh.dtype))
            data.vectors[:] = shape.vertices[shape.faces]
            data.save(stl_path, mode=stl.Mode.BINARY)
        paths.update(glb=glb, stl=stl_path)
    if "obj" in only:
        obj = need("big.obj")
        if not os.path.exists(obj):
            sphere(1_000_000).export(obj, file_type="obj", include_normals=False,
                                     include_texture=False)
        paths["obj"] = obj
    if "abaqus" in only:
        deck = need("box.inp")
        if not os.path.exists(deck):
            gmsh(folder, ["-3", "-clmax", "0.0168", "-format", "inp", "-o", deck])
        paths["abaqus"] = deck
    if "nastran" in only:
        bdf = need("cube_small.bdf")
        if not os.path.exists(bdf):
            gmsh(folder, ["-3", "-clmax", "0.0135", "-format", "bdf", "-setnumber",
                          "Mesh.BdfFieldFormat", "1", "-o", bdf])
        # meshio wants the BEGIN BULK line that gmsh leaves out.
        bulk = need("cube_bulk.bdf")
        if not os.path.exists(bulk):
            with open(bdf) as src, open(bulk, "w") as dst:
                dst.write("BEGIN BULK\n")
                shutil.copyfileobj(src, dst)
        paths.update(nastran=bdf, nastran_bulk=bulk)
    if "parts" in only:
        paths.update(parts_qvo=need("parts.qvo"), parts_qvob=need("parts.qvob"))
        if not os.path.exists(paths["parts_qvob"]):
            text = parts_document(20_000)
            import qvo

            qvo.save_document(text, paths["parts_qvo"])
            qvo.save_document(text, paths["parts_qvob"])
    if "qvo" in only:
        paths["qvo_text"] = need("mesh.qvo")
        if not os.path.exists(paths["qvo_text"]):
            import qvo

            qvo.save_document(mesh_document_text(1_000_000)[0], paths["qvo_text"])
    return paths


def gmsh(folder, arguments):
    geo = os.path.join(folder, "box.geo")
    with open(geo, "w") as f:
        f.write(GMSH_BOX)
    subprocess.run(["gmsh", geo, *arguments], check=True, stdout=subprocess.DEVNULL)


def parts_document(count):
    """A document of `count` parts of one triangle each, as compact JSON."""
    axes = {"origin": [0.0, 0.0, 0.0], "x_axis": [1.0, 0.0, 0.0], "z_axis": [0.0, 0.0, 1.0],
            "length_unit": "mm"}
    parts = []
    for i in range(count):
        x = float(i)
        parts.append({"id": str(uuid.UUID(int=i + 1, version=4)), "name": f"part{i}",
                      "geometry": {"mesh": {"vertices": [[x, 0.0, 0.0], [x + 1, 0.0, 0.0],
                                                         [x, 1.0, 0.0]],
                                            "faces": [[0, 1, 2]]}},
                      "semantics": {"coordinate_system": axes},
                      "bounding_box": {"min": [x, 0.0, 0.0], "max": [x + 1, 1.0, 0.0]}})
    doc = {"schema_version": "0.2", "parts": parts, "assembly": {},
           "provenance": {"uuid": str(uuid.UUID(int=0, version=4)), "content_hash": "0" * 64}}
    return json.dumps(doc, separators=(",", ":"))


# ---- rows ----

class Row:
    def __init__(self, work, qvo_s, peers, limit=None, qvo_peak=None, peer_peak=None, size=None,
                 note=""):
        self.work, self.qvo_s, self.peers, self.limit = work, qvo_s, peers, limit
        self.qvo_peak, self.peer_peak, self.size, self.note = qvo_peak, peer_peak, size, note

    def cells(self):
        best = min(self.peers.items(), key=lambda kv: kv[1]) if self.peers else None
        peer = "; ".join(f"{name} {t:.3f} s" for name, t in self.peers.items()) or "-"
        ratio = f"{self.qvo_s / best[1]:.2f}" if best else "-"
        limit = f"{self.limit:.3f} s ({self.qvo_s / self.limit:.2f}x)" if self.limit else "-"
        per_byte = lambda peak: f"{peak / self.size:.2f}" if peak is not None and self.size else "-"
        return [self.work, f"{self.qvo_s:.3f} s", peer, ratio, limit, per_byte(self.qvo_peak),
                per_byte(self.peer_peak), self.note]


def convert_row(work, source, folder, runs, peer_runs, peers, peer_peak=None):
    import qvo

    out = os.path.join(folder, "out.qvob")
    # The first conversion warms the file cache and the module for both sides.
    qvo.convert(source, out)
    ours = best_of(lambda: qvo.convert(source, out), runs)
    timed = {name: best_of(fn, peer_runs) for name, fn in peers.items()}
    qvo_peak = peak_growth("import qvo", f"qvo.convert({source!r}, {out!r})")
    return Row(work, ours, timed, cp_seconds(source, folder, runs), qvo_peak,
               peer_peak() if peer_peak else None, os.path.getsize(source))


def glb_row(p, folder, runs, peer_runs):
    import trimesh

    return convert_row("GLB 2M triangles -> .qvob", p["glb"], folder, runs, peer_runs, {
        "trimesh.load": lambda: trimesh.load(p["glb"]),
        "trimesh.load process=False": lambda: trimesh.load(p["glb"], process=False),
    }, lambda: peak_growth("import trimesh", f"trimesh.load({p['glb']!r})"))


def stl_row(p, folder, runs, peer_runs):
    from stl import mesh as npmesh

    return convert_row("binary STL 2M -> .qvob", p["stl"], folder, runs, peer_runs, {
        "numpy-stl Mesh.from_file": lambda: npmesh.Mesh.from_file(p["stl"]),
    }, lambda: peak_growth("from stl import mesh", f"mesh.Mesh.from_file({p['stl']!r})"))


def obj_row(p, folder, runs, peer_runs):
    import trimesh

    return convert_row("OBJ 1M -> .qvob", p["obj"], folder, runs, peer_runs, {
        "trimesh.load": lambda: trimesh.load(p["obj"]),
    }, lambda: peak_growth("import trimesh", f"trimesh.load({p['obj']!r})"))


def abaqus_row(p, folder, runs, peer_runs):
    import meshio

    deck = p["abaqus"]
    return convert_row("Abaqus ~1M elements -> .qvob", deck, folder, runs, peer_runs, {
        "meshio.read": lambda: meshio.read(deck, file_format="abaqus"),
    }, lambda: peak_growth("import meshio", f"meshio.read({deck!r}, file_format='abaqus')"))


PYNASTRAN = """
import sys, time
from pyNastran.bdf.bdf import read_bdf
best = float("inf")
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    read_bdf(sys.argv[1], punch=True, xref=False, debug=None)
    best = min(best, time.perf_counter() - start)
print(best)
"""


def nastran_row(p, folder, runs, peer_runs):
    import meshio

    peers = {"meshio.read": lambda: meshio.read(p["nastran_bulk"], file_format="nastran")}
    row = convert_row("Nastran ~2M cards -> .qvob", p["nastran"], folder, runs, peer_runs, peers,
                      lambda: peak_growth("import meshio", f"meshio.read({p['nastran_bulk']!r}, "
                                                           "file_format='nastran')"))
    if os.path.exists(PYNASTRAN_PYTHON):
        out = subprocess.run([PYNASTRAN_PYTHON, "-c", PYNASTRAN, p["nastran"], str(peer_runs)],
                             check=True, capture_output=True, text=True)
        row.peers["pyNastran read_bdf"] = float(out.stdout.split()[-1])
    else:
        row.note = "pyNastran skipped (no .venv-nastran)"
    return row


def qvob_row(p, folder, runs, peer_runs):
    import qvo

    source = os.path.join(folder, "big.qvob")
    qvo.convert(p["glb"], source)
    out = os.path.join(folder, "again.qvob")
    settle = lambda: fsync(out) if os.path.exists(out) else None

    def ours():
        qvo.convert(source, out)
        settle()

    qvo.convert(source, out)
    seconds = best_of(ours, runs)
    peak = peak_growth("import qvo", f"qvo.convert({source!r}, {out!r})")
    # Our save makes its file durable (fsync) before it replaces the old one.
    durable = cp_seconds(source, folder, runs, durable=True)
    return Row(".qvob 2M load + save", seconds, {"cp + fsync": durable}, durable, peak, None,
               os.path.getsize(source))


def parts_row(p, folder, runs, peer_runs):
    import qvo

    qvob, qvo_text = p["parts_qvob"], p["parts_qvo"]
    qvo.content_hash(qvob)
    ours = best_of(lambda: qvo.content_hash(qvob), runs)
    theirs = best_of(lambda: qvo.content_hash(qvo_text), runs)
    size, text_size = os.path.getsize(qvob), os.path.getsize(qvo_text)
    peak = peak_growth("import qvo", f"qvo.content_hash({qvob!r})")
    return Row("20,000 one-triangle parts: load", ours, {"the same as .qvo": theirs}, None, peak,
               peak_growth("import qvo", f"qvo.content_hash({qvo_text!r})"), size,
               f".qvob {size / 1e6:.1f} MB, .qvo {text_size / 1e6:.1f} MB")


def qvo_text_row(p, folder, runs, peer_runs):
    import orjson
    import qvo

    path = p["qvo_text"]
    with open(path, "rb") as f:
        data = f.read()
    body = data[data.index(b"\n") + 1:]
    qvo.content_hash(path)
    ours = best_of(lambda: qvo.content_hash(path), runs)
    theirs = best_of(lambda: orjson.loads(body), peer_runs)
    return Row(".qvo read, 1M triangles", ours, {"orjson.loads": theirs},
               cp_seconds(path, folder, runs), peak_growth("import qvo",
                                                           f"qvo.content_hash({path!r})"),
               peak_growth("import orjson", f"d = open({path!r}, 'rb').read()\n"
                                            "orjson.loads(d[d.index(b'\\n') + 1:])"),
               len(data))


ROWS = {"glb": glb_row, "stl": stl_row, "obj": obj_row, "abaqus": abaqus_row,
        "nastran": nastran_row, "qvob": qvob_row, "parts": parts_row, "qvo": qvo_text_row}


def machine_line(cpus):
    model = "unknown processor"
    try:
        with open("/proc/cpuinfo") as f:
            model = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    load = ", ".join(f"{v:.2f}" for v in os.getloadavg())
    return (f"{model}, {os.cpu_count()} cores, pinned to {sorted(cpus)}; "
            f"load average {load}; Python {platform.python_version()}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--cpus", help="cores for both sides (default: the first four allowed)")
    ap.add_argument("--runs", type=int, default=5, help="runs of each qvo measurement (best of)")
    ap.add_argument("--peer-runs", type=int, help="runs of each peer (default: --runs)")
    ap.add_argument("--keep", help="folder for the inputs, reused when they are there")
    ap.add_argument("--only", help="comma-separated rows: " + ",".join(ROWS))
    ap.add_argument("--pynastran-python", help="a Python with pyNastran (numpy < 2)")
    args = ap.parse_args()
    if args.pynastran_python:
        global PYNASTRAN_PYTHON
        PYNASTRAN_PYTHON = args.pynastran_python

    allowed = sorted(os.sched_getaffinity(0))
    cpus = [int(c) for c in args.cpus.split(",")] if args.cpus else allowed[:4]
    os.sched_setaffinity(0, cpus)
    only = set(args.only.split(",")) if args.only else set(ROWS)
    peer_runs = args.peer_runs or args.runs
    folder = args.keep or tempfile.mkdtemp(prefix="qvo-peers-")
    os.makedirs(folder, exist_ok=True)

    print(f"machine: {machine_line(cpus)}")
    paths = make_inputs(folder, only)
    rows = [ROWS[name](paths, folder, args.runs, peer_runs) for name in ROWS if name in only]
    header = ["work", "qvo", "peers", "qvo / best peer", "limit: cp of the input",
              "qvo peak / input byte", "peer peak / input byte", ""]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row.cells()) + " |")
    print(f"after: {machine_line(cpus)}")
    if not args.keep:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()

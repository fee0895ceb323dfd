#!/usr/bin/env python3
"""Reading the indented JSON of a mesh of about a million triangles, against
orjson.loads of the same text in the same run.

orjson only builds Python objects; the qvo reader checks every rule and
builds the whole document, so a ratio at or below 1.0 means "no slower than
a plain JSON parse".

The qvo side is measured through the module when it is installed
(qvo.save_document, then qvo.content_hash, which loads the file fully), else
through bench/json_read_bench.cpp when its binary is given with --cxx-bench
(see the build command at the top of that file).

    python3 bench/bench_json_read.py [--triangles N] [--runs R] [--cxx-bench PATH]
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile
import time


def float_text(v):
    # Shortest round-trip digits as the writer writes them for these values.
    t = repr(v)
    return t if ("." in t or "e" in t) else t + ".0"


def mesh_document_text(triangles, seed=1):
    """Indented document text of one mesh part, shaped like the writer's output."""
    rnd = random.Random(seed)
    side = int((triangles / 2) ** 0.5) + 1
    vertices = []
    for j in range(side + 1):
        for i in range(side + 1):
            vertices.append((i * 0.125, j * 0.125, round(rnd.uniform(-1, 1), 6)))
    faces = []
    for j in range(side):
        for i in range(side):
            a = j * (side + 1) + i
            b, c, d = a + 1, a + side + 1, a + side + 2
            faces.append((a, b, d))
            faces.append((a, d, c))
            if len(faces) >= triangles:
                break
        if len(faces) >= triangles:
            break
    out = ['{\n  "schema_version": "0.2",\n  "parts": [\n    {\n      "id": "p",\n',
           '      "name": "grid",\n      "geometry": {\n        "mesh": {\n          "vertices": [']
    ind = " " * 12
    sep = "\n"
    for v in vertices:
        out.append(sep + ind + "[\n" + ",\n".join(" " * 14 + float_text(x) for x in v) + "\n" + ind + "]")
        sep = ",\n"
    out.append("\n          ],\n          \"faces\": [")
    sep = "\n"
    for f in faces:
        out.append(sep + ind + "[\n" + ",\n".join(" " * 14 + str(x) for x in f) + "\n" + ind + "]")
        sep = ",\n"
    out.append("\n          ]\n        }\n      }\n    }\n  ],\n  \"assembly\": {},\n")
    out.append('  "provenance": {\n    "uuid": "u",\n    "content_hash": "h"\n  }\n}')
    return "".join(out), len(faces)


def best_of(runs, fn):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--triangles", type=int, default=1_000_000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--cxx-bench", help="path of the built bench/json_read_bench.cpp binary")
    args = ap.parse_args()

    import orjson

    text, triangles = mesh_document_text(args.triangles)
    data = text.encode()
    print(f"document: {triangles} triangles, {len(data) / 1e6:.1f} MB of indented JSON")
    t_orjson = best_of(args.runs, lambda: orjson.loads(data))
    print(f"{'orjson.loads:':29s}{t_orjson:.3f} s")

    measured = False
    with tempfile.TemporaryDirectory() as tmp:
        try:
            import qvo
        except ImportError:
            qvo = None
        if qvo is not None:
            path = os.path.join(tmp, "mesh.qvo")
            qvo.save_document(text, path)
            t_qvo = best_of(args.runs, lambda: qvo.content_hash(path))
            report("qvo.content_hash (file load)", t_qvo, t_orjson)
            measured = True
        if args.cxx_bench:
            path = os.path.join(tmp, "mesh.json")
            with open(path, "wb") as f:
                f.write(data)
            out = subprocess.run([args.cxx_bench, path, str(args.runs)], check=True,
                                 capture_output=True, text=True).stdout
            report("document_from_json_text", float(out.split()[1]), t_orjson)
            measured = True
    if not measured:
        sys.exit("neither the qvo module nor --cxx-bench is available")


def report(label, seconds, t_orjson):
    print(f"{label + ':':29s}{seconds:.3f} s   ratio to orjson {seconds / t_orjson:.2f}")

if __name__ == "__main__":
    main()

"""STL and OBJ import and export speed against peers, in one run, as ratios.

Binary STL of about two million triangles: qvo.convert to .qvob (import with
vertex welding, content hash, and the .qvob write on top) against
trimesh.load (which also merges vertices) and numpy-stl's reader. OBJ of about
one million triangles: qvo.convert against trimesh.load. Export: qvo.convert
of each .qvob back to its format (the .qvob read on top) against numpy-stl's
and trimesh's writers of the same mesh. Best of three runs.

    python3 bench/bench_stl_obj.py [--triangles N]

With QVO_IMPORT_BENCH set to a build of bench/stl_obj_import_bench.cpp, the
same files are also timed through the C++ importers alone, which shows how much
of the import is the document's content hash.
"""

import argparse
import os
import subprocess
import tempfile

import numpy as np
import stl
import trimesh
from stl import mesh as npmesh

import qvo
from peer_timing import best_of, report, sphere


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--triangles", type=int, default=2_000_000)
    args = parser.parse_args()
    shape = sphere(args.triangles)
    with tempfile.TemporaryDirectory() as tmp:
        stl_path = os.path.join(tmp, "big.stl")
        obj_path = os.path.join(tmp, "big.obj")
        out = os.path.join(tmp, "out.qvob")
        data = npmesh.Mesh(np.zeros(len(shape.faces), dtype=npmesh.Mesh.dtype))
        data.vectors[:] = shape.vertices[shape.faces]
        data.save(stl_path, mode=stl.Mode.BINARY)
        half = sphere(args.triangles // 2)
        half.export(obj_path, file_type="obj", include_normals=False, include_texture=False)
        print(f"binary STL: {len(shape.faces)} triangles, {os.path.getsize(stl_path) >> 20} MiB; "
              f"OBJ: {len(half.faces)} triangles, {os.path.getsize(obj_path) >> 20} MiB")

        stl_doc = os.path.join(tmp, "stl.qvob")
        obj_doc = os.path.join(tmp, "obj.qvob")
        qvo.convert(stl_path, stl_doc)
        qvo.convert(obj_path, obj_doc)

        ours = best_of(lambda: qvo.convert(stl_path, out))
        report("binary STL import", ours, {
            "trimesh.load (merges vertices)": best_of(lambda: trimesh.load(stl_path)),
            "numpy-stl Mesh.from_file": best_of(lambda: npmesh.Mesh.from_file(stl_path)),
            "numpy-stl, no normals": best_of(
                lambda: npmesh.Mesh.from_file(stl_path, calculate_normals=False)),
        })
        ours = best_of(lambda: qvo.convert(obj_path, out))
        report("OBJ import", ours, {
            "trimesh.load": best_of(lambda: trimesh.load(obj_path)),
            "trimesh.load, process=False": best_of(lambda: trimesh.load(obj_path, process=False)),
        })
        written = os.path.join(tmp, "written")
        ours = best_of(lambda: qvo.convert(stl_doc, written, format_to="stl"))
        report("binary STL export (from .qvob)", ours, {
            "numpy-stl Mesh.save, binary": best_of(
                lambda: data.save(written, mode=stl.Mode.BINARY, update_normals=True)),
            "trimesh STL export": best_of(lambda: shape.export(written, file_type="stl")),
        })
        ours = best_of(lambda: qvo.convert(obj_doc, written, format_to="obj"))
        report("OBJ export (from .qvob)", ours, {
            "trimesh OBJ export": best_of(lambda: half.export(
                written, file_type="obj", include_normals=False, include_texture=False)),
        })
        native = os.environ.get("QVO_IMPORT_BENCH")
        if native:
            print(subprocess.run([native, stl_path, obj_path], check=True, capture_output=True,
                                 text=True).stdout, end="")


if __name__ == "__main__":
    main()

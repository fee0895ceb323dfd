"""Cost of .qvob save and load for a mesh of about one million triangles,
against copying the same bytes (cp of the file) and against pyarrow.ipc
reading the same Arrow stream, in one run.

Usage: bench/bench_qvob.py [build folder] [triangles]
The build folder (default build/release) holds tests/io/qvob_bench. Writes
on both sides (our saves, the copies) are timed with the write-back of the
file they replace finished before each one. When the Python module qvo is
installed, its load (content_hash, which loads the file and returns the
stored hash) is timed as well, and its file size and `import qvo` time are
reported.
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import pyarrow as pa
import pyarrow.ipc as ipc

REPEATS = 7


def best_of(f, repeats=REPEATS, between=lambda: None):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - start)
        between()
    return best


def flush(path):
    fd = os.open(path, os.O_RDONLY)
    os.fsync(fd)
    os.close(fd)


def import_seconds(repeats=15):
    """Best time of `import qvo` in a fresh interpreter."""
    code = "import time; t = time.perf_counter(); import qvo; print(time.perf_counter() - t)"
    runs = [float(subprocess.run([sys.executable, "-c", code], check=True, capture_output=True,
                                 text=True).stdout) for _ in range(repeats)]
    return min(runs)


def pyarrow_read(path):
    with open(path, "rb") as f:
        data = f.read()
    offset, length = struct.unpack_from("<QQ", data, 8)
    table = ipc.open_stream(pa.py_buffer(data)[offset + length :]).read_all()
    # Touch every value, as a loader that hands the mesh on would.
    for column in table.columns:
        column.combine_chunks()
    return table


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
    triangles = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    tool = os.path.join(build, "tests", "io", "qvob_bench")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "grid.qvob")
        ours = json.loads(subprocess.run([tool, str(triangles), path, str(REPEATS)], check=True,
                                         capture_output=True, text=True).stdout)
        copy_path = os.path.join(tmp, "copy.qvob")
        settle = lambda: flush(copy_path)
        copy = lambda: subprocess.run(["cp", path, copy_path], check=True)
        cp = best_of(copy, between=settle)
        # Our save makes its file durable (fsync) before it replaces the old one.
        cp_durable = best_of(lambda: (copy(), flush(copy_path)), between=settle)
        copy_in_process = best_of(lambda: shutil.copyfile(path, copy_path), between=settle)
        arrow = best_of(lambda: pyarrow_read(path))
        module = None
        try:
            import qvo

            module = best_of(lambda: qvo.content_hash(path))
            module_bytes = os.path.getsize(qvo.__file__)
            module_import = import_seconds()
        except ImportError:
            pass

    mb = ours["bytes"] / 1e6
    print(f".qvob of {ours['triangles']} triangles, {ours['vertices']} vertices: {mb:.1f} MB")
    rows = [
        ("qvo_io::save (to_binary + write)", ours["save"]),
        ("qvo_io::load (read + from_binary)", ours["load"]),
        ("  of which JSON section only: save", ours["save_json_section"]),
        ("  of which JSON section only: load", ours["load_json_section"]),
        ("to_binary in memory", ours["to_binary"]),
        ("from_binary in memory", ours["from_binary"]),
        ("cp of the file (process)", cp),
        ("cp of the file, then fsync of the copy", cp_durable),
        ("copy of the file (in process)", copy_in_process),
        ("pyarrow.ipc read of the stream", arrow),
    ]
    if module is not None:
        rows.append(("qvo.content_hash (Python module load)", module))
    for name, seconds in rows:
        print(f"  {name:<42} {seconds * 1e3:9.2f} ms")
    print("ratios:")
    print(f"  save / cp                      {ours['save'] / cp:6.2f}")
    print(f"  to_binary / cp                 {ours['to_binary'] / cp:6.2f}")
    print(f"  save / (cp + fsync)            {ours['save'] / cp_durable:6.2f}")
    print(f"  load / cp                      {ours['load'] / cp:6.2f}")
    print(f"  save / in-process copy         {ours['save'] / copy_in_process:6.2f}")
    print(f"  load / in-process copy         {ours['load'] / copy_in_process:6.2f}")
    print(f"  load / pyarrow stream read     {ours['load'] / arrow:6.2f}")
    if module is not None:
        print(f"  module load / pyarrow read     {module / arrow:6.2f}")
        print(f"module {qvo.__file__}: {module_bytes / 1e6:.2f} MB, import qvo {module_import * 1e3:.2f} ms")


if __name__ == "__main__":
    main()

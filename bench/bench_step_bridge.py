"""STEP fallback speed and peak memory against OpenCASCADE's own reading
(ReadStream + TransferRoots) of the same file, in one run, as ratios.

Two files written by OpenCASCADE: a row of cylinders, spheres and tori turned
into rational B-splines (the fallback copies each face's surface), and the
same row with its analytic surfaces (the fallback converts each face to NURBS,
which dominates). Each timing runs in a process of its own, best of three.
The fallback reads in a process it starts for every call: its time includes
that process, its memory is the caller's peak plus the reader's, since both live at once; the
start-up line is the cost of starting and ending the reader on a text it
refuses at once (best of twenty).

    python3 bench/bench_step_bridge.py [--bench build/release/bench/step_bridge_bench]

The program comes from a build with -DQVO_BUILD_BENCH=ON.
"""

import argparse
import os
import subprocess
import tempfile


def run(bench, mode, path):
    out = subprocess.run([bench, mode, path], check=True, capture_output=True, text=True).stdout
    seconds, peak_kib, reader_kib = out.split()
    return float(seconds), int(peak_kib), int(reader_kib)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", default="build/release/bench/step_bridge_bench")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([args.bench, "make", tmp], check=True)
        startup, caller_kib, reader_kib = run(args.bench, "startup", "-")
        print(f"reader start-up: {startup * 1e3:.1f} ms per call; "
              f"caller {caller_kib >> 10} MiB peak, reader {reader_kib >> 10} MiB peak")
        for name in ("bspline.step", "analytic.step"):
            path = os.path.join(tmp, name)
            ours, caller_kib, reader_kib = run(args.bench, "qvo", path)
            peer, peer_kib, _ = run(args.bench, "occt", path)
            print(f"{name} ({os.path.getsize(path) / 1e6:.1f} MB): "
                  f"fallback {ours:.3f} s, caller {caller_kib >> 10} MiB peak, "
                  f"reader {reader_kib >> 10} MiB peak; "
                  f"OpenCASCADE {peer:.3f} s, {peer_kib >> 10} MiB peak; "
                  f"time ratio qvo/peer = {ours / peer:.2f}, "
                  f"memory ratio (caller + reader) = "
                  f"{(caller_kib + reader_kib) / peer_kib:.2f}")


if __name__ == "__main__":
    main()

"""STEP fallback speed and peak memory against OpenCASCADE's own reading
(ReadStream + TransferRoots) of the same file, in one run, as ratios.

Two files written by OpenCASCADE: a row of cylinders, spheres and tori turned
into rational B-splines (the fallback copies each face's surface), and the
same row with its analytic surfaces (the fallback converts each face to NURBS,
which dominates). Each timing runs in a process of its own, best of three.

    python3 bench/bench_step_bridge.py [--bench build/release/bench/step_bridge_bench]

The program comes from a build with -DQVO_BUILD_BENCH=ON.
"""

import argparse
import os
import subprocess
import tempfile


def run(bench, mode, path):
    out = subprocess.run([bench, mode, path], check=True, capture_output=True, text=True).stdout
    seconds, peak_kib = out.split()
    return float(seconds), int(peak_kib)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", default="build/release/bench/step_bridge_bench")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([args.bench, "make", tmp], check=True)
        for name in ("bspline.step", "analytic.step"):
            path = os.path.join(tmp, name)
            ours, ours_kib = run(args.bench, "qvo", path)
            peer, peer_kib = run(args.bench, "occt", path)
            print(f"{name} ({os.path.getsize(path) / 1e6:.1f} MB): "
                  f"fallback {ours:.3f} s, {ours_kib >> 10} MiB peak; "
                  f"OpenCASCADE {peer:.3f} s, {peer_kib >> 10} MiB peak; "
                  f"time ratio qvo/peer = {ours / peer:.2f}, memory ratio = {ours_kib / peer_kib:.2f}")


if __name__ == "__main__":
    main()

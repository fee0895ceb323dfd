"""What the benchmark scripts share: best-of timing, the test sphere and the
ratio lines."""

import time

import numpy as np
import trimesh


def best_of(fn, runs=3):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def sphere(triangles):
    # A UV sphere of n rows and n columns has about 4 n^2 triangles.
    side = int(np.sqrt(triangles / 4))
    return trimesh.creation.uv_sphere(radius=50.0, count=[side, side])


def report(label, ours, peers):
    print(f"{label}: qvo {ours:.3f} s")
    for name, t in peers.items():
        print(f"  {name:<38} {t:.3f} s   ratio peer/qvo = {t / ours:.2f}")

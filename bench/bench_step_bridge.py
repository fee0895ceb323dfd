"""STEP fallback speed and peak memory against OpenCASCADE's own reading
(ReadStream + TransferRoots) of the same file, in one run, on one core, as
ratios.

Files: two written by OpenCASCADE, a row of cylinders, spheres and tori
turned into rational B-splines (the fallback copies each face's surface) and
the same row with its analytic surfaces (the fallback converts each face's
surface to NURBS); a faceted sphere of 50,000 facets, each a FACE_SURFACE
over its own PLANE bounded by a POLY_LOOP, as mesh-to-STEP converters write
them (generated here); and three KiCad connector models from Debian's
kicad-packages3d, skipped with a message when the package is absent. Each
timing runs in a process of its own, best of three. The fallback reads in a
process it starts for every call: its time includes that process, its memory
is the caller's peak plus the reader's, since both live at once; the start-up
line is the cost of starting and ending the reader on a text it refuses at
once (best of twenty).

    python3 bench/bench_step_bridge.py [--bench build/release/bench/step_bridge_bench]
                                       [--cpu N] [--only NAME]

The program comes from a build with -DQVO_BUILD_BENCH=ON.
"""

import argparse
import math
import os
import subprocess
import tempfile

KICAD = "/usr/share/kicad/3dmodels"
KICAD_MODELS = [
    "Connector_Samtec.3dshapes/Samtec_FMC_ASP-134602-01_10x40_P1.27mm_Vertical.step",
    "Connector_Molex.3dshapes/Molex_SlimStack_54722-0804_2x40_P0.50mm_Vertical.step",
    "Inductor_THT.3dshapes/"
    "L_CommonMode_Toroid_Vertical_L30.5mm_W15.2mm_Px10.16mm_Py20.32mm_Bourns_8100.step",
]

FACETED_HEAD = """ISO-10303-21;
HEADER;
FILE_DESCRIPTION(('faceted sphere'),'2;1');
FILE_NAME('faceted','2026-01-01T00:00:00',(''),(''),'','','');
FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));
ENDSEC;
DATA;
#1 = APPLICATION_PROTOCOL_DEFINITION('international standard','automotive_design',2000,#2);
#2 = APPLICATION_CONTEXT('core data for automotive mechanical design processes');
#3 = SHAPE_DEFINITION_REPRESENTATION(#4,#10);
#4 = PRODUCT_DEFINITION_SHAPE('','',#5);
#5 = PRODUCT_DEFINITION('design','',#6,#9);
#6 = PRODUCT_DEFINITION_FORMATION('','',#7);
#7 = PRODUCT('sphere','sphere','',(#8));
#8 = PRODUCT_CONTEXT('',#2,'mechanical');
#9 = PRODUCT_DEFINITION_CONTEXT('part definition',#2,'design');
#10 = FACETED_BREP_SHAPE_REPRESENTATION('',(#11,#{solid}),#15);
#11 = AXIS2_PLACEMENT_3D('',#12,#13,#14);
#12 = CARTESIAN_POINT('',(0.,0.,0.));
#13 = DIRECTION('',(0.,0.,1.));
#14 = DIRECTION('',(1.,0.,0.));
#15 = ( GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#19))
GLOBAL_UNIT_ASSIGNED_CONTEXT((#16,#17,#18)) REPRESENTATION_CONTEXT('Context #1','3D') );
#16 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );
#17 = ( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );
#18 = ( NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT() );
#19 = UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#16,'distance_accuracy_value','');
"""


def faceted_sphere(path, rings=126, segments=200, radius=50.0):
    """A closed sphere of segments x (2 rings - 2) triangles (50,000 by
    default), each a FACE_SURFACE over a PLANE of its own, bounded by a
    POLY_LOOP of shared points."""
    body = []
    next_id = [21]

    def entity(text):
        n = next_id[0]
        next_id[0] += 1
        body.append(f"#{n} = {text};\n")
        return n

    def unit(v):
        length = math.sqrt(sum(x * x for x in v))
        return tuple(x / length for x in v)

    grid = [[(radius * math.sin(math.pi * i / rings) * math.cos(2 * math.pi * j / segments),
              radius * math.sin(math.pi * i / rings) * math.sin(2 * math.pi * j / segments),
              radius * math.cos(math.pi * i / rings)) for j in range(segments)]
            for i in range(rings + 1)]
    ids = [[entity("CARTESIAN_POINT('',(%r,%r,%r))" % p) for p in row] for row in grid]
    faces = []

    def facet(*corners):
        a, b, c = (grid[i][j] for i, j in corners)
        u = [b[k] - a[k] for k in range(3)]
        v = [c[k] - a[k] for k in range(3)]
        normal = unit([u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                       u[0] * v[1] - u[1] * v[0]])
        origin = entity("CARTESIAN_POINT('',(%r,%r,%r))" % a)
        axis = entity("DIRECTION('',(%r,%r,%r))" % normal)
        ref = entity("DIRECTION('',(%r,%r,%r))" % unit(u))
        place = entity(f"AXIS2_PLACEMENT_3D('',#{origin},#{axis},#{ref})")
        plane = entity(f"PLANE('',#{place})")
        loop = entity("POLY_LOOP('',(%s))" % ",".join(f"#{ids[i][j]}" for i, j in corners))
        bound = entity(f"FACE_OUTER_BOUND('',#{loop},.T.)")
        faces.append(entity(f"FACE_SURFACE('',(#{bound}),#{plane},.T.)"))

    for i in range(rings):
        for j in range(segments):
            k = (j + 1) % segments
            if i > 0:
                facet((i, j), (i + 1, j), (i, k))
            if i < rings - 1:
                facet((i, k), (i + 1, j), (i + 1, k))
    shell = entity("CLOSED_SHELL('',(%s))" % ",".join(f"#{f}" for f in faces))
    solid = entity(f"FACETED_BREP('',#{shell})")
    with open(path, "w") as f:
        f.write(FACETED_HEAD.replace("#{solid}", f"#{solid}"))
        f.writelines(body)
        f.write("ENDSEC;\nEND-ISO-10303-21;\n")
    return len(faces)


def run(bench, mode, path):
    out = subprocess.run([bench, mode, path], check=True, capture_output=True, text=True).stdout
    seconds, peak_kib, reader_kib = out.split()
    return float(seconds), int(peak_kib), int(reader_kib)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", default="build/release/bench/step_bridge_bench")
    parser.add_argument("--cpu", type=int, default=None,
                        help="the core every timed process runs on (default: the first allowed)")
    parser.add_argument("--only", default=None, help="time only the files whose name holds this")
    args = parser.parse_args()
    # Both readings on one core, so that neither gains from a quieter one.
    cpu = args.cpu if args.cpu is not None else min(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {cpu})
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([args.bench, "make", tmp], check=True)
        files = [os.path.join(tmp, name) for name in ("bspline.step", "analytic.step")]
        faceted = os.path.join(tmp, "faceted.step")
        print(f"faceted.step: {faceted_sphere(faceted)} facets")
        files.append(faceted)
        for model in KICAD_MODELS:
            path = os.path.join(KICAD, model)
            if os.path.exists(path):
                files.append(path)
            else:
                print(f"skipped {os.path.basename(path)}: not installed "
                      "(apt-get install kicad-packages3d)")
        startup, caller_kib, reader_kib = run(args.bench, "startup", "-")
        print(f"reader start-up: {startup * 1e3:.1f} ms per call; "
              f"caller {caller_kib >> 10} MiB peak, reader {reader_kib >> 10} MiB peak")
        for path in files:
            name = os.path.basename(path)
            if args.only and args.only not in name:
                continue
            ours, caller_kib, reader_kib = run(args.bench, "qvo", path)
            peer, peer_kib, _ = run(args.bench, "occt", path)
            print(f"{name} ({os.path.getsize(path) / 1e6:.1f} MB): "
                  f"fallback {ours:.3f} s, caller {caller_kib >> 10} MiB peak, "
                  f"reader {reader_kib >> 10} MiB peak; "
                  f"OpenCASCADE {peer:.3f} s, {peer_kib >> 10} MiB peak; "
                  f"time ratio qvo/peer = {ours / peer:.2f}, "
                  f"memory ratio (caller + reader) = "
                  f"{(caller_kib + reader_kib) / peer_kib:.2f}", flush=True)


if __name__ == "__main__":
    main()

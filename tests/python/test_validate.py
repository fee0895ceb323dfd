"""qvo.validate against a reference written here: imports of STL files that
outside tools wrote, and documents made by altering one field of such an
import, each checked for the exact JSON text of its findings. The edge counts
come from Python, the content hash from the blake3 package, and the closed
meshes are cross-checked with trimesh."""

import collections
import json
import os

import blake3
import numpy as np
import pytest
import trimesh

import qvo
from conftest import hashed_text

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures", "fmt")
STL_FIXTURES = [
    "gmsh_sphere_ascii.stl", "gmsh_sphere_binary.stl", "gmsh_two_bodies_ascii.stl",
    "gmsh_torus_binary.stl", "gmsh_open_box_binary.stl", "assimp_sphere_binary.stl",
    "numpy_stl_icosphere_ascii.stl", "numpy_stl_icosphere_binary.stl",
]
PROFILES = ["mech", "cfd", "fea", "strict"]
STRICTNESS = {p: i for i, p in enumerate(PROFILES)}


def compact_json(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def edge_uses(faces):
    uses = collections.Counter()
    for a, b, c in faces:
        for u, v in ((a, b), (b, c), (c, a)):
            uses[(min(u, v), max(u, v))] += 1
    return uses


def number(x):
    return float("nan") if x is None else float(x)


def box_of(vertices):
    """The box over the float32 vertices, NaN coordinates skipped."""
    if not vertices:
        return [0.0] * 3, [0.0] * 3
    cols = [[float(np.float32(v[i])) for v in vertices if v[i] is not None] for i in range(3)]
    return [min(c) for c in cols], [max(c) for c in cols]


def finding(check, severity, message, part=None):
    return {"check": check, "severity": severity, "message": message, "part": part}


def mesh_findings(part, mesh, profile):
    pid, vertices, faces = part["id"], mesh["vertices"], mesh["faces"]
    if not vertices or not faces:
        return [finding("empty_mesh", "error", "mesh has no vertices or faces", pid)]
    out = []
    for i, face in enumerate(faces):
        for index in face:
            if index >= len(vertices):
                out.append(finding("index_out_of_range", "error",
                                   f"face {i} references vertex index {index} but only "
                                   f"{len(vertices)} vertices exist", pid))
    uses = edge_uses(faces).values()
    if any(n > 2 for n in uses):
        out.append(finding("non_manifold", "error", "mesh is non-manifold", pid))
    if any(n == 1 for n in uses):
        out.append(finding("not_watertight", "warning" if profile == "mech" else "error",
                           "mesh is not watertight", pid))
    if "bounding_box" in part:
        lo, hi = box_of(vertices)
        stored = [number(x) for x in part["bounding_box"]["min"] + part["bounding_box"]["max"]]
        if not all(abs(a - b) < 1e-6 for a, b in zip(stored, lo + hi)):
            out.append(finding("stale_bounding_box", "warning",
                               "bounding_box does not match computed", pid))
    if profile != "mech":
        groups = set(mesh.get("group_names", []))
        for bc in part["semantics"].get("boundary_conditions", []):
            if bc["face_group"] not in groups:
                out.append(finding("unknown_face_group", "error",
                                   "boundary condition references unknown face_group "
                                   f"'{bc['face_group']}'", pid))
    return out


def expected_findings(path, profile):
    """The findings of the document at `path`, by the rules, from its JSON."""
    text = qvo.load_json(path)
    doc = json.loads(text)
    out = []
    if doc["schema_version"] == "":
        out.append(finding("schema_version", "error", "schema_version is missing"))
    computed = blake3.blake3(hashed_text(text).encode()).hexdigest()
    stored = doc["provenance"]["content_hash"]
    if stored != computed:
        out.append(finding("stale_content_hash", "error",
                           f"provenance.content_hash ({stored}) does not match computed "
                           f"({computed})"))
    ids = {p["id"] for p in doc["parts"]}
    for inst in doc["assembly"].get("instances", []):
        if inst["part_ref"] not in ids:
            out.append(finding("dangling_instance_ref", "error",
                               f"instance '{inst['name']}' references nonexistent part "
                               f"'{inst['part_ref']}'", inst["part_ref"]))
    for part in doc["parts"]:
        pid = part["id"]
        if part["name"] == "":
            out.append(finding("empty_name", "error", "part has empty name", pid))
        if "mesh" in part["geometry"]:
            out += mesh_findings(part, part["geometry"]["mesh"], profile)
        semantics = part["semantics"]
        if STRICTNESS[profile] >= STRICTNESS["fea"] and not semantics.get("materials"):
            out.append(finding("missing_material", "warning", "part has no materials assigned",
                               pid))
        if profile == "strict" and "tolerances" not in semantics:
            out.append(finding("missing_tolerances", "warning", "tolerances not specified", pid))
    return out


def imported(name, tmp_path, ext="qvo"):
    out = str(tmp_path / f"{os.path.splitext(name)[0]}.{ext}")
    qvo.convert(os.path.join(FIXTURES, name), out, format_from="stl")
    return out


def check_all_profiles(path):
    for profile in PROFILES:
        assert qvo.validate(path, profile) == compact_json(expected_findings(path, profile)), \
            (path, profile)


@pytest.mark.parametrize("name", STL_FIXTURES)
def test_imports_of_outside_files(name, tmp_path):
    path = imported(name, tmp_path)
    check_all_profiles(path)
    findings = json.loads(qvo.validate(path, "mech"))
    assert not {"stale_content_hash", "stale_bounding_box"} & {f["check"] for f in findings}


@pytest.mark.parametrize("name", STL_FIXTURES)
def test_watertight_agrees_with_trimesh(name, tmp_path):
    path = imported(name, tmp_path)
    (part,) = json.loads(qvo.load_json(path))["parts"]
    mesh = part["geometry"]["mesh"]
    uses = edge_uses(mesh["faces"]).values()
    assert all(n <= 2 for n in uses), "fixture is meant to be manifold"
    checks = {f["check"] for f in json.loads(qvo.validate(path, "cfd"))}
    ours = "not_watertight" not in checks
    theirs = trimesh.Trimesh(np.array(mesh["vertices"]), np.array(mesh["faces"]),
                             process=False).is_watertight
    assert ours == theirs
    assert ours == trimesh.load(os.path.join(FIXTURES, name), force="mesh").is_watertight


def test_fixtures_hold_closed_and_open_meshes(tmp_path):
    verdicts = {name: "not_watertight" in qvo.validate(imported(name, tmp_path), "cfd")
                for name in ("gmsh_torus_binary.stl", "gmsh_open_box_binary.stl")}
    assert verdicts == {"gmsh_torus_binary.stl": False, "gmsh_open_box_binary.stl": True}


@pytest.mark.parametrize("name", STL_FIXTURES)
def test_no_stale_hash_or_box_after_save_load_save(name, tmp_path):
    first = imported(name, tmp_path)
    chain = [first]
    for i, ext in enumerate(["qvob", "qvo", "qvob", "qvo"]):
        nxt = str(tmp_path / f"step{i}.{ext}")
        qvo.convert(chain[-1], nxt)
        chain.append(nxt)
    for path in chain:
        check_all_profiles(path)
        assert "stale_" not in qvo.validate(path, "strict")


def rehashed(doc, tmp_path):
    """`doc` with its content hash set to the true one, by an outside blake3."""
    draft = str(tmp_path / "draft.qvob")
    qvo.save_document(json.dumps(doc), draft)
    doc = json.loads(json.dumps(doc))
    doc["provenance"]["content_hash"] = blake3.blake3(
        hashed_text(qvo.load_json(draft)).encode()).hexdigest()
    return doc


def alter_schema(doc):
    doc["schema_version"] = ""


def alter_instance(doc):
    doc["assembly"]["instances"] = [
        {"part_ref": doc["parts"][0]["id"], "name": "ok",
         "transform": [[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0],
                       [0.0, 0.0, 0.0, 1.0]]},
        {"part_ref": "p9", "name": "lost",
         "transform": [[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0],
                       [0.0, 0.0, 0.0, 1.0]]}]


def mesh(doc):
    return doc["parts"][0]["geometry"]["mesh"]


def alter_name(doc):
    doc["parts"][0]["name"] = ""


def alter_empty(doc):
    mesh(doc)["faces"] = []


def alter_index(doc):
    n = len(mesh(doc)["vertices"])
    mesh(doc)["faces"][3] = [0, n, n + 7]


def alter_non_manifold(doc):
    a, b, _ = mesh(doc)["faces"][0]
    mesh(doc)["faces"].append([a, b, mesh(doc)["faces"][5][2]])


def alter_open(doc):
    del mesh(doc)["faces"][0]


def alter_box(doc):
    doc["parts"][0]["bounding_box"]["max"][1] += 2e-6


def alter_group(doc):
    mesh(doc)["group_names"] = ["wall"]
    doc["parts"][0]["semantics"]["boundary_conditions"] = [
        {"face_group": "wall", "type": "pressure", "value": {"value": 1.0, "unit": "MPa"}},
        {"face_group": "inlet", "type": "pressure", "value": {"value": 2.0, "unit": "MPa"}}]


def alter_material(doc):
    doc["parts"][0]["semantics"]["materials"] = [{"name": "steel"}]


def alter_tolerances(doc):
    doc["parts"][0]["semantics"]["tolerances"] = {
        "linear": {"value": 0.01, "unit": "mm"}, "angular": {"value": 0.1, "unit": "deg"}}


def alter_nothing(doc):
    pass


# One row per check: the alteration, the check it must bring out (or, for the
# semantics rows, remove) and the file kind. The stored hash is made true
# after the alteration, except in the stale-hash row, which upper-cases it.
ROWS = [
    (alter_schema, "schema_version", "qvob"),
    (alter_nothing, "stale_content_hash", "qvo"),
    (alter_instance, "dangling_instance_ref", "qvo"),
    (alter_name, "empty_name", "qvob"),
    (alter_empty, "empty_mesh", "qvo"),
    (alter_index, "index_out_of_range", "qvob"),
    (alter_non_manifold, "non_manifold", "qvo"),
    (alter_open, "not_watertight", "qvo"),
    (alter_box, "stale_bounding_box", "qvob"),
    (alter_group, "unknown_face_group", "qvo"),
    (alter_material, "missing_material", "qvo"),
    (alter_tolerances, "missing_tolerances", "qvob"),
]


@pytest.mark.parametrize("alter,check,ext", ROWS, ids=[r[1] for r in ROWS])
def test_one_altered_field(alter, check, ext, tmp_path):
    base = json.loads(qvo.load_json(imported("gmsh_torus_binary.stl", tmp_path)))
    alter(base)
    doc = rehashed(base, tmp_path)
    if check == "stale_content_hash":
        doc["provenance"]["content_hash"] = doc["provenance"]["content_hash"].upper()
    path = str(tmp_path / f"altered.{ext}")
    qvo.save_document(json.dumps(doc), path)
    found = {p: {f["check"] for f in json.loads(qvo.validate(path, p))} for p in PROFILES}
    for profile in PROFILES:
        assert qvo.validate(path, profile) == compact_json(expected_findings(path, profile))
    if check == "missing_material":
        assert check not in found["fea"] and check not in found["strict"]
    elif check == "missing_tolerances":
        assert check not in found["strict"]
    elif check == "unknown_face_group":
        assert check not in found["mech"] and check in found["cfd"]
    else:
        assert all(check in found[p] for p in PROFILES)


def test_finding_json_text(tmp_path):
    base = json.loads(qvo.load_json(imported("gmsh_torus_binary.stl", tmp_path)))
    pid = base["parts"][0]["id"]
    alter_instance(base)
    doc = rehashed(base, tmp_path)
    doc["schema_version"] = ""
    path = str(tmp_path / "x.qvob")
    qvo.save_document(json.dumps(doc), path)
    computed = doc["provenance"]["content_hash"]
    assert qvo.validate(path, "strict") == (
        '[{"check":"schema_version","severity":"error","message":"schema_version is missing",'
        '"part":null},'
        '{"check":"dangling_instance_ref","severity":"error",'
        '"message":"instance \'lost\' references nonexistent part \'p9\'","part":"p9"},'
        '{"check":"missing_material","severity":"warning",'
        f'"message":"part has no materials assigned","part":"{pid}"}},'
        '{"check":"missing_tolerances","severity":"warning",'
        f'"message":"tolerances not specified","part":"{pid}"}}]')
    assert computed == json.loads(qvo.load_json(path))["provenance"]["content_hash"]


def test_empty_schema_version_cannot_live_in_a_qvo_file(tmp_path):
    doc = json.loads(qvo.load_json(imported("gmsh_torus_binary.stl", tmp_path)))
    doc["schema_version"] = ""
    path = str(tmp_path / "x.qvo")
    with pytest.raises(ValueError) as err:
        qvo.save_document(json.dumps(doc), path)
    assert str(err.value) == "parse error: unsupported version '', supported: 0.1, 0.2"
    assert not os.path.exists(path)


TRICKY_NAMES = [
    "mech", "MECH", "Mech", "cFd", "FEA", "Strict", "STRICT", "STRİCT", "İ", "ſtrict",
    "\u212aech", "ΜECH", "ＭＥＣＨ", "ΣΑΣ", "ΑΣ", "Σ", "ΣΣ", "A\u0345Σ", "AΣ\u0301", "ǅ", "ẞ",
    "ﬀ", "\u1e9e\u0130\u03a3", "\U00010400", "Ⅻ", "Ⓜech", "", " mech", "mech\u0000",
]


@pytest.mark.parametrize("name", TRICKY_NAMES)
def test_profile_names_lower_case_as_python_does(name, tmp_path):
    path = imported("gmsh_torus_binary.stl", tmp_path)
    lowered = name.lower()
    if lowered in PROFILES:
        assert qvo.validate(path, name) == qvo.validate(path, lowered)
    else:
        with pytest.raises(ValueError) as err:
            qvo.validate(path, name)
        # A control character shows escaped, as the message quotes it.
        assert str(err.value) == "unknown profile: " + lowered.replace("\0", "\\0")


def test_load_error_comes_before_the_profile_error_and_nothing_is_written(tmp_path):
    missing = str(tmp_path / "none.qvo")
    with pytest.raises(ValueError) as err:
        qvo.validate(missing, "bogus")
    assert str(err.value) == "No such file or directory (os error 2)"
    path = imported("gmsh_torus_binary.stl", tmp_path)
    before = sorted(os.listdir(tmp_path))
    for profile in PROFILES + ["bogus"]:
        try:
            qvo.validate(path, profile)
        except ValueError:
            pass
    assert sorted(os.listdir(tmp_path)) == before


def test_nan_boxes_transforms_and_wild_indices_do_not_crash(tmp_path):
    doc = json.loads(qvo.load_json(imported("gmsh_open_box_binary.stl", tmp_path)))
    part = doc["parts"][0]
    part["bounding_box"]["min"][0] = None
    mesh(doc)["faces"].append([4294967295, 4294967294, 0])
    alter_instance(doc)
    doc["assembly"]["instances"][0]["transform"][0][3] = None
    path = str(tmp_path / "wild.qvob")
    qvo.save_document(json.dumps(doc), path)
    for profile in PROFILES:
        findings = json.loads(qvo.validate(path, profile))
        checks = [f["check"] for f in findings]
        assert checks.count("index_out_of_range") == 2
        assert "stale_bounding_box" in checks
    assert qvo.diff(path, path) == (
        '{"topology":{"added":[],"removed":[],"modified":[]},"transforms":[],"metadata":[]}')

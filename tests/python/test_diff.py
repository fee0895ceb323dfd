"""qvo.diff on imports of outside STL files and on documents made by altering
one field of them with the json module: one row per kind of report entry,
each checked for the exact JSON text of the report."""

import copy
import json
import os
import uuid

import pytest

import qvo

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures", "fmt")
EMPTY = '{"topology":{"added":[],"removed":[],"modified":[]},"transforms":[],"metadata":[]}'
IDENTITY = [[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0],
            [0.0, 0.0, 0.0, 1.0]]


def report(added=(), removed=(), modified=(), transforms=(), metadata=()):
    """The expected text; `metadata` holds (path, old JSON text, new JSON text)."""
    def strings(items):
        return "[" + ",".join(json.dumps(s) for s in items) + "]"
    mods = ",".join('{"id":%s,"change":%s,"old":%s,"new":%s}' % tuple(map(json.dumps, m))
                    for m in modified)
    moves = ",".join('{"part":%s,"kind":"rigid_body","translation":[%s]}' % (json.dumps(p), t)
                     for p, t in transforms)
    metas = ",".join('{"path":%s,"old":%s,"new":%s}' % (json.dumps(p), o, n)
                     for p, o, n in metadata)
    return ('{"topology":{"added":%s,"removed":%s,"modified":[%s]},"transforms":[%s],'
            '"metadata":[%s]}' % (strings(added), strings(removed), mods, moves, metas))


@pytest.fixture
def torus(tmp_path):
    out = str(tmp_path / "torus.qvo")
    qvo.convert(os.path.join(FIXTURES, "gmsh_torus_binary.stl"), out, format_from="stl")
    return json.loads(qvo.load_json(out))


def saved(doc, path):
    qvo.save_document(json.dumps(doc), str(path))
    return str(path)


def brep_part(faces, name="solid", part_id="brep-1"):
    return {"id": part_id, "name": name,
            "geometry": {"brep": {"vertices": [], "edges": [],
                                  "faces": [{"id": f, "surface": s, "edges": []}
                                            for f, s in faces]}},
            "semantics": {"coordinate_system": {"origin": [0.0, 0.0, 0.0],
                                                "x_axis": [1.0, 0.0, 0.0],
                                                "z_axis": [0.0, 0.0, 1.0],
                                                "length_unit": "mm"}}}


def part0(doc):
    return doc["parts"][0]


def sizes(part):
    m = part["geometry"]["mesh"]
    return f'{len(m["vertices"])} verts/{len(m["faces"])} faces'


def with_extra_part(doc):
    extra = copy.deepcopy(part0(doc))
    extra["id"], extra["name"] = "extra-id", "extra"
    doc["parts"].append(extra)


def drop_face(doc):
    del part0(doc)["geometry"]["mesh"]["faces"][-1]


def rename(doc):
    part0(doc)["name"] = "renamed"


def new_id(doc):
    part0(doc)["id"] = str(uuid.uuid4())


def move_vertex(doc):
    part0(doc)["geometry"]["mesh"]["vertices"][0][0] += 1.0


def add_material(doc):
    part0(doc)["semantics"]["materials"] = [{"name": "steel"}]


def add_tolerances(doc):
    part0(doc)["semantics"]["tolerances"] = {"linear": {"value": 0.01, "unit": "mm"},
                                             "angular": {"value": 0.5, "unit": "deg"}}


def place(doc, x=0.0):
    t = copy.deepcopy(IDENTITY)
    t[0][3] = x
    doc["assembly"]["instances"] = [{"part_ref": part0(doc)["id"], "name": "i1", "transform": t}]


def move_instance(doc):
    place(doc, 1.0)


def nudge_every_entry(doc):
    place(doc)
    for row in doc["assembly"]["instances"][0]["transform"]:
        for k in range(4):
            row[k] += 1e-10


def rename_instance(doc):
    place(doc, 5.0)
    doc["assembly"]["instances"][0]["name"] = "i2"


# (alteration of A, alteration of B, expected report given A).
ROWS = {
    "identical": (None, None, lambda a: EMPTY),
    "part added": (None, with_extra_part, lambda a: report(added=["part:extra-id"])),
    "part removed": (with_extra_part, None, lambda a: report(removed=["part:extra-id"])),
    "mesh size": (None, drop_face, lambda a: report(modified=[
        (part0(a)["id"], "mesh", sizes(part0(a)),
         sizes(part0(a)).replace(f'/{len(part0(a)["geometry"]["mesh"]["faces"])} ',
                                 f'/{len(part0(a)["geometry"]["mesh"]["faces"]) - 1} '))])),
    "vertex moved": (None, move_vertex, lambda a: EMPTY),
    "renamed, same id": (None, rename, lambda a: EMPTY),
    "new id, same name": (None, new_id, lambda a: EMPTY),
    "material added": (None, add_material, lambda a: report(metadata=[
        (f'parts[{part0(a)["name"]}].materials', "null", '[{"name":"steel"}]')])),
    "material removed": (add_material, None, lambda a: report(metadata=[
        (f'parts[{part0(a)["name"]}].materials', '[{"name":"steel"}]', "null")])),
    "tolerances added": (None, add_tolerances, lambda a: report(metadata=[
        (f'parts[{part0(a)["name"]}].tolerances', "null",
         '{"angular":{"unit":"deg","value":0.5},"linear":{"unit":"mm","value":0.01}}')])),
    "instance moved": (place, move_instance, lambda a: report(transforms=[("i1", "1.0,0.0,0.0")])),
    "instance nudged": (place, nudge_every_entry, lambda a: EMPTY),
    "instance renamed": (place, rename_instance, lambda a: EMPTY),
}


@pytest.mark.parametrize("row", ROWS, ids=list(ROWS))
def test_one_altered_field(row, torus, tmp_path):
    alter_a, alter_b, expected = ROWS[row]
    a, b = copy.deepcopy(torus), copy.deepcopy(torus)
    if alter_a:
        alter_a(a)
    if alter_b:
        alter_b(b)
    pa, pb = saved(a, tmp_path / "a.qvo"), saved(b, tmp_path / "b.qvob")
    assert qvo.diff(pa, pb) == expected(a)


def test_density_change_keeps_the_float_text(torus, tmp_path):
    a, b = copy.deepcopy(torus), copy.deepcopy(torus)
    part0(a)["semantics"]["materials"] = [{"name": "s", "density": {"value": 7850.0,
                                                                   "unit": "kg/m3"}}]
    part0(b)["semantics"]["materials"] = [{"name": "s", "density": {"value": 7800.0,
                                                                   "unit": "kg/m3"}}]
    name = part0(a)["name"]
    assert qvo.diff(saved(a, tmp_path / "a.qvo"), saved(b, tmp_path / "b.qvo")) == report(
        metadata=[(f"parts[{name}].materials[0].density.value", "7850.0", "7800.0")])


def test_brep_faces_and_surface_types(torus, tmp_path):
    a, b = copy.deepcopy(torus), copy.deepcopy(torus)
    a["parts"] = [brep_part([("f3", "plane"), ("f1", "plane"), ("f2", "sphere"), ("f3", "cone")])]
    b["parts"] = [brep_part([("f9", "plane"), ("f1", "cylinder"), ("f8", "plane"),
                             ("f9", "torus")])]
    assert qvo.diff(saved(a, tmp_path / "a.qvo"), saved(b, tmp_path / "b.qvob")) == report(
        added=["face:f9", "face:f8"], removed=["face:f3", "face:f2"],
        modified=[("f1", "surface_type", "Plane", "Cylinder")])


def test_mesh_turned_brep_gives_no_topology_entry(torus, tmp_path):
    a, b = copy.deepcopy(torus), copy.deepcopy(torus)
    b["parts"] = [brep_part([("f1", "plane")], name=part0(a)["name"], part_id=part0(a)["id"])]
    assert qvo.diff(saved(a, tmp_path / "a.qvo"), saved(b, tmp_path / "b.qvo")) == EMPTY


def test_nan_transform_compared_with_itself_is_empty(torus, tmp_path):
    place(torus)
    torus["assembly"]["instances"][0]["transform"][1][3] = None
    path = saved(torus, tmp_path / "nan.qvob")
    assert qvo.diff(path, path) == EMPTY
    other = copy.deepcopy(torus)
    other["assembly"]["instances"][0]["transform"][1][3] = 2.0
    assert qvo.diff(path, saved(other, tmp_path / "two.qvo")) == report(
        transforms=[("i1", "0.0,null,0.0")])


@pytest.mark.parametrize("name", ["gmsh_two_bodies_ascii.stl", "numpy_stl_icosphere_ascii.stl"])
def test_imports_compared_with_themselves_and_each_other(name, tmp_path):
    first, second = str(tmp_path / "1.qvo"), str(tmp_path / "2.qvob")
    for out in (first, second):
        qvo.convert(os.path.join(FIXTURES, name), out, format_from="stl")
    assert qvo.diff(first, first) == EMPTY
    # Two imports draw fresh part identifiers but keep the part names.
    assert qvo.diff(first, second) == EMPTY


def test_load_errors_come_from_a_first(tmp_path, torus):
    path = saved(torus, tmp_path / "t.qvo")
    missing = "No such file or directory (os error 2)"
    for a, b in [(str(tmp_path / "x.qvo"), path), (path, str(tmp_path / "y.qvo")),
                 (str(tmp_path / "x.qvo"), str(tmp_path / "y.json"))]:
        with pytest.raises(ValueError) as err:
            qvo.diff(a, b)
        assert str(err.value) == missing


def test_diff_writes_no_file(tmp_path, torus):
    a = saved(torus, tmp_path / "a.qvo")
    b = saved(torus, tmp_path / "b.qvob")
    before = sorted(os.listdir(tmp_path))
    qvo.diff(a, b)
    with pytest.raises(ValueError):
        qvo.diff(a, str(tmp_path / "missing.qvo"))
    assert sorted(os.listdir(tmp_path)) == before

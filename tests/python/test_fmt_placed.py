"""STL and OBJ export of documents with assemblies, checked against trimesh:
GLB scenes that trimesh, assimp and glTF Transform wrote (and one with
mirrored and stretched placements made here) are converted, and every copy
we write must equal what trimesh's scene dump bakes for one of its nodes,
triangle for triangle and corner for corner."""

import json
import logging
import os

import numpy as np
import pytest
import stl
import trimesh
from stl import mesh as npmesh
from trimesh import transformations as tf

import qvo
from conftest import document, mesh_part
from test_gltf import assert_valid

GLTF = os.path.join(os.path.dirname(__file__), "..", "fixtures", "gltf")
SCENES = ["trimesh_scene.glb", "assimp_two_bodies.glb", "gltf_transform_scene.glb", "placements"]

# trimesh logs a traceback whenever it falls back from scipy for normals.
logging.getLogger("trimesh").setLevel(logging.CRITICAL)


def placements_scene(path):
    """A box mirrored in x, a cylinder stretched unevenly and the box turned
    and moved: placements whose winding and normals must change with them."""
    scene = trimesh.Scene()
    box = trimesh.creation.box(extents=(1.0, 2.0, 3.0))
    cylinder = trimesh.creation.cylinder(radius=0.5, height=2.0, sections=8)
    mirror = np.diag([-1.0, 1.0, 1.0, 1.0])
    mirror[:3, 3] = (5.0, 0.0, 0.0)
    turn = tf.translation_matrix((0, -2, 1)) @ tf.rotation_matrix(0.7, (1, 1, 0))
    scene.add_geometry(box, geom_name="box", node_name="mirrored", transform=mirror)
    scene.add_geometry(cylinder, geom_name="cylinder", node_name="stretched",
                       transform=np.diag([1.0, 3.0, 0.5, 1.0]))
    scene.add_geometry(box, geom_name="box", node_name="turned", transform=turn)
    with open(path, "wb") as f:
        f.write(scene.export(file_type="glb", include_normals=True))
    return str(path)


def scene_file(name, tmp_path):
    if name == "placements":
        return placements_scene(tmp_path / "placements.glb")
    return os.path.join(GLTF, name)


def copy_sizes(qvo_path):
    """The face count of each copy the exporters write, in their order: the
    part of each instance, then every part no instance places."""
    doc = json.loads(qvo.load_json(qvo_path))
    faces = {}
    for part in doc["parts"]:
        faces.setdefault(part["id"], len(part["geometry"]["mesh"]["faces"]))
    refs = [i["part_ref"] for i in doc["assembly"].get("instances", [])]
    loose = [len(p["geometry"]["mesh"]["faces"]) for p in doc["parts"] if p["id"] not in refs]
    return [faces[r] for r in refs] + loose


def baked(glb):
    """trimesh's meshes moved to their nodes, and how many of the scene's
    placed geometries are not triangle meshes (lines, points)."""
    scene = trimesh.load(glb, force="scene", process=False)
    dumped = scene.dump()
    meshes = [m for m in dumped if isinstance(m, trimesh.Trimesh)]
    return meshes, len(dumped) - len(meshes)


def match_copies(ours, sizes, meshes, same):
    """Cuts our triangles into copies and pairs each with a baked mesh that
    `same` accepts, each baked mesh used once; returns the pairs and the
    baked meshes left over."""
    left = list(meshes)
    pairs = []
    start = 0
    for n in sizes:
        copy = ours[start:start + n]
        hit = next((i for i, m in enumerate(left)
                    if m.triangles.shape == copy.shape and same(copy, m.triangles)), None)
        assert hit is not None, f"the copy at triangle {start} matches no baked node"
        pairs.append((start, left.pop(hit)))
        start += n
    assert start == len(ours)
    return pairs, left


def dropped_primitives(import_report):
    return sum(e["count"] for e in import_report["entities"]
               if e["entity"] == "primitives" and e["status"] == "dropped")


def six_decimals(values):
    """What "{:.6}" text of values reads back as: placed coordinates are
    written from their double-precision value."""
    flat = np.asarray(values, np.float64).ravel()
    return np.array([float(f"{x:.6f}") for x in flat]).reshape(np.shape(values))


def obj_vertices_by_object(path):
    """Each `o` object's vertices of an OBJ file as rows of position and
    normal (its v and vn lines side by side), in file order."""
    objects = []
    with open(path) as f:
        for line in f:
            if line.startswith("o "):
                objects.append(([], []))
            elif line.startswith("v "):
                objects[-1][0].append([float(x) for x in line.split()[1:4]])
            elif line.startswith("vn "):
                objects[-1][1].append([float(x) for x in line.split()[1:]])
    return [np.hstack([np.array(v).reshape(-1, 3), np.array(n).reshape(-1, 3)])
            for v, n in objects]


def rows_by_position(rows):
    """The rows in the order of their positions: the importer may keep a
    shared array's vertices in first-use order where trimesh keeps them in
    array order."""
    return rows[np.lexsort(np.round(rows[:, :3], 4).T[::-1])]


@pytest.mark.parametrize("name", SCENES)
def test_stl_export_bakes_every_instance_as_trimesh_does(name, tmp_path):
    glb = scene_file(name, tmp_path)
    doc, out = str(tmp_path / "doc.qvo"), str(tmp_path / "out.stl")
    (import_report,) = json.loads(qvo.convert(glb, doc))
    (report,) = json.loads(qvo.convert(doc, out))
    ours = npmesh.Mesh.from_file(out, calculate_normals=False, mode=stl.Mode.BINARY)
    meshes, others = baked(glb)
    pairs, left = match_copies(
        ours.vectors, copy_sizes(doc), meshes,
        lambda a, b: np.array_equal(a.view(np.uint32), b.astype(np.float32).view(np.uint32)))
    # What trimesh holds beyond our copies is what the import says it dropped
    # (each such primitive is placed once in these scenes).
    assert len(left) + others == dropped_primitives(import_report)
    # The facet normals follow the winding, reversed where a node mirrors.
    for start, mesh in pairs:
        normals = ours.normals[start:start + len(mesh.faces)]
        np.testing.assert_allclose(normals, mesh.face_normals, atol=2e-6)
    instances = len(json.loads(qvo.load_json(doc))["assembly"]["instances"])
    assert report["entities"][0] == {"entity": "instances", "count": instances,
                                     "status": "lossless",
                                     "note": f"{instances} instances written in place"}
    assert report["entities"][-1]["count"] == len(ours.vectors)


@pytest.mark.parametrize("name", SCENES)
def test_obj_export_bakes_every_instance_as_trimesh_does(name, tmp_path):
    glb = scene_file(name, tmp_path)
    doc, out = str(tmp_path / "doc.qvo"), str(tmp_path / "out.obj")
    (import_report,) = json.loads(qvo.convert(glb, doc))
    qvo.convert(doc, out)
    ours = trimesh.load(out, process=False, force="mesh", maintain_order=True).triangles
    meshes, others = baked(glb)
    pairs, left = match_copies(ours, copy_sizes(doc), meshes,
                               lambda a, b: np.array_equal(a, six_decimals(b)))
    assert len(left) + others == dropped_primitives(import_report)

    # One object per instance, named by its node.
    instances = json.loads(qvo.load_json(doc))["assembly"]["instances"]
    with open(out) as f:
        objects = [line[2:].rstrip("\n") for line in f if line.startswith("o ")]
    assert objects[:len(instances)] == [i["name"] for i in instances]


def test_obj_normals_turn_with_their_placement_as_trimesh_turns_them(tmp_path):
    glb = placements_scene(tmp_path / "placements.glb")
    out = str(tmp_path / "out.obj")
    qvo.convert(glb, out)
    scene = trimesh.load(glb, force="scene", process=False)
    by_node = {}
    for node in scene.graph.nodes_geometry:
        transform, geometry = scene.graph[node]
        moved = scene.geometry[geometry].copy(include_cache=True)
        moved.apply_transform(transform)
        by_node[node] = np.hstack([moved.vertices, moved.vertex_normals])
    with open(out) as f:
        names = [line[2:].rstrip("\n") for line in f if line.startswith("o ")]
    written = obj_vertices_by_object(out)
    assert sorted(names) == sorted(by_node)
    for name, rows in zip(names, written):
        np.testing.assert_allclose(rows_by_position(rows), rows_by_position(by_node[name]),
                                   atol=1e-5, err_msg=name)


def test_placed_coordinates_beyond_float32_are_held_and_said(tmp_path):
    """A placement by 1e39 leaves float32's range: STL, OBJ and GLB (a
    shear, so the copy is baked) write the largest float32 of its sign, never
    infinity, and say how many coordinates they held. A GLB node cannot
    hold such a translation either (readers take it as infinity, the
    validator refuses it): that copy is baked too."""
    part = mesh_part([(0, 0, 0), (1, 0, 0), (0, 1, 0)], [(0, 1, 2)], name="tri")
    doc = document([part])
    far = [[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, -1e39], [0.0, 0.0, 1.0, 0.0],
           [0.0, 0.0, 0.0, 1.0]]
    sheared = [[1.0, 0.5, 0.0, 1e39], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0],
               [0.0, 0.0, 0.0, 1.0]]
    top = float(np.finfo(np.float32).max)
    # (format, placement, axis of the coordinates held)
    cases = [("stl", far, 1), ("obj", far, 1), ("glb", sheared, 0), ("glb", far, 1)]
    held = 3
    for ext, matrix, axis in cases:
        doc["assembly"] = {"instances": [{"part_ref": part["id"], "name": "far",
                                          "transform": matrix}]}
        src, out = str(tmp_path / "doc.qvo"), str(tmp_path / f"out.{ext}")
        qvo.save_document(json.dumps(doc), src)
        (report,) = json.loads(qvo.convert(src, out))
        assert {"entity": "coordinates", "count": held, "status": "approximate",
                "note": f"{held} placed coordinates beyond float32's range written as the largest "
                        f"float32 of their sign (3.4028234663852886e38), not as infinity"
                } in report["entities"], ext
        if ext == "stl":
            vectors = npmesh.Mesh.from_file(out, calculate_normals=False,
                                            mode=stl.Mode.BINARY).vectors
        else:
            vectors = trimesh.load(out, process=False, force="mesh").triangles
        assert np.isfinite(vectors).all(), ext
        np.testing.assert_array_equal(np.abs(vectors[..., axis]), top, err_msg=ext)
        if ext == "glb":
            assert_valid(out)

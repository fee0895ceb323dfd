"""Reads a bulk-data file with pyNastran and prints what the tests compare as
JSON: card counts, grid coordinates with their CP and PS, GRDSET's CP and PS,
elements and their ids, materials and the material id each PSHELL or PSOLID names. Runs in the
pyNastran venv (numpy < 2), so it imports nothing of the test session.
Usage: nastran_peer.py FILE"""

import json
import sys

from pyNastran.bdf.bdf import read_bdf


def material(mat):
    if mat.type == "MAT1":
        return {"type": "MAT1", "e": mat.e, "nu": mat.nu, "rho": mat.rho}
    if mat.type == "MAT8":
        return {"type": "MAT8", "e": mat.e11, "nu": mat.nu12, "rho": mat.rho}
    return {"type": mat.type}


def property_mid(prop):
    return prop.mid1 if prop.type == "PSHELL" else getattr(prop, "mid", None)


def main(path):
    # A deck with its control sections is read whole; bulk data alone as punch.
    punch = "BEGIN BULK" not in open(path).read().upper()
    model = read_bdf(path, punch=punch, xref=False, debug=None)
    out = {
        "card_count": dict(model.card_count),
        "nodes": {str(nid): list(map(float, node.xyz)) for nid, node in model.nodes.items()},
        "cp_ps": {str(nid): [node.cp, node.ps] for nid, node in model.nodes.items()},
        "grdset": [model.grdset.cp, model.grdset.ps] if model.grdset else None,
        "elements": [[e.type, int(e.pid), [int(n) if n else 0 for n in e.node_ids]]
                     for _, e in sorted(model.elements.items())],
        "element_ids": sorted(model.elements),
        "materials": {str(mid): material(m) for mid, m in model.materials.items()},
        "properties": {str(pid): property_mid(p) for pid, p in model.properties.items()},
    }
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])

"""Calls from several Python threads at once give the same results as calls in turn."""

import json
import threading

import qvo
from conftest import document_json, tetrahedron_part, triangle_part

THREADS = 8
ROUNDS = 10


def test_concurrent_calls(tmp_path):
    inputs = []
    for i in range(THREADS):
        path = str(tmp_path / f"in{i}.qvo")
        qvo.save_document(document_json([triangle_part(f"t{i}"), tetrahedron_part()]), path)
        inputs.append(path)
    expected = [(qvo.load_json(p), qvo.info(p)) for p in inputs]
    failures = []
    barrier = threading.Barrier(THREADS)

    def work(i):
        try:
            barrier.wait()
            for r in range(ROUNDS):
                out = str(tmp_path / f"out{i}-{r}.qvob")
                report = str(tmp_path / f"report{i}-{r}.json")
                assert qvo.convert(inputs[i], out, fidelity_report=report) == "[]"
                assert qvo.load_json(out) == expected[i][0]
                assert qvo.info(inputs[i]) == expected[i][1]
                assert json.loads(qvo.load_json(out))["parts"][0]["name"] == f"t{i}"
                try:
                    qvo.load_json(str(tmp_path / "missing.qvo"))
                except ValueError as e:
                    assert "os error 2" in str(e)
                else:
                    raise AssertionError("missing file loaded")
        except BaseException as e:  # reported below, on the main thread
            failures.append((i, repr(e)))

    threads = [threading.Thread(target=work, args=(i,)) for i in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []

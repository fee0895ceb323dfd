"""The module object: its names, version, signatures and import behaviour."""

import importlib
import inspect
import os
import shutil
import subprocess
import sys

import pytest

import qvo

FUNCTIONS = ["convert", "load_json", "validate", "diff", "content_hash", "save_document", "info"]

SIGNATURES = {
    "convert": "(input, output, *, fidelity_report=None, format_from=None, format_to=None)",
    "load_json": "(path)",
    "validate": "(path, profile)",
    "diff": "(a, b)",
    "content_hash": "(path)",
    "save_document": "(json, path)",
    "info": '(path, *, format="text")',
}


def test_all_version_and_docstring():
    assert qvo.__all__ == FUNCTIONS + ["__version__"]
    assert qvo.__version__ == "0.1.0"
    assert qvo.__doc__ == (
        "Engineering-geometry interchange: documents, conversions and their fidelity reports.")
    assert qvo.__name__ == "qvo"


@pytest.mark.parametrize("name", FUNCTIONS)
def test_functions_are_builtins_with_text_signatures(name):
    fn = getattr(qvo, name)
    assert inspect.isbuiltin(fn)
    assert fn.__name__ == name
    assert fn.__module__ == "qvo"
    assert fn.__self__ is qvo
    assert fn.__text_signature__ == SIGNATURES[name]
    # The help text after the signature: one line, no signature left in it.
    assert fn.__doc__ and "\n" not in fn.__doc__ and not fn.__doc__.startswith(name)


def test_inspect_signature_sees_parameter_kinds_and_defaults():
    sig = inspect.signature(qvo.convert)
    kinds = [(p.name, p.kind, p.default) for p in sig.parameters.values()]
    P = inspect.Parameter
    assert kinds == [
        ("input", P.POSITIONAL_OR_KEYWORD, P.empty),
        ("output", P.POSITIONAL_OR_KEYWORD, P.empty),
        ("fidelity_report", P.KEYWORD_ONLY, None),
        ("format_from", P.KEYWORD_ONLY, None),
        ("format_to", P.KEYWORD_ONLY, None),
    ]
    info = inspect.signature(qvo.info)
    assert str(info) == "(path, *, format='text')"
    assert info.parameters["format"].kind is P.KEYWORD_ONLY
    assert str(inspect.signature(qvo.save_document)) == "(json, path)"


def test_reimport_gives_the_same_module_object():
    first = sys.modules["qvo"]
    del sys.modules["qvo"]
    try:
        again = importlib.import_module("qvo")
        assert again is first
        assert again.__all__ == FUNCTIONS + ["__version__"]
    finally:
        sys.modules["qvo"] = first


def test_one_abi3_file_exporting_only_its_init():
    path = qvo.__file__
    assert path.endswith(".abi3.so")
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm not available")
    out = subprocess.run([nm, "-D", "--defined-only", path], check=True,
                         capture_output=True, text=True).stdout
    # Local entries ("t") can stand in the dynamic table when a shared library
    # the module links refers to them; only global ones are exported.
    symbols = [fields[-1] for fields in (line.split() for line in out.splitlines())
               if len(fields) >= 2 and fields[-2].isupper()]
    assert symbols == ["PyInit_qvo"]


def test_module_is_a_package_init_with_its_stubs_and_marker_beside_it():
    # PEP 561: type checkers take a package's __init__.pyi when py.typed
    # marks the package typed; the module itself stays the one file.
    folder, filename = os.path.split(qvo.__file__)
    assert os.path.basename(folder) == "qvo" and filename == "__init__.abi3.so"
    assert qvo.__spec__.name == "qvo" and qvo.__spec__.origin == qvo.__file__
    assert os.path.isfile(os.path.join(folder, "py.typed"))
    text = open(os.path.join(folder, "__init__.pyi"), encoding="utf-8").read()
    for name in FUNCTIONS:
        assert f"def {name}(" in text


def test_module_runs_in_a_fresh_interpreter():
    # A separate process imports the installed module and calls it.
    code = "import qvo; print(qvo.__version__, len(qvo.__all__))"
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True,
                         text=True, env={**os.environ, "PYTHONPATH": ""}).stdout
    assert out.split() == ["0.1.0", "8"]


SUBINTERPRETER_PROBE = r"""
import os, _testcapi
import qvo
r, w = os.pipe()
_testcapi.run_in_subinterp('''
import os
try:
    import qvo
    message = "imported"
except ImportError as e:
    message = "ImportError: " + str(e)
os.write(%d, message.encode())
''' % w)
os.close(w)
print(os.read(r, 1000).decode())
"""


def test_a_second_interpreter_gets_import_error():
    pytest.importorskip("_testcapi")
    out = subprocess.run([sys.executable, "-c", SUBINTERPRETER_PROBE], check=True,
                         capture_output=True, text=True).stdout
    assert out.startswith("ImportError: "), out

"""The argument binder: its TypeError texts, their order, and what counts as given."""

import pathlib

import pytest

import qvo


class Outer:
    class Inner:
        pass


class PathText(str):
    pass


# (function, args, kwargs, TypeError text)
BINDING_ERRORS = [
    ("convert", ("a", "b", "c"), {}, "convert() takes 2 positional arguments but 3 were given"),
    ("load_json", ("a", "b"), {}, "load_json() takes 1 positional arguments but 2 were given"),
    ("info", ("a", "json"), {}, "info() takes 1 positional arguments but 2 were given"),
    ("diff", (), {}, "diff() missing 2 required positional arguments: 'a' and 'b'"),
    ("diff", ("a",), {}, "diff() missing 1 required positional argument: 'b'"),
    ("content_hash", (), {}, "content_hash() missing 1 required positional argument: 'path'"),
    ("save_document", (), {"path": "p"},
     "save_document() missing 1 required positional argument: 'json'"),
    ("convert", (), {"fidelity_report": "r"},
     "convert() missing 2 required positional arguments: 'input' and 'output'"),
    ("convert", ("a", "b"), {"bogus": 1}, "convert() got an unexpected keyword argument 'bogus'"),
    ("convert", ("a",), {"input": "x", "output": "y"},
     "convert() got multiple values for argument 'input'"),
    ("info", ("a",), {"path": "b"}, "info() got multiple values for argument 'path'"),
    # Too many positional arguments come first, then keywords in the caller's order, then
    # missing parameters.
    ("convert", ("a", "b", "c"), {"bogus": 1},
     "convert() takes 2 positional arguments but 3 were given"),
    ("convert", ("a",), {"zzz": 1, "input": "x"},
     "convert() got an unexpected keyword argument 'zzz'"),
    ("convert", ("a",), {"input": "x", "zzz": 1},
     "convert() got multiple values for argument 'input'"),
    ("convert", (), {"bogus": 1}, "convert() got an unexpected keyword argument 'bogus'"),
    ("validate", (1,), {"nope": 2}, "validate() got an unexpected keyword argument 'nope'"),
    ("diff", (1,), {}, "diff() missing 1 required positional argument: 'b'"),
    # Values are converted in parameter order after binding succeeded.
    ("load_json", (pathlib.Path("x.qvo"),), {},
     "argument 'path': 'PosixPath' object cannot be converted to 'str'"),
    ("load_json", (b"x.qvo",), {}, "argument 'path': 'bytes' object cannot be converted to 'str'"),
    ("load_json", (None,), {}, "argument 'path': 'NoneType' object cannot be converted to 'str'"),
    ("load_json", (Outer.Inner(),), {},
     "argument 'path': 'Outer.Inner' object cannot be converted to 'str'"),
    ("convert", (1, 2), {}, "argument 'input': 'int' object cannot be converted to 'str'"),
    ("convert", ("a", 2), {}, "argument 'output': 'int' object cannot be converted to 'str'"),
    ("convert", (), {"output": 2, "input": 1},
     "argument 'input': 'int' object cannot be converted to 'str'"),
    ("convert", ("a", "b"), {"format_to": 3, "fidelity_report": 1.5},
     "argument 'fidelity_report': 'float' object cannot be converted to 'str'"),
    ("info", ("a",), {"format": None},
     "argument 'format': 'NoneType' object cannot be converted to 'str'"),
    ("save_document", ({}, "p.qvo"), {},
     "argument 'json': 'dict' object cannot be converted to 'str'"),
    ("validate", ("p", ["mech"]), {},
     "argument 'profile': 'list' object cannot be converted to 'str'"),
]


@pytest.mark.parametrize("name,args,kwargs,text", BINDING_ERRORS)
def test_binding_errors(tmp_path, monkeypatch, name, args, kwargs, text):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(TypeError) as err:
        getattr(qvo, name)(*args, **kwargs)
    assert str(err.value) == text
    assert err.type is TypeError
    # A refused call reads and writes nothing.
    assert list(tmp_path.iterdir()) == []


def test_refused_convert_touches_no_file(tmp_path, sample_qvo):
    out = tmp_path / "out.qvob"
    with pytest.raises(TypeError):
        qvo.convert(sample_qvo, str(out), "extra")
    with pytest.raises(TypeError):
        qvo.convert(sample_qvo, str(out), fidelity_report=pathlib.Path("r.json"))
    assert not out.exists()


def test_keywords_and_none_for_convert_options(tmp_path, sample_qvo):
    out = str(tmp_path / "out.qvob")
    assert qvo.convert(input=sample_qvo, output=out) == "[]"
    assert qvo.convert(sample_qvo, out, fidelity_report=None, format_from=None,
                       format_to=None) == "[]"
    assert qvo.convert(output=out, format_to=None, input=sample_qvo) == "[]"
    assert not (tmp_path / "None").exists()


def test_str_subclasses_are_accepted(tmp_path, sample_qvo):
    assert qvo.content_hash(PathText(sample_qvo)) == qvo.content_hash(sample_qvo)
    assert qvo.info(sample_qvo, format=PathText("json")) == qvo.info(sample_qvo, format="json")


def test_unencodable_text_raises_the_interpreters_error(tmp_path):
    with pytest.raises(UnicodeEncodeError):
        qvo.load_json(str(tmp_path / "bad\udc80.qvo"))
    # The first parameter that fails stops the conversion.
    with pytest.raises(TypeError):
        qvo.convert(1, "\udc80")
    with pytest.raises(UnicodeEncodeError):
        qvo.convert("\udc80", 1)


def test_info_format_defaults_to_text(sample_qvo):
    assert qvo.info(sample_qvo) == qvo.info(sample_qvo, format="text")
    assert qvo.info(path=sample_qvo, format="json").startswith("{\n")

"""The type stubs installed beside the module against the module itself: the
same names, parameters, defaults and help texts, and None typed as accepted
exactly where a call accepts it."""

import ast
import inspect
import os

import pytest

import qvo

P = inspect.Parameter


def stub_tree():
    path = os.path.join(os.path.dirname(qvo.__file__), "__init__.pyi")
    with open(path, encoding="utf-8") as f:
        return ast.parse(f.read())


STUB = stub_tree()
STUB_FUNCTIONS = {node.name: node for node in STUB.body if isinstance(node, ast.FunctionDef)}


def stub_all():
    for node in STUB.body:
        if isinstance(node, ast.Assign) and [t.id for t in node.targets] == ["__all__"]:
            return ast.literal_eval(node.value)
    raise AssertionError("the stubs set no __all__")


def stub_parameters(node):
    """(name, kind, default, annotation text) for each parameter of a stub."""
    args = node.args
    assert not args.posonlyargs and args.vararg is None and args.kwarg is None
    params = []
    positional_defaults = [P.empty] * (len(args.args) - len(args.defaults)) + args.defaults
    for arg, default in zip(args.args, positional_defaults):
        params.append((arg.arg, P.POSITIONAL_OR_KEYWORD, default, arg.annotation))
    for arg, default in zip(args.kwonlyargs, args.kw_defaults):
        params.append((arg.arg, P.KEYWORD_ONLY, P.empty if default is None else default,
                       arg.annotation))
    return [(name, kind, d if d is P.empty else ast.literal_eval(d), ast.unparse(a))
            for name, kind, d, a in params]


def test_stubs_export_what_the_module_exports():
    assert stub_all() == qvo.__all__
    assert sorted(STUB_FUNCTIONS) == sorted(n for n in qvo.__all__ if n != "__version__")
    assert ast.get_docstring(STUB) == qvo.__doc__


@pytest.mark.parametrize("name", sorted(STUB_FUNCTIONS))
def test_each_stub_matches_the_function(name):
    node = STUB_FUNCTIONS[name]
    fn = getattr(qvo, name)
    runtime = [(p.name, p.kind, p.default) for p in inspect.signature(fn).parameters.values()]
    stub = stub_parameters(node)
    assert [(n, k, d) for n, k, d, _ in stub] == runtime
    # Every argument is text; None is typed only where it means "not given".
    for param, kind, default, annotation in stub:
        assert annotation == ("str | None" if default is None else "str"), param
    assert ast.unparse(node.returns) == "str"
    assert ast.get_docstring(node) == fn.__doc__

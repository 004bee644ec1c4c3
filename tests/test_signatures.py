"""Each public function's parameters, as its stub declares them, are those that
the module binds and that help() shows: names, order, kind and defaults."""

import ast
import inspect
import sys
import types
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
STUBS = {
    "Escalon": ROOT / "strategy" / "Escalon.pyi",
    "Add_strategy_Escalon": ROOT / "installer" / "Add_strategy_Escalon.pyi",
    "escalon_odds": ROOT / "odds" / "escalon_odds.pyi",
}


@pytest.fixture(scope="module", autouse=True)
def host_modules():
    """The host's modules, where the test run has not put in its own."""
    added = [name for name in ("Spinhall", "Tickertape", "Quotient") if name not in sys.modules]
    for name in added:
        sys.modules[name] = types.ModuleType(name)
    yield
    for name in added:
        del sys.modules[name]


def shape(signature):
    return [(p.name, p.kind, p.default) for p in signature.parameters.values()]


def public_functions():
    for module_name, path in STUBS.items():
        for node in ast.parse(path.read_text()).body:
            if isinstance(node, ast.FunctionDef) and not node.name.startswith("_"):
                yield pytest.param(module_name, node.name, id=f"{module_name}.{node.name}")


@pytest.mark.parametrize(("module_name", "function"), public_functions())
def test_the_stub_the_signature_and_the_binding_agree(capsys, stub, module_name, function):
    module = pytest.importorskip(module_name)
    capsys.readouterr()  # the installer's report of the page it did not find
    declared = inspect.signature(stub(module_name).functions[function])
    shown = inspect.signature(getattr(module, function))
    assert shape(shown) == shape(declared)
    # The binding refuses a name that the signature lacks, with Python's own words,
    # before anything else happens.
    with pytest.raises(TypeError, match=rf"^{function}\(\) got an unexpected keyword argument"):
        getattr(module, function)(**{name: None for name in shown.parameters}, unknown=None)


def test_the_odds_packages_functions_show_the_solvers_own_signatures():
    escalon_odds = pytest.importorskip("escalon_odds")
    for function in ("odds", "table_odds", "results"):
        wrapper = inspect.signature(getattr(escalon_odds, function))
        solver = inspect.signature(getattr(escalon_odds._odds, function))
        assert shape(wrapper) == shape(solver)
    session = inspect.signature(escalon_odds.Session)
    assert shape(session) == shape(inspect.signature(escalon_odds._odds.Session))

"""The installed stub of escalon_odds against the running module."""

import inspect

import pytest

escalon_odds = pytest.importorskip("escalon_odds", reason="the escalon_odds module is not built")

SESSION = {"base_unit": 1, "initial_balance": 100, "goal": 5, "max_loss": 50}


@pytest.fixture
def odds_stub(stub):
    return stub("escalon_odds")


def test_the_stub_declares_what_the_module_offers(odds_stub):
    public = {n for n in vars(escalon_odds) if not n.startswith("_")}
    assert set(odds_stub.functions) == {"odds"}
    assert odds_stub.names() <= public


def test_odds_takes_the_stubs_parameters_by_keyword(odds_stub, conforms_to):
    parameters = odds_stub.parameters("odds")
    assert list(parameters) == [*SESSION, "zeros"]
    assert {p.kind for p in parameters.values()} == {inspect.Parameter.POSITIONAL_OR_KEYWORD}
    result = escalon_odds.odds(**{name: SESSION.get(name, 2) for name in parameters})
    assert conforms_to(result, odds_stub.returns("odds"))
    by_default = escalon_odds.odds(**SESSION)
    on_the_default = escalon_odds.odds(**SESSION, zeros=parameters["zeros"].default)
    figures = ("percentage", "expected_result", "expected_spins")
    assert [getattr(by_default, f) for f in figures] == [
        getattr(on_the_default, f) for f in figures
    ]

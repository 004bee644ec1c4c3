"""The installed stub of escalon_odds against the running module."""

import inspect
import math

import pytest

escalon_odds = pytest.importorskip("escalon_odds", reason="the escalon_odds module is not built")

SESSION = {"base_unit": 1, "initial_balance": 100, "goal": 5, "max_loss": 50}
TABLE = {**SESSION, "stake_limit": 20}


@pytest.fixture
def odds_stub(stub):
    return stub("escalon_odds")


def test_the_stub_declares_what_the_module_offers(odds_stub):
    public = {n for n in vars(escalon_odds) if not n.startswith("_")}
    classes = {"Odds", "TableOdds", "Session"}
    assert set(odds_stub.functions) == set(escalon_odds.__all__) - classes
    assert odds_stub.names() | classes <= public


@pytest.mark.parametrize(
    "function, required, optional",
    [
        ("odds", SESSION, {"zeros": 2}),
        ("table_odds", TABLE, {"outcome_limit": 10, "zeros": 1, "la_partage": True}),
        ("results", TABLE, {"outcome_limit": math.inf, "zeros": 2, "la_partage": False}),
    ],
)
def test_each_function_takes_the_stubs_parameters_by_keyword(
    odds_stub, conforms_to, function, required, optional
):
    parameters = odds_stub.parameters(function)
    assert list(parameters) == [*required, *optional]
    assert {p.kind for p in parameters.values()} == {inspect.Parameter.POSITIONAL_OR_KEYWORD}
    assert list(inspect.signature(getattr(escalon_odds, function)).parameters) == list(parameters)
    call = getattr(escalon_odds, function)
    assert conforms_to(call(**required, **optional), odds_stub.returns(function))
    defaults = {name: parameters[name].default for name in optional}
    assert call(**required) == call(**required, **defaults)


def test_the_session_has_the_stubs_methods_and_their_results(odds_stub, conforms_to):
    namespace = {}
    exec(compile(odds_stub.path.read_text(), str(odds_stub.path), "exec"), namespace)
    declared = namespace["Session"]
    methods = {n for n, v in vars(declared).items() if inspect.isfunction(v) and n[0] != "_"}
    session = escalon_odds.Session(**TABLE, la_partage=True)
    assert methods == {n for n in vars(escalon_odds.Session) if n[0] != "_"}
    assert (
        list(inspect.signature(escalon_odds.Session).parameters)
        == list(inspect.signature(declared.__init__).parameters)[1:]
    )
    calls = {
        "results": (),
        "at": {"balance": 99, "initial_balance_1": 100, "bet_amount": 2, "cons_losses": 1},
        "by_goal": (),
    }
    for name, arguments in calls.items():
        stub_parameters = list(inspect.signature(getattr(declared, name)).parameters)[1:]
        assert list(inspect.signature(getattr(session, name)).parameters) == stub_parameters
        call = getattr(session, name)
        result = call(**arguments) if isinstance(arguments, dict) else call(*arguments)
        assert conforms_to(result, inspect.signature(getattr(declared, name)).return_annotation)
    assert conforms_to(session.odds, declared.__annotations__["odds"])

"""The installed stub against the running module: the same names, the same
parameters, and results of the kinds it gives."""

import inspect

import pytest

# Arguments under which every function returns at once: a goal of 0 is reached
# before the first spin.
QUICK = {
    "casino": "Casino",
    "table": "Table",
    "currency": "EUR",
    "base_unit": 1,
    "initial_balance": 100,
    "goal": 0,
    "max_loss": 50,
    "number": 7,
    "to_addr": "player@example.org",
    "version": "v2",
    "liveStats": False,
}

FUNCTIONS = [
    "Escalon_Strategy",
    "Escalon_Simulator",
    "Escalon_Percentage",
    "Escalon_Optimal_Base_Unit",
]


@pytest.fixture
def escalon_stub(stub):
    return stub("Escalon")


def test_the_stub_declares_what_the_module_binds(escalon, escalon_stub):
    assert escalon_stub.names() == {n for n in vars(escalon) if not n.startswith("__")}
    assert set(escalon_stub.functions) == set(FUNCTIONS)


@pytest.mark.parametrize("name", FUNCTIONS)
def test_each_function_takes_the_stubs_parameters_by_keyword(
    escalon, host, escalon_stub, conforms_to, capsys, name
):
    escalon.Spinhall.get_base_units = lambda casino, table, currency: [1, 2]
    parameters = escalon_stub.parameters(name)
    assert {p.kind for p in parameters.values()} == {inspect.Parameter.POSITIONAL_OR_KEYWORD}
    assert list(inspect.signature(getattr(escalon, name)).parameters) == list(parameters)
    result = getattr(escalon, name)(**{p: QUICK[p] for p in parameters})
    assert conforms_to(result, escalon_stub.returns(name)), result


@pytest.mark.parametrize(
    ("value", "annotation", "expected"),
    [
        ("yes", "Escalon_Simulator", True),
        ("maybe", "Escalon_Simulator", False),
        (100, "Escalon_Percentage", False),
        ((1, 100.0), "Escalon_Optimal_Base_Unit", True),
        ((1, 100), "Escalon_Optimal_Base_Unit", False),
        (0, "Escalon_Strategy", False),
    ],
)
def test_the_result_check_can_fail(escalon_stub, conforms_to, value, annotation, expected):
    assert conforms_to(value, escalon_stub.returns(annotation)) is expected

"""The installed stub against the running module: the same names, the same
parameters, and results of the kinds it gives."""

import inspect
import re
import subprocess
import sys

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


# Bound in place of the modules: the standard ones, and plain objects with the
# operations. The lines marked "refused" lack an operation or take the wrong ones.
REBINDINGS = """
import datetime
import time
from typing import Any

import Escalon


class Clock:
    def __init__(self) -> None:
        self.now = 0.0

    def time(self) -> float:
        return self.now

    def sleep(self, seconds: float) -> None:
        self.now += seconds


class Today:
    @staticmethod
    def now() -> datetime.datetime:
        return datetime.datetime(2025, 3, 5)


class Graph:
    def __init__(self, title: str, strategy: str, icon: str, balance: Any) -> None:
        pass

    def update_graph(self, name: str, spins: list[int], balances: list[Any], stake: Any) -> None:
        pass

    def keep_alive(self) -> None:
        pass

    def run(self) -> None:
        pass


class Tickertape:
    LiveGraph = Graph


class Wheel:
    def spin_wheel(self) -> int:
        return 7


class Hourglass:
    def time(self) -> float:
        return 0.0


class Dial:
    def spin_wheel(self, pockets: int) -> int:
        return 7


Escalon.time = time
Escalon.time = Clock()
Escalon.datetime = datetime.datetime
Escalon.datetime = Today()
Escalon.Tickertape = Tickertape()
Escalon.Quotient = Wheel()
Escalon.time = Hourglass()  # refused
Escalon.Quotient = Dial()  # refused
Escalon.datetime = datetime.date  # refused
"""


def test_the_stub_takes_any_object_with_the_operations(tmp_path):
    pytest.importorskip("mypy", reason="mypy is not installed")
    program = tmp_path / "rebind.py"
    program.write_text(REBINDINGS)
    done = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", str(program)],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=300,
    )
    refused = [i for i, line in enumerate(REBINDINGS.splitlines(), 1) if line.endswith("refused")]
    flagged = sorted({int(n) for n in re.findall(r"^rebind\.py:(\d+): error", done.stdout, re.M)})
    assert flagged == refused, done.stdout + done.stderr

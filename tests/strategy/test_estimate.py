"""The goal probability from 10000 runs and the search for the best base unit."""

import functools
import random
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parents[1]))
from exact_model import simulator_odds  # noqa: E402


class RecordingSimulator:
    """Stands in for Escalon_Simulator: answers from a rule, records calls."""

    def __init__(self, answer):
        self.answer = answer
        self.calls = []

    def __call__(self, base_unit, initial_balance, goal, max_loss):
        self.calls.append(base_unit)
        return self.answer(len(self.calls), base_unit)


@pytest.fixture
def simulator(escalon, monkeypatch):
    def install(answer):
        recording = RecordingSimulator(answer)
        monkeypatch.setattr(escalon, "Escalon_Simulator", recording)
        return recording

    return install


@pytest.mark.parametrize(
    "arguments, pocket, expected",
    [((1, 100, 0, 50), 0, 100.0), ((1, 100, 5, 0.5), 1, 0.0), ((1, 100, 5, 50), 1, 100.0)],
)
def test_percentage_at_the_ends_is_a_float(escalon, capsys, arguments, pocket, expected):
    escalon.Quotient.spin_wheel = lambda: pocket
    result = escalon.Escalon_Percentage(*arguments)
    assert type(result) is float and result == expected
    assert capsys.readouterr().out == "Please wait while calculating the probability ...\n"


def test_percentage_plays_the_simulator_bound_in_the_module(escalon, simulator):
    recording = simulator(lambda call, base_unit: "yes" if call == 4321 else "no")
    assert escalon.Escalon_Percentage(2, 100, 5, 50) == 0.01
    assert recording.calls == [2] * 10000


def test_percentage_refuses_an_endless_base_unit(escalon, simulator):
    recording = simulator(lambda call, base_unit: "yes")
    with pytest.raises(ValueError, match="0.001"):
        escalon.Escalon_Percentage(0.001, 100, 5, 50)
    assert recording.calls == []


def test_an_error_in_a_run_ends_the_estimate(escalon):
    error = KeyError("spin")
    spins = iter([1] * 5000)

    def wheel():
        for pocket in spins:
            return pocket
        raise error

    escalon.Quotient.spin_wheel = wheel
    with pytest.raises(KeyError) as raised:
        escalon.Escalon_Percentage(1, 100, 1, 50)
    assert raised.value is error


@pytest.mark.parametrize("arguments", [(1, 100, 5, 50), (2, 60, 20, 30), (5, 100, 40, 100)])
def test_percentage_agrees_with_the_exact_chance(escalon, arguments):
    rng = random.Random(sum(arguments))
    escalon.Quotient.spin_wheel = functools.partial(rng.randint, 0, 36)
    p = float(simulator_odds(*arguments)[0])
    standard_error = (p * (1 - p) / 10000) ** 0.5 * 100
    assert abs(escalon.Escalon_Percentage(*arguments) - 100 * p) < 5 * standard_error + 0.01


@pytest.fixture
def base_units(escalon):
    def offer(units):
        escalon.Spinhall.get_base_units = lambda casino, table, currency: units
        return units

    return offer


def test_search_runs_only_eligible_candidates(escalon, simulator, base_units, capsys):
    base_units([0.5, 1, 2, 10])
    recording = simulator(lambda call, base_unit: "yes" if base_unit == 1 else "no")
    assert escalon.Escalon_Optimal_Base_Unit("c", "t", "EUR", 100, 5, 8) == (1, 100.0)
    assert recording.calls == [0.5] * 10000 + [1] * 10000 + [2] * 10000
    assert capsys.readouterr().out == "Please wait while calculating the optimal base unit ...\n"


@pytest.mark.parametrize(
    "units, limits, expected",
    [
        pytest.param([7], (100, 7, 50), (7, 100.0), id="unit equal to the goal"),
        pytest.param([60], (60, 100, 80), (60, 100.0), id="unit equal to the balance"),
        pytest.param([30], (100, 50, 30), (30, 100.0), id="unit equal to the loss limit"),
        pytest.param([3, 2], (100, 5, 50), (3, 100.0), id="ties go to the first"),
        pytest.param([200, 300.0], (100, 5, 50), (200, 0.0), id="none eligible: the first"),
        pytest.param([0.001, 0.5], (100, 5, 50), (0.5, 100.0), id="unit rounding to 0 not run"),
    ],
)
def test_search_choices(escalon, simulator, base_units, units, limits, expected):
    base_units(units)
    recording = simulator(lambda call, base_unit: "yes")
    assert escalon.Escalon_Optimal_Base_Unit("c", "t", "EUR", *limits) == expected
    assert 0.001 not in recording.calls


def test_search_returns_the_hosts_own_element(escalon, simulator, base_units):
    offered = base_units([2**70, 1.0])
    simulator(lambda call, base_unit: "yes")
    chosen, percentage = escalon.Escalon_Optimal_Base_Unit("c", "t", "EUR", 2**71, 2**71, 2**71)
    assert chosen is offered[0] and percentage == 100.0


def test_search_failures(escalon, simulator, base_units):
    simulator(lambda call, base_unit: "no")
    base_units([])
    with pytest.raises(ValueError, match="empty"):
        escalon.Escalon_Optimal_Base_Unit("c", "t", "EUR", 100, 5, 50)
    base_units(iter([1, 2]))
    with pytest.raises(TypeError, match="not subscriptable"):
        escalon.Escalon_Optimal_Base_Unit("c", "t", "EUR", 100, 5, 50)
    error = LookupError("no such table")

    def refuse(casino, table, currency):
        raise error

    escalon.Spinhall.get_base_units = refuse
    with pytest.raises(LookupError) as raised:
        escalon.Escalon_Optimal_Base_Unit("c", "t", "EUR", 100, 5, 50)
    assert raised.value is error


@pytest.mark.parametrize(
    "call",
    [
        "Escalon.Escalon_Simulator(1, 100, inf, inf)",
        "Escalon.Escalon_Percentage(1, 100, inf, inf)",
        "Escalon.Escalon_Optimal_Base_Unit('c', 't', 'EUR', 100, inf, inf)",
    ],
)
def test_ctrl_c_stops_a_run_on_a_c_level_wheel(call):
    # The wheel is C code and the run never ends: only the module's own check
    # for signals can bring the KeyboardInterrupt through.
    code = f"""
        import itertools, signal, sys, types
        for name in ("Spinhall", "Tickertape", "Quotient"):
            sys.modules[name] = types.ModuleType(name)
        sys.modules["Quotient"].spin_wheel = itertools.cycle([0, 0, 0, 7]).__next__
        sys.modules["Spinhall"].get_base_units = lambda *a: [1]
        import Escalon
        inf = float("inf")
        signal.signal(signal.SIGALRM, signal.default_int_handler)
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        try:
            {call}
        except KeyboardInterrupt:
            print("interrupted")
    """
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=60
    )
    assert result.stdout.splitlines()[-1] == "interrupted", result.stderr

"""One simulated run against a scripted wheel, and the compiled run against the
plain-Python one on many random inputs."""

import random
import sys
from decimal import Decimal
from fractions import Fraction
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parents[2] / "bench"))
from transliteration import (  # noqa: E402
    play_run,
    refuse_endless_base_unit,
    refuse_ledger_beyond_cents,
)


def test_worked_run_ends_yes_after_seven_spins(escalon, wheel):
    spins = wheel([25, 0, 30, 20, 7, 12, 3, 1, 1])
    assert escalon.Escalon_Simulator(1, 100, 5, 50) == "yes"
    assert spins.spins == 7


@pytest.mark.parametrize(
    "arguments, pockets, answer, spins",
    [
        pytest.param((1, 100, 0, 50), [], "yes", 0, id="goal 0 plays nothing"),
        pytest.param((1, 100, -3, 50), [], "yes", 0, id="negative goal"),
        pytest.param((1, 100, 5, 0.994), [], "no", 0, id="loss limit below the stake"),
        # 100 >= 100 - 1 + 1 plays; after the loss 99 >= 99 + 2 fails.
        pytest.param((1, 100, 5, 1), [0], "no", 1, id="balance on the loss floor plays"),
        pytest.param((1, 100, 1, 50), [1], "yes", 1, id="goal reached exactly"),
        pytest.param((1, 100, 1, 50), [18], "yes", 1, id="18 wins"),
        pytest.param((1, 100, 1, 1), [19], "no", 1, id="19 loses"),
        pytest.param((1, 100, 1, 1), [36], "no", 1, id="36 loses"),
        pytest.param((1, 100, 1, 1), [0], "no", 1, id="0 loses"),
        pytest.param((1, 100, 1, 1), [5.0], "yes", 1, id="a float pocket compares"),
        # Stakes 1, 2, 3, 8, 9, 10 leave 67, and 67 < 60 + 15.
        pytest.param((1, 100, 5, 40), [0] * 6, "no", 6, id="stakes 1 2 3 8 9 10 15"),
        # After 1, 2, 3 the balance is 94: 94 >= 86 + 8 plays, 94 >= 87 + 8 does not.
        pytest.param((1, 100, 5, 14), [0] * 4, "no", 4, id="fourth stake 8 fits"),
        pytest.param((1, 100, 5, 13), [0] * 3, "no", 3, id="fourth stake 8 does not fit"),
        # The first stake is 0.125 as passed: 100 < 100 - 0.12 + 0.125.
        pytest.param((0.125, 100, 5, 0.12), [], "no", 0, id="first stake unrounded"),
        # loss (99), win of 2 (101 > 100): reset to 1, reference 101, then 102.
        pytest.param((1, 100, 2, 50), [0, 5, 5], "yes", 3, id="win closing the cycle resets"),
        # loss, loss (97, stake 3), win 3 -> 100 = reference: stake stays 3.
        pytest.param((1, 100, 3, 50), [0, 0, 5, 5], "yes", 4, id="win not closing keeps stake"),
    ],
)
def test_edge_cases(escalon, wheel, arguments, pockets, answer, spins):
    scripted = wheel(pockets)
    assert escalon.Escalon_Simulator(*arguments) == answer
    assert scripted.spins == spins


def test_a_wheel_error_is_the_same_object(escalon):
    error = RuntimeError("wheel jammed")

    def jammed():
        raise error

    escalon.Quotient.spin_wheel = jammed
    with pytest.raises(RuntimeError) as raised:
        escalon.Escalon_Simulator(1, 100, 5, 50)
    assert raised.value is error


class Rebinding:
    """A Quotient whose spin_wheel is a new object at every read. The read and
    each spin re-enter the module and rebind Quotient, so that while the run
    uses an owner or a wheel, the run holds the only reference to it."""

    def __init__(self, escalon, pockets):
        self.escalon, self.pockets = escalon, pockets

    @property
    def spin_wheel(self):
        assert self.escalon.Escalon_Simulator(1, 100, 0, 50) == "yes"  # plays no spin
        self.escalon.Quotient = Rebinding(self.escalon, self.pockets)
        return lambda: self.spin()

    def spin(self):
        self.escalon.Quotient = Rebinding(self.escalon, self.pockets)
        return self.pockets.pop(0)


def test_a_host_that_re_enters_and_rebinds_the_wheel_meanwhile(escalon, wheel):
    # The worked run: 7 spins, then "yes".
    pockets = [25, 0, 30, 20, 7, 12, 3, 1, 1]
    escalon.Quotient = Rebinding(escalon, pockets)
    assert escalon.Escalon_Simulator(1, 100, 5, 50) == "yes"
    assert pockets == [1, 1]


@pytest.mark.parametrize("base_unit", [0, 0.004, -1, Decimal("0.001"), Fraction(1, 300)])
def test_a_base_unit_rounding_to_nothing_is_refused(escalon, wheel, base_unit):
    scripted = wheel([])
    with pytest.raises(ValueError, match="base_unit") as raised:
        escalon.Escalon_Simulator(base_unit, 100, 5, 50)
    assert repr(base_unit) in str(raised.value)
    assert scripted.spins == 0


def random_amount(rng, low, high):
    kind = rng.randrange(7)
    if kind == 0:
        return rng.randint(low, high)
    if kind == 1:
        return round(rng.uniform(low, high), rng.choice([1, 2, 3]))
    if kind == 2:
        return rng.uniform(low, high)
    if kind == 3:
        return Decimal(rng.randint(low * 100, high * 100)) / 100
    if kind == 4:
        return Fraction(rng.randint(low * 8, high * 8), 8)
    if kind == 5:
        return rng.choice([True, float(high), rng.randint(low, high) + 0.005])
    return rng.randint(low, high) + rng.choice([2**62, 2**53 - 3, 9 * 10**13])


class SeededWheel:
    def __init__(self, seed, as_float):
        self.pockets = random.Random(seed)
        self.kind = float if as_float else int
        self.spins = 0

    def __call__(self):
        self.spins += 1
        return self.kind(self.pockets.randint(0, 36))


def outcome(function, *arguments):
    try:
        return function(*arguments)
    except Exception as error:  # compared by type and message
        return type(error), str(error)


def test_compiled_run_matches_plain_python(escalon):
    rng = random.Random(1234)
    for _ in range(4000):
        # Huge balances take the fast path beyond its exact range.
        base_unit = random_amount(rng, 1, 5) if rng.random() < 0.9 else rng.uniform(0.01, 2)
        balance = random_amount(rng, 20, 200)
        goal, max_loss = random_amount(rng, 0, 30), random_amount(rng, 0, 80)
        if base_unit > 100 or goal > 100 or max_loss > 100:
            base_unit, goal, max_loss = rng.randint(1, 5), rng.randint(0, 30), rng.randint(0, 80)
        arguments = (base_unit, balance, goal, max_loss)
        if rng.random() < 0.2:  # runs of floats only, and of ints only, have their own paths
            arguments = tuple(map(float if rng.random() < 0.5 else round, arguments))
        seed, as_float = rng.getrandbits(32), rng.random() < 0.2
        if round(arguments[0], 2) <= 0:  # refused; the plain run would never end
            continue
        compiled_wheel = SeededWheel(seed, as_float)
        escalon.Quotient.spin_wheel = compiled_wheel
        compiled = outcome(escalon.Escalon_Simulator, *arguments)
        plain_wheel = SeededWheel(seed, as_float)
        plain = outcome(refuse_ledger_beyond_cents, *arguments) or outcome(
            play_run, *arguments, plain_wheel
        )
        assert compiled == plain, arguments
        assert compiled_wheel.spins == plain_wheel.spins, arguments


def logged_run(escalon, numbers, seed, compiled):
    """One run on logged amounts drawn from the seed, by the module or in plain Python."""
    rng = random.Random(seed)
    amounts = [
        numbers.number(Fraction(rng.randint(1, 40), rng.choice([1, 8, 100]))),
        numbers.number(rng.randint(20, 200)),
        numbers.number(Fraction(rng.randint(-20, 300), 10)),
        numbers.number(Fraction(rng.randint(0, 800), 10)),
    ]
    wheel = SeededWheel(rng.getrandbits(32), as_float=False)
    if compiled:
        escalon.Quotient.spin_wheel = wheel
        return escalon.Escalon_Simulator(*amounts)
    refuse_endless_base_unit(amounts[0])
    refuse_ledger_beyond_cents(*amounts)
    return play_run(*amounts, wheel)


def test_compiled_run_works_the_numbers_as_plain_python(escalon, number_log):
    """The same operations on the caller's numbers, in the same order."""
    for seed in range(200):
        logs = []
        for compiled in (True, False):
            log = []
            numbers = number_log(lambda name, operands, log=log: log.append(operands))
            log.append(outcome(logged_run, escalon, numbers, seed, compiled))
            numbers.open = False
            logs.append(log)
        assert logs[0] == logs[1], f"seed {seed}"

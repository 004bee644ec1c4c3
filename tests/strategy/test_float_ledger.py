"""Float amounts so large that a float no longer holds whole cents are refused."""

import io
import itertools
import random
import sys
from contextlib import redirect_stdout
from decimal import Decimal
from fractions import Fraction
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parents[2] / "bench"))
from transliteration import play_run  # noqa: E402

LIMIT = 2**53 / 100

# (base_unit, initial_balance, goal, max_loss), the amount the refusal names
TOO_LARGE = [
    ((1, 1e20, 50, 200), "initial_balance"),  # 1e20 + 50 == 1e20: the goal held at once
    ((0.01, 10**15, 50, 200), "initial_balance"),  # a stake of 0.01 no longer moves it
    ((1.0, LIMIT - 10, 20, 5), "initial_balance + goal"),
    ((1.0, -LIMIT + 10, 5, 20), "initial_balance - max_loss"),
    ((0.5, Fraction(10**15), 50, 200), "initial_balance"),  # the float base unit makes it float
]

# Exact amounts, floats below the limit and infinite limits stay as they were;
# as floats, the first three would no longer move by their stakes.
ACCEPTED = [
    (1, 10**17, 50, 200),
    (Decimal("0.01"), Decimal(10**15), Decimal(50), Decimal(200)),
    (Fraction(1, 100), Fraction(10**15), 50, 200),
    (1.0, LIMIT - 30, 20, 5),
    (1.0, 100.0, 5.0, float("inf")),
]


def spin_never(escalon):
    def spin_wheel():
        raise AssertionError("no spin was due")

    escalon.Quotient.spin_wheel = spin_wheel


@pytest.mark.parametrize(("amounts", "named"), TOO_LARGE)
def test_the_simulator_refuses_before_any_spin(escalon, amounts, named):
    spin_never(escalon)
    with pytest.raises(ValueError, match=rf"^{named.replace('+', r'\+')} is "):
        escalon.Escalon_Simulator(*amounts)


@pytest.mark.parametrize(("amounts", "named"), TOO_LARGE)
def test_the_estimate_refuses_after_its_progress_line(escalon, amounts, named):
    spin_never(escalon)
    out = io.StringIO()
    with redirect_stdout(out), pytest.raises(ValueError, match="whole cents"):
        escalon.Escalon_Percentage(*amounts)
    assert out.getvalue() == "Please wait while calculating the probability ...\n"


@pytest.mark.parametrize("amounts", ACCEPTED)
@pytest.mark.parametrize("seed", range(4))
def test_exact_and_small_amounts_still_play(escalon, wheel, amounts, seed):
    rng = random.Random(seed)
    pockets = [rng.randint(0, 36) for _ in range(20000)]
    spins = wheel(pockets)
    plain = iter(pockets)
    assert escalon.Escalon_Simulator(*amounts) == play_run(*amounts, plain.__next__)
    assert spins.spins == len(pockets) - len(list(plain))


def test_the_search_counts_such_a_candidate_as_not_eligible(escalon):
    escalon.Spinhall.get_base_units = lambda casino, table, currency: [0.5, 1]
    with redirect_stdout(io.StringIO()):
        spin_never(escalon)
        assert escalon.Escalon_Optimal_Base_Unit("C", "T", "EUR", 1e20, 50, 200) == (0.5, 0.0)
        escalon.Quotient.spin_wheel = itertools.repeat(5).__next__  # every spin wins
        assert escalon.Escalon_Optimal_Base_Unit("C", "T", "EUR", 10**15, 50, 200) == (1, 100.0)


@pytest.mark.parametrize(("amounts", "named"), TOO_LARGE)
def test_live_play_refuses_before_any_host_call(host, amounts, named):
    base_unit, initial_balance, goal, max_loss = amounts
    with pytest.raises(ValueError, match=f"^{named.replace('+', r'\+')} is "):
        host.play(
            base_unit=base_unit, initial_balance=initial_balance, goal=goal, max_loss=max_loss
        )
    assert host.calls == []

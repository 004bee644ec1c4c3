"""The run as exact probabilities: plain recursion over its states, in Fractions.

Each state is what the run knows before a spin: the reference balance, the
stake, the balance and the losses in a row (only their count mod 3 matters).
Its value is the chance of the goal, the expected final balance and the
expected number of spins from there, following the simulator step by step on
the amounts themselves.
"""

import functools
import sys
from fractions import Fraction


def exact_odds(base_unit, initial_balance, goal, max_loss, zeros=1):
    """(chance, expected final balance - initial_balance, expected spins), exact."""
    unit = Fraction(base_unit)
    initial = Fraction(initial_balance)
    goal_line = initial + Fraction(goal)
    loss_floor = initial - Fraction(max_loss)
    win = Fraction(18, 36 + zeros)
    lose = 1 - win

    @functools.cache
    def value(reference, bet, balance, losses):
        if not (balance >= loss_floor + bet and balance < goal_line):
            return Fraction(int(balance >= goal_line)), balance - initial, Fraction(0)
        charged = balance - bet
        credited = charged + 2 * bet
        if credited - reference > 0:
            after_win = value(credited, unit, credited, 0)
        else:
            after_win = value(reference, bet, credited, 0)
        step = 5 * unit if (losses + 1) % 3 == 0 else unit
        after_loss = value(reference, bet + step, charged, (losses + 1) % 3)
        chance, result, spins = (
            win * on_win + lose * on_loss
            for on_win, on_loss in zip(after_win, after_loss, strict=True)
        )
        return chance, result, spins + 1

    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(max(limit, 20000))
    try:
        return value(initial, unit, initial, 0)
    finally:
        sys.setrecursionlimit(limit)

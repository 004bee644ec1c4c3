"""A session as exact probabilities: plain recursion over its states, in Fractions.

Each state is what live play knows before the loop's tests: the balance, the
cycle's reference balance, the stake and the losses in a row (their count mod
LOSS_PERIOD is all the step needs). From there the session follows live play at a table whose every
pass places a bet and settles it, step by step on the amounts themselves: the
three loop tests in their order, the charge, the win and its reset, the loss
and its step, la partage's half stake on 0, and the four outcome words.

The simulator's run is this session without a table limit or a rule for zero:
with amounts in whole cents its roundings change nothing, and which half the
table bets on does not change a chance.
"""

import functools
import math
import sys
from fractions import Fraction

# The progression: a loss adds a unit to the stake, and the loss that makes three in
# a row five units; a win that closes a cycle puts it back to one unit.
STEP_AFTER_LOSS, STEP_AFTER_PERIOD, LOSS_PERIOD = 1, 5, 3


def step_after(unit, losses):
    """What a loss adds to the stake where it makes `losses` in a row, in cents."""
    return round((STEP_AFTER_PERIOD if losses % LOSS_PERIOD == 0 else STEP_AFTER_LOSS) * unit, 2)


def exact(amount):
    """The amount's exact value; a float as the cents it stands for."""
    return Fraction(repr(amount)) if isinstance(amount, float) else Fraction(amount)


@functools.cache
def states(
    base_unit, initial_balance, goal, max_loss, stake_limit, outcome_limit, zeros, la_partage
):
    """value(balance, reference, stake, losses) of a session, kept for its next call."""
    unit = exact(base_unit)
    initial = exact(initial_balance)
    goal_line = initial + exact(goal)
    loss_floor = initial - exact(max_loss)
    cap = stake_limit if stake_limit == math.inf else exact(stake_limit)
    fresh_limit = cap if outcome_limit is None else outcome_limit
    fresh_limit = fresh_limit if fresh_limit == math.inf else exact(fresh_limit)
    pockets = 36 + zeros
    win, zero = Fraction(18, pockets), Fraction(1, pockets) if la_partage else Fraction(0)
    plain_loss = 1 - win - zero

    def outcome(balance, stake):
        if balance >= goal_line:
            return "Won"
        if balance < loss_floor + round(stake, 2) and balance != initial:
            return "Lost"
        return "Table Limit" if stake > fresh_limit else "Tied"

    @functools.cache
    def value(balance, reference, stake, losses):
        playing = balance >= loss_floor + stake and balance < goal_line and round(stake, 2) <= cap
        if not playing:
            return {(outcome(balance, stake), balance - initial): Fraction(1)}, Fraction(0)
        charged = round(balance - stake, 2)
        won = round(charged + 2 * round(stake, 2), 2)
        if round(won - reference, 2) > 0:
            after_win = value(won, won, round(unit, 2), 0)
        else:
            after_win = value(won, reference, stake, 0)
        next_stake = stake + step_after(unit, losses + 1)
        branches = [
            (win, after_win),
            (plain_loss, value(charged, reference, next_stake, losses + 1)),
        ]
        if la_partage:
            # 0.5 * stake is a float: the half stake is that float rounded, in cents.
            half = Fraction(repr(round(0.5 * stake, 2)))
            branches.append((zero, value(charged + half, reference, next_stake, losses + 1)))
        split, spins = {}, Fraction(1)
        for chance, (ends, length) in branches:
            if chance == 0:
                continue
            for end, p in ends.items():
                split[end] = split.get(end, 0) + chance * p
            spins += chance * length
        return split, spins

    return value


def session(
    base_unit,
    initial_balance,
    goal,
    max_loss,
    stake_limit=math.inf,
    outcome_limit=None,
    zeros=1,
    la_partage=False,
    position=None,
):
    """({(outcome word, final balance - initial_balance): chance}, expected spins), from
    the start or from `position`: (balance, reference, stake, losses in a row) as live
    play holds them after a settled spin."""
    value = states(
        base_unit, initial_balance, goal, max_loss, stake_limit, outcome_limit, zeros, la_partage
    )
    if position is None:
        initial = exact(initial_balance)
        value_of = functools.partial(value, initial, initial, round(exact(base_unit), 2), 0)
    else:
        balance, reference, stake, losses = position
        value_of = functools.partial(value, exact(balance), exact(reference), exact(stake), losses)
    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(max(limit, 20000))
    try:
        return value_of()
    finally:
        sys.setrecursionlimit(limit)


def figures(split, spins):
    """(won, lost, table limit, tied, expected result, expected spins), exact."""
    words = ("Won", "Lost", "Table Limit", "Tied")
    chances = [sum(p for (word, _), p in split.items() if word == w) for w in words]
    return (*chances, sum(p * result for (_, result), p in split.items()), spins)


def position_figures(amounts, position, zeros=1, la_partage=False):
    """The figures from `position`, with the expected result counted from its balance."""
    split, spins = session(*amounts, zeros=zeros, la_partage=la_partage, position=position)
    *chances, result, spins = figures(split, spins)
    return (*chances, result - (exact(position[0]) - exact(amounts[1])), spins)


def simulator_odds(base_unit, initial_balance, goal, max_loss, zeros=1):
    """(chance of "yes", expected final balance - initial_balance, expected spins)."""
    won, _, _, _, result, spins = figures(
        *session(base_unit, initial_balance, goal, max_loss, zeros=zeros)
    )
    return won, result, spins

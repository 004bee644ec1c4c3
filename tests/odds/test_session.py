"""escalon_odds.Session: its odds from positions of live play against the exact model,
its curve over the goal against table_odds, and the positions it refuses."""

import gc
import inspect
import json
import math
import numbers
import os
import random
import subprocess
import sys
import textwrap
import weakref
from decimal import Decimal
from fractions import Fraction
from pathlib import Path

import escalon_odds
import pytest

sys.path.insert(0, str(Path(__file__).parents[1]))
from exact_model import position_figures  # noqa: E402

# (base_unit, initial_balance, goal, max_loss, stake_limit, outcome_limit)
SESSIONS = [
    (1, 40, 5, 20, math.inf, None),
    (1, 100, 5, 30, 9, None),  # the cap ends play: "Table Limit"
    (1, 100, 5, 30, 9, 20),  # ... below the limit at index 4: "Tied"
    (2, 50, 7, 15, 10, None),  # goal and loss limit between two multiples of the unit
    (0.5, 20, 3, 6, 4, 2.5),
    (0.05, 5, 0.3, 0.6, 0.4, None),  # odd cents: a zero's half stake rounds
    (0.1, 10, 0.7, 2.5, math.inf, None),  # stakes such as 0.30000000000000004
]
GAMES = [(1, False), (2, False), (1, True)]
GAME_IDS = ["single", "double", "partage"]


def live_play(base_unit, initial_balance, spins):
    """(balance, initial_balance_1, bet_amount, cons_losses) as Escalon_Strategy holds
    them after settling `spins`: "w" a win, "l" a loss, "0" a la partage zero."""
    balance = reference = initial_balance
    bet_amount, cons_losses = round(base_unit, 2), 0
    for spin in spins:
        balance = round(balance - bet_amount, 2)
        if spin == "w":
            balance = round(balance + 2 * round(bet_amount, 2), 2)
            cons_losses = 0
            if round(balance - reference, 2) > 0:
                bet_amount, reference = round(base_unit, 2), balance
            continue
        if spin == "0":
            balance = balance + round(0.5 * bet_amount, 2)
        cons_losses += 1
        step = round(5 * base_unit, 2) if cons_losses % 3 == 0 else round(base_unit, 2)
        bet_amount = bet_amount + step
    return balance, reference, bet_amount, cons_losses


def plays_on(amounts, position):
    """Whether live play bets again from `position`: the loop's three tests."""
    _, initial, goal, max_loss, stake_limit, _ = amounts
    balance, _, bet_amount, _ = position
    return (
        balance >= initial - max_loss + bet_amount
        and balance < initial + goal
        and round(bet_amount, 2) <= stake_limit
    )


def walks(amounts, la_partage, count, seed):
    """Positions of live play along seeded random spins, up to the end of play."""
    chooser = random.Random(seed)
    outcomes = "wl0" if la_partage else "wl"
    found = []
    for _ in range(count):
        spins = ""
        while True:
            spins += chooser.choice(outcomes)
            position = live_play(amounts[0], amounts[1], spins)
            if position[0] >= amounts[1] + amounts[2]:
                break  # the goal: no position
            found.append(position)
            if not plays_on(amounts, position):
                break
    return found


def expected_from(amounts, position, zeros, la_partage):
    # The solver counts in cents, which live play's floats stand for.
    *money, cons_losses = position
    in_cents = (*(round(amount, 2) for amount in money), cons_losses)
    expected = [float(x) for x in position_figures(amounts, in_cents, zeros, la_partage)]
    return [x * 100 for x in expected[:4]] + expected[4:]


@pytest.fixture(scope="module")
def sessions():
    solved = {}

    def session(amounts, zeros, la_partage):
        key = (amounts, zeros, la_partage)
        if key not in solved:
            solved[key] = escalon_odds.Session(*amounts, zeros=zeros, la_partage=la_partage)
        return solved[key]

    return session


@pytest.mark.parametrize("zeros, la_partage", GAMES, ids=GAME_IDS)
@pytest.mark.parametrize("amounts", SESSIONS)
def test_positions_along_live_play_agree_with_the_exact_model(sessions, amounts, zeros, la_partage):
    session = sessions(amounts, zeros, la_partage)
    positions = walks(amounts, la_partage, 6, seed=hash((amounts, zeros, la_partage)) % 1000)
    assert positions
    for position in positions:
        got = session.at(*position)
        expected = expected_from(amounts, position, zeros, la_partage)
        assert list(got) == pytest.approx(expected, rel=1e-11, abs=1e-11), position
        assert sum(got[:4]) == pytest.approx(100, rel=1e-12)


# Positions named by the spins that lead to them, at (1, 40, 5, 20) and (1, 100, 5, 30, 9).
@pytest.mark.parametrize(
    "amounts, spins, la_partage",
    [
        (SESSIONS[0], "lll", False),  # three losses in a row: a stake of 8, five units up
        (SESSIONS[0], "llll", False),  # one more, and 14 + 9 is past the room of 20: "Lost"
        (SESSIONS[0], "lllw", False),  # a win that does not close the cycle keeps the stake
        (SESSIONS[0], "lwl", False),  # mid-cycle in the second cycle
        (SESSIONS[0], "lwlll", False),  # three losses in a row above the start
        (SESSIONS[0], "lll", True),
        (SESSIONS[0], "l0l", True),  # a zero in the streak: the deficit in half units
        (SESSIONS[0], "000", True),
        (SESSIONS[1], "llll", False),  # a stake of 9 at the cap: one loss from "Table Limit"
        (SESSIONS[1], "lllll", False),  # the stake of 10 is above the cap: play stops here
        (SESSIONS[2], "lllll", True),  # ... and it is "Tied" below the limit at index 4
        (SESSIONS[5], "0l0", True),  # odd cents: halves that round
    ],
)
@pytest.mark.parametrize("zeros", [1, 2])
def test_named_positions_agree_with_the_exact_model(sessions, amounts, spins, la_partage, zeros):
    if la_partage and zeros == 2:
        pytest.skip("la partage is a single-zero rule")
    position = live_play(amounts[0], amounts[1], spins)
    got = sessions(amounts, zeros, la_partage).at(*position)
    assert list(got) == pytest.approx(
        expected_from(amounts, position, zeros, la_partage), rel=1e-11, abs=1e-11
    )


@pytest.mark.parametrize(
    "amounts, spins, outcome",
    [
        (SESSIONS[0], "llll", "lost"),
        (SESSIONS[1], "lllll", "lost"),  # 23 + 10 is past the room of 30 too: "Lost" first
        ((1, 100, 5, 40, 9, None), "lllll", "table_limit"),
        ((1, 100, 5, 40, 9, 20), "lllll", "tied"),
    ],
)
def test_a_position_where_play_stops_is_its_outcome(sessions, amounts, spins, outcome):
    position = live_play(amounts[0], amounts[1], spins)
    assert not plays_on(amounts, position)
    got = sessions(amounts, 1, False).at(*position)
    assert got._asdict() == {
        **dict.fromkeys(("won", "lost", "table_limit", "tied"), 0.0),
        outcome: 100.0,
        "expected_result": 0.0,
        "expected_spins": 0.0,
    }


@pytest.mark.parametrize("zeros, la_partage", GAMES, ids=GAME_IDS)
@pytest.mark.parametrize("amounts", SESSIONS)
def test_from_the_start_it_is_the_sessions_own_odds(sessions, amounts, zeros, la_partage):
    session = sessions(amounts, zeros, la_partage)
    table = escalon_odds.table_odds(*amounts, zeros=zeros, la_partage=la_partage)
    assert session.odds == table
    assert session.at(*live_play(amounts[0], amounts[1], "")) == table
    assert session.results() == escalon_odds.results(*amounts, zeros=zeros, la_partage=la_partage)


@pytest.mark.parametrize("kind", [int, Decimal, Fraction])
def test_exact_kinds_of_a_position_agree_with_its_floats(sessions, kind):
    session = sessions((1, 40, 5, 20, math.inf, None), 1, True)
    floats = session.at(37.5, 40, 4, 2)
    assert session.at(Decimal("37.5"), kind(40), kind(4), 2) == floats
    assert session.at(Fraction(75, 2), kind(40), kind(4), 2) == floats


# A position of (1, 40, 5, 20): balance, initial_balance_1, bet_amount, cons_losses.
@pytest.mark.parametrize(
    "position, error, message",
    [
        ((39, 40, 1.5, 1), ValueError, "bet_amount 1.5 is not a whole number of base units"),
        ((37, 40, 2, 2), ValueError, "bet_amount 2 is less than 2 losses in a row make"),
        ((40, 40, 0, 0), ValueError, "bet_amount 0 is less than"),
        ((41, 40, 1, 0), ValueError, "balance 41 is above initial_balance_1 40"),
        ((39.5, 40, 2, 1), ValueError, "balance 39.5 is off the grid"),
        ((39, 40.5, 2, 1), ValueError, "initial_balance_1 40.5 is off the grid"),
        ((19, 40, 2, 1), ValueError, "balance 19 is below the loss floor"),
        ((45, 45, 1, 0), ValueError, "balance 45 is at the goal"),
        ((39, 39, 1, 0), ValueError, "initial_balance_1 39 is below initial_balance"),
        ((40, 40, 2, 1), ValueError, "balance 40 is above what 1 loss in a row leaves"),
        ((40, 40, 1, -1), ValueError, "cons_losses -1 must be 0 or more"),
        ((40, 40, 1, 0.0), TypeError, "cons_losses must be an int"),
        (("40", 40, 1, 0), TypeError, "balance must be an int, float, Decimal or Fraction"),
        ((39.004, 40, 2, 1), ValueError, "balance 39.004 has more than two decimals"),
        ((39, 40, 10**30, 10**30), ValueError, f"less than {10**30} losses in a row make"),
        ((39, 40, 10**30, 1), ValueError, f"bet_amount {10**30} is more than the loss limit lets"),
        ((30, 40, 10**30, 3), ValueError, "is more than the loss limit lets"),
    ],
)
def test_an_unreachable_position_is_refused(sessions, position, error, message):
    session = sessions((1, 40, 5, 20, math.inf, None), 1, False)
    with pytest.raises(error, match=message):
        session.at(*position)


def test_a_stake_past_what_the_cap_lets_a_loss_give_is_refused(sessions):
    session = sessions((1, 100, 5, 40, 9, None), 1, False)
    assert session.at(77, 100, 10, 5).table_limit == 100  # 1, 2, 3, 8 and 9 lost: the cap
    with pytest.raises(ValueError, match="bet_amount 11 is more than the stake limit lets"):
        session.at(72, 100, 11, 5)  # 2, 3, 4, 9 and 10 lost: 10 is past the cap
    with pytest.raises(ValueError, match="bet_amount 10 is more than the stake limit lets"):
        session.at(95, 100, 10, 0)


@pytest.mark.parametrize("zeros, la_partage", GAMES, ids=GAME_IDS)
@pytest.mark.parametrize("amounts", SESSIONS[:6])
def test_by_goal_is_table_odds_at_every_goal(sessions, amounts, zeros, la_partage):
    session = sessions(amounts, zeros, la_partage)
    curve = session.by_goal()
    tick = amounts[0] / 2 if la_partage and round(amounts[0] * 100) % 2 == 0 else amounts[0]
    if la_partage and round(amounts[0] * 100) % 2 == 1:
        tick = 0.01
    assert [goal for goal, _ in curve] == pytest.approx(
        [tick * n for n in range(1, len(curve) + 1)]
    )
    assert curve[-1][0] >= amounts[2] > curve[-1][0] - tick
    for goal, figures in curve:
        table = escalon_odds.table_odds(
            amounts[0], amounts[1], goal, *amounts[3:], zeros=zeros, la_partage=la_partage
        )
        assert list(figures) == pytest.approx(list(table), rel=1e-12, abs=1e-12), goal
    assert list(curve[-1][1]) == pytest.approx(list(session.odds), rel=1e-12, abs=1e-12)


def test_a_session_takes_the_parameters_of_table_odds():
    assert inspect.signature(escalon_odds.Session) == inspect.signature(escalon_odds.table_odds)
    with pytest.raises(TypeError, match="Session"):
        escalon_odds.Session(1, 100, 5, 50)
    with pytest.raises(ValueError, match="la_partage"):
        escalon_odds.Session(1, 100, 5, 50, math.inf, zeros=2, la_partage=True)
    keywords = escalon_odds.Session(
        base_unit=1, initial_balance=100, goal=5, max_loss=50, stake_limit=9, outcome_limit=4
    )
    assert keywords.odds == escalon_odds.table_odds(1, 100, 5, 50, 9, 4)


def test_a_session_that_cannot_play_answers_from_its_start():
    session = escalon_odds.Session(5, 100, 3, 12, 4)  # the first stake is above the cap
    assert session.odds == escalon_odds.table_odds(5, 100, 3, 12, 4)
    assert session.at(100, 100, 5, 0) == session.odds
    assert session.results() == [(0.0, 1.0)]
    assert session.by_goal() == [(5.0, session.odds)]
    with pytest.raises(ValueError, match="is not the start, the only position"):
        session.at(95, 100, 10, 1)
    reached = escalon_odds.Session(1, 100, 0, 12, 4)  # a goal of 0: won before the first spin
    assert reached.odds.won == 100 and reached.by_goal() == []
    with pytest.raises(ValueError, match="balance 100 is at the goal"):
        reached.at(100, 100, 1, 0)


class ShiftingGoal:
    """A rational goal of 5 at the first read of its numerator, of 10**9 (a session too
    large to hold) at every later one."""

    denominator = 1

    def __init__(self):
        self.reads = 0

    @property
    def numerator(self):
        self.reads += 1
        return 5 if self.reads == 1 else 10**9


numbers.Rational.register(ShiftingGoal)


def test_a_solved_session_answers_for_the_amounts_it_read_once():
    goal = ShiftingGoal()
    session = escalon_odds.Session(1, 40, goal, 20, math.inf)
    read = escalon_odds.Session(1, 40, 5, 20, math.inf)
    assert session.results() == read.results()
    assert session.by_goal() == read.by_goal()
    assert session.at(37, 40, 3, 2) == read.at(37, 40, 3, 2)
    assert goal.reads == 1


def test_a_cycle_through_a_session_is_collected():
    class Unit(Fraction):
        pass

    unit = Unit(1)
    session = escalon_odds.Session(unit, 40, 5, 20, math.inf)
    unit.session = session  # the session, its amounts and back
    gone = weakref.ref(session)
    del session, unit
    gc.collect()
    assert gone() is None


def in_child(code, **env):
    done = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=120,
        env={**os.environ, **env},
    )
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


# Sessions of many states a level, and the spins that lead to a position in them.
POSITIONS_OF = {
    "plain": ((1, 1000, 100, 400, 60, 30), False, "wwwlllll"),  # two in a row, put below
    "partage": ((1, 1000, 100, 400, 60, 30), True, "wwwl0l0l"),
    "odd cents": ((0.05, 10, 2, 4, 1, None), True, "w0l"),
}


@pytest.mark.parametrize("amounts, la_partage, spins", POSITIONS_OF.values(), ids=POSITIONS_OF)
def test_the_plain_loops_answer_a_position_as_the_widest_copy(amounts, la_partage, spins):
    position = live_play(amounts[0], amounts[1], spins)
    code = """
        import json, sys, escalon_odds
        amounts, la_partage, position = json.loads(sys.argv[1])
        session = escalon_odds.Session(*amounts, la_partage=la_partage)
        print(json.dumps([escalon_odds._odds.loops(), session.at(*position)]))
    """
    loops, plain = in_child(
        code.replace("sys.argv[1]", repr(json.dumps([amounts, la_partage, position]))),
        ESCALON_ODDS_PLAIN="1",
    )
    assert loops == "plain"
    here = escalon_odds.Session(*amounts, la_partage=la_partage).at(*position)
    assert plain == pytest.approx(list(here), rel=1e-12, abs=1e-15)

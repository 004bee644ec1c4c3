"""escalon_odds.table_odds and results against the exact model of live play, and
against seeded live sessions of Escalon_Strategy."""

import math
import pickle
import random
import sys
import types
from decimal import Decimal
from fractions import Fraction
from pathlib import Path

import escalon_odds
import pytest

sys.path.insert(0, str(Path(__file__).parents[1]))
from exact_model import figures, session  # noqa: E402

# (base_unit, initial_balance, goal, max_loss, stake_limit, outcome_limit)
TABLE_SESSIONS = [
    (1, 40, 5, 20, math.inf, None),
    (1, 100, 5, 30, 9, None),  # the cap ends play: "Table Limit"
    (1, 100, 5, 30, 9, 20),  # ... below the limit at index 4: "Tied"
    (1, 20, 10, 15, 12, 8),
    (2, 50, 7, 15, 10, None),  # goal and loss limit between two multiples of the unit
    (0.5, 20, 3, 6, 4, 2.5),
    (0.05, 5, 0.3, 0.6, 0.4, None),  # odd cents: a zero's half stake rounds
    (0.01, 1, 0.04, 0.05, 0.08, None),  # half of a cent rounds up to the whole cent
    (0.25, 10, 1, 2, math.inf, None),  # 0.125 is a float tie: half to even
    (1, 100, 5, 0.5, 3, None),  # no room for the first stake: no spin
    (5, 100, 3, 12, 4, None),  # the first stake is above the cap: no spin
]


def model(amounts, zeros, la_partage):
    return session(*amounts, zeros=zeros, la_partage=la_partage)


@pytest.mark.parametrize(
    "zeros, la_partage", [(1, False), (2, False), (1, True)], ids=["single", "double", "partage"]
)
@pytest.mark.parametrize("amounts", TABLE_SESSIONS)
def test_agrees_with_the_exact_model(amounts, zeros, la_partage):
    split, spins = model(amounts, zeros, la_partage)
    expected = [float(x) for x in figures(split, spins)]
    for percent in range(4):
        expected[percent] *= 100
    got = escalon_odds.table_odds(*amounts, zeros=zeros, la_partage=la_partage)
    assert list(got) == pytest.approx(expected, rel=1e-12, abs=1e-12)
    assert sum(got[:4]) == pytest.approx(100, rel=1e-14)
    by_result = {}
    for (_, result), p in split.items():
        by_result[float(result)] = by_result.get(float(result), 0) + p
    distribution = escalon_odds.results(*amounts, zeros=zeros, la_partage=la_partage)
    assert [r for r, _ in distribution] == sorted(r for r, p in by_result.items() if p)
    assert [p for _, p in distribution] == pytest.approx(
        [float(by_result[r]) for r, _ in distribution], rel=1e-12, abs=1e-15
    )


@pytest.mark.parametrize("zeros", [1, 2])
@pytest.mark.parametrize("amounts", [(1, 100, 5, 50), (0.5, 500, 50, 200), (2, 10, 25, 3)])
def test_without_a_limit_or_la_partage_it_is_the_simulators_game(amounts, zeros):
    table = escalon_odds.table_odds(*amounts, math.inf, zeros=zeros)
    simulated = escalon_odds.odds(*amounts, zeros)
    assert table.won == pytest.approx(simulated.percentage, abs=1e-9)
    assert table.expected_result == pytest.approx(simulated.expected_result, abs=1e-9)
    assert table.expected_spins == pytest.approx(simulated.expected_spins, abs=1e-9)
    # Only a cap ends play as "Table Limit"; without one a run back at its start with no
    # room left ends "Tied".
    assert table.table_limit == 0


def test_la_partage_helps_and_a_cap_ends_play():
    plain = escalon_odds.table_odds(1, 1000, 100, 400, math.inf)
    partage = escalon_odds.table_odds(1, 1000, 100, 400, math.inf, la_partage=True)
    capped = escalon_odds.table_odds(1, 1000, 100, 400, 40, 30)
    assert partage.won > plain.won and partage.expected_result > plain.expected_result
    assert capped.table_limit > 10 and capped.expected_spins < plain.expected_spins


def test_results_add_up_to_the_figures():
    amounts = (1, 100, 20, 60, 25)
    figures_ = escalon_odds.table_odds(*amounts, la_partage=True)
    distribution = escalon_odds.results(*amounts, la_partage=True)
    results = [r for r, _ in distribution]
    assert results == sorted(results) and len(set(results)) == len(results)
    assert sum(p for _, p in distribution) == pytest.approx(1, abs=1e-14)
    assert sum(r * p for r, p in distribution) == pytest.approx(figures_.expected_result, abs=1e-12)
    assert sum(p for r, p in distribution if r >= 20) * 100 == pytest.approx(figures_.won)
    assert 0.5 in results or -0.5 in results or any(r % 1 for r in results)


@pytest.mark.parametrize(
    "result, fields",
    [
        (lambda: escalon_odds.odds(1, 100, 5, 50), escalon_odds.Odds._fields),
        (lambda: escalon_odds.table_odds(1, 100, 5, 50, 10), escalon_odds.TableOdds._fields),
    ],
)
def test_results_are_named_tuples(result, fields):
    figures_ = result()
    assert figures_._fields == fields and list(figures_._asdict()) == list(fields)
    assert list(figures_._asdict().values()) == list(figures_)
    assert pickle.loads(pickle.dumps(figures_)) == figures_
    assert type(pickle.loads(pickle.dumps(figures_))) is type(figures_)
    assert all(type(value) is float for value in figures_)
    assert repr(figures_).startswith(f"escalon_odds.{type(figures_).__name__}({fields[0]}=")


def test_table_odds_fields():
    assert escalon_odds.TableOdds._fields == (
        "won",
        "lost",
        "table_limit",
        "tied",
        "expected_result",
        "expected_spins",
    )
    won, lost, table_limit, tied, result, spins = escalon_odds.table_odds(1, 100, 5, 50, 9)
    assert won + lost + table_limit + tied == pytest.approx(100)


@pytest.mark.parametrize(
    "session_, expected",
    [
        ((1, 100, 0, 50, 10), (100.0, 0.0, 0.0, 0.0, 0.0, 0.0)),
        ((1, 100, 5, 0.5, 10), (0.0, 0.0, 0.0, 100.0, 0.0, 0.0)),
        ((1, 100, 5, 0.5, 0.5), (0.0, 0.0, 100.0, 0.0, 0.0, 0.0)),
        ((1, 100, 10**30, 0, 10), (0.0, 0.0, 0.0, 100.0, 0.0, 0.0)),
    ],
)
def test_sessions_without_a_spin(session_, expected):
    assert tuple(escalon_odds.table_odds(*session_)) == expected
    assert escalon_odds.results(*session_) == [(0.0, 1.0)]


def table_with(**amounts):
    return {
        **dict(base_unit=1, initial_balance=100, goal=5, max_loss=50, stake_limit=10),
        **amounts,
    }


@pytest.mark.parametrize("function", [escalon_odds.table_odds, escalon_odds.results])
@pytest.mark.parametrize(
    "amounts, error, message",
    [
        (dict(stake_limit=0), ValueError, "stake_limit 0 must be more than 0"),
        (dict(stake_limit=-math.inf), ValueError, "stake_limit -inf must be more than 0"),
        (dict(outcome_limit=Decimal("-1")), ValueError, r"outcome_limit Decimal\('-1'\) must be"),
        (dict(stake_limit=10.001), ValueError, "stake_limit 10.001 has more than two decimals"),
        (dict(outcome_limit=math.nan), ValueError, "outcome_limit nan is not an amount"),
        (dict(initial_balance=Fraction(1, 3)), ValueError, r"initial_balance Fraction\(1, 3\)"),
        (dict(base_unit=0), ValueError, "base_unit 0 must be more than 0"),
        (dict(zeros=3), ValueError, "zeros 3 must be 1 or 2"),
        (dict(zeros=2, la_partage=True), ValueError, "la_partage True is a single-zero rule"),
        (dict(base_unit=0.01, goal=10**6), ValueError, "state space too large to hold"),
        (dict(stake_limit="10"), TypeError, "stake_limit must be an int, float, Decimal or"),
        (dict(outcome_limit=[]), TypeError, "outcome_limit must be an int, float, Decimal or"),
    ],
)
def test_refused(function, amounts, error, message):
    with pytest.raises(error, match=message):
        function(**table_with(**amounts))


# --- Live play at a table whose every pass places a bet and settles it --------


class EveryPassHost(types.ModuleType):
    """A Spinhall that opens betting, closes it and shows a number on every pass."""

    def __init__(self, rng, limits, la_partage):
        super().__init__("Spinhall")
        self.rng, self.limits = rng, limits
        self.tables = ["t"] if la_partage else []
        self.ends = []

    def max_bets(self, casino, table):
        return self.limits

    def result_check(self, casino, table, n):
        return self.rng.randint(0, 36)

    def find_best_combination(self, casino, table, currency, stake, version):
        return {stake: 1}

    def la_partage_tables(self):
        return self.tables

    def save_data(self, record):
        self.ends.append((record[7], record[6]))

    def __getattr__(self, name):
        answers = {"is_light": False, "can_I_bet": True, "bet_time_closed": True}
        return lambda *args, **kwargs: answers.get(name)


class Clock(types.ModuleType):
    def __init__(self):
        super().__init__("time")

    def sleep(self, seconds):
        pass

    def time(self):
        return 0.0


@pytest.mark.parametrize(
    "amounts, limits, la_partage",
    [
        ((1, 100, 10, 40), (5, 10, 15, 20, 5, 30, 8), True),
        ((2, 100, 10, 40), (5, 10, 15, 20, 30, 30, 14), False),
    ],
)
def test_live_sessions_scatter_around_the_split(escalon, amounts, limits, la_partage):
    host = EveryPassHost(random.Random(13), limits, la_partage)
    escalon.Spinhall = host
    escalon.time = Clock()
    runs = 3000
    for _ in range(runs):
        escalon.Escalon_Strategy("c", "t", "EUR", *amounts, None, "a@b", 1, False)
    split = escalon_odds.table_odds(*amounts, limits[6], limits[4], la_partage=la_partage)
    words = ["Won", "Lost", "Table Limit", "Tied"]
    for word, percent in zip(words, split[:4], strict=False):
        chance = percent / 100
        seen = sum(end == word for end, _ in host.ends) / runs
        assert abs(seen - chance) <= 4 * math.sqrt(chance * (1 - chance) / runs) + 1e-9
    mean = sum(balance - amounts[1] for _, balance in host.ends) / runs
    spread = math.sqrt(sum((b - amounts[1] - mean) ** 2 for _, b in host.ends) / runs)
    assert abs(mean - split.expected_result) <= 4 * spread / math.sqrt(runs)

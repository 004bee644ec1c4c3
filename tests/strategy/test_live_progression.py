"""Stakes, halves and the ledger of live play, as the table sees them."""

import datetime
import re
from decimal import Decimal
from fractions import Fraction

import pytest

TABLE_CALLS = {
    "find_best_combination",
    "click_at_base_unit",
    "click_on_first_half",
    "click_on_second_half",
    "click_at_repeat",
}

C, T = "Casino", "Table"


def table_calls(host):
    """Placements and the pauses after clicks, without the 1-second pass pauses."""
    return [call for call in host.calls if call[0] in TABLE_CALLS or call == ("sleep", 0.1)]


def placements(host):
    """The table calls cut into one list per bet."""
    bets = []
    for call in table_calls(host):
        if call[0] in ("find_best_combination", "click_at_repeat"):
            bets.append([])
        bets[-1].append(call)
    return bets


def fresh(stake, balance, chip=None, half="click_on_second_half"):
    chip = stake if chip is None else chip
    return [
        ("find_best_combination", C, T, "EUR", stake, "v2"),
        ("click_at_base_unit", C, T, "EUR", chip, balance, 100, "v2"),
        (half, C, T),
        ("sleep", 0.1),
    ]


def repeated(chip, balance, clicks, half="click_on_second_half"):
    return [
        ("click_at_repeat", C, T, 100, "v2"),
        ("sleep", 0.1),
        ("click_at_base_unit", C, T, "EUR", chip, balance, 100, "v2"),
        *[(half, C, T), ("sleep", 0.1)] * clicks,
    ]


@pytest.mark.parametrize("number", [int, float, Decimal, Fraction])
def test_lose_then_win_closes_the_cycle_and_moves_to_the_low_half(host, number):
    host.spins(5, 20, 3)
    host.play(base_unit=number(1), initial_balance=number(100), goal=number(2))
    assert table_calls(host) == [
        *fresh(1, 100),
        *repeated(1, 99, clicks=1),
        *fresh(1, 101, half="click_on_first_half"),
    ]
    spins, balances = host.series()
    assert spins == [0, 1, 2, 3]
    assert balances == [100, 99, 101, 102]
    assert all(type(balance) is number for balance in balances)
    assert host.outcome() == "Won"


def test_three_losses_raise_the_stake_to_eight_units_with_five_clicks(host):
    host.spins(5, 5, 5, 20)
    host.play(goal=2, liveStats=True)
    assert host.stakes() == [1, 2, 3, 8]
    assert table_calls(host) == [
        *fresh(1, 100),
        *repeated(1, 99, clicks=1),
        *repeated(1, 97, clicks=1),
        *repeated(1, 94, clicks=5),
    ]
    assert host.series()[1] == [100, 99, 97, 94, 102]


def test_a_win_that_does_not_close_the_cycle_keeps_the_stake_and_restarts_the_count(host):
    # 1 and 2 lost, 3 won: back at 100, the reference, so the cycle stays open.
    host.spins(5, 5, 20, 5, 5, 5)
    host.answers["max_bets"] = lambda casino, table: [0, 0, 0, 0, 5, 0, 5]
    host.play(liveStats=True)
    assert host.stakes() == [1, 2, 3, 3, 4, 5]
    assert host.series()[1] == [100, 99, 97, 100, 97, 93, 88]
    assert placements(host)[3] == repeated(1, 100, clicks=0)
    # Only the third loss after the win adds five units: 5 + 5 = 10 is over the limit.
    assert host.outcome() == "Table Limit"


def test_each_closed_cycle_switches_the_half(host):
    host.spins(5, 20, 30, 10, 20)
    host.play(goal=3)
    halves = [call[0] for call in host.calls if call[0].startswith("click_on_")]
    assert halves == [
        "click_on_second_half",
        "click_on_second_half",
        "click_on_first_half",
        "click_on_first_half",
        "click_on_second_half",
    ]
    assert host.series()[1] == [100, 99, 101, 100, 102, 103]


@pytest.mark.parametrize(
    ("tables", "result", "after_loss"),
    [
        (["Table"], 0, 99.5),  # la partage: half the stake back
        (["Other"], 0, 99),
        (["Table"], 5, 99),
        (("Table",), 0, 99.5),
    ],
)
def test_la_partage_returns_half_the_stake_on_zero_and_still_counts_a_loss(
    host, tables, result, after_loss
):
    host.answers["la_partage_tables"] = lambda: tables
    host.spins(result, 20)
    host.play(goal=1, liveStats=True)
    assert host.stakes() == [1, 2]
    assert host.series()[1] == [100, after_loss, after_loss + 2]
    assert placements(host)[-1] == repeated(1, after_loss, clicks=1)
    # asked on the loss only
    assert host.names().count("la_partage_tables") == 1


def test_la_partage_rounds_the_half_stake_only(host):
    host.answers["la_partage_tables"] = lambda: ["Table"]
    host.spins(0)
    host.play(base_unit=0.25, initial_balance=100.005, max_loss=0.3)
    # charge: round(100.005 - 0.25, 2); credit: round(0.5 * 0.25, 2), the sum unrounded
    assert host.series()[1][-1] == round(100.005 - 0.25, 2) + round(0.125, 2)


@pytest.mark.parametrize(
    ("prelude", "result", "wins"),
    [
        ([], 18, False),
        ([], 19, True),
        ([], 36.0, True),
        ([], 0, False),
        ([], 37, False),
        ([20], 19, False),
        ([20], 18, True),
        ([20], 1, True),
        ([20], 5.0, True),
        ([20], "5", False),
    ],
)
def test_the_half_wins_exactly_on_its_eighteen_numbers(host, prelude, result, wins):
    # prelude [20] wins on high and moves the bets to the low half
    host.spins(*prelude, result)
    host.answers["max_bets"] = lambda casino, table: [0, 0, 0, 0, 1000, 0, 1]
    host.play(goal=len(prelude) + 1)
    final = host.series()[1][-1]
    assert final == 100 + len(prelude) + (1 if wins else -1)


def test_a_base_unit_of_an_eighth_stakes_what_round_makes_of_it(host):
    host.spins(20)
    host.play(base_unit=0.125, goal=0.1)
    assert host.named("find_best_combination")[0][4] == 0.12
    assert host.series()[1] == [100, round(round(100 - 0.12, 2) + 2 * 0.12, 2)]


def test_the_chip_breakdown_is_clicked_in_its_order_and_its_last_chip_is_repeated(host):
    host.answers["find_best_combination"] = lambda c, t, cur, stake, v: {5: 1, 2: 0, 1: 2}
    host.spins(5, 20)
    host.play(base_unit=7, initial_balance=100, goal=7)
    assert table_calls(host) == [
        ("find_best_combination", C, T, "EUR", 7, "v2"),
        ("click_at_base_unit", C, T, "EUR", 5, 100, 100, "v2"),
        ("click_on_second_half", C, T),
        ("sleep", 0.1),
        ("click_at_base_unit", C, T, "EUR", 2, 100, 100, "v2"),
        ("click_at_base_unit", C, T, "EUR", 1, 100, 100, "v2"),
        *[("click_on_second_half", C, T), ("sleep", 0.1)] * 2,
        *repeated(1, 93, clicks=1),
    ]


class Items:
    """A breakdown that yields whatever items it is given."""

    def __init__(self, *items):
        self._items = items

    def items(self):
        return iter(self._items)


class Opaque:
    """Neither iterable nor a sequence."""


def python_error(statement):
    try:
        statement()
    except Exception as error:
        return type(error), str(error)
    raise AssertionError("expected the statement to raise")


def unpack(item):
    chip, count = item
    return chip, count


@pytest.mark.parametrize(
    ("breakdown", "expected"),
    [
        (None, python_error(lambda: None.items())),
        (Items((1, 2, 3)), python_error(lambda: unpack((1, 2, 3)))),
        (Items([1]), python_error(lambda: unpack([1]))),
        (Items(7), python_error(lambda: unpack(7))),
        (Items("abc"), python_error(lambda: unpack("abc"))),
        # The type's name as the interpreter gives it: a class statement's, a
        # static type's of an extension module, and a heap type's made in C.
        *(
            (Items(item), python_error(lambda item=item: unpack(item)))
            for item in (Opaque(), Decimal(1), datetime.date(2026, 1, 1), re.compile("x"))
        ),
        ({1: 1.5}, python_error(lambda: range(1.5))),
        ({1: "2"}, python_error(lambda: range("2"))),
    ],
)
def test_a_breakdown_python_cannot_unpack_or_count_raises_as_python_does(host, breakdown, expected):
    host.answers["find_best_combination"] = lambda c, t, cur, stake, v: breakdown
    host.spins(5)
    with pytest.raises(Exception) as caught:
        host.play()
    assert (type(caught.value), str(caught.value)) == expected
    assert "save_data" not in host.names()


def test_odd_items_that_python_can_unpack_are_accepted(host):
    host.answers["find_best_combination"] = lambda c, t, cur, stake, v: Items([1, 2], "x\x01")
    host.answers["la_partage_tables"] = lambda: []
    host.spins(20)
    with pytest.raises(TypeError, match="'str' object cannot be interpreted as an integer"):
        host.play(goal=1)
    # the list pair was selected and clicked twice before the string pair failed
    assert [c[4] for c in host.named("click_at_base_unit")] == [1, "x"]
    assert host.names().count("click_on_second_half") == 2

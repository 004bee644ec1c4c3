"""Live play where a literal reading would crash or charge a bet never placed."""

from decimal import Decimal
from fractions import Fraction

import pytest


def graph_names(host):
    return [n for n in host.names() if n.startswith("graph.") or n == "LiveGraph"]


def test_a_graph_not_opened_at_set_up_is_never_fed_and_play_goes_on(host):
    host.spins(5, 20)
    host.play(goal=1, liveStats=host.flag(False, True))
    assert graph_names(host) == []
    assert host.names().count("bool") == 5  # set-up, two bets, end: still asked each time
    assert host.names()[-2:] == ["send_email", "bool"]
    assert host.outcome() == "Won"


def test_an_open_graph_is_fed_only_while_live_stats_holds(host):
    # true at set-up, false for the bets, true at the end
    host.spins(5, 20)
    host.play(goal=1, liveStats=host.flag(True, False, False, True, True))
    assert graph_names(host) == [
        "LiveGraph",
        "graph.update_graph",
        "graph.keep_alive",
        "graph.update_graph",
        "graph.keep_alive",
        "graph.run",
    ]


@pytest.mark.parametrize(
    ("base_unit", "empty_at", "stake"),
    [(1, 0, "1"), (0.125, 0, "0.12"), (1, 1, "1")],  # 1: the fresh bet after a closed cycle
)
def test_an_empty_chip_breakdown_is_refused_before_the_stake_is_charged(
    host, base_unit, empty_at, stake
):
    breakdowns = [{base_unit: 1}] * empty_at + [{}]
    host.answers["find_best_combination"] = breakdowns
    host.spins(5, 20, 20)
    with pytest.raises(ValueError, match=f"stake {stake} is empty") as caught:
        host.play(base_unit=base_unit, goal=5)
    assert "nothing was put on the table" in str(caught.value)
    assert host.names()[-1] == "find_best_combination"
    assert not {"save_balance", "save_data", "send_email"} & set(host.names())


def test_a_repeat_due_before_any_chip_was_selected_places_the_stake_fresh(host):
    # The run starts while the wheel spins: a loss is settled before the first bet.
    host.answers["can_I_bet"] = [False, True, True, True, True, True]
    host.answers["bet_time_closed"] = [True, True, True]
    host.answers["result_check"] = [5, 5, 20]
    host.play(goal=1, liveStats=True)
    placing = [
        c
        for c in host.calls
        if c[0] in ("find_best_combination", "click_at_repeat", "click_at_base_unit")
    ]
    assert placing == [
        ("find_best_combination", "Casino", "Table", "EUR", 2, "v2"),
        ("click_at_base_unit", "Casino", "Table", "EUR", 2, 100, 100, "v2"),
        # the next loss repeats with the chip that fresh placement selected
        ("click_at_repeat", "Casino", "Table", 100, "v2"),
        ("click_at_base_unit", "Casino", "Table", "EUR", 2, 98, 100, "v2"),
    ]
    assert host.stakes() == [2, 3]
    assert host.series()[1] == [100, 98, 101]


@pytest.mark.parametrize("base_unit", [0, 0.004, -1, Decimal("0.001"), Fraction(1, 300)])
def test_a_base_unit_that_rounds_to_nothing_is_refused_before_any_call(host, base_unit):
    with pytest.raises(ValueError, match="base_unit"):
        host.play(base_unit=base_unit)
    assert host.calls == []

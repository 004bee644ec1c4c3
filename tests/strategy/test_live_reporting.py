"""The end of a live run: outcome, records, report and the sender setting."""

from decimal import Decimal

import pytest

DATE = "05/03/2025"


@pytest.mark.parametrize(
    ("results", "overrides", "limits", "final", "outcome"),
    [
        ([20], {"goal": 1}, None, 101, "Won"),
        ([5], {"max_loss": 2}, None, 99, "Lost"),  # no room for a stake of 2
        ([5], {}, [0, 0, 0, 0, 1, 0, 1], 99, "Table Limit"),  # stake 2 above both limits
        ([5], {}, [0, 0, 0, 0, 2, 0, 1], 99, "Tied"),  # above max_color, not above index 4
    ],
)
def test_each_outcome_is_stored_and_reported(host, results, overrides, limits, final, outcome):
    if limits is not None:
        host.answers["max_bets"] = lambda casino, table: list(limits)
    host.spins(*results)
    assert host.play(**overrides) is None
    arguments = host.arguments(**overrides)
    assert host.record() == [
        DATE,
        "Casino",
        "Escalon",
        1,
        100,
        arguments["goal"],
        final,
        outcome,
        "1 s",
    ]
    assert host.report() == (
        "Casino",
        "Table",
        "player@example.org",
        outcome,
        "EUR",
        1,
        100,
        final,
        arguments["goal"],
        "1 s",
        "Escalon",
        {"from_addr": "support@spinhall.example"},
    )


def test_the_end_of_play_runs_in_its_order(host):
    host.answers["max_bets"] = lambda casino, table: [0, 0, 0, 0, 1000, 0, 1]
    host.spins(5)
    host.play(liveStats=True)
    names = host.names()
    last_pass = len(names) - names[::-1].index("sleep")
    assert names[last_pass:] == [
        "graph.update_graph",
        "graph.keep_alive",
        "max_bets",
        "time",
        "format_time",
        "now",
        "save_balance",
        "save_balance",
        "save_data",
        "send_email",
        "graph.run",
    ]
    assert host.calls[last_pass] == ("graph.update_graph", "Escalon", [0, 1], [100, 99], 0)
    assert host.series() == ([0, 1], [100, 99])


def test_table_limit_is_decided_by_a_fresh_limit_at_index_four(host):
    # play stops at max_color 1; the first answer would say "Table Limit", the fresh one not
    host.answers["max_bets"] = [[0, 0, 0, 0, 1, 0, 1], [0, 0, 0, 0, 2, 0, 99]]
    host.spins(5)
    host.play()
    assert host.names().count("max_bets") == 2
    assert host.outcome() == "Tied"


@pytest.mark.parametrize("outcome_overrides", [{"goal": 0}, {"max_loss": 2}])
def test_the_limits_are_not_asked_again_when_won_or_lost(host, outcome_overrides):
    host.spins(5)
    host.play(**outcome_overrides)
    assert host.names().count("max_bets") == 1


@pytest.mark.parametrize(("bet", "final", "outcome"), [(True, 99, "Lost"), (False, 100, "Tied")])
def test_lost_needs_a_balance_other_than_the_start(host, bet, final, outcome):
    # A loss raises the stake to 2, which leaves no room under the limit. Settled
    # without a bet of its own, the loss left the balance where it started.
    host.spins(5, bet=bet)
    host.play(max_loss=1.5)
    assert host.series()[1][-1] == final
    assert host.outcome() == outcome


@pytest.mark.parametrize(("elapsed", "seconds"), [(59.9, 59), (0.99, 0), (3600.5, 3600)])
def test_the_play_time_is_whole_seconds_with_the_fraction_dropped(host, elapsed, seconds):
    host.clock.readings = [1000.0, 1000.0 + elapsed]
    host.play(goal=0)
    assert host.named("format_time") == [("format_time", seconds)]
    assert type(host.named("format_time")[0][1]) is int
    assert host.record()[8] == f"{seconds} s"


def test_the_date_is_day_month_year_zero_padded(host):
    host.play(goal=0)
    assert host.record()[0] == "05/03/2025"


@pytest.mark.parametrize(
    ("environment", "sender"),
    [
        (None, "support@spinhall.example"),
        ("", "support@spinhall.example"),
        ("help@casino.example", "help@casino.example"),
    ],
)
def test_the_sender_address_is_read_when_the_report_is_sent(host, monkeypatch, environment, sender):
    if environment is not None:
        monkeypatch.setenv("ESCALON_FROM_ADDR", "set too early")

        def set_late(casino, table):
            monkeypatch.setenv("ESCALON_FROM_ADDR", environment)
            return [0, 0, 0, 0, 1000, 0, 1000]

        host.answers["max_bets"] = set_late
    host.play(goal=0)
    assert host.report()[-1] == {"from_addr": sender}


class Fault(Exception):
    pass


# Each operation fails at its first call; the run reaches every one of them.
FAILING = [
    "max_bets",
    "is_light",
    "mute",
    "speak_message",
    "LiveGraph",
    "graph.update_graph",
    "graph.keep_alive",
    "can_I_bet",
    "find_best_combination",
    "click_at_base_unit",
    "click_on_second_half",
    "bet_time_closed",
    "result_check",
    "la_partage_tables",
    "click_at_repeat",
    "format_time",
    "save_balance",
    "save_data",
    "send_email",
    "graph.run",
    "time",
    "sleep",
    "now",
]


@pytest.mark.parametrize("failing", FAILING)
def test_a_host_failure_passes_through_and_nothing_later_runs(host, failing):
    fault = Fault(failing)
    host.answers["is_light"] = [True, False]
    host.spins(5, 20)
    original_note = host.note

    def note(name, args, kwargs=None):
        original_note(name, args, kwargs)
        if name == failing and host.names().count(name) == 1:
            raise fault

    host.note = note
    with pytest.raises(Fault) as caught:
        host.play(goal=1, liveStats=True)
    assert caught.value is fault
    *completed, last = host.names()
    assert last == failing
    assert ("save_data" in completed) == (failing in ("send_email", "graph.run"))
    assert ("send_email" in completed) == (failing == "graph.run")


@pytest.mark.parametrize(
    ("overrides", "limits", "error"),
    [
        ({}, [0, 0, 0, 0, 0, 0], IndexError),  # no limit at index 6
        ({}, [0, 0, 0, 0, "high", 0, 1], TypeError),  # index 4 cannot meet the stake
        ({"goal": "ten"}, None, TypeError),
        (
            {
                "base_unit": Decimal("1"),
                "initial_balance": Decimal("100"),
                "goal": Decimal("1"),
                "max_loss": Decimal("2"),
            },
            None,
            TypeError,  # la partage: 0.5 * Decimal
        ),
    ],
)
def test_arithmetic_failures_raise_as_python_does_and_nothing_is_stored(
    host, overrides, limits, error
):
    if limits is not None:
        host.answers["max_bets"] = lambda casino, table: list(limits)
    host.answers["la_partage_tables"] = lambda: ["Table"]
    host.spins(0)
    with pytest.raises(error):
        host.play(**overrides)
    assert "save_balance" not in host.names()
    assert "send_email" not in host.names()

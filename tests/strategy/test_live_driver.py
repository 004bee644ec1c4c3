"""The live play driver: set-up, the waiting phase, the graph and the spin loop."""

import gc
import sys
import types

import pytest


def between(host, first, last):
    """The calls after the first `first` and before the next `last`."""
    names = host.names()
    start = names.index(first) + 1
    return host.calls[start : names.index(last, start)]


POLL = ("is_light", "Casino", "Table")


@pytest.mark.parametrize(
    ("light", "expected"),
    [
        ([False], [POLL]),
        (
            [True, True, True, False],
            [POLL, ("mute", "Casino", "Table"), ("speak_message",), ("sleep", 7)]
            + [("speak_message",), POLL, POLL, POLL],
        ),
    ],
)
def test_the_waiting_phase_mutes_and_announces_once(host, light, expected):
    host.answers["is_light"] = list(light)
    host.spins(20)
    host.play(goal=1)
    assert between(host, "max_bets", "can_I_bet") == expected


def test_set_up_reads_the_clock_and_the_limits_before_anything_else(host):
    host.spins(20)
    host.play(goal=1)
    assert host.calls[:3] == [
        ("time",),
        ("max_bets", "Casino", "Table"),
        ("is_light", "Casino", "Table"),
    ]


@pytest.mark.parametrize(
    ("overrides", "limits", "outcome"),
    [
        ({"goal": 0}, None, "Won"),
        ({"goal": -5}, None, "Won"),
        ({"max_loss": 0.5}, None, "Tied"),  # the first stake does not fit
        ({"max_loss": 0.5}, [0, 0, 0, 0, 0.5, 0, 1000], "Table Limit"),
        ({}, [0, 0, 0, 0, 1000, 0, 0.5], "Tied"),  # the first stake is above the limit
        ({}, [0, 0, 0, 0, 0.5, 0, 0.5], "Table Limit"),
    ],
)
def test_no_pass_runs_when_a_loop_test_fails_at_once(host, overrides, limits, outcome):
    if limits is not None:
        host.answers["max_bets"] = lambda casino, table: list(limits)
    host.play(**overrides)
    assert host.outcome() == outcome
    assert "can_I_bet" not in host.names()
    assert host.series() == ([0], [100])


def test_a_pass_reads_a_result_only_once_betting_has_closed_and_reopened(host):
    host.answers["can_I_bet"] = [True, False, False, False, True]
    host.answers["bet_time_closed"] = [True, False, True]
    host.answers["result_check"] = [20]
    host.play(goal=1)
    passes = " ".join(host.names()[3:]).split("sleep")
    passes = [p.split() for p in passes]
    assert passes[:4] == [
        ["can_I_bet", "find_best_combination", "click_at_base_unit", "click_on_second_half"],
        ["bet_time_closed", "can_I_bet"],  # closed, not yet reopened
        ["can_I_bet", "bet_time_closed"],  # nothing to do
        ["can_I_bet", "bet_time_closed", "can_I_bet", "result_check"],
    ]
    assert host.named("result_check") == [("result_check", "Casino", "Table", 1)]
    assert host.series() == ([0, 1], [100, 101])
    assert host.named("sleep").count(("sleep", 1)) == 3


def test_the_run_counts_results_read_not_bets_placed(host):
    # the second result is settled in a pass that placed no bet
    host.answers["can_I_bet"] = [True, True, False, True, True, True]
    host.answers["bet_time_closed"] = [True, True, True]
    host.answers["result_check"] = [5, 5, 20]
    host.play(goal=1, liveStats=True)
    spins, balances = host.series()
    assert spins == [0, 2, 3]
    assert balances == [100, 99, 102]
    assert host.stakes() == [1, 3]  # both losses raised the stake


class KeepingGraph:
    """A graph that keeps the very objects it was handed."""

    def __init__(self, *args):
        self.updates = []

    def update_graph(self, name, spins, balances, stake):
        self.updates.append((spins, balances, list(spins), list(balances), stake))

    def keep_alive(self):
        pass

    def run(self):
        pass


def test_the_graph_sees_the_runs_own_lists_grow(host):
    graphs = []
    host.escalon.Tickertape.LiveGraph = lambda *args: graphs.append(KeepingGraph()) or graphs[-1]
    saved = []
    host.answers["save_balance"] = saved.append
    host.spins(5, 20)
    host.play(goal=1, liveStats=True)
    (graph,) = graphs
    first, *during, last = graph.updates
    assert first[2:] == ([0], [100], 0)
    assert [u[2:] for u in during] == [([0], [100], 1), ([0, 1], [100, 99], 2)]
    assert last[2:] == ([0, 1, 2], [100, 99, 101], 0)
    spins, balances = saved
    assert all(u[0] is spins and u[1] is balances for u in [*during, last])
    assert first[0] is not spins and first[1] is not balances


def test_the_graph_is_opened_fed_kept_alive_and_run_last(host):
    host.spins(5, 20)
    host.play(goal=1, liveStats=True)
    graph_calls = [c for c in host.calls if c[0].startswith("graph.") or c[0] == "LiveGraph"]
    assert graph_calls[0] == ("LiveGraph", "Live Stats", "Escalon", "assets/Spinhall_logo.ico", 100)
    names = host.names()
    for at, name in enumerate(names):
        if name == "graph.update_graph":
            assert names[at + 1] == "graph.keep_alive"
    assert names.count("graph.keep_alive") == names.count("graph.update_graph") == 4
    assert names[-1] == "graph.run"


def test_without_live_stats_no_graph_is_touched(host):
    host.spins(5, 20)
    host.play(goal=1, liveStats=0)
    assert not [n for n in host.names() if n.startswith("graph.") or n == "LiveGraph"]
    assert host.names()[-1] == "send_email"


def test_live_stats_is_asked_at_every_use(host):
    host.spins(5, 20)
    host.play(goal=1, liveStats=host.flag(True))
    names = host.names()
    asked_before = [names[at + 1] for at, name in enumerate(names) if name == "bool"]
    assert asked_before == [
        "LiveGraph",  # opening the graph and its first point
        "graph.update_graph",  # first bet
        "graph.update_graph",  # second bet
        "graph.update_graph",  # the final point
        "graph.run",
    ]


def test_keyword_order_and_the_number_change_nothing(host):
    host.spins(5, 20)
    host.play(goal=1)
    expected = list(host.calls)

    arguments = host.arguments(goal=1, number=None)
    for call in (
        lambda: host.escalon.Escalon_Strategy(*arguments.values()),
        lambda: host.escalon.Escalon_Strategy(**dict(reversed(arguments.items()))),
        lambda: host.escalon.Escalon_Strategy(
            *list(arguments.values())[:4], **dict(list(arguments.items())[4:])
        ),
    ):
        host.calls.clear()
        host.spins(5, 20)
        assert call() is None
        assert host.calls == expected


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (
            lambda f, a: f(*list(a.values())[:-1]),
            "Escalon_Strategy() missing 1 required positional argument: 'liveStats'",
        ),
        (
            lambda f, a: f(*a.values(), 1),
            "Escalon_Strategy() takes 11 positional arguments but 12 were given",
        ),
        (
            lambda f, a: f(**a, live_stats=True),
            "Escalon_Strategy() got an unexpected keyword argument 'live_stats'",
        ),
        (
            lambda f, a: f("Casino", **a),
            "Escalon_Strategy() got multiple values for argument 'casino'",
        ),
        (
            lambda f, a: f(),
            "Escalon_Strategy() missing 11 required positional arguments: 'casino', 'table', "
            "'currency', 'base_unit', 'initial_balance', 'goal', 'max_loss', 'number', "
            "'to_addr', 'version', and 'liveStats'",
        ),
    ],
)
def test_a_wrong_call_is_refused_before_any_work(host, call, message):
    with pytest.raises(TypeError) as caught:
        call(host.escalon.Escalon_Strategy, host.arguments())
    assert str(caught.value) == message
    assert host.calls == []


def test_every_name_is_looked_up_when_it_is_used(host, monkeypatch):
    """Spinhall, its operations and time are fetched afresh at each call."""
    escalon = host.escalon
    first_spinhall = escalon.Spinhall
    second = types.ModuleType("Spinhall")
    second.__dict__.update(
        {k: v for k, v in vars(first_spinhall).items() if not k.startswith("__")}
    )
    second.click_on_second_half = lambda c, t: host.note("second.click", (c, t))

    def swap(casino, table, currency, stake, version):
        monkeypatch.setattr(escalon, "Spinhall", second)
        first_spinhall.click_at_base_unit = lambda *args: host.note("gone", args)
        return {stake: 1}

    first_spinhall.find_best_combination = swap
    host.spins(20)
    host.play(goal=1)
    names = host.names()
    assert "gone" not in names
    assert names[names.index("click_at_base_unit") + 1] == "second.click"


def test_arguments_keep_their_reference_counts(host):
    casino, table, currency, to_addr, version = (object() for _ in range(5))
    values = {
        "casino": casino,
        "table": table,
        "currency": currency,
        "to_addr": to_addr,
        "version": version,
        "base_unit": 1.25,
        "initial_balance": 1000.5,
        "goal": 2.5,
        "max_loss": 500.25,
        "liveStats": host.flag(True),
    }
    before = {k: sys.getrefcount(v) for k, v in values.items()}

    host.spins(5, 5, 20, 20)
    host.play(**values)
    host.answers["click_on_second_half"] = [None, None, KeyError("jammed")]
    host.spins(5, 5, 20)
    with pytest.raises(KeyError):
        host.play(**values)
    host.calls.clear()
    host.answers.clear()
    gc.collect()
    assert {k: sys.getrefcount(v) for k, v in values.items()} == before

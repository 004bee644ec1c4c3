"""Many random tables, each played by the module and by a small Python model of
live play; the host sees the very same calls and the same ending from both.

The model restates live play line by line: it is the reference that the module
follows, not an independent account of it, and a change to live play is made in
both. What it catches is the module parting from that reference on some table
(a call out of order, an amount of another type, a lost exception). The
independent check of live play is tests/odds/test_table_odds.py, which compares
the endings of many sessions with the chances of escalon_odds.table_odds, itself
checked against the exact model (tests/exact_model.py).

The model's odd names (initial_balance_1, base_unit_1, cons_losses, bet_on_low,
bet_on_high, max_color) are the host's names for that state, as the module keeps them."""

import os
import random
from decimal import Decimal
from fractions import Fraction

import pytest

UNSET = object()
SENDER = "support@spinhall.example"


def less_than_floor(balance, initial_balance, max_loss, stake):
    return balance < (initial_balance - max_loss) + stake


def model_strategy(
    ns,
    casino,
    table,
    currency,
    base_unit,
    initial_balance,
    goal,
    max_loss,
    number,
    to_addr,
    version,
    liveStats,
):
    Spinhall = ns.Spinhall
    if round(base_unit, 2) <= 0:
        raise ValueError(
            f"base_unit {base_unit!r} rounds to {round(base_unit, 2)!r} at 2 digits: "
            "a stake that small never ends a run"
        )
    start = ns.time.time()
    cons_losses, clicks, repeat = 0, 0, False
    bet_on_low, bet_on_high = False, True
    initial_balance_1 = initial_balance
    bet_amount = round(base_unit, 2)
    balance = initial_balance
    spins, balances, spin = [], [], 1
    base_unit_1 = UNSET
    max_color = Spinhall.max_bets(casino, table)[6]

    mute_called = message_told = False
    while Spinhall.is_light(casino, table):
        if not mute_called:
            Spinhall.mute(casino, table)
            mute_called = True
        if not message_told:
            Spinhall.speak_message()
            ns.time.sleep(7)
            Spinhall.speak_message()
            message_told = True

    graph = None
    if liveStats:
        graph = ns.Tickertape.LiveGraph(
            "Live Stats", "Escalon", "assets/Spinhall_logo.ico", initial_balance
        )
        graph.update_graph("Escalon", [0], [initial_balance], 0)
        graph.keep_alive()

    def click_half():
        if bet_on_low:
            Spinhall.click_on_first_half(casino, table)
            ns.time.sleep(0.1)
        elif bet_on_high:
            Spinhall.click_on_second_half(casino, table)
            ns.time.sleep(0.1)

    while (
        balance >= (initial_balance - max_loss) + bet_amount
        and balance < initial_balance + goal
        and round(bet_amount, 2) <= max_color
    ):
        if Spinhall.can_I_bet(casino, table):
            spins.append(spin - 1)
            balances.append(balance)
            if liveStats and graph is not None:
                graph.update_graph("Escalon", spins, balances, bet_amount)
                graph.keep_alive()
            if repeat and base_unit_1 is not UNSET:
                Spinhall.click_at_repeat(casino, table, initial_balance, version)
                ns.time.sleep(0.1)
                Spinhall.click_at_base_unit(
                    casino, table, currency, base_unit_1, balance, initial_balance, version
                )
                for _ in range(clicks):
                    click_half()
            else:
                stake = round(bet_amount, 2)
                chips = Spinhall.find_best_combination(casino, table, currency, stake, version)
                placed = False
                for base_unit_1, count in chips.items():  # noqa: B007
                    placed = True
                    Spinhall.click_at_base_unit(
                        casino, table, currency, base_unit_1, balance, initial_balance, version
                    )
                    for _ in range(count):
                        click_half()
                if not placed:
                    raise ValueError(
                        f"the chip breakdown for the stake {stake!r} is empty: "
                        "nothing was put on the table"
                    )
            balance = round(balance - bet_amount, 2)
        if Spinhall.bet_time_closed(casino, table) and Spinhall.can_I_bet(casino, table):
            spin += 1
            result = Spinhall.result_check(casino, table, 1)
            if bet_on_low and result in range(1, 19) or bet_on_high and result in range(19, 37):
                balance = round(balance + 2 * round(bet_amount, 2), 2)
                difference = round(balance - initial_balance_1, 2)
                cons_losses = clicks = 0
                if difference > 0:
                    repeat = False
                    bet_amount = round(base_unit, 2)
                    initial_balance_1 = balance
                    bet_on_low, bet_on_high = bet_on_high, bet_on_low
                else:
                    repeat = True
            else:
                if table in Spinhall.la_partage_tables() and result == 0:
                    balance = balance + round(0.5 * bet_amount, 2)
                repeat = True
                cons_losses += 1
                if cons_losses % 3 == 0:
                    clicks = 5
                    bet_amount = bet_amount + round(5 * base_unit, 2)
                else:
                    clicks = 1
                    bet_amount = bet_amount + round(base_unit, 2)
        ns.time.sleep(1)

    spins.append(spin - 1)
    balances.append(balance)
    if liveStats and graph is not None:
        graph.update_graph("Escalon", spins, balances, 0)
        graph.keep_alive()
    # The module rounds the stake before it works out the loss floor.
    if balance >= initial_balance + goal:
        outcome = "Won"
    elif less_than_floor(balance, initial_balance, max_loss, round(bet_amount, 2)) and (
        balance != initial_balance
    ):
        outcome = "Lost"
    elif bet_amount > Spinhall.max_bets(casino, table)[4]:
        outcome = "Table Limit"
    else:
        outcome = "Tied"
    total_time = Spinhall.format_time(int(ns.time.time() - start))
    formatted_date = ns.datetime.now().date().strftime("%d/%m/%Y")
    Spinhall.save_balance(spins)
    Spinhall.save_balance(balances)
    record = [formatted_date, casino, "Escalon", base_unit, initial_balance, goal]
    Spinhall.save_data([*record, balance, outcome, total_time])
    Spinhall.send_email(
        casino,
        table,
        to_addr,
        outcome,
        currency,
        base_unit,
        initial_balance,
        balance,
        goal,
        total_time,
        "Escalon",
        from_addr=os.environ.get("ESCALON_FROM_ADDR") or SENDER,
    )
    if liveStats and graph is not None:
        graph.run()


class HostFault(Exception):
    pass


class Cutoff(Exception):
    pass


class RandomFlag:
    def __init__(self, host, rng):
        self.host, self.rng = host, rng

    def __bool__(self):
        answer = self.rng.random() < 0.8
        self.host.note("bool", (answer,))
        return answer


NUMBERS = {
    "int": (int, [1, 2, 5]),
    "float": (float, [0.1, 0.125, 0.25, 0.5, 1.0, 2.5, 0.001]),
    "decimal": (lambda v: Decimal(str(v)), [0.1, 0.25, 0.5, 1.0, 2.5, 0.001]),
    "fraction": (lambda v: Fraction(str(v)), [0.1, 0.125, 0.5, 1, 2.5]),
}


def random_table(host, seed, numbers=None):
    """The table's arguments and a host that answers from the seed; with a
    NumberLog, the amounts are its logged Fractions."""
    rng = random.Random(seed)
    number, units = NUMBERS[rng.choice(sorted(NUMBERS))]
    if numbers is not None:
        number, units = lambda v: numbers.number(Fraction(str(v))), NUMBERS["fraction"][1]
    unit = rng.choice(units)
    money = (lambda v: number(int(v))) if number is int else (lambda v: number(round(v, 2)))
    limits = [unit * rng.choice([2, 5, 20, 60, 500]) for _ in range(2)]
    p_bet, p_closed, p_fault = rng.uniform(0.3, 1), rng.uniform(0.3, 1), rng.choice([0, 0.002])
    light_polls = rng.choice([0, 0, 1, 3])
    listed = rng.random() < 0.5
    chips = [0.1, 0.5, 1, 5, 25, "chip"]

    def breakdown(casino, table, currency, stake, version):
        if rng.random() < 0.01:
            return {}
        picked = rng.sample(chips, rng.randint(1, 3))
        return {chip: rng.randint(0, 3) for chip in picked}

    def pocket(casino, table, one):
        drawn = rng.randint(0, 36)
        return float(drawn) if rng.random() < 0.05 else drawn

    host.answers.update(
        {
            "max_bets": lambda c, t: [0, 0, 0, 0, rng.choice(limits), 0, limits[1]],
            "is_light": lambda c, t: host.names().count("is_light") <= light_polls,
            "can_I_bet": lambda c, t: rng.random() < p_bet,
            "bet_time_closed": lambda c, t: rng.random() < p_closed,
            "result_check": pocket,
            "find_best_combination": breakdown,
            "la_partage_tables": lambda: ["Table"] if listed else ["Other"],
        }
    )
    recorded = host.note

    def note(name, args, kwargs=None):
        recorded(name, args, kwargs)
        if len(host.calls) > 20000:
            raise Cutoff()
        if rng.random() < p_fault:
            raise HostFault(len(host.calls))

    host.note = note
    live = rng.choice([True, False, 0, 1, RandomFlag(host, rng)])
    return host.arguments(
        base_unit=number(unit),
        initial_balance=money(rng.uniform(20, 300)),
        goal=money(rng.uniform(-1, 40) * unit),
        max_loss=money(rng.uniform(0, 150)),
        liveStats=live,
        number=rng.random(),
    )


def ending(play):
    try:
        return play()
    except (HostFault, ValueError, TypeError, Cutoff) as error:
        return type(error), str(error)


@pytest.mark.parametrize("first_seed", [0, 1000])
def test_random_tables_play_as_the_model_does(escalon, new_host, first_seed):
    endings = []
    for seed in range(first_seed, first_seed + 100):
        plays = []
        for player in (escalon.Escalon_Strategy, lambda **a: model_strategy(escalon, **a)):
            host = new_host()
            arguments = random_table(host, seed)
            plays.append((ending(lambda p=player, a=arguments: p(**a)), host.calls))
        (ours, our_calls), (model, model_calls) = plays
        assert our_calls == model_calls, f"seed {seed}"
        assert ours == model, f"seed {seed}"
        endings.append(ours)
    # most tables play to their end; none runs away
    assert sum(e is None for e in endings) >= 60
    assert not [e for e in endings if e is not None and e[0] is Cutoff]


def test_random_tables_work_the_numbers_as_the_model_does(escalon, new_host, number_log):
    """Every operation on the caller's numbers, in order among the host's calls."""
    endings = []
    for seed in range(100):
        plays = []
        for player in (escalon.Escalon_Strategy, lambda **a: model_strategy(escalon, **a)):
            host = new_host()
            numbers = number_log(lambda name, operands, host=host: host.note(name, operands))
            arguments = random_table(host, seed, numbers)
            end = ending(lambda p=player, a=arguments: p(**a))
            numbers.open = False
            plays.append((end, host.calls))
        assert plays[0] == plays[1], f"seed {seed}"
        endings.append(plays[0][0])
    assert sum(e is None for e in endings) >= 50

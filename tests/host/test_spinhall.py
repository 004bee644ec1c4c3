"""The simulated table's rules: its windows, its settlement, its chips and its ledger."""

import email
import email.policy
import sqlite3
import sys
from pathlib import Path

import pytest

AURORA, IMMERSIVE, GOLD = "Aurora Palace", "Immersive Roulette", "French Roulette Gold"
HARBOUR, SPEED, AMERICAN = "Harbour Lights", "Speed Roulette", "American Roulette"
# Pockets of each table's wheel: 0 to 36, and 00 as 37 at a double-zero table.
POCKETS = {AMERICAN: 38}


class FixedWheel:
    """Stands in for the table's wheel: always lands on one pocket."""

    def __init__(self, pocket, pockets=37):
        self.pocket = pocket
        self.pockets = pockets

    def randrange(self, n):
        assert n == self.pockets
        return self.pocket


@pytest.fixture
def sit(spinhall):
    """Sits down at the start of a round: sit(table=..., balance=..., pocket=...)."""

    def sit_down(casino=AURORA, table=IMMERSIVE, currency="EUR", balance=100, pocket=None):
        seat = spinhall.open_table(casino, table, currency, balance, seed=3, joined_at=0.0)
        if pocket is not None:
            seat.wheel = FixedWheel(pocket, POCKETS.get(table, 37))
        return seat

    return sit_down


def bet(spinhall, seat, chip, clicks, half="second"):
    spinhall.click_at_base_unit(seat.casino, seat.name, seat.currency, chip, 0, 0, 1)
    click = getattr(spinhall, f"click_on_{half}_half")
    return [click(seat.casino, seat.name) for _ in range(clicks)]


def through_the_spin(spinhall, seat):
    """What a strategy does after betting: bets closed, then open again."""
    assert spinhall.bet_time_closed(seat.casino, seat.name)
    assert spinhall.can_I_bet(seat.casino, seat.name)
    return spinhall.result_check(seat.casino, seat.name, 1)


class TestWindows:
    def test_a_round_opens_closes_and_opens_again(self, spinhall, sit):
        seat = sit()
        c, t, clock = seat.casino, seat.name, spinhall.clock
        open_s, closed_s = seat.spec.open_seconds, seat.spec.closed_seconds
        assert spinhall.can_I_bet(c, t)
        assert not spinhall.bet_time_closed(c, t)
        clock.sleep(open_s - spinhall.LAST_CALL_SECONDS + 0.5)
        assert not spinhall.can_I_bet(c, t), "no bet invited in the last seconds"
        assert not spinhall.bet_time_closed(c, t)
        clock.sleep(spinhall.LAST_CALL_SECONDS)
        assert spinhall.bet_time_closed(c, t)
        assert not spinhall.can_I_bet(c, t)
        shown = len(seat.history)
        clock.sleep(closed_s)
        assert spinhall.can_I_bet(c, t)
        assert len(seat.history) == shown + 1, "the spin's result shows as bets reopen"

    def test_with_chips_on_the_host_watches_until_the_spin_is_over(self, spinhall, sit):
        seat = sit(pocket=25)
        bet(spinhall, seat, 1, 2)
        assert spinhall.bet_time_closed(seat.casino, seat.name)
        assert spinhall.clock.time() >= seat.closes_at(0)
        assert spinhall.can_I_bet(seat.casino, seat.name)
        assert spinhall.clock.time() >= seat.opens_at(1)
        assert spinhall.result_check(seat.casino, seat.name, 1) == 25
        assert seat.chips == [] and seat.wallet == 102_00

    def test_chips_after_bets_close_are_refused_and_cost_nothing(self, spinhall, sit):
        seat = sit()
        spinhall.clock.sleep(seat.spec.open_seconds)
        assert bet(spinhall, seat, 5, 1) == [False]
        assert seat.wallet == 100_00 and seat.chips == []
        assert seat.rejected[-1][-1] == "no more bets"

    def test_result_check_gives_newest_first(self, spinhall, sit):
        seat = sit()
        assert spinhall.result_check(seat.casino, seat.name, 3) == seat.history[:-4:-1]
        with pytest.raises(ValueError, match="positive"):
            spinhall.result_check(seat.casino, seat.name, 0)

    def test_the_light_state_passes_with_the_clock(self, spinhall):
        spinhall.open_table(AURORA, GOLD, "EUR", 100, light_seconds=3.0)
        assert spinhall.is_light(AURORA, GOLD)
        spinhall.clock.sleep(7)
        assert not spinhall.is_light(AURORA, GOLD)

    def test_the_seed_decides_the_light_state_and_leaves_the_wheel_alone(self, spinhall):
        def sit_down(seed, **light):
            seat = spinhall.open_table(AURORA, GOLD, "EUR", 100, seed=seed, joined_at=0.0, **light)
            lit = seat.light_until - spinhall.clock.time()
            return lit, seat.history, [seat.wheel.randrange(37) for _ in range(20)]

        lit = {seed: sit_down(seed)[0] for seed in range(20)}
        assert lit == {seed: sit_down(seed)[0] for seed in range(20)}, "a seed replays"
        shown = [seconds for seconds in lit.values() if seconds]
        assert 0 < len(shown) < len(lit), "some seeds come up light, some do not"
        low, high = spinhall.LIGHT_SECONDS
        assert all(low <= seconds <= high for seconds in shown)
        # The wheel's numbers are the seed's, light or not.
        for seed in (0, 1):
            assert sit_down(seed)[1:] == sit_down(seed, light_seconds=3.0)[1:]


class TestSettlement:
    @pytest.mark.parametrize(
        "table, half, pocket, returned",
        [
            (IMMERSIVE, "second", 19, 6_00),
            (IMMERSIVE, "second", 36, 6_00),
            (IMMERSIVE, "second", 18, 0),
            (IMMERSIVE, "first", 1, 6_00),
            (IMMERSIVE, "first", 19, 0),
            (IMMERSIVE, "first", 0, 0),
            (GOLD, "first", 0, 1_50),
            (GOLD, "second", 0, 1_50),
            (GOLD, "second", 7, 0),
            # 00, shown as 37, loses both halves, as 0 does without la partage.
            (AMERICAN, "second", 37, 0),
            (AMERICAN, "first", 37, 0),
            (AMERICAN, "first", 0, 0),
            (AMERICAN, "second", 36, 6_00),
        ],
    )
    def test_even_money_pays_and_la_partage_halves_on_zero(
        self, spinhall, sit, table, half, pocket, returned
    ):
        casino, currency = (HARBOUR, "USD") if table == AMERICAN else (AURORA, "EUR")
        seat = sit(casino, table, currency, pocket=pocket)
        bet(spinhall, seat, 1, 3, half)
        assert seat.wallet == 97_00
        assert through_the_spin(spinhall, seat) == pocket
        assert seat.wallet == 97_00 + returned
        (entry,) = seat.rounds
        assert (entry.staked, entry.returned, entry.wallet_before) == (3_00, returned, 100_00)

    def test_la_partage_tables_are_the_ones_that_halve(self, spinhall):
        tables = spinhall.la_partage_tables()
        assert GOLD in tables and "La Partage Lounge" in tables
        assert IMMERSIVE not in tables and SPEED not in tables

    def test_rounds_without_our_chips_leave_the_ledger_alone(self, spinhall, sit):
        seat = sit(pocket=20)
        spinhall.clock.sleep(seat.spec.period * 3)
        assert spinhall.can_I_bet(seat.casino, seat.name)
        assert seat.wallet == 100_00 and seat.rounds == []
        assert seat.history[-3:] == [20, 20, 20]


class TestChips:
    @pytest.mark.parametrize(
        "casino, table, currency, stake, expected",
        [
            (AURORA, IMMERSIVE, "EUR", 0.3, {0.2: 1, 0.1: 1}),
            (AURORA, IMMERSIVE, "EUR", 17.5, {5: 3, 2: 1, 0.5: 1}),
            (AURORA, IMMERSIVE, "EUR", 1234.5, {500: 2, 100: 2, 25: 1, 5: 1, 2: 2, 0.5: 1}),
            (HARBOUR, SPEED, "GBP", 0.6, {0.2: 3}),
            (HARBOUR, SPEED, "USD", 2.6, {2: 1, 0.2: 3}),
            # Greedy would strand 0.10 here; the fewest chips are 10, 5, 1 and four 0.20.
            (HARBOUR, SPEED, "GBP", 16.8, {10: 1, 5: 1, 1: 1, 0.2: 4}),
        ],
    )
    def test_breakdown_sums_to_the_stake_largest_chip_first(
        self, spinhall, casino, table, currency, stake, expected
    ):
        spinhall.open_table(casino, table, currency, 100)
        counts = spinhall.find_best_combination(casino, table, currency, stake, 1)
        assert round(sum(chip * n for chip, n in counts.items()), 2) == stake
        assert list(counts) == sorted(counts, reverse=True)
        assert all(isinstance(n, int) and n > 0 for n in counts.values())
        assert counts == expected

    def test_every_base_unit_is_a_single_chip(self, spinhall):
        # A repeated bet grows by chips of the last value of a fresh breakdown,
        # so a base unit must break down into exactly one chip of itself.
        for casino, spec in spinhall.CASINOS.items():
            for table in spec.tables:
                for currency in spec.currencies:
                    spinhall.open_table(casino, table, currency, 100)
                    for unit in spinhall.get_base_units(casino, table, currency):
                        assert spinhall.find_best_combination(casino, table, currency, unit, 1) == {
                            unit: 1
                        }

    @pytest.mark.parametrize(
        "casino, table, currency, stake, message",
        [
            (AURORA, IMMERSIVE, "EUR", 0.15, "cannot be made"),
            (AURORA, IMMERSIVE, "EUR", 0.005, "whole number of cents"),
            (HARBOUR, SPEED, "GBP", 0.1, "cannot be made"),
            (AURORA, IMMERSIVE, "EUR", 0, "positive"),
            (AURORA, IMMERSIVE, "USD", 1, "does not play in"),
        ],
    )
    def test_stakes_the_chips_cannot_make_are_refused(
        self, spinhall, casino, table, currency, stake, message
    ):
        spinhall.open_table(casino, table, spinhall.CASINOS[casino].currencies[0], 100)
        with pytest.raises(ValueError, match=message):
            spinhall.find_best_combination(casino, table, currency, stake, 1)

    def test_selecting_a_chip_the_table_lacks_raises(self, spinhall, sit):
        seat = sit()
        with pytest.raises(ValueError, match="no 3 chip"):
            spinhall.click_at_base_unit(seat.casino, seat.name, "EUR", 3, 100, 100, 1)


class TestLedger:
    def test_repeat_places_the_previous_bet_again_plus_extra_chips(self, spinhall, sit):
        seat = sit(pocket=5)
        c, t = seat.casino, seat.name
        for chip, n in spinhall.find_best_combination(c, t, "EUR", 2.5, 1).items():
            bet(spinhall, seat, chip, n)
        through_the_spin(spinhall, seat)
        assert seat.wallet == 97_50
        spinhall.click_at_repeat(c, t, 100, 1)
        assert sorted(a for _s, a in seat.chips) == [50, 2_00]
        bet(spinhall, seat, 0.5, 1)
        assert seat.wallet == 97_50 - 3_00
        seat.wheel = FixedWheel(30)
        through_the_spin(spinhall, seat)
        assert seat.wallet == 97_50 + 3_00
        assert [(r.staked, r.returned) for r in seat.rounds] == [(2_50, 0), (3_00, 6_00)]

    def test_repeat_needs_a_previous_bet_and_an_empty_table(self, spinhall, sit):
        seat = sit(pocket=5)
        assert not spinhall.click_at_repeat(seat.casino, seat.name, 100, 1)
        bet(spinhall, seat, 1, 1)
        through_the_spin(spinhall, seat)
        bet(spinhall, seat, 1, 1)
        assert not spinhall.click_at_repeat(seat.casino, seat.name, 100, 1)
        assert len(seat.chips) == 1 and seat.wallet == 98_00

    @pytest.mark.parametrize(
        "balance, table, chip, clicks, reason",
        [
            (3, IMMERSIVE, 2, 2, "insufficient balance"),
            (5000, "Roulette Lite", 25, 2, "above the even-money limit"),
        ],
    )
    def test_chips_beyond_the_wallet_or_the_limit_are_refused(
        self, spinhall, sit, balance, table, chip, clicks, reason
    ):
        casino = AURORA if table == IMMERSIVE else HARBOUR
        currency = spinhall.CASINOS[casino].currencies[0]
        seat = sit(casino=casino, table=table, currency=currency, balance=balance)
        placed = bet(spinhall, seat, chip, clicks)
        assert placed == [True, False]
        assert seat.rejected[-1][-1] == reason
        assert seat.wallet == spinhall.cents(balance) - spinhall.cents(chip)

    def test_max_bets_has_the_even_money_limit_at_six(self, spinhall):
        limits = spinhall.max_bets(HARBOUR, "Roulette Lite")
        assert len(limits) >= 7 and limits[6] == 40 and limits[4] == 30


@pytest.mark.parametrize(
    "seconds, shown",
    [(0, "0:00:00"), (59, "0:00:59"), (60, "0:01:00"), (3725, "1:02:05"), (36000, "10:00:00")],
)
def test_format_time(spinhall, seconds, shown):
    assert spinhall.format_time(seconds) == shown


@pytest.mark.parametrize("seconds, error", [(-1, ValueError), (1.5, TypeError), (True, TypeError)])
def test_format_time_refuses(spinhall, seconds, error):
    with pytest.raises(error):
        spinhall.format_time(seconds)


class TestRecords:
    RECORD = ["22/12/2026", AURORA, "Escalon", 1, 500, 50, 550.5, "Won", "0:31:16"]

    def test_series_and_run_record_land_in_sqlite(self, spinhall):
        spinhall.save_balance([0, 1, 2])
        spinhall.save_balance([500, 499, 501.5])
        spinhall.save_data(self.RECORD)
        db = sqlite3.connect(spinhall.records_path())
        series = [
            [
                v
                for (v,) in db.execute(
                    "SELECT value FROM series_values WHERE series_id = ? ORDER BY position", (i,)
                )
            ]
            for (i,) in db.execute("SELECT id FROM series ORDER BY id")
        ]
        (run,) = db.execute(f"SELECT {', '.join(spinhall.RUN_COLUMNS)} FROM runs").fetchall()
        assert series == [[0, 1, 2], [500, 499, 501.5]]
        assert list(run) == self.RECORD

    @staticmethod
    def labels(spinhall):
        db = sqlite3.connect(spinhall.records_path())
        try:
            return db.execute("SELECT length, holds, run_id FROM series ORDER BY id").fetchall()
        finally:
            db.close()

    def test_series_say_what_they_hold_and_which_run_owns_them(self, spinhall):
        spinhall.save_balance([0, 1])
        spinhall.save_balance([500, 499])
        first = spinhall.save_data(self.RECORD)
        # A run whose record never came leaves its series unclaimed; the next run
        # claims only its own.
        spinhall.save_balance([0])
        spinhall.save_balance([500])
        spinhall.save_balance([0, 1, 2])
        spinhall.save_balance([500, 499, 501.5])
        second = spinhall.save_data(self.RECORD)
        assert self.labels(spinhall) == [
            (2, "spin numbers", first),
            (2, "balances", first),
            (1, "spin numbers", None),
            (1, "balances", None),
            (3, "spin numbers", second),
            (3, "balances", second),
        ]

    def test_an_older_records_file_gets_the_new_columns_and_keeps_its_rows(self, spinhall):
        spinhall.folder.mkdir(parents=True, exist_ok=True)
        db = sqlite3.connect(spinhall.records_path())
        db.executescript(
            """
            CREATE TABLE series (
                id INTEGER PRIMARY KEY, saved_at REAL NOT NULL, length INTEGER NOT NULL);
            CREATE TABLE series_values (
                series_id INTEGER NOT NULL REFERENCES series(id),
                position INTEGER NOT NULL, value NUMERIC NOT NULL,
                PRIMARY KEY (series_id, position));
            INSERT INTO series VALUES (1, 0.0, 1);
            INSERT INTO series_values VALUES (1, 0, 7);
            """
        )
        db.close()
        spinhall.save_balance([0, 1])
        spinhall.save_balance([500, 501])
        run = spinhall.save_data(self.RECORD)
        assert self.labels(spinhall) == [
            (1, None, None),
            (2, "spin numbers", run),
            (2, "balances", run),
        ]
        db = sqlite3.connect(spinhall.records_path())
        assert db.execute("SELECT value FROM series_values WHERE series_id = 1").fetchall() == [
            (7,)
        ]
        db.close()

    def test_a_short_record_is_refused_and_nothing_is_stored(self, spinhall):
        with pytest.raises(ValueError, match="9 values, not 8"):
            spinhall.save_data(self.RECORD[:-1])
        assert not spinhall.records_path().exists()

    def test_the_report_is_a_real_email_in_the_outbox(self, spinhall):
        path = spinhall.send_email(
            AURORA,
            GOLD,
            "player@example.com",
            "Won",
            "EUR",
            1,
            500,
            551,
            50,
            "0:31:16",
            "Escalon",
            from_addr="support@escalon.example",
        )
        assert path.parent == spinhall.outbox_path() and path.suffix == ".eml"
        with path.open("rb") as handle:
            message = email.message_from_binary_file(handle, policy=email.policy.default)
        assert message["To"] == "player@example.com"
        assert message["From"] == "support@escalon.example"
        assert message["Subject"] == f"Escalon at {AURORA}, {GOLD}: Won"
        body = message.get_content()
        assert "Final balance:    551.00 EUR" in body and "Profit:           +51.00 EUR" in body
        # Without a seat the host knows no loss limit and no reason to tell.
        assert "Loss limit:" not in body and "Stopped:" not in body
        assert list(spinhall.outbox_path().iterdir()) == spinhall.sent == [path]

    def test_the_report_names_the_loss_limit_and_why_play_stopped(self, spinhall):
        seat = spinhall.open_table(
            AURORA, IMMERSIVE, "EUR", 100, seed=3, joined_at=0.0, loss_limit=6.5
        )
        for number, staked in enumerate((1, 2, 3)):
            seat.wallet -= staked * 100
            seat.rounds.append(spinhall.Round(number, 0, 0, staked * 100, 0, seat.wallet))
        path = spinhall.send_email(
            AURORA, IMMERSIVE, "player@example.com", "Lost", "EUR", 1, 100, 94, 5, "0:03:00",
            "Escalon", from_addr="support@escalon.example",
        )  # fmt: skip
        with path.open("rb") as handle:
            body = email.message_from_binary_file(handle, policy=email.policy.default)
        lines = body.get_content().splitlines()
        assert "Loss limit:       6.50 EUR" in lines
        assert (
            "Stopped:          the next stake of 8.00 would pass the loss limit"
            " (balance 94.00, limit 93.50)"
        ) in lines

    def test_a_report_without_recipient_leaves_no_file(self, spinhall):
        with pytest.raises(ValueError, match="not an e-mail address"):
            spinhall.send_email(
                AURORA,
                GOLD,
                "",
                "Won",
                "EUR",
                1,
                500,
                551,
                50,
                "0:00:01",
                "Escalon",
                from_addr="support@escalon.example",
            )
        assert not spinhall.outbox_path().exists() or not any(spinhall.outbox_path().iterdir())


@pytest.mark.parametrize(
    "table, session, bets, reason",
    [
        # Three losses: the stake steps 1, 2, 3 and then five units to 8.
        (
            (AURORA, IMMERSIVE),
            (1, 100, 5, 6),
            [(1, 0), (2, 0), (3, 0)],
            "the next stake of 8.00 would pass the loss limit (balance 94.00, limit 94.00)",
        ),
        # A win that leaves the balance at the cycle's start keeps the stake and
        # starts the count of losses again: 4, not 8.
        (
            (AURORA, IMMERSIVE),
            (1, 100, 5, 6),
            [(1, 0), (2, 0), (3, 6), (3, 0)],
            "the next stake of 4.00 would pass the loss limit (balance 97.00, limit 94.00)",
        ),
        # Zero on a la partage table gives half back and still counts as a loss.
        (
            (AURORA, GOLD),
            (2, 100, 5, 4),
            [(2, 1)],
            "the next stake of 4.00 would pass the loss limit (balance 99.00, limit 96.00)",
        ),
        # A win above the cycle's start resets the stake to one unit.
        (
            (AURORA, IMMERSIVE),
            (0.5, 100, 1, 50),
            [(0.5, 0), (1, 2), (0.5, 1)],
            "the goal was reached (balance 101.00, goal 101.00)",
        ),
        (
            (AURORA, IMMERSIVE),
            (500, 10000, 100, 9000),
            [(500, 0), (1000, 0), (1500, 0)],
            "the next stake of 4000.00 would pass the table limit of 2000.00 (balance 7000.00)",
        ),
        (
            (AURORA, IMMERSIVE),
            (2, 100, 5, 1),
            [],
            "the next stake of 2.00 would pass the loss limit (balance 100.00, limit 99.00)",
        ),
    ],
)
def test_the_stop_reason_follows_the_loop_tests_on_the_tables_ledger(
    spinhall, table, session, bets, reason
):
    base_unit, balance, goal, max_loss = session
    seat = spinhall.open_table(*table, "EUR", balance, joined_at=0.0)
    for number, (staked, returned) in enumerate(bets):
        before = seat.wallet
        seat.wallet += spinhall.cents(returned) - spinhall.cents(staked)
        seat.rounds.append(
            spinhall.Round(
                number, 0, before, spinhall.cents(staked), spinhall.cents(returned), seat.wallet
            )
        )
    assert seat.stop_reason(base_unit, balance, goal, max_loss) == reason


@pytest.mark.parametrize("zeros", [None, 1, 2])
def test_wheel_is_reproducible_and_covers_every_pocket(quotient, zeros):
    pockets = 36 + (zeros or 1)
    if zeros:
        quotient.use_wheel(zeros)
    quotient.seed(5)
    first = [quotient.spin_wheel() for _ in range(100 * pockets)]
    quotient.seed(5)
    assert [quotient.spin_wheel() for _ in range(100 * pockets)] == first
    assert set(first) == set(range(pockets))
    # Fair within reason: no pocket far from its 100 expected hits in a fixed seed.
    assert all(60 < first.count(p) < 140 for p in range(pockets))


def test_back_on_one_zero_the_wheel_spins_as_it_did(quotient):
    quotient.seed(5)
    first = [quotient.spin_wheel() for _ in range(500)]
    quotient.use_wheel(2)
    quotient.use_wheel(1)
    quotient.seed(5)
    assert [quotient.spin_wheel() for _ in range(500)] == first


@pytest.mark.parametrize("zeros", [0, 3, True, 1.5, None])
def test_a_wheel_has_one_or_two_zeros(quotient, zeros):
    with pytest.raises(ValueError, match="1 or 2 zero pockets"):
        quotient.use_wheel(zeros)
    assert quotient.POCKETS == 37


@pytest.mark.parametrize(
    "rules, message",
    [
        ({"zeros": 3}, "1 or 2 zero pockets, not 3"),
        ({"zeros": 2, "la_partage": True}, "la partage is a single-zero rule"),
    ],
)
def test_a_table_has_one_or_two_zeros_and_la_partage_only_with_one(spinhall, rules, message):
    with pytest.raises(ValueError, match=message):
        spinhall.TableSpec(**{"la_partage": False, "limits": (), "base_units": (), **rules})


def test_a_double_zero_table_shows_00_as_37(spinhall):
    seat = spinhall.open_table(HARBOUR, AMERICAN, "USD", 100, seed=1, joined_at=0.0)
    spinhall.clock.sleep(seat.spec.period * 400)
    spinhall.can_I_bet(HARBOUR, AMERICAN)
    assert set(seat.history) == set(range(38))


class TestLiveGraph:
    def test_keep_alive_refreshes_the_live_png_now_and_then(self, tickertape, tmp_path):
        tickertape.configure(refresh=3)
        graph = tickertape.LiveGraph("Live Stats", "Escalon", "assets/x.ico", 500)
        for spin in range(7):
            graph.update_graph("Escalon", list(range(spin + 1)), [500] * (spin + 1), 1)
            graph.keep_alive()
        assert graph.refreshes == 3
        assert (tmp_path / "Escalon-live.png").read_bytes().startswith(b"\x89PNG")

    def test_run_writes_the_final_chart(self, tickertape, tmp_path):
        graph = tickertape.LiveGraph("Live Stats", "Escalon", "assets/x.ico", 500)
        graph.update_graph("Escalon", [0, 1, 2], [500, 499, 501], 2)
        path = graph.run()
        assert path == tmp_path / "Escalon-chart.png" and tickertape.charts == [path]
        assert path.read_bytes().startswith(b"\x89PNG")

    def test_the_final_chart_takes_the_live_pngs_place(self, tickertape, tmp_path):
        graph = tickertape.LiveGraph("Live Stats", "Escalon", "assets/x.ico", 500)
        for spin in range(3):
            graph.update_graph("Escalon", list(range(spin + 1)), [500 - spin] * (spin + 1), 1)
            graph.keep_alive()
        graph.run()
        assert sorted(p.name for p in tmp_path.iterdir()) == ["Escalon-chart.png"]

    @staticmethod
    def stake_axes(tickertape, stakes):
        graph = tickertape.LiveGraph("Live Stats", "Escalon", "assets/x.ico", 500)
        for spin, stake in enumerate(stakes):
            graph.update_graph("Escalon", list(range(spin + 1)), [500] * (spin + 1), stake)
        return graph.picture().axes[1]

    def test_the_stake_axis_marks_the_table_limit(self, tickertape):
        tickertape.configure(table_limit=40)
        axes = self.stake_axes(tickertape, [1, 2, 3, 8, 39])
        (limit,) = [line for line in axes.get_lines() if line.get_label() == "table limit"]
        assert list(limit.get_ydata()) == [40, 40]
        assert axes.get_ylim()[1] > 40
        # Far above every stake, a line would squash the bars: a note names the limit.
        axes = self.stake_axes(tickertape, [1, 2, 3])
        assert not axes.get_lines()
        assert [t.get_text() for t in axes.texts] == ["table limit 40, off the scale"]
        assert axes.get_ylim()[1] < 40

    @pytest.mark.parametrize("last", [3, 30, 31])
    def test_the_off_the_scale_note_covers_no_bar(self, tickertape, last):
        from matplotlib.backends.backend_agg import FigureCanvasAgg

        # The highest bar last, at the right edge, where the note is.
        tickertape.configure(table_limit=2000)
        graph = tickertape.LiveGraph("Live Stats", "Escalon", "assets/x.ico", 500)
        stakes = [1, 2, 3, 8, 9, 10, 15, 16, 17, 22, 23, 24, 29, last]
        for spin, stake in enumerate(stakes):
            graph.update_graph("Escalon", list(range(spin + 1)), [500] * (spin + 1), stake)
        figure = graph.picture()
        renderer = FigureCanvasAgg(figure).get_renderer()
        figure.draw(renderer)
        top, bottom = figure.axes
        (note,) = bottom.texts
        box = note.get_window_extent(renderer)
        bars = [bar.get_window_extent(renderer) for bar in bottom.patches]
        assert len(bars) == len(stakes)
        assert not any(box.overlaps(bar) for bar in bars)
        assert not box.overlaps(top.get_window_extent(renderer))
        assert figure.bbox.contains(box.x0, box.y0) and figure.bbox.contains(box.x1, box.y1)

    def test_the_chance_of_the_goal_is_shown_after_every_spin(self, tickertape):
        asked = []

        def chance(spin, balance, stake):
            asked.append((spin, balance, stake))
            return None if spin == 2 else 100 - 10 * spin

        tickertape.configure(chance_of=chance)
        graph = tickertape.LiveGraph("Live Stats", "Escalon", "assets/x.ico", 500)
        balances = [500, 499, 497, 500]
        for spin in range(4):
            graph.update_graph("Escalon", list(range(spin + 1)), balances[: spin + 1], spin + 1)
        assert asked == [(spin, balances[spin], spin + 1) for spin in range(4)]
        top, odds, stakes = graph.picture().axes
        (line,) = odds.get_lines()
        # A point whose chance is not known is left out, not drawn as 0.
        assert list(line.get_xdata()) == [0, 1, 3]
        assert list(line.get_ydata()) == [100, 90, 70]
        assert odds.get_ylim() == (0, 105)
        assert [bar.get_height() for bar in stakes.patches] == [1, 2, 3, 4]

    def test_mismatched_series_are_refused(self, tickertape):
        graph = tickertape.LiveGraph("Live Stats", "Escalon", "assets/x.ico", 500)
        with pytest.raises(ValueError, match="3 spins but 2 balances"):
            graph.update_graph("Escalon", [0, 1, 2], [500, 499], 1)

    def test_the_lines_have_the_colours_of_their_outcomes(self, tickertape, pictures):
        assert tickertape.GOAL_COLOUR == pictures.COLOUR["won"]
        assert tickertape.LOSS_LIMIT_COLOUR == pictures.COLOUR["lost"]
        assert tickertape.TABLE_LIMIT_COLOUR == pictures.COLOUR["table_limit"]

    @pytest.mark.parametrize(
        "start, stakes, limit",
        [
            # One spin of one unit, at a one-digit balance.
            (5, [1], 2000),
            # Seven-digit balances climbing to a table limit that ends play.
            (9999999, [1, 2, 3, 8, 9, 10, 15, 16, 17, 22, 23, 24, 29, 30, 31, 36, 37, 38], 40),
        ],
        ids=["one spin", "table limit"],
    )
    def test_the_final_chart_tells_the_story_and_no_text_covers_a_line(
        self, tickertape, tmp_path, start, stakes, limit
    ):
        sys.path.insert(0, str(Path(__file__).parents[1]))
        from crowding import crowded

        told = ["Table Limit: the next stake of 44.00 would pass the table limit of 40.00",
                "Harbour Lights, Roulette Lite (GBP), base unit 1, exact chance 6.94%"]  # fmt: skip
        tickertape.configure(
            goal_amount=400, loss_limit=400, table_limit=limit, story_of=lambda: told
        )
        tickertape.configure(chance_of=lambda spin, balance, stake: max(0, 50 - 3 * spin))
        graph = tickertape.LiveGraph("Live Stats", "Escalon", "assets/x.ico", start)
        balances = [start]
        for spin, stake in enumerate(stakes):
            graph.update_graph("Escalon", list(range(spin + 1)), balances, stake)
            balances = [*balances, balances[-1] - stake]
        graph.update_graph("Escalon", list(range(len(balances))), balances, 0)
        path = graph.run()
        figure = graph.picture(final=True)
        assert figure._suptitle.get_text() == "\n".join(["Live Stats: Escalon", *told])
        # The live image never knows the end yet.
        assert graph.picture()._suptitle.get_text() == "Live Stats: Escalon"
        assert crowded(figure) == []
        assert path.read_bytes().startswith(b"\x89PNG")

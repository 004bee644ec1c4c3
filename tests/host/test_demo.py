"""The demo end to end: install, estimate, search, a live session, and what it leaves behind."""

import ast
import email
import email.policy
import json
import re
import shutil
import sqlite3
import subprocess
import sys
from pathlib import Path

import pytest

HOST = Path(__file__).resolve().parents[2] / "host"
# What the stop reason says for each outcome.
STOPS = {
    "Won": "the goal was reached (",
    "Lost": " would pass the loss limit (",
    "Table Limit": " would pass the table limit of ",
    "Tied": " would pass the table limit of ",
}


def summary(stdout):
    """The summary's 'Label: value' lines as a dict."""
    return dict(re.findall(r"^([A-Z][\w ]+?):\s+(.+)$", stdout, re.MULTILINE))


def stored(out):
    db = sqlite3.connect(out / "records.sqlite3")
    try:
        runs = db.execute(
            "SELECT strategy, base_unit, initial_balance, goal, final_balance, result, play_time"
            " FROM runs"
        ).fetchall()
        series = [
            (
                holds,
                run_id,
                [
                    v
                    for (v,) in db.execute(
                        "SELECT value FROM series_values WHERE series_id = ? ORDER BY position",
                        (i,),
                    )
                ],
            )
            for (i, holds, run_id) in db.execute("SELECT id, holds, run_id FROM series ORDER BY id")
        ]
    finally:
        db.close()
    return runs, series


def probe(code, *args):
    """Runs `code` in a fresh interpreter that has imported the demo; returns what it did."""
    pytest.importorskip("matplotlib", reason="the simulated host draws with matplotlib")
    return subprocess.run(
        [
            sys.executable,
            "-c",
            f"import sys\nsys.path.insert(0, {str(HOST)!r})\nimport demo\n{code}",
        ]
        + [str(a) for a in args],
        capture_output=True,
        text=True,
        timeout=300,
    )


def test_the_session_is_stored_reported_and_agrees_with_the_table(demo_session):
    out, stdout = demo_session
    lines = summary(stdout)
    assert lines["Installed"].startswith("the strategy selector offers ")
    assert ", Keystone, Escalon, " in lines["Installed"]
    assert lines["Final balance"].endswith("the table's own ledger agrees")
    # Seed 11 sits down at a table that is ready at once.
    assert lines["Waiting"] == "none, the table was ready"

    (run,), ((spins_holds, spins_run, spins), (balances_holds, balances_run, balances)) = stored(
        out
    )
    assert (spins_holds, balances_holds) == ("spin numbers", "balances")
    assert spins_run == balances_run == 1
    strategy, base_unit, initial, goal, final, result, play_time = run
    assert (strategy, initial, goal) == ("Escalon", 500, 50)
    assert result in STOPS and lines["Outcome"] == result
    assert lines["Final balance"].startswith(f"{final:.2f} EUR")
    assert STOPS[result] in lines["Stopped"] and f"balance {final:.2f}" in lines["Stopped"]
    # One point per bet, then the final one; the spin counts run 0, 1, 2, ...
    assert spins == list(range(len(spins))) and balances[-1] == final
    assert lines["Spins played"] == f"{spins[-1]} in {play_time} of table time"
    assert re.fullmatch(r"\d+:\d\d:\d\d", play_time)

    (mail,) = (out / "outbox").glob("*.eml")
    with mail.open("rb") as handle:
        report = email.message_from_binary_file(handle, policy=email.policy.default)
    assert report["To"] == "player@example.com" and "@" in report["From"]
    assert report["Subject"].endswith(f": {result}")
    body = report.get_content().splitlines()
    assert f"Final balance:    {final:.2f} EUR" in body
    assert "Loss limit:       200.00 EUR" in body
    assert f"Stopped:          {lines['Stopped']}" in body

    assert (out / "Escalon-chart.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    # The live image ends as the final chart; no second copy of it stays behind.
    assert not (out / "Escalon-live.png").exists()
    assert not list(out.rglob("*.part")), "no half-written file is left"
    assert f"Chart:           {out / 'Escalon-chart.png'}" in stdout
    assert base_unit == float(re.search(r"best base unit (\S+)", stdout)[1])


def test_a_seed_replays_the_same_session(demo_session, run_demo, tmp_path):
    out, stdout = demo_session
    again = run_demo("--output", tmp_path, "--seed", 11)
    assert again.returncode == 0, again.stderr
    keep = ("Waiting", "Outcome", "Stopped", "Final balance", "Spins played", "Goal chance")
    first, second = summary(stdout), summary(again.stdout)
    assert [first[k] for k in keep] == [second[k] for k in keep]


def test_uninstall_gives_back_the_original_page(demo_session, run_demo, tmp_path):
    out, _stdout = demo_session
    shutil.copytree(out / "host", tmp_path / "host")
    for _again in range(2):
        done = run_demo("--output", tmp_path, "--uninstall")
        assert done.returncode == 0, done.stderr
        # Nothing about a page beside the installer module in site-packages.
        (said,) = done.stdout.splitlines()
        assert said.startswith("Uninstalled: the strategy selector offers Martingale, ")
        assert "Escalon" not in said and done.stderr == ""
        assert (tmp_path / "host" / "index.html").read_text() == (HOST / "index.html").read_text()


TOO_MUCH = "more than 1000000000000; at most that keeps every cent of the session exact"


@pytest.mark.parametrize(
    "args, message",
    [
        (["--balance", "-5"], "'-5' must be more than 0"),
        (["--balance", "lots"], "'lots' is not an amount of money"),
        (["--goal", "nan"], "'nan' is not an amount of money"),
        (["--goal", "1.234"], "'1.234' has more than two decimals"),
        (["--loss-limit", "600"], "--loss-limit cannot be more than --balance"),
        (["--goal", "1001"], "--goal 1001 is more than 2000 times"),
        (["--casino", "Nowhere"], "unknown casino 'Nowhere'"),
        (
            ["--casino", "Aurora Palace", "--table", "Speed Roulette"],
            "unknown table 'Speed Roulette' at Aurora Palace; known: French Roulette Gold,"
            " Immersive Roulette; 'Speed Roulette' is at Harbour Lights",
        ),
        (["--table", "Roulette Royale"], "no casino has a table 'Roulette Royale'; --help lists"),
        (["--currency", "USD"], "Aurora Palace does not play in 'USD'"),
        (["--seed", "x"], "invalid int value: 'x'"),
        # One limit and one message for every amount too large, however large.
        *(
            (["--balance", big], f"argument --balance: '{big}' is {TOO_MUCH}")
            for big in ("1000000000000.01", "5e13", "1e15", "1e20")
        ),
        (["--goal", "1e999999999"], f"argument --goal: '1e999999999' is {TOO_MUCH}"),
        (["--goal", "1e99999999999999999999"], "'1e99999999999999999999' is not an amount"),
        (["--output", ""], "argument --output: the folder name is empty"),
        (["--casino", "Harbour Lights", "--currency", "EUR"], "does not play in 'EUR'"),
    ],
)
def test_bad_values_are_refused_before_anything_is_written(run_demo, tmp_path, args, message):
    out = tmp_path / "out"
    done = run_demo("--output", out, *args)
    assert done.returncode == 2
    assert message in done.stderr
    assert done.stderr.splitlines()[-1].startswith("demo: error: ")
    assert "Traceback" not in done.stderr
    assert not out.exists()


def test_an_output_path_that_is_a_file_is_refused(run_demo, tmp_path):
    out = tmp_path / "out"
    out.write_text("not a folder")
    done = run_demo("--output", out)
    assert done.returncode == 1
    assert done.stderr.strip() == f"demo: error: output folder {out} is a file"
    assert out.read_text() == "not a folder"


def test_uninstall_without_an_installed_page_is_refused(run_demo, tmp_path):
    done = run_demo("--output", tmp_path, "--uninstall")
    assert done.returncode == 1
    assert (
        done.stderr.strip()
        == f"demo: error: no installed page at {tmp_path / 'host' / 'index.html'}"
    )
    assert list(tmp_path.iterdir()) == []


def test_help_lists_the_options(run_demo):
    done = run_demo("--help")
    assert done.returncode == 0
    for option in (
        "--balance",
        "--goal",
        "--loss-limit",
        "--casino",
        "--table",
        "--seed",
        "--output",
        "--uninstall",
    ):
        assert option in done.stdout
    assert done.stdout.endswith(
        "casinos (currencies): tables\n"
        "  Aurora Palace (EUR): French Roulette Gold, Immersive Roulette\n"
        "  Harbour Lights (GBP, USD): Speed Roulette, Roulette Lite, La Partage Lounge,"
        " American Roulette\n"
    )


LEDGER_PROBE = """
import sys
sys.path.insert(0, sys.argv[1])
import demo, Spinhall
Spinhall.clock = Spinhall.VirtualClock(0.0)
seat = Spinhall.open_table("Aurora Palace", "Immersive Roulette", "EUR", 100, joined_at=0.0)
Spinhall.click_at_base_unit(seat.casino, seat.name, "EUR", 2, 100, 100, 1)
Spinhall.click_on_second_half(seat.casino, seat.name)
Spinhall.clock.sleep(seat.spec.open_seconds)
Spinhall.click_on_second_half(seat.casino, seat.name)
agree, line = demo.ledger_check(seat, float(sys.argv[2]), [100])
print(agree)
print(line)
"""


@pytest.mark.parametrize(
    "reported, agree, line",
    [
        ("98", "True", "98.00 EUR, the table's own ledger agrees"),
        (
            "96",
            "False",
            "96.00 EUR, but the table's own ledger holds 98.00"
            " (the table refused a chip on 19-36 in round 0: no more bets)",
        ),
    ],
)
@pytest.mark.usefixtures("matplotlib")
def test_the_ledger_check_says_where_the_ledgers_differ(reported, agree, line):
    # Two chips clicked, the second after bets closed: a strategy that counts
    # both is 2 short of what the table holds.
    done = subprocess.run(
        [sys.executable, "-c", LEDGER_PROBE, str(HOST), reported],
        capture_output=True,
        text=True,
        check=True,
    )
    assert done.stdout.splitlines() == [agree, line]


PARSE_PROBE = """
args = demo.parse_args(sys.argv[1:])
print(args.casino, args.table, args.currency, sep="|")
"""


@pytest.mark.parametrize(
    "args, chosen",
    [
        ([], ("Aurora Palace", "French Roulette Gold", "EUR")),
        (["--casino", "Harbour Lights"], ("Harbour Lights", "Speed Roulette", "GBP")),
        (
            ["--casino", "harbour LIGHTS", "--table", "la partage lounge", "--currency", "usd"],
            ("Harbour Lights", "La Partage Lounge", "USD"),
        ),
        (
            ["--casino", "AURORA PALACE", "--table", "Immersive roulette"],
            ("Aurora Palace", "Immersive Roulette", "EUR"),
        ),
        # A table alone is at the casino that has it.
        (["--table", "american roulette"], ("Harbour Lights", "American Roulette", "GBP")),
    ],
)
def test_names_match_in_any_case_and_a_casino_alone_picks_its_first_table(args, chosen):
    done = probe(PARSE_PROBE, *args)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip().split("|") == list(chosen)


def test_the_largest_balance_is_taken():
    done = probe(
        "print(demo.parse_args(sys.argv[1:]).balance)",
        *("--balance", "1000000000000", "--loss-limit", "1"),
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout == "1000000000000\n"


def test_a_records_file_that_is_no_database_is_refused_before_play(run_demo, tmp_path):
    records = tmp_path / "records.sqlite3"
    records.write_text("not a database")
    done = run_demo("--output", tmp_path)
    assert done.returncode == 1
    assert done.stderr == (
        f"demo: error: the records file {records} cannot be used: file is not a database\n"
    )
    assert done.stdout == "" and list(tmp_path.iterdir()) == [records]
    assert records.read_text() == "not a database"


OVERFLOW_PROBE = """
# A series value past SQLite's 64-bit integers, as a host's records may meet one.
save_balance = demo.Spinhall.save_balance
demo.Spinhall.save_balance = lambda values: save_balance([*values, 2**63])
sys.exit(demo.main(sys.argv[1:]))
"""


def test_an_overflow_in_the_records_is_one_line(tmp_path):
    done = probe(OVERFLOW_PROBE, "--output", tmp_path)
    assert done.returncode == 1
    assert done.stderr == (
        "demo: error: a number grew too large: Python int too large to convert to SQLite INTEGER\n"
    )


ESTIMATES_PROBE = """
import argparse
import json
import Escalon
demo.Quotient.seed(0)
args = argparse.Namespace(balance=100, goal=10, loss_limit=30, seed=7)
units = demo.Spinhall.get_base_units("Aurora Palace", "Immersive Roulette", "EUR")
figures = demo.estimates(Escalon, units, args)
demo.Quotient.seed(args.seed)
best = Escalon.Escalon_Optimal_Base_Unit("Aurora Palace", "Immersive Roulette", "EUR", 100, 10, 30)
print(json.dumps([units, figures, list(best)]))
"""


def test_each_estimate_is_the_one_the_search_makes():
    done = probe(ESTIMATES_PROBE)
    assert done.returncode == 0, done.stderr
    # Only the first estimate tells that it is calculating; the search tells once.
    assert done.stdout.splitlines()[:2] == [
        "Please wait while calculating the probability ...",
        "Please wait while calculating the optimal base unit ...",
    ]
    units, figures, (unit, percentage) = json.loads(done.stdout.splitlines()[2])
    # 0.1 to 5 against a goal of 10: all fit, and the search's pick is the first best.
    assert None not in figures and len(set(figures)) > 1
    assert percentage == max(figures)
    assert unit == units[figures.index(percentage)]


def continued(stdout, label):
    """The text of a summary line and of the lines that go on from it."""
    found = re.search(rf"^{label}:\s+(.+(?:\n {{17}}.+)*)", stdout, re.MULTILINE)
    return [part.strip() for part in found[1].split("\n")]


def test_the_summary_gives_the_odds_of_both_games_for_the_base_unit_played(demo_session):
    escalon_odds = pytest.importorskip("escalon_odds")
    out, stdout = demo_session
    lines = summary(stdout)
    played = ast.literal_eval(re.search(r"best base unit (\S+)", stdout)[1])
    search = escalon_odds.odds(played, 500, 50, 200, zeros=1)
    estimate, game, _tried = continued(stdout, "Goal chance")
    assert estimate.endswith(
        f"% with the best base unit {played} (exact: {search.percentage:.2f}%)"
    )
    assert game == "no table limit, no la partage, as the host's search plays it"
    # French Roulette Gold: at most 5000 on even money, 1500 at index 4, la partage.
    table = escalon_odds.table_odds(played, 500, 50, 200, 5000, 1500, zeros=1, la_partage=True)
    assert continued(stdout, "At this table") == [
        f"won {table.won:.2f}%, lost {table.lost:.2f}%, table limit {table.table_limit:.2f}%,"
        f" tied {table.tied:.2f}% with base unit {played}",
        "(even-money limit 5000, la partage)",
    ]
    assert lines["Expected result"] == (
        f"{table.expected_result:+.2f} EUR per session, over about {table.expected_spins:.0f} spins"
    )
    # The exact lines come right below the estimate's.
    order = list(lines)
    named = order[order.index("Goal chance") : order.index("Chart")]
    assert [k for k in named if k not in ("Exact best", "Best here", "Live chance")] == [
        "Goal chance",
        "At this table",
        "Expected result",
    ]
    assert (out / "Escalon-odds.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert lines["Odds chart"] == str(out / "Escalon-odds.png")


ODDS_LINES_PROBE = """
import json
from types import SimpleNamespace
played, rows = json.loads(sys.argv[1])
def table(won, result):
    return SimpleNamespace(
        won=won, lost=90 - won, table_limit=8.0, tied=2.0, expected_result=result,
        expected_spins=77.4)
candidates = [
    demo.oddschart.Candidate(
        unit, estimate, None if p is None else SimpleNamespace(percentage=p),
        None if won is None else table(won, result))
    for unit, estimate, p, won, result in rows
]
rules = {"stake_limit": 40, "outcome_limit": 30, "zeros": 1, "la_partage": False}
print(json.dumps(demo.odds_lines(candidates, played, "GBP", rules)))
"""
PLAYED_1 = [
    ["At this table", "won 60.00%, lost 30.00%, table limit 8.00%, tied 2.00% with base unit 1"],
    ["", "(even-money limit 40, no la partage)"],
    ["Expected result", "-15.40 GBP per session, over about 77 spins"],
]


@pytest.mark.parametrize(
    "played, rows, lines",
    [
        (1, [(0.5, 69.9, 69.2, 50.0, -21.15), (1, 71.0, 70.8, 60.0, -15.4)], PLAYED_1),
        (
            0.5,
            [
                (0.5, 71.2, 69.2, 50.0, -21.15),
                (1, 70.1, 70.8, 61.5, -15.4),
                (2, 70.3, 70.8, 61.0, 1.0),
            ],
            [
                ["Exact best", "base unit 1 at 70.80%; the session plays the search's pick"],
                [
                    "At this table",
                    "won 50.00%, lost 40.00%, table limit 8.00%, tied 2.00% with base unit 0.5",
                ],
                ["", "(even-money limit 40, no la partage)"],
                ["Expected result", "-21.15 GBP per session, over about 77 spins"],
                [
                    "Best here",
                    "base unit 1, won 61.50% at this table; the session plays the search's pick",
                ],
            ],
        ),
        # The search's game may favour the pick while the table favours another.
        (
            1,
            [(0.2, 19.0, 19.4, 61.0, -202.9), (1, 31.9, 31.4, 60.0, -15.4)],
            [
                *PLAYED_1,
                [
                    "Best here",
                    "base unit 0.2, won 61.00% at this table; the session plays the search's pick",
                ],
            ],
        ),
        # A tie with the base unit played names no other.
        (1, [(0.5, 69.9, 70.8, 60.0, -21.15), (1, 71.0, 70.8, 60.0, -15.4)], PLAYED_1),
        # A base unit the search does not try is never named, however good.
        (1, [(1, 71.0, 70.8, 60.0, -15.4), (5, None, 90.0, 80.0, 2.0)], PLAYED_1),
        (
            0.5,
            [(0.5, 69.9, None, None, None), (1, 71.0, 70.8, 60.0, 2.5)],
            [
                ["Exact best", "base unit 1 at 70.80%; the session plays the search's pick"],
                ["At this table", "not known for base unit 0.5"],
                [
                    "Best here",
                    "base unit 1, won 60.00% at this table; the session plays the search's pick",
                ],
            ],
        ),
    ],
)
def test_a_better_base_unit_is_named_only_when_the_search_picked_another(played, rows, lines):
    done = probe(ODDS_LINES_PROBE, json.dumps([played, rows]))
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == lines


WITHOUT_ODDS_PROBE = """
import types
if sys.argv[1] == "none":
    sys.modules["escalon_odds"] = None  # as if it were not built
else:
    # An older build: the search's odds, not the table's.
    sys.modules["escalon_odds"] = types.SimpleNamespace(odds=print)
sys.exit(demo.main(sys.argv[2:]))
"""


@pytest.mark.parametrize(
    "build, said",
    [
        ("none", "not shown: the module escalon_odds is not built"),
        ("old", "not shown: this build of escalon_odds has no table_odds; build it again"),
    ],
)
def test_without_the_odds_module_the_demo_says_so_and_plays(tmp_path, build, said):
    done = probe(WITHOUT_ODDS_PROBE, build, "--output", tmp_path)
    assert done.returncode == 0, done.stderr
    lines = summary(done.stdout)
    assert lines["Exact odds"] == said
    assert "At this table" not in lines and "Odds chart" not in lines
    assert "(exact:" not in lines["Goal chance"]
    assert not (tmp_path / "Escalon-odds.png").exists()
    assert lines["Final balance"].endswith("the table's own ledger agrees")


def test_a_goal_below_every_base_unit_gets_no_estimate_and_still_plays(run_demo, tmp_path):
    done = run_demo("--output", tmp_path, "--goal", "0.1", "--seed", 3)
    assert done.returncode == 0, done.stderr
    lines = summary(done.stdout)
    # Seed 3 sits down at a table in its light state.
    assert lines["Waiting"] == "the table came up light; muted it, 2 announcements"
    # The search tries no base unit above the goal, so it falls back on the first with 0.0.
    # The exact chance beside it is the simulator's for 0.5, which the search does not try.
    assert re.fullmatch(
        r"0\.00% with the best base unit 0\.5( \(exact: [\d.]+%\))?", lines["Goal chance"]
    )
    assert "(no estimate for the smallest, 0.5, as it does not fit the session;" in done.stdout
    assert lines["Outcome"] == "Won"
    assert lines["Stopped"].startswith("the goal was reached (balance ")
    assert lines["Stopped"].endswith(", goal 500.10)")


def test_a_session_stopped_by_the_table_limit_says_so(run_demo, tmp_path):
    # Roulette Lite takes at most 40 on even money; seed 2 climbs past it.
    done = run_demo(
        "--output", tmp_path, "--casino", "Harbour Lights", "--table", "Roulette Lite",
        "--seed", 2, "--goal", 20, "--loss-limit", 400,
    )  # fmt: skip
    assert done.returncode == 0, done.stderr
    lines = summary(done.stdout)
    assert lines["Outcome"] == "Table Limit"
    final = lines["Final balance"].split()[0]
    stake = re.fullmatch(
        rf"the next stake of (\d+\.\d\d) would pass the table limit of 40\.00 \(balance {final}\)",
        lines["Stopped"],
    )[1]
    assert float(stake) > 40


def test_a_double_zero_table_is_played_and_searched_on_its_own_wheel(run_demo, tmp_path):
    escalon_odds = pytest.importorskip("escalon_odds")
    done = run_demo(
        "--output", tmp_path, "--casino", "Harbour Lights", "--table", "American Roulette",
        "--currency", "USD",
    )  # fmt: skip
    assert done.returncode == 0, done.stderr
    lines = summary(done.stdout)
    assert lines["Final balance"].endswith("the table's own ledger agrees")
    played = ast.literal_eval(re.search(r"best base unit (\S+)", done.stdout)[1])
    estimate = float(re.match(r"([\d.]+)%", lines["Goal chance"])[1])
    single, double = (escalon_odds.odds(played, 500, 50, 200, zeros) for zeros in (1, 2))
    assert f"(exact: {double.percentage:.2f}%)" in lines["Goal chance"]
    # The search's runs spin 0 and 00 too: its estimate is the double-zero game's.
    assert abs(estimate - double.percentage) < abs(estimate - single.percentage)
    table = escalon_odds.table_odds(played, 500, 50, 200, 2000, 1500, zeros=2)
    assert continued(done.stdout, "At this table") == [
        f"won {table.won:.2f}%, lost {table.lost:.2f}%, table limit {table.table_limit:.2f}%,"
        f" tied {table.tied:.2f}% with base unit {played}",
        "(even-money limit 2000, no la partage, 0 and 00)",
    ]


@pytest.mark.parametrize("balance", ["-5", "0", "1e300", "lots", "1.234", "-inf", "199.99"])
def test_the_demo_and_the_command_line_refuse_a_balance_in_the_same_words(
    run_demo, tmp_path, balance
):
    pytest.importorskip("escalon_odds")
    session = ["--balance", balance, "--goal", "50", "--loss-limit", "200"]
    demo = run_demo("--output", tmp_path / "out", *session)
    command_line = subprocess.run(
        [sys.executable, "-m", "escalon_odds", "1", *session], capture_output=True, text=True
    )
    assert demo.returncode == command_line.returncode == 2
    said = [done.stderr.splitlines()[-1].split(": error: ", 1) for done in (demo, command_line)]
    assert [prog for prog, _ in said] == ["demo", "python -m escalon_odds"]
    assert said[0][1] == said[1][1]


def replayed_positions(balances, base_unit, start):
    """Where the progression stands before each bet, by Escalon's own balances: the
    balance, the cycle's start, the next stake and the losses in a row."""
    reference, stake, losses = start, base_unit, 0
    positions = [(balances[0], reference, stake, losses)]
    # The last balance is the final one: play goes on from none after it.
    for before, after in zip(balances[:-2], balances[1:-1], strict=True):
        if after > before:
            losses = 0
            if after > reference:
                reference, stake = after, base_unit
        else:
            losses += 1
            stake = round(stake + (5 if losses % 3 == 0 else 1) * base_unit, 2)
        positions.append((after, reference, stake, losses))
    return positions


def test_the_live_chance_starts_at_the_tables_odds_and_names_its_lowest(demo_session):
    escalon_odds = pytest.importorskip("escalon_odds")
    if not hasattr(escalon_odds, "Session"):
        pytest.skip("this build of escalon_odds has no Session")
    out, stdout = demo_session
    lines = summary(stdout)
    played = ast.literal_eval(re.search(r"best base unit (\S+)", stdout)[1])
    _, (_, (_, _, balances)) = stored(out)
    # French Roulette Gold: at most 5000 on even money, 1500 at index 4, la partage.
    session = escalon_odds.Session(played, 500, 50, 200, 5000, 1500, la_partage=True)
    chances = [session.at(*position).won for position in replayed_positions(balances, played, 500)]
    lowest = min(chances)
    spins = chances.index(lowest)
    when = "at the start" if spins == 0 else f"after {spins} spins"
    assert chances[0] == session.odds.won
    assert lines["Live chance"] == (
        f"{session.odds.won:.2f}% at the start; at its lowest {lowest:.2f}%, {when}"
    )


CURVES_PROBE = """
import argparse
import json
import escalon_odds
args = argparse.Namespace(balance=100, goal=6, loss_limit=30)
rules = demo.table_rules("Harbour Lights", "Speed Roulette")
session = demo.solved_session(escalon_odds, 1, args, rules)
by_goal, grid = demo.curves(escalon_odds, session, 1, args, rules)
print(json.dumps([by_goal, grid.goals, grid.loss_limits, grid.chances, rules]))
"""


def test_the_curve_and_the_heat_map_are_the_tables_chances_of_every_goal_and_loss_limit():
    escalon_odds = pytest.importorskip("escalon_odds")
    if not hasattr(escalon_odds, "Session"):
        pytest.skip("this build of escalon_odds has no Session")
    done = probe(CURVES_PROBE)
    assert done.returncode == 0, done.stderr
    by_goal, goals, limits, chances, rules = json.loads(done.stdout)
    assert [goal for goal, _ in by_goal] == goals == [1, 2, 3, 4, 5, 6]
    assert limits == [2.5 * step for step in range(1, 13)]
    assert chances[-1] == [chance for _, chance in by_goal]
    for row, limit in zip(chances, limits, strict=True):
        for chance, goal in zip(row, goals, strict=True):
            alone = escalon_odds.table_odds(1, 100, goal, limit, **rules)
            assert chance == pytest.approx(alone.won, abs=1e-9)


WITHOUT_SESSION_PROBE = """
import types
import escalon_odds
older = types.ModuleType("escalon_odds")
for name in ("odds", "table_odds", "results"):
    setattr(older, name, getattr(escalon_odds, name))
sys.modules["escalon_odds"] = older
sys.exit(demo.main(sys.argv[1:]))
"""


def test_a_build_without_the_session_plays_and_shows_no_live_chance(tmp_path):
    done = probe(WITHOUT_SESSION_PROBE, "--output", tmp_path)
    assert done.returncode == 0, done.stderr
    lines = summary(done.stdout)
    assert "Live chance" not in lines and "At this table" in lines
    assert (tmp_path / "Escalon-odds.png").exists() and (tmp_path / "Escalon-chart.png").exists()


def test_a_table_that_two_casinos_have_needs_the_casino():
    done = probe(
        "demo.Spinhall.CASINOS['Aurora Palace'].tables['Speed Roulette'] = None\n"
        "demo.parse_args(sys.argv[1:])",
        *("--table", "speed roulette"),
    )
    assert done.returncode == 2
    assert done.stderr.splitlines()[-1] == (
        "demo: error: Aurora Palace, Harbour Lights each have a table 'speed roulette':"
        " name one with --casino"
    )


WORKING_PROBE = """
import threading
class Clock:
    now = 100.0
    def monotonic(self):
        Clock.now += 7
        return Clock.now
class Stream:
    def __init__(self):
        self.lines, self.told = [], threading.Event()
    def write(self, text):
        self.lines.append(text)
        self.told.set()
    def flush(self):
        pass
demo.time = Clock()
demo.WORKING_AFTER = 0
stream = Stream()
# The step ends only once it has been told that it is at work.
result = demo.working("solving", lambda: stream.told.wait(60) and 42, stream)
print(result, repr("".join(stream.lines)))
"""


def test_a_long_step_says_it_is_at_work_and_for_how_long():
    done = probe(WORKING_PROBE)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "42 'demo: solving: 7 s so far\\n'\n"


STORY_PROBE = """
import json
import Tickertape
titles = []
picture = Tickertape.LiveGraph.picture
def keep(self, final=False):
    figure = picture(self, final)
    titles.append(figure._suptitle.get_text())
    return figure
Tickertape.LiveGraph.picture = keep
status = demo.main(sys.argv[1:])
print(json.dumps(titles[-1]))
sys.exit(status)
"""


def test_a_session_ended_by_the_table_limit_tells_its_story_on_the_chart(tmp_path):
    # Roulette Lite takes at most 40 on even money; seed 2 climbs past it.
    done = probe(
        STORY_PROBE,
        *("--output", tmp_path, "--casino", "Harbour Lights", "--table", "Roulette Lite"),
        *("--seed", 2, "--goal", 20, "--loss-limit", 400),
    )
    assert done.returncode == 0, done.stderr
    *printed, title = done.stdout.splitlines()
    lines = summary("\n".join(printed))
    heading, ended, where = json.loads(title).split("\n")
    assert heading == "Live Stats: Escalon"
    assert ended == f"Table Limit: {lines['Stopped']}"
    played = re.search(r"best base unit (\S+)", lines["Goal chance"])[1]
    start = lines.get("Live chance", "").split("%")[0]
    assert where == (
        f"Harbour Lights, Roulette Lite (GBP), base unit {played}"
        + (f", exact chance of the goal at the start {start}%" if start else "")
    )


def test_the_summary_names_the_base_units_the_search_could_not_try(run_demo, tmp_path):
    done = run_demo("--output", tmp_path, "--goal", "0.5", "--seed", 5)
    assert done.returncode == 0, done.stderr
    assert "; tried 0.5; 1, 2, 5 above the goal, balance or loss limit)" in done.stdout


def test_without_matplotlib_the_demo_names_the_extra_before_anything_is_written(tmp_path):
    done = probe(
        "sys.modules['matplotlib'] = None\nsys.exit(demo.main(sys.argv[1:]))",
        *("--output", tmp_path / "out"),
    )
    assert done.returncode == 1
    assert done.stderr == (
        "demo: error: the simulated host draws its charts: pictures need matplotlib, which is"
        " not installed: pip install 'escalon[plot]'\n"
    )
    assert not (tmp_path / "out").exists()

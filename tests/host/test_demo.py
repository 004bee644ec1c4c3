"""The demo end to end: install, estimate, search, a live session, and what it leaves behind."""

import email
import email.policy
import re
import shutil
import sqlite3
import subprocess
import sys
from pathlib import Path

import pytest

HOST = Path(__file__).resolve().parents[2] / "host"
OUTCOMES = {"Won", "Lost", "Table Limit", "Tied"}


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
            [
                v
                for (v,) in db.execute(
                    "SELECT value FROM series_values WHERE series_id = ? ORDER BY position", (i,)
                )
            ]
            for (i,) in db.execute("SELECT id FROM series ORDER BY id")
        ]
    finally:
        db.close()
    return runs, series


def test_the_session_is_stored_reported_and_agrees_with_the_table(demo_session):
    out, stdout = demo_session
    lines = summary(stdout)
    assert lines["Installed"].startswith("the strategy selector offers ")
    assert ", Keystone, Escalon, " in lines["Installed"]
    assert lines["Final balance"].endswith("the table's own ledger agrees")
    assert lines["Waiting"] == "the table came up light; muted it, 2 announcements"

    (run,), (spins, balances) = stored(out)
    strategy, base_unit, initial, goal, final, result, play_time = run
    assert (strategy, initial, goal) == ("Escalon", 500, 50)
    assert result in OUTCOMES and lines["Outcome"] == result
    assert lines["Final balance"].startswith(f"{final:.2f} EUR")
    # One point per bet, then the final one; the spin counts run 0, 1, 2, ...
    assert spins == list(range(len(spins))) and balances[-1] == final
    assert lines["Spins played"] == f"{spins[-1]} in {play_time} of table time"
    assert re.fullmatch(r"\d+:\d\d:\d\d", play_time)

    (mail,) = (out / "outbox").glob("*.eml")
    with mail.open("rb") as handle:
        report = email.message_from_binary_file(handle, policy=email.policy.default)
    assert report["To"] == "player@example.com" and "@" in report["From"]
    assert report["Subject"].endswith(f": {result}")
    assert f"Final balance:    {final:.2f} EUR" in report.get_content()

    for png in ("Escalon-chart.png", "Escalon-live.png"):
        assert (out / png).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert not list(out.rglob("*.part")), "no half-written file is left"
    assert f"Chart:           {out / 'Escalon-chart.png'}" in stdout
    assert base_unit == float(re.search(r"best base unit (\S+)", stdout)[1])


def test_the_best_base_unit_beats_the_smallest(demo_session):
    _out, stdout = demo_session
    best, unit = re.search(
        r"Goal chance:\s+([\d.]+)% with the best base unit (\S+)", stdout
    ).groups()
    smallest, tried = re.search(
        r"\(([\d.]+)% with the smallest, \S+; tried ([^)]+)\)", stdout
    ).groups()
    assert unit in tried.split(", ")
    assert float(best) >= float(smallest)


def test_a_seed_replays_the_same_session(demo_session, run_demo, tmp_path):
    out, stdout = demo_session
    again = run_demo("--output", tmp_path, "--seed", 11)
    assert again.returncode == 0, again.stderr
    keep = ("Outcome", "Final balance", "Spins played", "Goal chance")
    first, second = summary(stdout), summary(again.stdout)
    assert [first[k] for k in keep] == [second[k] for k in keep]


def test_uninstall_gives_back_the_original_page(demo_session, run_demo, tmp_path):
    out, _stdout = demo_session
    shutil.copytree(out / "host", tmp_path / "host")
    done = run_demo("--output", tmp_path, "--uninstall")
    assert done.returncode == 0, done.stderr
    assert "Escalon" not in done.stdout
    assert (tmp_path / "host" / "index.html").read_text() == (HOST / "index.html").read_text()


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
        (["--table", "Speed Roulette"], "unknown table 'Speed Roulette' at Aurora Palace"),
        (["--currency", "USD"], "Aurora Palace does not play in 'USD'"),
        (["--seed", "x"], "invalid int value: 'x'"),
    ],
)
def test_bad_values_are_refused_before_anything_is_written(run_demo, tmp_path, args, message):
    out = tmp_path / "out"
    done = run_demo("--output", out, *args)
    assert done.returncode != 0
    assert message in done.stderr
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

"""python -m escalon_odds: one row per base unit, and one-line refusals."""

import math
import re
import subprocess
import sys

import escalon_odds
import pytest
from escalon_odds import __main__ as cli
from escalon_odds.__main__ import main

SESSION = ["--balance", "500", "--goal", "50", "--loss-limit", "200"]
SIMULATOR_HEADER = ["base", "unit", "chance", "expected", "result", "expected", "spins"]
TABLE_HEADER = ["base", "unit", "won", "lost", "table", "limit", "tied", "expected", "result"]


def rows_of(output, header=SIMULATOR_HEADER):
    first, *rows = output.splitlines()
    assert first.split()[: len(header)] == header
    return [row.split() for row in rows]


def best_marks(rows, width):
    return [len(row) == width + 1 and row[width] == "best" for row in rows]


@pytest.mark.parametrize("zeros", [1, 2])
def test_one_row_per_base_unit_and_the_best_marked(capsys, zeros):
    units = ["0.5", "1", "2", "5"]
    assert main([*units, *SESSION, "--zeros", str(zeros)]) == 0
    rows = rows_of(capsys.readouterr().out)
    figures = [escalon_odds.odds(float(unit), 500, 50, 200, zeros) for unit in units]
    assert [row[0] for row in rows] == units
    for row, expected in zip(rows, figures, strict=True):
        assert row[1:4] == [
            f"{expected.percentage:.2f}%",
            f"{expected.expected_result:.2f}",
            f"{expected.expected_spins:.1f}",
        ]
    best = max(range(len(units)), key=lambda i: figures[i].percentage)
    assert best_marks(rows, 4) == [i == best for i in range(len(units))]


def test_the_demo_session_at_its_smallest_base_unit(capsys):
    main(["0.5", *SESSION])
    ((unit, chance, result, spins, *_),) = rows_of(capsys.readouterr().out)
    assert (unit, chance, result, spins) == ("0.5", "69.21%", "-21.15", "152.9")


@pytest.mark.parametrize(
    "options, limit, outcome_limit, la_partage",
    [
        (["--table-limit", "40"], 40, None, False),
        (["--table-limit", "40", "--outcome-limit", "30", "--la-partage"], 40, 30, True),
        (["--la-partage"], math.inf, None, True),
    ],
)
def test_at_a_table_the_four_outcomes(capsys, options, limit, outcome_limit, la_partage):
    units = ["0.2", "0.5", "1"]
    assert main([*units, "--goal", "40", "--loss-limit", "40", *options]) == 0
    rows = rows_of(capsys.readouterr().out, TABLE_HEADER)
    figures = [
        escalon_odds.table_odds(float(u), 0, 40, 40, limit, outcome_limit, 1, la_partage)
        for u in units
    ]
    for row, expected in zip(rows, figures, strict=True):
        assert row[1:7] == [
            f"{expected.won:.2f}%",
            f"{expected.lost:.2f}%",
            f"{expected.table_limit:.2f}%",
            f"{expected.tied:.2f}%",
            f"{expected.expected_result:.2f}",
            f"{expected.expected_spins:.1f}",
        ]
    best = max(range(len(units)), key=lambda i: figures[i].won)
    assert best_marks(rows, 7) == [i == best for i in range(len(units))]


def test_the_balance_is_optional_and_changes_nothing(capsys):
    main(["1", "--goal", "5", "--loss-limit", "50"])
    without = capsys.readouterr().out
    main(["1", "--goal", "5", "--loss-limit", "50", "--balance", "123.45"])
    assert capsys.readouterr().out == without


def test_no_best_when_no_unit_can_reach_the_goal(capsys):
    main(["100", "200", "--goal", "50", "--loss-limit", "50"])
    assert best_marks(rows_of(capsys.readouterr().out), 4) == [False, False]


def test_a_base_unit_given_twice_is_one_row(capsys):
    main(["1", "2", "1.00", *SESSION])
    assert [row[0] for row in rows_of(capsys.readouterr().out)] == ["1", "2"]


def test_a_slow_solve_says_so_on_stderr(capsys, monkeypatch):
    monkeypatch.setattr(cli, "PROGRESS_AFTER", 0)
    main(["1", "--goal", "400", "--loss-limit", "1600"])  # a few tenths of a second
    captured = capsys.readouterr()
    assert captured.err == "computing base unit 1 ...\n"
    assert len(rows_of(captured.out)) == 1


def test_every_argument_has_help_with_its_default():
    parser, _ = cli.parse_args(["1", "--goal", "1", "--loss-limit", "1"])
    for action in parser._actions:
        assert action.help
        if action.option_strings and not action.required and action.dest != "help":
            assert re.search(r"\(.+\)", action.help), action.dest
    assert "do not depend on it" in parser.format_help()


@pytest.mark.parametrize(
    "argv, message",
    [
        (["abc", *SESSION], "argument BASE_UNIT: 'abc' is not an amount of money"),
        (["0.001", *SESSION], "'0.001' has more than two decimals"),
        (["0", *SESSION], "'0' must be more than 0"),
        (["1", "--goal", "nan", "--loss-limit", "200"], "'nan' is not an amount of money"),
        (["1", "--goal", "0", "--loss-limit", "200"], "argument --goal: '0' must be more than 0"),
        (["1", "--goal", "5", "--loss-limit", "-1"], "--loss-limit: '-1' must be more than 0"),
        (["1", *SESSION, "--table-limit", "0"], "--table-limit: '0' must be more than 0"),
        (["1", *SESSION, "--outcome-limit", "9"], "--outcome-limit needs --table-limit"),
        (["1", *SESSION, "--la-partage", "--zeros", "2"], "--la-partage is a single-zero rule"),
        (["1", *SESSION, "--balance", "1.001"], "'1.001' has more than two decimals"),
        (["1", "--goal", "50"], "required: --loss-limit"),
        (["1", *SESSION, "--zeros", "3"], "invalid choice: 3"),
        (["0.01", "--goal", "1e9", "--loss-limit", "1"], "goal 1e9 and max_loss 1 at base_unit"),
    ],
)
def test_bad_input_is_one_line_and_status_2(capsys, argv, message):
    with pytest.raises(SystemExit) as stop:
        main(argv)
    assert stop.value.code == 2
    captured = capsys.readouterr()
    assert captured.out == ""
    (line,) = captured.err.splitlines()
    assert line.startswith("python -m escalon_odds: error: ")
    assert message in line
    assert "Decimal(" not in line


@pytest.mark.parametrize(
    "argv, status, expected",
    [
        (["1", "--goal", "5", "--loss-limit", "50"], 0, "85.82%"),
        (["1", "--goal", "5"], 2, "error: the following arguments"),
    ],
)
def test_runs_as_a_module(argv, status, expected):
    done = subprocess.run(
        [sys.executable, "-m", "escalon_odds", *argv], capture_output=True, text=True
    )
    assert done.returncode == status
    assert expected in done.stdout + done.stderr

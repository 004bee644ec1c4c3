"""python -m escalon_odds: one row per base unit, and one-line refusals."""

import subprocess
import sys

import escalon_odds
import pytest
from escalon_odds.__main__ import main

SESSION = ["--balance", "500", "--goal", "50", "--loss-limit", "200"]


def rows_of(output):
    header, *rows = output.splitlines()
    assert header.split() == ["base", "unit", "chance", "expected", "result", "expected", "spins"]
    return [row.split() for row in rows]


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
    assert [len(row) == 5 and row[4] == "best" for row in rows] == [
        i == best for i in range(len(units))
    ]


def test_the_demo_session_at_its_smallest_base_unit(capsys):
    main(["0.5", *SESSION])
    ((unit, chance, result, spins, *_),) = rows_of(capsys.readouterr().out)
    assert (unit, chance, result, spins) == ("0.5", "69.21%", "-21.15", "152.9")


@pytest.mark.parametrize(
    "argv, message",
    [
        (["abc", *SESSION], "argument BASE_UNIT: 'abc' is not an amount of money"),
        (["0.001", *SESSION], "'0.001' has more than two decimals"),
        (["0", *SESSION], "'0' must be more than 0"),
        (["1", "--balance", "500", "--goal", "nan", "--loss-limit", "200"], "'nan' is not"),
        (["1", "--balance", "500", "--goal", "50"], "required: --loss-limit"),
        (["1", *SESSION, "--zeros", "3"], "invalid choice: 3"),
        (["0.01", "--balance", "1", "--goal", "1e9", "--loss-limit", "1"], "too large to hold"),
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


@pytest.mark.parametrize(
    "argv, status, expected",
    [
        (["1", "--balance", "100", "--goal", "5", "--loss-limit", "50"], 0, "85.82%"),
        (["1", "--balance", "100", "--goal", "5"], 2, "error: the following arguments"),
    ],
)
def test_runs_as_a_module(argv, status, expected):
    done = subprocess.run(
        [sys.executable, "-m", "escalon_odds", *argv], capture_output=True, text=True
    )
    assert done.returncode == status
    assert expected in done.stdout + done.stderr

"""python -m escalon_odds: one row per base unit, and one-line refusals."""

import itertools
import math
import os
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


@pytest.mark.parametrize(
    "argv",
    [
        # Chances of a few thousandths of a percent: they show as 0.00%.
        ["1", "0.9", "--goal", "1000", "--loss-limit", "1"],
        # Alone, a row is the best of nothing.
        ["1", *SESSION],
        ["0.2", "--goal", "40", "--loss-limit", "40", "--table-limit", "40"],
        # One row that plays, one that cannot.
        ["1", "60", "--goal", "5", "--loss-limit", "50"],
    ],
)
def test_no_best_without_a_choice_or_a_chance_that_shows(capsys, argv):
    main(argv)
    output = capsys.readouterr().out
    assert rows_of(output, output.split()[:2])
    assert "best" not in output


NO_SPIN = "no spin can be played: the base unit is above the "


@pytest.mark.parametrize(
    "argv, header, remarks, status",
    [
        (["5", "--goal", "5", "--loss-limit", "2"], SIMULATOR_HEADER, ["loss limit"], 1),
        (
            ["1", "--goal", "5", "--loss-limit", "5", "--table-limit", "0.5"],
            TABLE_HEADER,
            ["table limit"],
            1,
        ),
        # The loss limit is tested first, as live play's loop does.
        (
            ["3", "--goal", "5", "--loss-limit", "2", "--table-limit", "1"],
            TABLE_HEADER,
            ["loss limit"],
            1,
        ),
        (["5", "1", "100", *SESSION], SIMULATOR_HEADER, [None, None, None], 0),
        (
            ["5", "1", "2", "--goal", "5", "--loss-limit", "2", "--table-limit", "1"],
            TABLE_HEADER,
            ["loss limit", None, "table limit"],
            0,
        ),
    ],
)
def test_a_session_that_plays_no_spin_says_so_in_its_row(capsys, argv, header, remarks, status):
    assert main(argv) == status
    lines = capsys.readouterr().out.splitlines()
    rows = rows_of("\n".join(lines), header)
    assert [row[0] for row in rows] == distinct_units(argv)
    for line, row, remark in zip(lines[1:], rows, remarks, strict=True):
        if remark is None:
            assert "%" in row[1] and "no spin" not in line
        else:
            assert line.split(maxsplit=1)[1] == NO_SPIN + remark


def distinct_units(argv):
    units = []
    for word in itertools.takewhile(lambda word: not word.startswith("--"), argv):
        if word not in units:
            units.append(word)
    return units


def test_no_table_limit_is_inf(capsys):
    assert main(["0.5", "1", "--goal", "40", "--loss-limit", "40", "--table-limit", "inf"]) == 0
    rows = rows_of(capsys.readouterr().out, TABLE_HEADER)
    for row, unit in zip(rows, (0.5, 1), strict=True):
        figures = escalon_odds.table_odds(unit, 0, 40, 40, math.inf)
        assert row[1:3] == [f"{figures.won:.2f}%", f"{figures.lost:.2f}%"]


def assert_in_columns(header, row):
    """The row's unit, chance, result and spins end where their titles end."""
    ends = [match.end() for match in re.finditer(r"\S+", header)]
    columns = [ends[1], ends[2], ends[4], ends[6]]
    assert [match.end() for match in re.finditer(r"\S+", row)][:4] == columns


@pytest.mark.parametrize(
    "argv",
    [
        # A loss of about 2.7e298 expected: hundreds of digits in fixed point.
        ["1e300", "2e300", "--goal", "1e300", "--loss-limit", "4e300"],
        # A base unit typed with more figures than its column holds.
        ["1.000000000000000000", "2", "--goal", "5", "--loss-limit", "50"],
    ],
)
def test_huge_amounts_keep_the_columns(capsys, argv):
    assert main(argv) == 0
    header, *rows = capsys.readouterr().out.splitlines()
    for row in rows:
        cells = row.removesuffix("  best").split()
        assert_in_columns(header, row)
        assert all(len(cell) <= 16 for cell in cells[1:])
        if float(cells[0]) >= 1e300:
            assert re.fullmatch(r"-\d\.\d{6}e\+\d{3}", cells[2])


def test_a_base_unit_given_twice_is_one_row(capsys):
    main(["1", "2", "1.00", *SESSION])
    assert [row[0] for row in rows_of(capsys.readouterr().out)] == ["1", "2"]


# The line shows the unit's number, not its text: a control character typed around
# it does not reach the line.
@pytest.mark.parametrize("unit", ["1", "\u20281\x0b"])
def test_a_slow_solve_says_so_on_stderr(capsys, monkeypatch, unit):
    monkeypatch.setattr(cli, "PROGRESS_AFTER", 0)
    main([unit, "--goal", "400", "--loss-limit", "1600"])  # a few tenths of a second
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
        # A dash before an amount is its sign, not an option.
        (["-inf", *SESSION], "argument BASE_UNIT: '-inf' is not an amount of money"),
        (["1", "--goal", "-inf", "--loss-limit", "5"], "--goal: '-inf' is not an amount"),
        (["1", "--goal", "5", "--loss-limit", "-1e5"], "--loss-limit: '-1e5' must be more"),
        (["1", *SESSION, "--table-limit", "-inf"], "--table-limit: '-inf' is not an amount"),
        (["1", *SESSION, "--table-limit", "-0"], "--table-limit: '-0' must be more than 0"),
        (["1", *SESSION, "--zeros"], "--zeros: expected one argument"),
        (["1", *SESSION, "--tabel\nlimit", "5"], "unrecognized arguments: --tabel\\nlimit 5"),
        # The balance is checked as the demo checks it.
        (["1", "--goal", "5", "--loss-limit", "5", "--balance", "-5"], "'-5' must be more than 0"),
        (["1", "--goal", "5", "--loss-limit", "5", "--balance", "0"], "'0' must be more than 0"),
        (
            ["1", "--goal", "5", "--loss-limit", "5", "--balance", "1e300"],
            "--balance: '1e300' is more than 1000000000000; at most that keeps every cent",
        ),
        (["1", *SESSION, "--balance", "199.99"], "--loss-limit cannot be more than --balance"),
        (["1", "--goal", "nan", "--loss-limit", "200"], "'nan' is not an amount of money"),
        (["1", "--goal", "0", "--loss-limit", "200"], "argument --goal: '0' must be more than 0"),
        (["1", "--goal", "5", "--loss-limit", "-1"], "--loss-limit: '-1' must be more than 0"),
        (["1", *SESSION, "--table-limit", "0"], "--table-limit: '0' must be more than 0"),
        (["1", *SESSION, "--outcome-limit", "9"], "--outcome-limit needs --table-limit"),
        (["1", *SESSION, "--la-partage", "--zeros", "2"], "--la-partage is a single-zero rule"),
        (["1", *SESSION, "--balance", "1.001"], "'1.001' has more than two decimals"),
        (["1", "--goal", "50"], "required: --loss-limit"),
        (["1", *SESSION, "--zeros", "3"], "invalid choice: 3"),
        # The option's words, never the API's parameter names.
        (
            ["0.01", "--goal", "1e9", "--loss-limit", "1"],
            "--goal 1e9 and --loss-limit 1 at base unit 0.01 make a state space too large",
        ),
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


def test_a_balance_equal_to_the_loss_limit_is_taken(capsys):
    assert main(["1", "--goal", "5", "--loss-limit", "50", "--balance", "50"]) == 0
    assert rows_of(capsys.readouterr().out)[0][1] == "85.82%"


def closed_pipe():
    """The write end of a pipe whose reader has gone, as `| head -1` leaves it."""
    read, write = os.pipe()
    os.close(read)
    return write


@pytest.mark.parametrize(
    "output, reason",
    [
        pytest.param(closed_pipe, "Broken pipe", id="closed pipe"),
        pytest.param(
            lambda: os.open("/dev/full", os.O_WRONLY),
            "No space left on device",
            id="full disk",
            marks=pytest.mark.skipif(not os.path.exists("/dev/full"), reason="no /dev/full"),
        ),
    ],
)
@pytest.mark.parametrize(
    "argv, what", [([], "the table"), (["--by-goal"], "the table"), (["--help"], "the help")]
)
def test_output_that_cannot_be_written_is_one_line_and_status_1(output, reason, argv, what):
    descriptor = output()
    try:
        done = subprocess.run(
            [sys.executable, "-m", "escalon_odds", "1", *SESSION, *argv],
            stdout=descriptor,
            stderr=subprocess.PIPE,
            text=True,
        )
    finally:
        os.close(descriptor)
    assert done.returncode == 1
    assert done.stderr == f"python -m escalon_odds: error: cannot write {what}: {reason}\n"


# A character that is not printable and the escape the command line shows it as.
WHITESPACE_ESCAPES = [
    ("\t", "\\t"),
    ("\n", "\\n"),
    ("\x0b", "\\x0b"),
    ("\x0c", "\\x0c"),
    ("\r", "\\r"),
    ("\x1c", "\\x1c"),
    ("\x1f", "\\x1f"),
    ("\x85", "\\x85"),
    ("\u2028", "\\u2028"),
    ("\u2029", "\\u2029"),
]
# What no amount holds: Decimal takes only whitespace around its number.
OTHER_ESCAPES = [
    ("\x00", "\\x00"),
    ("\x1b", "\\x1b"),
    ("\x7f", "\\x7f"),
    ("\x9b", "\\x9b"),
    ("\udcff", "\\udcff"),  # a byte that is not UTF-8, in argv by surrogateescape
]


def printable_lines(text):
    """The lines of what was printed, each checked to hold no character that is not
    printable: split at line feeds alone, as a terminal splits them."""
    assert text.endswith("\n")
    lines = text[:-1].split("\n")
    assert all(line.isprintable() for line in lines), lines
    return lines


@pytest.mark.parametrize("char, escape", WHITESPACE_ESCAPES)
def test_a_control_character_in_a_row_shows_as_its_escape(capsys, char, escape):
    plain = ["0.5", "60", "--goal", "5", "--loss-limit", "50"]
    main(plain)
    expected = rows_of(capsys.readouterr().out)
    assert main([f"{char}0.5", *plain[1:]]) == 0
    header, *rows = printable_lines(capsys.readouterr().out)
    assert [row.split() for row in rows] == [[f"{escape}0.5", *expected[0][1:]], expected[1]]
    assert_in_columns(header, rows[0])
    assert main([f"1{char}", "--goal", "2", "--loss-limit", "5", "--by-goal"]) == 0
    curve = printable_lines(capsys.readouterr().out)[1:]
    assert {row.split()[0] for row in curve} == {f"1{escape}"}


@pytest.mark.parametrize("char, escape", WHITESPACE_ESCAPES + OTHER_ESCAPES)
def test_a_control_character_in_an_error_line_shows_as_its_escape(capsys, char, escape):
    cases = [
        # argparse's own words, which echo what was typed
        (["1", *SESSION, f"--x{char}"], f"unrecognized arguments: --x{escape}"),
        ([f"1{char}x", *SESSION], f"'1{escape}x' is not an amount of money"),
    ]
    if (char, escape) in WHITESPACE_ESCAPES:
        cases += [
            # An amount as typed, in the solver's refusal; formatted, as its number.
            (
                ["0.01", "--goal", f"{char}1e9", "--loss-limit", "1"],
                f"--goal {escape}1e9 and --loss-limit 1 at base unit 0.01 make a state space",
            ),
            (
                ["1", *SESSION, "--by-loss-limit", f"900{char}"],
                "--by-loss-limit: 900 is more than --loss-limit",
            ),
        ]
    for argv, message in cases:
        with pytest.raises(SystemExit):
            main(argv)
        (line,) = printable_lines(capsys.readouterr().err)
        assert message in line


def test_a_control_character_in_argv_reaches_no_output_raw():
    done = subprocess.run(
        [sys.executable, "-m", "escalon_odds", b"\x0b555", "--goal", "0.5", "--loss-limit", "0.5"],
        capture_output=True,
    )
    assert done.returncode == 1
    assert done.stdout.splitlines()[1].split()[0] == b"\\x0b555"
    assert all(byte >= 0x20 for byte in done.stdout.replace(b"\n", b""))


@pytest.mark.parametrize(
    "argv, what", [([], "the table"), (["--by-goal"], "the table"), (["--help"], "the help")]
)
def test_a_closed_standard_output_is_one_line_and_status_1(argv, what):
    done = subprocess.run(
        [sys.executable, "-m", "escalon_odds", "1", *SESSION, *argv],
        preexec_fn=lambda: os.close(1),  # as `>&-` leaves it
        stderr=subprocess.PIPE,
        text=True,
    )
    assert done.returncode == 1
    assert done.stderr == (
        f"python -m escalon_odds: error: cannot write {what}: standard output is closed\n"
    )


@pytest.fixture
def unsolved(monkeypatch):
    """Fails the test if anything is solved."""

    def solve(describe, compute):
        raise AssertionError(f"solved {describe} before the refusal")

    monkeypatch.setattr(cli, "solve", solve)


NOT_WRITABLE = "/proc/sys"


@pytest.mark.parametrize(
    "name, problem",
    [
        ("", "the file name is empty"),
        ("odds.txt", "odds.txt is not a picture file name: end it in .png, .svg or .pdf"),
        ("/dev/full", "/dev/full is not a picture file name: end it in .png, .svg or .pdf"),
        ("out", "out is a folder; name a file in it, such as out/odds.png"),
        ("/nonexistent/x.png", "the folder /nonexistent does not exist"),
        pytest.param(
            f"{NOT_WRITABLE}/x.png",
            f"the folder {NOT_WRITABLE} cannot be written",
            marks=pytest.mark.skipif(
                not os.path.isdir(NOT_WRITABLE) or os.access(NOT_WRITABLE, os.W_OK),
                reason=f"{NOT_WRITABLE} is writable here",
            ),
        ),
    ],
)
@pytest.mark.parametrize("curve", [[], ["--by-goal"]])
def test_a_plot_that_cannot_be_written_is_refused_before_the_solve(
    tmp_path, monkeypatch, capsys, unsolved, name, problem, curve
):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "out").mkdir()
    with pytest.raises(SystemExit) as stop:
        main(["1", *SESSION, *curve, "--plot", name])
    assert stop.value.code == 2
    assert capsys.readouterr().err == f"python -m escalon_odds: error: --plot: {problem}\n"
    assert [p.name for p in tmp_path.iterdir()] == ["out"] and not any((tmp_path / "out").iterdir())


def test_without_matplotlib_plot_names_the_extra_before_the_solve(
    tmp_path, monkeypatch, capsys, unsolved
):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    with pytest.raises(SystemExit) as stop:
        main(["1", *SESSION, "--plot", "odds.png"])
    assert stop.value.code == 2
    assert capsys.readouterr().err == (
        "python -m escalon_odds: error: --plot: pictures need matplotlib, which is not"
        " installed: pip install 'escalon[plot]'\n"
    )


@pytest.mark.parametrize("name", ["odds.svg", "odds.PDF", "odds.png"])
def test_the_plot_is_the_very_file_named_and_said_on_stderr(tmp_path, capsys, name):
    pytest.importorskip("matplotlib", reason="--plot draws with matplotlib")
    path = tmp_path / name
    assert main(["1", "2", *SESSION, "--plot", str(path)]) == 0
    assert [p.name for p in tmp_path.iterdir()] == [name]
    start = {".svg": b"<?xml", ".pdf": b"%PDF", ".png": b"\x89PNG"}[path.suffix.lower()]
    assert path.read_bytes().startswith(start)
    assert capsys.readouterr().err == f"python -m escalon_odds: the picture is in {path}\n"

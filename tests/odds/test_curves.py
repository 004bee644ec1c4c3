"""python -m escalon_odds --by-goal, --by-loss-limit and --plot."""

import math

import escalon_odds
import pytest
from escalon_odds import __main__ as cli
from escalon_odds import curves
from escalon_odds.__main__ import main


def rows_of(output, setting):
    first, *rows = output.splitlines()
    assert first.split()[:3] == ["base", "unit", setting.split()[0]]
    return [row.split() for row in rows]


def table_columns(figures):
    return [
        f"{figures.won:.2f}%",
        f"{figures.lost:.2f}%",
        f"{figures.table_limit:.2f}%",
        f"{figures.tied:.2f}%",
        f"{figures.expected_result:.2f}",
        f"{figures.expected_spins:.1f}",
    ]


@pytest.mark.parametrize(
    "options, limit, la_partage, goals",
    [
        ([], math.inf, False, ["1", "2", "3", "4", "5"]),
        (
            ["--la-partage"],
            math.inf,
            True,
            ["0.5", "1", "1.5", "2", "2.5", "3", "3.5", "4", "4.5", "5"],
        ),
        (["--table-limit", "9"], 9, False, ["1", "2", "3", "4", "5"]),
    ],
    ids=["simulator", "partage", "capped"],
)
def test_by_goal_prints_every_goal_from_one_tick(capsys, options, limit, la_partage, goals):
    assert main(["1", "2", "--goal", "5", "--loss-limit", "30", *options, "--by-goal"]) == 0
    rows = rows_of(capsys.readouterr().out, "goal")
    expected = []
    for unit in (1, 2):
        session = escalon_odds.Session(unit, 0, 5, 30, limit, la_partage=la_partage)
        expected += [(str(unit), goal, figures) for goal, figures in session.by_goal()]
    assert [row[:2] for row in rows] == [[unit, curves.shown(goal)] for unit, goal, _ in expected]
    assert [row[1] for row in rows if row[0] == "1"] == goals
    for row, (_, _, figures) in zip(rows, expected, strict=True):
        if options:
            assert row[2:] == table_columns(figures)
        else:
            assert row[2:] == [
                f"{figures.won:.2f}%",
                f"{figures.expected_result:.2f}",
                f"{figures.expected_spins:.1f}",
            ]


def test_by_loss_limit_is_one_solve_a_step_with_its_progress_line(capsys, monkeypatch):
    monkeypatch.setattr(cli, "PROGRESS_AFTER", 0)
    argv = ["0.5", "--goal", "20", "--loss-limit", "100", "--by-loss-limit", "40"]
    assert main([*argv, "--la-partage"]) == 0
    captured = capsys.readouterr()
    rows = rows_of(captured.out, "loss limit")
    assert [row[1] for row in rows] == ["40", "80"]
    for row, limit in zip(rows, (40, 80), strict=True):
        figures = escalon_odds.table_odds(0.5, 0, 20, limit, math.inf, la_partage=True)
        assert row[2:] == table_columns(figures)
    assert captured.err.splitlines() == [
        "computing loss limit 40 at base unit 0.5 ...",
        "computing loss limit 80 at base unit 0.5 ...",
    ]


@pytest.mark.parametrize(
    "argv, message",
    [
        (["--by-goal", "--by-loss-limit", "5"], "--by-goal and --by-loss-limit draw different"),
        (["--by-loss-limit", "60"], "--by-loss-limit: 60 is more than --loss-limit"),
        (["--by-loss-limit", "0"], "--by-loss-limit: '0' must be more than 0"),
    ],
)
def test_a_curve_asked_wrongly_is_one_line_and_status_2(capsys, argv, message):
    with pytest.raises(SystemExit) as stop:
        main(["1", "--goal", "5", "--loss-limit", "50", *argv])
    assert stop.value.code == 2
    (line,) = capsys.readouterr().err.splitlines()
    assert message in line


class Drawn:
    """What a picture of the command line was drawn with, and where it went."""

    def __init__(self, monkeypatch):
        self.pictures = []
        for name in ("draw_curve", "draw_units"):
            monkeypatch.setattr(curves, name, self.keeping(getattr(curves, name)))

    def keeping(self, draw):
        def drawing(*args):
            picture = draw(*args)
            self.pictures.append(picture)
            return picture

        return drawing


@pytest.fixture
def drawn(monkeypatch):
    pytest.importorskip("matplotlib", reason="--plot draws with matplotlib")
    return Drawn(monkeypatch)


def test_plot_of_the_base_units_stacks_their_outcomes(tmp_path, capsys, drawn):
    path = tmp_path / "units.png"
    main(["1", "2", "--goal", "5", "--loss-limit", "30", "--table-limit", "9", "--plot", str(path)])
    assert path.read_bytes().startswith(b"\x89PNG")
    ((axes,),) = [picture.axes for picture in drawn.pictures]
    heights = [bar.get_height() for bar in axes.patches]
    odds = [escalon_odds.table_odds(unit, 0, 5, 30, 9) for unit in (1, 2)]
    # Bars by outcome, then by unit: won of each unit, lost of each ...
    assert heights == pytest.approx([f[k] for k in range(4) for f in odds])
    best = max((1, 2), key=lambda unit: odds[unit - 1].won)
    assert [t.get_text() for t in axes.get_xticklabels()] == [
        f"{unit}\nbest" if unit == best else f"{unit}" for unit in (1, 2)
    ]
    assert capsys.readouterr().err == f"python -m escalon_odds: the picture is in {path}\n"


@pytest.mark.parametrize(
    "curve, panels", [(["--by-goal"], 1), (["--by-loss-limit", "10"], 2)], ids=["goal", "loss"]
)
def test_plot_of_a_curve_draws_what_it_printed(tmp_path, capsys, drawn, curve, panels):
    path = tmp_path / "curve.png"
    main(["1", "2", "--goal", "5", "--loss-limit", "30", *curve, "--plot", str(path)])
    assert path.read_bytes().startswith(b"\x89PNG")
    rows = rows_of(capsys.readouterr().out, "goal" if panels == 1 else "loss limit")
    (picture,) = drawn.pictures
    assert len(picture.axes) == panels
    curves_of = [
        [line for line in axes.lines if len(line.get_xdata()) > 1 and line.get_linestyle() == "-"]
        for axes in picture.axes
    ]
    for unit, line in zip(("1", "2"), curves_of[0], strict=True):
        printed = [row for row in rows if row[0] == unit]
        assert list(line.get_xdata()) == [float(row[1]) for row in printed]
        assert [f"{y:.2f}%" for y in line.get_ydata()] == [row[2] for row in printed]
        assert line.get_label().startswith(f"base unit {unit}")
    if panels == 2:
        for unit, line in zip(("1", "2"), curves_of[1][:2], strict=True):
            printed = [row for row in rows if row[0] == unit]
            assert [f"{y:.2f}" for y in line.get_ydata()] == [row[3] for row in printed]
    # The best at the setting played is drawn bold and named so; the setting is marked.
    best = max(curves_of[0], key=lambda line: line.get_ydata()[-1])
    assert best.get_label().endswith("(best)") and best.get_linewidth() > 2
    for axes in picture.axes:
        (played,) = [line for line in axes.lines if line.get_label().endswith("played")]
        assert played.get_xdata()[0] == (5 if panels == 1 else 30)
        assert axes.get_xlabel() == ("goal" if panels == 1 else "loss limit") + " (money)"

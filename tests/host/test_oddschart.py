"""The host's part of the odds chart: the search's estimates and their interval, drawn
beside the exact figures of every base unit as the demo draws them."""

from types import SimpleNamespace

import pytest

from .conftest import load


@pytest.fixture
def oddschart():
    return load("oddschart")


def odds(percentage):
    return SimpleNamespace(percentage=percentage)


def split(won, lost, table_limit, tied, expected_result, expected_spins):
    return SimpleNamespace(
        won=won,
        lost=lost,
        table_limit=table_limit,
        tied=tied,
        expected_result=expected_result,
        expected_spins=expected_spins,
    )


@pytest.mark.parametrize(
    "percentage, low, high",
    [
        # Wilson bounds worked by hand with z = 1.96 and n = 10000.
        (50.0, 49.0202, 50.9798),
        (70.0, 69.0943, 70.8904),
        (0.0, 0.0, 0.0384),
        (100.0, 99.9616, 100.0),
    ],
)
def test_the_interval_is_wilsons_for_ten_thousand_runs(oddschart, percentage, low, high):
    got_low, got_high = oddschart.interval95(percentage)
    assert got_low == pytest.approx(low, abs=2e-4)
    assert got_high == pytest.approx(high, abs=2e-4)


def test_fewer_runs_give_a_wider_interval(oddschart):
    narrow, wide = oddschart.interval95(70.0), oddschart.interval95(70.0, runs=100)
    assert wide[0] < narrow[0] < 70.0 < narrow[1] < wide[1]


def test_the_chart_shows_every_base_unit_and_marks_the_one_played(oddschart, pictures, tmp_path):
    candidates = [
        oddschart.Candidate(0.5, 69.3, odds(69.21), split(60.0, 40.0, 0.0, 0.0, -21.15, 152.9)),
        oddschart.Candidate(1, 70.9, odds(70.85), split(50.0, 20.0, 25.0, 5.0, -15.45, 77.4)),
        oddschart.Candidate(2, None, odds(71.60), None),
        oddschart.Candidate(5, 71.5, None, split(70.0, 30.0, 0.0, 0.0, 3.5, 16.1)),
    ]
    distribution = [(-200, 0.25), (-150, 0.05), (51, 0.6), (52, 0.1)]
    figure = pictures.odds_chart(
        pictures.Settings((0.5, 1, 2, 5), 50, 200, currency="EUR"),
        1,
        [c.base_unit for c in candidates],
        [c.table for c in candidates],
        [c.exact for c in candidates],
        beside=oddschart.estimates(candidates),
        session=(distribution, None, None),
    )
    chance, spread, curve, heat = figure.axes
    # The four outcomes stack per base unit the table's odds are known for.
    stacks = {}
    outcomes = [c for c in chance.containers if hasattr(c, "patches")]
    assert [c.get_label() for c in outcomes] == [
        "won at the table",
        "lost at the table",
        "table limit at the table",
        "tied at the table",
    ]
    for bar in (bar for container in outcomes for bar in container.patches):
        if bar.get_height():
            stacks.setdefault(round(bar.get_x() + bar.get_width() / 2), []).append(
                (bar.get_y(), bar.get_height())
            )
    assert stacks == {
        0: [(0.0, 60.0), (60.0, 40.0)],
        1: [(0.0, 50.0), (50.0, 20.0), (70.0, 25.0), (95.0, 5.0)],
        3: [(0.0, 70.0), (70.0, 30.0)],
    }
    (exact,) = [line for line in chance.get_lines() if line.get_label().startswith("exact")]
    assert list(exact.get_ydata()) == [69.21, 70.85, 71.60]
    assert [round(x) for x in exact.get_xdata()] == [0, 1, 2]
    (estimates,) = chance.containers[-1:]
    assert list(estimates.lines[0].get_ydata()) == [69.3, 70.9, 71.5]
    assert [round(x) for x in estimates.lines[0].get_xdata()] == [0, 1, 3]
    low, high = oddschart.interval95(70.9)
    (bars,) = estimates.lines[2]
    assert bars.get_segments()[1][:, 1].tolist() == pytest.approx([low, high])
    assert [t.get_text() for t in chance.get_legend().get_texts()][:4] == [
        c.get_label() for c in outcomes
    ]
    ticks = [t.get_text() for t in chance.get_xticklabels()]
    assert ticks == [
        "0.5\nexpected (EUR)\n-21.15\n153 spins",
        "1\n(played)\nexpected (EUR)\n-15.45\n77 spins",
        "2",
        "5\n(best here)\nexpected (EUR)\n+3.50\n16 spins",
    ]

    # The result of the base unit played, in percent, between the two limits marked.
    heights = [bar.get_height() for bar in spread.patches]
    assert sum(heights) == pytest.approx(100)
    assert {(line.get_label(), line.get_xdata()[0]) for line in spread.get_lines()} == {
        ("goal +50", 50),
        ("loss limit -200", -200),
    }
    assert spread.get_xlabel() == "final balance minus starting balance (EUR)"

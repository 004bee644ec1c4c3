"""The odds chart: its interval, and what each panel shows for each base unit."""

import itertools
from types import SimpleNamespace

import pytest

from .conftest import load


@pytest.fixture
def oddschart(matplotlib):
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


def test_the_chart_shows_every_base_unit_and_marks_the_one_played(oddschart, tmp_path):
    candidates = [
        oddschart.Candidate(0.5, 69.3, odds(69.21), split(60.0, 40.0, 0.0, 0.0, -21.15, 152.9)),
        oddschart.Candidate(1, 70.9, odds(70.85), split(50.0, 20.0, 25.0, 5.0, -15.45, 77.4)),
        oddschart.Candidate(2, None, odds(71.60), None),
        oddschart.Candidate(5, 71.5, None, split(70.0, 30.0, 0.0, 0.0, 3.5, 16.1)),
    ]
    distribution = [(-200, 0.25), (-150, 0.05), (51, 0.6), (52, 0.1)]
    path = tmp_path / "Escalon-odds.png"
    figure = oddschart.draw(path, candidates, "a session", "EUR", 1, distribution, 50, 200)
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert [p.name for p in tmp_path.iterdir()] == ["Escalon-odds.png"]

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
        "5\nexpected (EUR)\n+3.50\n16 spins",
    ]

    # The result of the base unit played, in percent, between the two limits marked.
    heights = [bar.get_height() for bar in spread.patches]
    assert sum(heights) == pytest.approx(100)
    assert heights[0] == pytest.approx(25) and heights[-1] == pytest.approx(70)
    assert {(line.get_label(), line.get_xdata()[0]) for line in spread.get_lines()} == {
        ("goal +50", 50),
        ("loss limit -200", -200),
    }
    assert spread.get_xlabel() == "final balance minus starting balance (EUR)"


@pytest.mark.parametrize(
    "distribution, most, centres, width, masses",
    [
        # Results a step apart: a bar each.
        ([(-2, 0.5), (0, 0.25), (1, 0.25)], 60, [-2, 0, 1], 1, [0.5, 0.25, 0.25]),
        ([(7.5, 1.0)], 60, [7.5], 1, [1.0]),
        # Spread wide: each bar takes the results nearest its centre.
        (
            [(0, 0.5), (10, 0.125), (50, 0.125), (100, 0.25)],
            2,
            [0, 50, 100],
            50,
            [0.625, 0.125, 0.25],
        ),
    ],
)
def test_the_distribution_is_summed_into_bars(
    oddschart, distribution, most, centres, width, masses
):
    assert oddschart.binned(distribution, most) == (centres, width, pytest.approx(masses))


def test_a_failed_write_leaves_no_part_file(oddschart, tmp_path):
    candidates = [oddschart.Candidate(1, 50.0, odds(50.0))]
    target = tmp_path / "missing" / "Escalon-odds.png"
    with pytest.raises(FileNotFoundError):
        oddschart.draw(target, candidates, "a session", "EUR", 1)
    assert not target.parent.exists()


def test_a_chart_with_nothing_known_still_draws_without_a_warning(oddschart, tmp_path, recwarn):
    oddschart.draw(tmp_path / "Escalon-odds.png", [oddschart.Candidate(5, None, None)], "", "", 1)
    assert (tmp_path / "Escalon-odds.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert not recwarn.list


def texts_of(figure):
    """Every piece of text the figure shows, by where it stands: the tick labels, the
    axis labels and titles, each legend as one box, the title of the chart."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg

    renderer = FigureCanvasAgg(figure).get_renderer()
    figure.draw(renderer)
    shown = []
    for axes in figure.axes:
        for axis in (axes.xaxis, axes.yaxis):
            low, high = sorted(axis.get_view_interval())
            for tick in axis.get_major_ticks():
                if tick.label1.get_visible() and tick.label1.get_text():
                    if low - 1e-9 * abs(high - low) <= tick.get_loc() <= high + 1e-9 * abs(high):
                        shown.append(tick.label1)
            shown.append(axis.label)
        shown += [axes.title, *axes.texts]
        if axes.get_legend():
            shown.append(axes.get_legend())
    shown.append(figure._suptitle)
    boxes = [
        (getattr(t, "get_text", lambda: "legend")(), t.get_window_extent(renderer))
        for t in shown
        if t is not None and (not hasattr(t, "get_text") or t.get_text())
    ]
    return boxes, figure.bbox


def many_units(oddschart, count, result, spins):
    units = [0.1, 0.2, 0.5, 1, 2, 5, 10, 25][:count]
    return [
        oddschart.Candidate(
            unit,
            60.0 + n,
            odds(61.0 + n),
            split(60.0 + n, 30.0 - n, 8.0, 2.0, result - n, spins - n),
        )
        for n, unit in enumerate(units)
    ]


@pytest.mark.parametrize(
    "count, result, spins, goal, max_loss",
    [
        (8, -1234567.89, 1234567, 1000000, 2000000),
        (8, -9999999.99, 9999999, 9999999, 9999999),
        (6, -44.32, 728.4, 50, 200),
        (4, -229.47, 1703.2, 400, 400),
    ],
)
def test_no_text_runs_into_another(oddschart, tmp_path, count, result, spins, goal, max_loss):
    candidates = many_units(oddschart, count, result, spins)
    by_goal = [(goal * n / 40, 100 - 2 * n) for n in range(1, 41)]
    grid = oddschart.Grid(
        [goal * n / 40 for n in range(1, 41)],
        [max_loss * n / 10 for n in range(1, 11)],
        [[(10 * i + j) % 100 for j in range(40)] for i in range(10)],
    )
    distribution = [(-max_loss, 0.3), (0.0, 0.1), (goal, 0.6)]
    figure = oddschart.draw(
        tmp_path / "odds.png",
        candidates,
        f"Escalon at Aurora Palace, Immersive Roulette: even-money limit 2000, no la partage\n"
        f"balance 9999999, goal +{goal}, loss limit {max_loss}",
        "EUR",
        2,
        distribution,
        goal,
        max_loss,
        by_goal,
        grid,
    )
    boxes, page = texts_of(figure)
    assert sum("expected (EUR)" in text for text, _ in boxes) == count
    for (one, a), (other, b) in itertools.combinations(boxes, 2):
        assert not a.overlaps(b), f"{one!r} runs into {other!r}"
    for text, box in boxes:
        assert page.x0 <= box.x0 and box.x1 <= page.x1, f"{text!r} leaves the chart"
        assert page.y0 <= box.y0 and box.y1 <= page.y1, f"{text!r} leaves the chart"


# A goal between two ticks is reached at the tick above it.
@pytest.mark.parametrize("goal", [30, 25])
def test_the_curve_and_the_heat_map_mark_the_session_played(oddschart, tmp_path, goal):
    candidates = [oddschart.Candidate(1, 70.9, odds(70.85), split(50, 20, 25, 5, -15.45, 77.4))]
    by_goal = [(10, 90.0), (20, 80.0), (30, 65.0)]
    grid = oddschart.Grid([10, 20, 30], [100, 200], [[70.0, 50.0, 30.0], [90.0, 80.0, 65.0]])
    figure = oddschart.draw(
        tmp_path / "odds.png", candidates, "", "EUR", 1, None, goal, 200, by_goal, grid
    )
    _chance, _spread, curve, heat, colours = figure.axes
    line, played = curve.get_lines()
    assert list(line.get_xdata()) == [10, 20, 30] and list(line.get_ydata()) == [90, 80, 65]
    assert (list(played.get_xdata()), list(played.get_ydata())) == ([30], [65.0])
    assert played.get_label() == "session played: 65.00%"
    assert curve.get_xlabel() == "goal (EUR)"
    (mesh,) = heat.collections
    assert mesh.get_array().tolist() == [[70, 50, 30], [90, 80, 65]]
    assert mesh.get_clim() == (0, 100)
    (star,) = heat.get_lines()
    assert (list(star.get_xdata()), list(star.get_ydata())) == ([goal], [200])
    assert (heat.get_xlabel(), heat.get_ylabel()) == ("goal (EUR)", "loss limit (EUR)")
    assert colours.get_ylabel() == "chance of the goal (%)"


def test_without_the_curves_their_panels_say_not_known(oddschart, tmp_path):
    figure = oddschart.draw(
        tmp_path / "odds.png", [oddschart.Candidate(1, 50.0, odds(50.0))], "", "EUR", 1
    )
    _chance, spread, curve, heat = figure.axes
    for axes in (spread, curve, heat):
        assert [text.get_text() for text in axes.texts] == ["not known"]

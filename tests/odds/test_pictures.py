"""escalon_odds.pictures: the outcome each result ends in, the charts' titles and
colours, and charts at their extremes whose texts cover no data and no other text."""

import math
import sys
from pathlib import Path

import escalon_odds
import pytest
from escalon_odds import pictures

sys.path.insert(0, str(Path(__file__).parents[1]))
from exact_model import session as exact_session  # noqa: E402

WORDS = {"Won": "won", "Lost": "lost", "Table Limit": "table_limit", "Tied": "tied"}


@pytest.fixture(scope="module")
def matplotlib():
    return pytest.importorskip("matplotlib", reason="the pictures are drawn with matplotlib")


# (base_unit, initial_balance, goal, max_loss, stake_limit, outcome_limit)
SESSIONS = [
    (1, 100, 10, 30, math.inf, None),
    (1, 100, 12, 40, 9, None),
    (1, 100, 12, 40, 9, 20),
    (2, 100, 14, 50, 17, 16),
    (0.5, 100, 6, 25, 4.5, None),
]


@pytest.mark.parametrize("amounts", SESSIONS, ids=str)
def test_a_result_is_given_the_outcome_that_ends_there_or_none(amounts):
    base_unit, balance, goal, max_loss, limit, outcome_limit = amounts
    split, _ = exact_session(*amounts)
    odds = escalon_odds.table_odds(*amounts)
    settings = pictures.Settings((base_unit,), goal, max_loss, stake_limit=limit)
    by_result = {}
    for (word, result), chance in split.items():
        if chance:
            by_result.setdefault(float(result), set()).add(WORDS[word])
    told = 0
    for result, words in by_result.items():
        named = pictures.ending(result, settings, base_unit, odds)
        # Never a wrong outcome; where the result comes from two, neither is named.
        assert named is None or words == {named}, (result, words, named)
        told += named is not None
    # Only within a step of the table limit above the loss limit can the result not tell.
    assert told >= 0.75 * len(by_result)


def test_the_results_are_stacked_by_the_outcome_that_ends_there(matplotlib):
    amounts = (1, 100, 20, 60, 10, 8)
    session = escalon_odds.Session(*amounts)
    settings = pictures.Settings((1,), 20, 60, 100, stake_limit=10, outcome_limit=8)
    figure = pictures.new_figure(6, 4)
    axes = figure.add_subplot()
    pictures.results_panel(axes, session.results(), settings, 1, session.odds)
    shares = {
        bars.get_label(): sum(bar.get_height() for bar in bars.patches) for bars in axes.containers
    }
    colours = {bars.get_label(): bars.patches[0].get_facecolor()[:3] for bars in axes.containers}
    assert shares["won"] == pytest.approx(session.odds.won)
    mixed = shares.get("more than one outcome ends here", 0)
    for field in ("lost", "table_limit", "tied"):
        label = pictures.LABEL[field]
        assert shares.get(label, 0) <= getattr(session.odds, field) + 1e-9
        assert shares.get(label, 0) + mixed >= getattr(session.odds, field) - 1e-9
    assert sum(shares.values()) == pytest.approx(100)
    from matplotlib.colors import to_rgb

    for _, label, colour in pictures.OUTCOMES:
        if label in colours:
            assert colours[label] == pytest.approx(to_rgb(colour))
    marked = {line.get_label(): line.get_xdata()[0] for line in axes.get_lines()}
    assert marked == {"goal +20": 20, "loss limit -60": -60}
    assert axes.get_xlabel() == "final balance minus starting balance (money)"


@pytest.mark.parametrize(
    "settings, title",
    [
        (
            pictures.Settings((0.5, 1), 50, 200),
            "A wheel with one zero, no table limit, no la partage\n"
            "base units 0.5, 1, goal +50, loss limit 200",
        ),
        (
            pictures.Settings(
                (1,),
                400,
                400,
                2000,
                "Escalon at Harbour Lights, Roulette Lite",
                stake_limit=40,
                outcome_limit=30,
                currency="GBP",
            ),
            'Escalon at Harbour Lights, Roulette Lite: one zero, table limit 40 ("Table Limit"'
            " above 30), no la partage\nbase unit 1, balance 2000, goal +400, loss limit 400"
            " (GBP)",
        ),
        (
            pictures.Settings((5,), 10, 20, zeros=2, stake_limit=100, outcome_limit=100),
            "A wheel with 0 and 00, table limit 100, no la partage\n"
            "base unit 5, goal +10, loss limit 20",
        ),
        (
            pictures.Settings((1,), 10, 20, la_partage=True),
            "A wheel with one zero, no table limit, la partage\nbase unit 1, goal +10,"
            " loss limit 20",
        ),
    ],
    ids=["simulator", "table", "two zeros", "la partage"],
)
def test_the_title_says_the_sessions_settings(settings, title):
    assert settings.title() == title


@pytest.mark.parametrize(
    "name, problem",
    [
        ("", "the file name is empty"),
        ("odds.txt", "odds.txt is not a picture file name: end it in .png, .svg or .pdf"),
        ("/dev/full", "/dev/full is not a picture file name: end it in .png, .svg or .pdf"),
        ("missing/odds.png", "the folder missing does not exist"),
        (".", ". is a folder; name a file in it, such as odds.png"),
        ("odds.PNG", None),
        ("odds.svg", None),
        ("odds.pdf", None),
    ],
)
def test_a_picture_path_is_checked_before_anything_is_drawn(tmp_path, monkeypatch, name, problem):
    monkeypatch.chdir(tmp_path)
    assert pictures.path_problem(name) == problem


def test_without_matplotlib_the_extra_is_named(monkeypatch):
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    assert pictures.missing() == (
        "pictures need matplotlib, which is not installed: pip install 'escalon[plot]'"
    )


def crowded(figure):
    # Imported only here: it reads the figure with numpy, which comes with matplotlib.
    from crowding import crowded as found

    return found(figure)


UNITS = [0.1, 0.2, 0.5, 1, 2, 5, 10, 25]
# (base units, goal, loss limit, balance, expected result, the table-limit share)
EXTREMES = {
    "one unit, one digit": ([1], 1, 2, 5, -0.5, 0.0),
    "eight units, seven digits": (UNITS, 9999999, 9999999, 9999999, -9999999.99, 0.0),
    "one unit, seven digits": ([25], 1000000, 2000000, 9999999, -1234567.89, 0.0),
    "eight units of seven digits": (
        [1000000 + 100000 * n for n in range(8)],
        5000000,
        9000000,
        9999999,
        -9999999.99,
        0.0,
    ),
    "table limit": (UNITS[:3], 400, 400, 2000, -205.28, 93.0),
    "goal of one tick": (UNITS[3:5], 1, 200, 500, -0.18, 0.0),
}


def odds_of(count, result, table_limit):
    won = 7.0 if table_limit else 60.0
    return [
        escalon_odds.TableOdds(
            won + n, 100 - won - table_limit - n, table_limit, 0.0, result - n, 9999999 - n
        )
        for n in range(count)
    ]


def drawn_extremes(case):
    units, goal, loss_limit, balance, result, table_limit = EXTREMES[case]
    settings = pictures.Settings(
        tuple(units),
        goal,
        loss_limit,
        balance,
        "Escalon at Aurora Palace, Immersive Roulette",
        stake_limit=40 if table_limit else 2000,
        outcome_limit=30 if table_limit else None,
        currency="EUR",
    )
    table = odds_of(len(units), result, table_limit)
    search = [escalon_odds.Odds(f.won + 1, f.expected_result, f.expected_spins) for f in table]
    ticks = max(1, min(40, int(goal)))
    by_goal = [(goal * n / ticks, 100 - 2 * n) for n in range(1, ticks + 1)]
    grid = pictures.Grid(
        [g for g, _ in by_goal],
        [loss_limit * n / 12 for n in range(1, 13)],
        [[(10 * i + j) % 100 for j in range(ticks)] for i in range(12)],
    )
    distribution = [(-loss_limit + 1, 0.2), (-loss_limit / 3, 0.1), (0.0, 0.1), (goal, 0.6)]
    played = units[-1]
    odds_chart = pictures.odds_chart(
        settings,
        played,
        units,
        table,
        search,
        session=(distribution, by_goal, grid),
    )
    rows = list(zip(units, table, strict=True))
    at_table = pictures.units_chart(settings, rows, True, units[0])
    simulator = pictures.units_chart(settings, list(zip(units, search, strict=True)), False, None)
    curve = pictures.curve_chart(
        settings,
        "goal",
        [(unit, g, f) for unit, f in rows for g, _ in by_goal],
        lambda f: f.won,
        units[0],
    )
    limits = [loss_limit * n / 12 for n in range(1, 13)]
    loss_curve = pictures.curve_chart(
        settings,
        "loss limit",
        [(unit, limit, f) for unit, f in rows for limit in limits],
        lambda f: f.won,
        None,
    )
    return {
        "odds": odds_chart,
        "units": at_table,
        "chances": simulator,
        "goal": curve,
        "loss": loss_curve,
    }


@pytest.mark.parametrize("case", EXTREMES)
def test_no_text_covers_data_or_another_text_at_the_extremes(matplotlib, tmp_path, case):
    for name, figure in drawn_extremes(case).items():
        # Kept, to be looked at: pytest --basetemp keeps them in one place.
        pictures.save(figure, tmp_path / f"{name}.png")
        assert crowded(figure) == [], name


def test_the_odds_chart_marks_the_played_and_the_best_base_unit(matplotlib):
    figures = odds_of(3, -10.0, 0.0)
    figures[1] = escalon_odds.TableOdds(70.0, 30.0, 0.0, 0.0, -1.5, 12.0)
    figure = pictures.odds_chart(
        pictures.Settings((0.5, 1, 2), 50, 200, currency="EUR"),
        2,
        [0.5, 1, 2],
        figures,
        [None, None, None],
    )
    chance = figure.axes[0]
    ticks = [t.get_text().split("\n")[:2] for t in chance.get_xticklabels()]
    assert ticks == [["0.5", "expected (EUR)"], ["1", "(best here)"], ["2", "(played)"]]
    labels = [t.get_text() for t in chance.get_legend().get_texts()]
    assert labels == [f"{label} at the table" for _, label, _ in pictures.OUTCOMES]
    for bars, (_, _, colour) in zip(chance.containers, pictures.OUTCOMES, strict=True):
        from matplotlib.colors import to_rgb

        assert bars.patches[0].get_facecolor()[:3] == pytest.approx(to_rgb(colour))
    # Nothing known of the session played: its panels say so.
    for axes in figure.axes[1:]:
        assert [text.get_text() for text in axes.texts] == ["not known"]


def test_a_picture_is_written_to_the_very_file_named(matplotlib, tmp_path):
    figure = pictures.new_figure(2, 2)
    for name, start in (("a.png", b"\x89PNG"), ("b.svg", b"<?xml"), ("c.pdf", b"%PDF")):
        pictures.save(figure, tmp_path / name)
        assert (tmp_path / name).read_bytes().startswith(start)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.png", "b.svg", "c.pdf"]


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
def test_the_distribution_is_summed_into_bars(distribution, most, centres, width, masses):
    got_centres, got_width, bars = pictures.binned(distribution, most)
    assert (got_centres, got_width) == (centres, width)
    assert [sum(p for _, p in pairs) for pairs in bars] == pytest.approx(masses)


# A goal between two ticks is reached at the tick above it.
@pytest.mark.parametrize("goal", [30, 25])
def test_the_curve_and_the_heat_map_mark_the_session_played(matplotlib, goal):
    settings = pictures.Settings((1,), goal, 200, currency="EUR")
    by_goal = [(10, 90.0), (20, 80.0), (30, 65.0)]
    grid = pictures.Grid([10, 20, 30], [100, 200], [[70.0, 50.0, 30.0], [90.0, 80.0, 65.0]])
    figure = pictures.odds_chart(settings, 1, [1], [None], [None], session=(None, by_goal, grid))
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


def test_a_failed_write_leaves_no_part_file(matplotlib, tmp_path):
    target = tmp_path / "missing" / "odds.png"
    with pytest.raises(FileNotFoundError):
        pictures.save(pictures.new_figure(2, 2), target)
    assert not target.parent.exists() and not list(tmp_path.iterdir())


def test_a_chart_with_nothing_known_draws_without_a_warning(matplotlib, tmp_path, recwarn):
    settings = pictures.Settings((5,), 1, 2)
    pictures.save(pictures.odds_chart(settings, 5, [5], [None], [None]), tmp_path / "o.png")
    assert (tmp_path / "o.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert not recwarn.list


def test_the_check_sees_a_legend_over_data_and_a_text_over_a_text(matplotlib):
    figure = pictures.new_figure(4, 3)
    axes = figure.add_subplot()
    axes.plot([0, 1], [1, 0], label="a line from the top left")
    axes.legend(loc="upper left")
    axes.text(0.1, 0.1, "one", transform=axes.transAxes)
    axes.text(0.1, 0.1, "two", transform=axes.transAxes)
    problems = crowded(figure)
    assert any("covers 'a line from the top left'" in problem for problem in problems)
    assert "'one' runs into 'two'" in problems

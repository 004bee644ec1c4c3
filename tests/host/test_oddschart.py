"""The odds chart: its interval, and what each panel shows for each base unit."""

from types import SimpleNamespace

import pytest

from .conftest import load


@pytest.fixture
def oddschart(matplotlib):
    return load("oddschart")


def odds(percentage, expected_result, expected_spins):
    return SimpleNamespace(
        percentage=percentage, expected_result=expected_result, expected_spins=expected_spins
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
        oddschart.Candidate(0.5, 69.3, odds(69.21, -21.15, 152.9)),
        oddschart.Candidate(1, 70.9, odds(70.85, -15.45, 77.4)),
        oddschart.Candidate(2, None, odds(71.60, 3.5, 39.3)),
        oddschart.Candidate(5, 71.5, None),
    ]
    path = tmp_path / "Escalon-odds.png"
    figure = oddschart.draw(path, candidates, "a session", "EUR", 1)
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert [p.name for p in tmp_path.iterdir()] == ["Escalon-odds.png"]

    chance, result = figure.axes
    (exact,) = [line for line in chance.get_lines() if line.get_label() == "exact chance"]
    assert list(exact.get_ydata()) == [69.21, 70.85, 71.60]
    assert [round(x) for x in exact.get_xdata()] == [0, 1, 2]
    (estimates,) = chance.containers
    assert list(estimates.lines[0].get_ydata()) == [69.3, 70.9, 71.5]
    assert [round(x) for x in estimates.lines[0].get_xdata()] == [0, 1, 3]
    low, high = oddschart.interval95(70.9)
    (bars,) = estimates.lines[2]
    assert bars.get_segments()[1][:, 1].tolist() == pytest.approx([low, high])

    assert [round(bar.get_height(), 2) for bar in result.patches if bar.get_width() == 0.5] == [
        -21.15,
        -15.45,
        3.5,
    ]
    texts = [t.get_text() for t in result.texts]
    assert texts == ["-21.15\nabout 153 spins", "-15.45\nabout 77 spins", "+3.50\nabout 39 spins"]
    ticks = [t.get_text() for t in result.get_xticklabels()]
    assert ticks == ["0.5", "1\n(played)", "2", "5"]
    assert result.get_ylabel() == "expected result (EUR)"


def test_a_failed_write_leaves_no_part_file(oddschart, tmp_path):
    candidates = [oddschart.Candidate(1, 50.0, odds(50.0, -1.0, 10.0))]
    target = tmp_path / "missing" / "Escalon-odds.png"
    with pytest.raises(FileNotFoundError):
        oddschart.draw(target, candidates, "a session", "EUR", 1)
    assert not target.parent.exists()


def test_a_chart_with_nothing_known_still_draws_without_a_warning(oddschart, tmp_path, recwarn):
    oddschart.draw(tmp_path / "Escalon-odds.png", [oddschart.Candidate(5, None, None)], "", "", 1)
    assert (tmp_path / "Escalon-odds.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert not recwarn.list

"""The demo's odds chart: per base unit, how a session at the table ends beside the
search's estimate with its 95% interval; for the base unit played, the spread of its
result, its chance against the goal, and a heat map of the chance over goal and loss
limit."""

import math
import os
from dataclasses import dataclass
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
from matplotlib.figure import Figure  # noqa: E402
from matplotlib.ticker import MaxNLocator  # noqa: E402

# Runs behind one estimate, and the normal quantile of a two-sided 95% interval.
RUNS = 10000
Z95 = 1.959963984540054
# The four ways a session at the table ends, in the order of the figures, with their colours.
OUTCOMES = (
    ("won", "won", "tab:green"),
    ("lost", "lost", "tab:red"),
    ("table_limit", "table limit", "tab:purple"),
    ("tied", "tied", "tab:grey"),
)
# Bars across the span of the result's distribution: few enough to read.
MOST_BINS = 60
# Amount ticks on a panel half the chart wide: room for seven digits each.
AMOUNT_TICKS = 5
TICK_FONT = 8


@dataclass(frozen=True)
class Grid:
    """The chance of the goal at the table, in percent, for every goal and loss limit:
    chances[i][j] is that of loss_limits[i] and goals[j]."""

    goals: list
    loss_limits: list
    chances: list


@dataclass(frozen=True)
class Candidate:
    base_unit: object
    estimate: float | None  # percent; None when the search does not try the base unit
    exact: object | None  # the exact odds of the search's game; None when not known
    table: object | None = None  # the exact odds at the table; None when not known


def interval95(percentage, runs=RUNS):
    """The Wilson score interval, in percent, of an estimate from `runs` runs.

    Unlike the plain normal interval it keeps a width at 0% and 100%.
    """
    share = percentage / 100
    z2 = Z95 * Z95
    centre = (share + z2 / (2 * runs)) / (1 + z2 / runs)
    half = Z95 * math.sqrt(share * (1 - share) / runs + z2 / (4 * runs * runs)) / (1 + z2 / runs)
    return max(0.0, centre - half) * 100, min(1.0, centre + half) * 100


def binned(distribution, most=MOST_BINS):
    """The (result, probability) pairs as bars: their centres, their common width and
    their probabilities.

    A bar is as wide as the closest two results lie apart, or as a `most`th of the
    whole span if that is wider; the results nearest each centre add up in its bar.
    """
    values = [result for result, _ in distribution]
    low, span = values[0], values[-1] - values[0]
    gap = min((b - a for a, b in zip(values, values[1:], strict=False)), default=1.0)
    width = max(gap, span / most) if span else 1.0
    masses = {}
    for result, probability in distribution:
        bar = round((result - low) / width)
        masses[bar] = masses.get(bar, 0.0) + probability
    return [low + bar * width for bar in masses], width, list(masses.values())


def draw(
    path,
    candidates,
    title,
    currency,
    played,
    distribution=None,
    goal=None,
    max_loss=None,
    by_goal=None,
    grid=None,
):
    """Writes the chart to `path` as a PNG, never leaving half a file behind.

    `by_goal` holds (goal, chance in percent) of the base unit played at the table,
    `grid` its chance over goal and loss limit; either may be None (not known).
    """
    figure = Figure(figsize=(12, 13), dpi=100, layout="constrained")
    rows = figure.add_gridspec(3, 2, height_ratios=[3, 2, 2.4])
    chance = figure.add_subplot(rows[0, :])
    spread = figure.add_subplot(rows[1, 0])
    curve = figure.add_subplot(rows[1, 1])
    heat = figure.add_subplot(rows[2, :])
    spots = range(len(candidates))
    unit = f" ({currency})" if currency else ""
    draw_outcomes(chance, candidates, played)
    figure.suptitle(title, fontsize=10)
    chance.set_ylabel("chance (%)")
    chance.set_ylim(0, 105)
    chance.grid(alpha=0.3, axis="y")
    chance.set_xticks(list(spots), [tick(c, played, currency) for c in candidates])
    chance.tick_params(axis="x", labelsize=TICK_FONT)
    chance.set_xlabel("base unit")
    handles, labels = chance.get_legend_handles_labels()
    if handles:
        # In the order they are drawn in: the outcomes first, then the two chances.
        # Above the panel, so that the base units have the chart's whole width.
        order = sorted(range(len(labels)), key=lambda n: not labels[n].endswith("at the table"))
        chance.legend(
            [handles[n] for n in order],
            [labels[n] for n in order],
            loc="lower center",
            bbox_to_anchor=(0.5, 1.0),
            ncols=3,
            fontsize=8,
        )
    draw_spread(spread, distribution, goal, max_loss)
    spread.set_title(f"result of a session with base unit {played} at the table", fontsize=10)
    spread.set_xlabel(f"final balance minus starting balance{unit}")
    spread.set_ylabel("chance (%)")
    spread.grid(alpha=0.3, axis="y")
    draw_curve(curve, by_goal, goal)
    curve.set_title(f"chance against the goal, base unit {played} at the table", fontsize=10)
    curve.set_xlabel(f"goal{unit}")
    curve.set_ylabel("chance of the goal (%)")
    curve.grid(alpha=0.3)
    draw_grid(figure, heat, grid, goal, max_loss)
    heat.set_title(
        f"chance of the goal over goal and loss limit, base unit {played} at the table",
        fontsize=10,
    )
    heat.set_xlabel(f"goal{unit}")
    heat.set_ylabel(f"loss limit{unit}")
    for axes in (spread, curve, heat):
        readable_amounts(axes)

    path = Path(path)
    temporary = path.with_name(path.name + ".part")
    try:
        figure.savefig(temporary, format="png")
        os.replace(temporary, path)
    except BaseException:
        temporary.unlink(missing_ok=True)
        raise
    return figure


def readable_amounts(axes):
    """Plain amounts, never an offset or a power of ten, and few enough to stand apart."""
    for axis in (axes.xaxis, axes.yaxis):
        axis.set_major_locator(MaxNLocator(AMOUNT_TICKS))
    axes.ticklabel_format(style="plain", useOffset=False)


def tick(candidate, played, currency):
    text = f"{candidate.base_unit}"
    if candidate.base_unit == played:
        text += "\n(played)"
    if candidate.table is not None:
        # One figure a line: the chart's width holds eight base units of seven-digit
        # amounts side by side.
        unit = f" ({currency})" if currency else ""
        text += (
            f"\nexpected{unit}\n{candidate.table.expected_result:+,.2f}"
            f"\n{candidate.table.expected_spins:,.0f} spins"
        )
    return text


def draw_outcomes(axes, candidates, played):
    """Stacked bars of the four outcomes at the table, the estimate and the search's exact
    chance beside each."""
    spots = range(len(candidates))
    split = [(i, c.table) for i, c in zip(spots, candidates, strict=True) if c.table is not None]
    bottoms = [0.0] * len(split)
    for field, label, colour in OUTCOMES:
        heights = [getattr(odds, field) for _, odds in split]
        if split:
            axes.bar(
                [i - 0.12 for i, _ in split],
                heights,
                width=0.36,
                bottom=bottoms,
                color=colour,
                alpha=0.75,
                label=f"{label} at the table",
            )
        bottoms = [b + h for b, h in zip(bottoms, heights, strict=True)]
    tried = [
        (i, c.estimate) for i, c in zip(spots, candidates, strict=True) if c.estimate is not None
    ]
    if tried:
        low_high = [interval95(p) for _, p in tried]
        axes.errorbar(
            [i + 0.16 for i, _ in tried],
            [p for _, p in tried],
            yerr=[
                [p - lo for (_, p), (lo, _) in zip(tried, low_high, strict=True)],
                [hi - p for (_, p), (_, hi) in zip(tried, low_high, strict=True)],
            ],
            fmt="s",
            color="tab:orange",
            capsize=4,
            label=f"search's estimate,\n95% interval ({RUNS} runs)",
        )
    exact = [(i, c.exact) for i, c in zip(spots, candidates, strict=True) if c.exact is not None]
    if exact:
        axes.plot(
            [i + 0.3 for i, _ in exact],
            [o.percentage for _, o in exact],
            "o",
            color="tab:blue",
            markersize=6,
            label="exact chance in the\nsearch's game (no table\nlimit, no la partage)",
        )
    for i, candidate in zip(spots, candidates, strict=True):
        if candidate.base_unit == played:
            axes.axvspan(i - 0.45, i + 0.45, color="grey", alpha=0.1, linewidth=0)


def draw_spread(axes, distribution, goal, max_loss):
    if not distribution:
        not_known(axes)
        return
    centres, width, masses = binned(distribution)
    axes.bar(centres, [100 * m for m in masses], width=width, color="tab:blue", alpha=0.7)
    if goal is not None:
        axes.axvline(goal, color="tab:green", linestyle="--", label=f"goal +{goal}")
    if max_loss is not None:
        axes.axvline(-max_loss, color="tab:red", linestyle="--", label=f"loss limit -{max_loss}")
    if goal is not None or max_loss is not None:
        axes.legend(loc="upper center", fontsize=8)


def not_known(axes):
    axes.text(0.5, 0.5, "not known", transform=axes.transAxes, ha="center", va="center")


def draw_curve(axes, by_goal, goal):
    if not by_goal:
        not_known(axes)
        return
    goals = [g for g, _ in by_goal]
    axes.plot(goals, [c for _, c in by_goal], color="tab:green", linewidth=1.6)
    axes.set_ylim(0, 105)
    # Goals go in ticks: the session's goal counts as the first tick at or above it.
    played = next(((g, c) for g, c in by_goal if goal is not None and g >= goal), None)
    if played:
        axes.plot(*played, "o", color="black", label=f"session played: {played[1]:.2f}%")
        axes.legend(loc="upper right", fontsize=8)


def draw_grid(figure, axes, grid, goal, max_loss):
    if grid is None or not grid.goals or not grid.loss_limits:
        not_known(axes)
        return
    mesh = axes.pcolormesh(
        grid.goals,
        grid.loss_limits,
        grid.chances,
        shading="nearest",
        cmap="viridis",
        vmin=0,
        vmax=100,
    )
    colours = figure.colorbar(mesh, ax=axes)
    colours.set_label("chance of the goal (%)")
    if goal is not None and max_loss is not None:
        axes.plot(
            [goal],
            [max_loss],
            marker="*",
            markersize=14,
            color="white",
            markeredgecolor="black",
            linestyle="none",
            label="session played",
            clip_on=False,  # at a corner of the map, half a star would be lost
        )
        axes.legend(loc="upper left", fontsize=8)

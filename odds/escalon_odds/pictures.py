"""Every picture of a session, for the command line and the demo alike: the outcomes per
base unit, the chance against the goal or the loss limit, the spread of the result and
the chance over goal and loss limit, each in the same colours for the same outcomes and
titled with the session's settings.

Imports nothing of the package: the demo loads it from its file, without a build of
escalon_odds. matplotlib is the extra `escalon[plot]`, imported only to draw.
"""

import importlib.util
import math
import os
from dataclasses import dataclass
from pathlib import Path

EXTRA = "pip install 'escalon[plot]'"
# The picture formats matplotlib writes without further libraries, by file suffix.
FORMATS = {".png": "png", ".svg": "svg", ".pdf": "pdf"}
# The four ways a session at the table ends: field of the figures, label, colour.
OUTCOMES = (
    ("won", "won", "tab:green"),
    ("lost", "lost", "tab:red"),
    ("table_limit", "table limit", "tab:purple"),
    ("tied", "tied", "tab:grey"),
)
COLOUR = {field: colour for field, _, colour in OUTCOMES}
LABEL = {field: label for field, label, _ in OUTCOMES}
# Results where the result alone does not tell which outcome ended the session.
MIXED_COLOUR = "tab:brown"
BEST_COLOUR = "black"
# A loss adds at most five base units to the stake (after every third loss in a row):
# the largest stake that can be refused lies this many units above the table limit.
LARGEST_STEP_UNITS = 5
CENT = 0.01
# Bars across the span of the result's distribution: few enough to read.
MOST_BINS = 60
# Amount ticks on a panel half the chart wide: room for seven digits each.
AMOUNT_TICKS = 5
SMALL_FONT = 8


def missing():
    """Why pictures cannot be drawn here, or None when they can."""
    if importlib.util.find_spec("matplotlib") is None:
        return f"pictures need matplotlib, which is not installed: {EXTRA}"
    return None


def path_problem(text):
    """Why a picture cannot be written to the file named `text`, or None when it can."""
    if not text:
        return "the file name is empty"
    path = Path(text)
    if path.is_dir():
        return f"{text} is a folder; name a file in it, such as {path / 'odds.png'}"
    if path.suffix.lower() not in FORMATS:
        return f"{text} is not a picture file name: end it in .png, .svg or .pdf"
    folder = path.parent
    if not folder.is_dir():
        return f"the folder {folder} does not exist"
    if not os.access(folder, os.W_OK | os.X_OK):
        return f"the folder {folder} cannot be written"
    if path.exists() and not os.access(path, os.W_OK):
        return f"{text} cannot be written"
    return None


# The characters of digits a title's line may take on the narrowest chart (8 inches).
TITLE_WIDTH = 95


def amounts_lines(amounts):
    """The amounts of a title, as many on a line as fit, broken only between them: eight
    base units of seven digits are wider than the narrowest chart."""
    lines = [amounts[0]]
    for amount in amounts[1:]:
        if len(lines[-1]) + 2 + len(amount) > TITLE_WIDTH:
            lines[-1] += ","
            lines.append(amount)
        else:
            lines[-1] += f", {amount}"
    return "\n".join(lines)


@dataclass(frozen=True)
class Settings:
    """What a session is played with, as its pictures' titles say it."""

    base_units: tuple
    goal: object
    loss_limit: object
    balance: object = None  # None: not given (the odds do not depend on it)
    place: str | None = None  # casino and table; None: a wheel of the options' rules
    zeros: int = 1
    la_partage: bool = False
    stake_limit: object = math.inf
    outcome_limit: object = None
    currency: str = ""

    def money(self, name):
        """An amount axis' label, with the unit it counts in."""
        return f"{name} ({self.currency or 'money'})"

    def rules(self):
        wheel = "0 and 00" if self.zeros == 2 else "one zero"
        limit = (
            "no table limit"
            if self.stake_limit is None or self.stake_limit == math.inf
            else f"table limit {self.stake_limit}"
        )
        if self.outcome_limit is not None and self.outcome_limit != self.stake_limit:
            limit += f' ("Table Limit" above {self.outcome_limit})'
        partage = "la partage" if self.la_partage else "no la partage"
        return f"{wheel}, {limit}, {partage}"

    def title(self):
        place = f"{self.place}: " if self.place else "A wheel with "
        first, *others = (str(unit) for unit in self.base_units)
        plural = "s" if others else ""
        amounts = [f"base unit{plural} {first}", *others]
        if self.balance is not None:
            amounts.append(f"balance {self.balance}")
        amounts += [f"goal +{self.goal}", f"loss limit {self.loss_limit}"]
        if self.currency:
            amounts[-1] += f" ({self.currency})"
        return f"{place}{self.rules()}\n{amounts_lines(amounts)}"

    def step(self, base_unit):
        """How far above the table limit the stake can be that play refuses."""
        return round(LARGEST_STEP_UNITS * base_unit, 2)


def new_figure(width, height):
    import matplotlib

    matplotlib.use("Agg")
    from matplotlib.figure import Figure

    return Figure(figsize=(width, height), dpi=100, layout="constrained")


def save(figure, path):
    """Writes the figure to `path` in the format its suffix names, the file itself and
    never a name with a suffix added, and never half a file."""
    path = Path(path)
    temporary = path.with_name(path.name + ".part")
    try:
        figure.savefig(temporary, format=FORMATS.get(path.suffix.lower(), "png"))
        os.replace(temporary, path)
    except BaseException:
        temporary.unlink(missing_ok=True)
        raise


def readable_amounts(axes, *axes_of_amounts):
    """Plain amounts, never an offset or a power of ten, and few enough to stand apart."""
    from matplotlib.ticker import MaxNLocator

    for axis in axes_of_amounts:
        axis.set_major_locator(MaxNLocator(AMOUNT_TICKS))
    axes.ticklabel_format(style="plain", useOffset=False)


def legend_above(axes, title=None, ncols=4, handles=None):
    """The panel's legend above it, with the panel's title: it covers no data."""
    handles = handles or axes.get_legend_handles_labels()[0]
    if not handles:
        if title:
            axes.set_title(title, fontsize=10)
        return
    axes.legend(
        handles=handles,
        loc="lower center",
        bbox_to_anchor=(0.5, 1.0),
        ncols=min(ncols, len(handles)),
        fontsize=SMALL_FONT,
        title=title,
        title_fontsize=10,
        frameon=False,
    )


def outcome_bars(axes, spots, figures, width=0.8, shift=0.0, suffix=""):
    """The four outcomes at the table stacked at each spot; figures[i] may be None."""
    known = [(spot, f) for spot, f in zip(spots, figures, strict=True) if f is not None]
    bottoms = [0.0] * len(known)
    for field, label, colour in OUTCOMES:
        heights = [getattr(f, field) for _, f in known]
        if known:
            axes.bar(
                [spot + shift for spot, _ in known],
                heights,
                width=width,
                bottom=bottoms,
                color=colour,
                alpha=0.8,
                label=label + suffix,
            )
        bottoms = [b + h for b, h in zip(bottoms, heights, strict=True)]


def goal_bars(axes, spots, chances, width=0.8):
    """The simulator's game: the goal reached or not, in the colours of won and lost."""
    axes.bar(spots, chances, width=width, color=COLOUR["won"], alpha=0.8, label="goal reached")
    axes.bar(
        spots,
        [100 - c for c in chances],
        width=width,
        bottom=chances,
        color=COLOUR["lost"],
        alpha=0.8,
        label="not reached",
    )


def units_chart(settings, rows, at_table, best=None):
    """The command line's table of base units: a stacked bar of outcomes per unit, the
    best one's tick saying so."""
    figure = new_figure(8, 5)
    axes = figure.add_subplot()
    spots = list(range(len(rows)))
    if at_table:
        outcome_bars(axes, spots, [f for _, f in rows])
    else:
        goal_bars(axes, spots, [f.percentage for _, f in rows])
    axes.set_xticks(spots, [f"{unit}\nbest" if unit == best else f"{unit}" for unit, _ in rows])
    for label, (unit, _) in zip(axes.get_xticklabels(), rows, strict=True):
        if unit == best:
            label.set_fontweight("bold")
    axes.set_xlabel(settings.money("base unit"))
    axes.set_ylabel("chance (%)")
    axes.set_ylim(0, 100)
    legend_above(axes)
    figure.suptitle(settings.title(), fontsize=10)
    return figure


def curve_chart(settings, setting, rows, chance, best=None):
    """The command line's curve: the chance against the goal or the loss limit, a line per
    base unit, the best one drawn bold and the setting played marked; against the loss
    limit the expected result too. rows hold (unit, value, figures)."""
    by_loss_limit = setting == "loss limit"
    figure = new_figure(11 if by_loss_limit else 8, 5)
    panels = figure.subplots(1, 2 if by_loss_limit else 1, squeeze=False)[0]
    played = settings.loss_limit if by_loss_limit else settings.goal
    for unit in dict.fromkeys(unit for unit, _, _ in rows):
        points = [(float(value), f) for u, value, f in rows if u == unit]
        style = {"linewidth": 2.6, "color": BEST_COLOUR} if unit == best else {"linewidth": 1.4}
        label = f"base unit {unit}" + (" (best)" if unit == best else "")
        values = [value for value, _ in points]
        at = [(value, f) for value, f in points if value == float(played)]
        drawn = panels[0].plot(values, [chance(f) for _, f in points], label=label, **style)
        panels[0].plot(
            [v for v, _ in at], [chance(f) for _, f in at], "o", color=drawn[0].get_color()
        )
        if by_loss_limit:
            panels[1].plot(values, [f.expected_result for _, f in points], **style)
            panels[1].plot(
                [v for v, _ in at],
                [f.expected_result for _, f in at],
                "o",
                color=drawn[0].get_color(),
            )
    for axes in panels:
        axes.axvline(
            float(played), color="grey", linestyle="--", linewidth=1, label=f"{setting} played"
        )
        axes.set_xlabel(settings.money(setting))
        axes.grid(alpha=0.3)
        readable_amounts(axes, axes.xaxis)
    panels[0].set_ylabel("chance of the goal (%)")
    panels[0].set_ylim(0, 100)
    if by_loss_limit:
        panels[1].set_ylabel(settings.money("expected result"))
        panels[1].axhline(0, color="grey", linewidth=0.5)
        readable_amounts(panels[1], panels[1].yaxis)
    handles = panels[0].get_legend_handles_labels()[0]
    figure.legend(handles=handles, loc="outside right center", fontsize=SMALL_FONT)
    figure.suptitle(settings.title(), fontsize=10)
    return figure


def binned(distribution, most=MOST_BINS):
    """The (result, probability) pairs as bars: their centres, their common width and,
    for each bar, its pairs.

    A bar is as wide as the closest two results lie apart, or as a `most`th of the
    whole span if that is wider; the results nearest each centre go in its bar.
    """
    values = [result for result, _ in distribution]
    low, span = values[0], values[-1] - values[0]
    gap = min((b - a for a, b in zip(values, values[1:], strict=False)), default=1.0)
    width = max(gap, span / most) if span else 1.0
    bars = {}
    for result, probability in distribution:
        bars.setdefault(round((result - low) / width), []).append((result, probability))
    return [low + bar * width for bar in bars], width, list(bars.values())


def ending(result, settings, base_unit, odds):
    """The outcome field that ends a session with this result, or None where the result
    alone could come from more than one.

    At the goal or above a session is won. Below it, the next stake passed either the
    room left under the loss limit (lost) or the table limit (table limit or tied). Play
    refuses a stake at most one step above the table limit, so a result with more room
    than that cannot be lost; a stake refused for the table limit fits the room, so a
    result with no more room than the limit cannot end there. A cent either way covers
    the stake's rounding. Of the outcomes still possible, those the odds give no chance
    are not.
    """
    if result >= settings.goal:
        return "won"
    limit = settings.stake_limit
    capped = limit is not None and limit != math.inf
    room = result + settings.loss_limit
    possible = []
    if not capped or room < limit + settings.step(base_unit) + CENT:
        possible.append("lost")
    if capped and room > limit - CENT:
        possible += ["table_limit", "tied"]
    known = [field for field in possible if odds is not None and getattr(odds, field) > 0]
    outcomes = known or possible
    return outcomes[0] if len(outcomes) == 1 else None


def results_panel(axes, distribution, settings, base_unit, odds):
    """The spread of the result of the base unit played, each bar stacked by the outcome
    that ends there, with the goal and the loss limit marked."""
    if not distribution:
        not_known(axes)
        return
    centres, width, bars = binned(distribution)
    ends = [[(ending(r, settings, base_unit, odds), p) for r, p in pairs] for pairs in bars]
    bottoms = [0.0] * len(bars)
    for field in (*COLOUR, None):
        heights = [100 * sum(p for end, p in pairs if end == field) for pairs in ends]
        if any(heights):
            axes.bar(
                centres,
                heights,
                width=width,
                bottom=bottoms,
                color=COLOUR.get(field, MIXED_COLOUR),
                alpha=0.8,
                label=LABEL[field] if field else "more than one outcome ends here",
            )
        bottoms = [b + h for b, h in zip(bottoms, heights, strict=True)]
    axes.axvline(settings.goal, color=COLOUR["won"], linestyle="--", label=f"goal +{settings.goal}")
    axes.axvline(
        -settings.loss_limit,
        color=COLOUR["lost"],
        linestyle=":",
        label=f"loss limit -{settings.loss_limit}",
    )
    axes.set_xlabel(settings.money("final balance minus starting balance"))
    axes.set_ylabel("chance (%)")
    axes.grid(alpha=0.3, axis="y")
    readable_amounts(axes, axes.xaxis, axes.yaxis)


def goal_curve_panel(axes, by_goal, settings):
    """The chance of the goal against the goal, the session's goal marked on it."""
    if not by_goal:
        not_known(axes)
        return
    goals = [g for g, _ in by_goal]
    axes.plot(goals, [c for _, c in by_goal], color=COLOUR["won"], linewidth=1.6)
    axes.set_ylim(0, 105)
    # Goals go in ticks: the session's goal counts as the first tick at or above it.
    played = next(((g, c) for g, c in by_goal if g >= settings.goal), by_goal[-1])
    axes.plot(
        *played,
        "o",
        color=BEST_COLOUR,
        linestyle="none",
        clip_on=False,
        label=f"session played: {played[1]:.2f}%",
    )
    axes.set_xlabel(settings.money("goal"))
    axes.set_ylabel("chance of the goal (%)")
    axes.grid(alpha=0.3)
    readable_amounts(axes, axes.xaxis)


@dataclass(frozen=True)
class Grid:
    """The chance of the goal at the table, in percent, for every goal and loss limit:
    chances[i][j] is that of loss_limits[i] and goals[j]."""

    goals: list
    loss_limits: list
    chances: list


def edges(centres):
    """The cells' edges around their centres, halfway between two; a single cell as wide
    as its centre lies from 0, so that a goal of one tick still has its column."""
    if len(centres) == 1:
        half = abs(centres[0]) / 2 or 0.5
        return [centres[0] - half, centres[0] + half]
    middles = [(a + b) / 2 for a, b in zip(centres, centres[1:], strict=False)]
    return [2 * centres[0] - middles[0], *middles, 2 * centres[-1] - middles[-1]]


def heat_map_panel(figure, axes, grid, settings):
    """The chance of the goal over goal and loss limit, the session played starred."""
    if grid is None or not grid.goals or not grid.loss_limits:
        not_known(axes)
        return
    mesh = axes.pcolormesh(
        edges(grid.goals),
        edges(grid.loss_limits),
        grid.chances,
        shading="flat",
        cmap="viridis",
        vmin=0,
        vmax=100,
    )
    colours = figure.colorbar(mesh, ax=axes)
    colours.set_label("chance of the goal (%)")
    axes.plot(
        [settings.goal],
        [settings.loss_limit],
        marker="*",
        markersize=14,
        color="white",
        markeredgecolor="black",
        linestyle="none",
        label="session played",
        clip_on=False,  # at a corner of the map, half a star would be lost
    )
    axes.set_xlabel(settings.money("goal"))
    axes.set_ylabel(settings.money("loss limit"))
    readable_amounts(axes, axes.xaxis, axes.yaxis)


def not_known(axes):
    axes.text(0.5, 0.5, "not known", transform=axes.transAxes, ha="center", va="center")


def best_at_table(units, table):
    """The base unit that wins most often at the table, when there is a choice."""
    known = [
        (f.won, -n, unit)
        for n, (unit, f) in enumerate(zip(units, table, strict=True))
        if f is not None
    ]
    return max(known)[2] if len(known) > 1 and max(known)[0] > 0 else None


def unit_tick(unit, figures, played, best, settings):
    text = f"{unit}"
    if played:
        text += "\n(played)"
    if best:
        text += "\n(best here)"
    if figures is not None:
        # One figure a line: the chart's width holds eight base units of seven-digit
        # amounts side by side.
        text += (
            f"\n{settings.money('expected')}\n{figures.expected_result:+,.2f}"
            f"\n{figures.expected_spins:,.0f} spins"
        )
    return text


def odds_chart(settings, played, units, table, search, beside=None, session=None):
    """The demo's odds chart: per base unit the outcomes at the table (table[i], or None)
    and the exact chance of the simulator's game (search[i], or None), with what the
    caller draws beside them (`beside(axes, spots)`); below, for the base unit played,
    the spread of its result, its chance against the goal and over goal and loss limit.

    session holds (distribution, by_goal, grid), each None where not known.
    """
    distribution, by_goal, grid = session or (None, None, None)
    figure = new_figure(12, 13.5)
    rows = figure.add_gridspec(3, 2, height_ratios=[3, 2, 2.4])
    chance = figure.add_subplot(rows[0, :])
    spread = figure.add_subplot(rows[1, 0])
    curve = figure.add_subplot(rows[1, 1])
    heat = figure.add_subplot(rows[2, :])
    spots = list(range(len(units)))
    outcome_bars(chance, spots, table, width=0.36, shift=-0.12, suffix=" at the table")
    if beside is not None:
        beside(chance, spots)
    exact = [(spot, f) for spot, f in zip(spots, search, strict=True) if f is not None]
    if exact:
        chance.plot(
            [spot + 0.3 for spot, _ in exact],
            [f.percentage for _, f in exact],
            "o",
            color="tab:blue",
            markersize=6,
            label="exact chance in the\nsearch's game (no table\nlimit, no la partage)",
        )
    spot = units.index(played)
    chance.axvspan(spot - 0.45, spot + 0.45, color="grey", alpha=0.1, linewidth=0)
    chance.set_ylabel("chance (%)")
    chance.set_ylim(0, 100)
    chance.grid(alpha=0.3, axis="y")
    best = best_at_table(units, table)
    chance.set_xticks(
        spots,
        [
            unit_tick(u, f, u == played, u == best, settings)
            for u, f in zip(units, table, strict=True)
        ],
    )
    chance.tick_params(axis="x", labelsize=SMALL_FONT)
    chance.set_xlabel(settings.money("base unit"))
    # The outcomes first, in their order, then the search's figures.
    handles = sorted(
        chance.get_legend_handles_labels()[0],
        key=lambda handle: not handle.get_label().endswith(" at the table"),
    )
    legend_above(chance, ncols=3, handles=handles)
    odds = table[spot]
    results_panel(spread, distribution, settings, played, odds)
    legend_above(spread, f"result of a session with base unit {played}", ncols=2)
    goal_curve_panel(curve, by_goal, settings)
    legend_above(curve, f"chance against the goal, base unit {played}")
    heat_map_panel(figure, heat, grid, settings)
    legend_above(heat, f"chance of the goal over goal and loss limit, base unit {played}")
    figure.suptitle(settings.title(), fontsize=11)
    return figure

"""The demo's odds chart: per base unit, the exact goal chance, the search's
estimate with its 95% interval, and the expected result of a session."""

import math
import os
from dataclasses import dataclass
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
from matplotlib.figure import Figure  # noqa: E402

# Runs behind one estimate, and the normal quantile of a two-sided 95% interval.
RUNS = 10000
Z95 = 1.959963984540054


@dataclass(frozen=True)
class Candidate:
    base_unit: object
    estimate: float | None  # percent; None when the search does not try the base unit
    exact: object | None  # the exact odds; None when they are not known


def interval95(percentage, runs=RUNS):
    """The Wilson score interval, in percent, of an estimate from `runs` runs.

    Unlike the plain normal interval it keeps a width at 0% and 100%.
    """
    share = percentage / 100
    z2 = Z95 * Z95
    centre = (share + z2 / (2 * runs)) / (1 + z2 / runs)
    half = Z95 * math.sqrt(share * (1 - share) / runs + z2 / (4 * runs * runs)) / (1 + z2 / runs)
    return max(0.0, centre - half) * 100, min(1.0, centre + half) * 100


def draw(path, candidates, title, currency, played):
    """Writes the chart to `path` as a PNG, never leaving half a file behind."""
    figure = Figure(figsize=(9, 6), dpi=100, layout="constrained")
    chance, result = figure.subplots(2, 1, sharex=True, gridspec_kw={"height_ratios": [3, 2]})
    spots = range(len(candidates))
    exact = [(i, c.exact) for i, c in zip(spots, candidates, strict=True) if c.exact is not None]
    tried = [
        (i, c.estimate) for i, c in zip(spots, candidates, strict=True) if c.estimate is not None
    ]

    if tried:
        low_high = [interval95(p) for _, p in tried]
        chance.errorbar(
            [i + 0.08 for i, _ in tried],
            [p for _, p in tried],
            yerr=[
                [p - lo for (_, p), (lo, _) in zip(tried, low_high, strict=True)],
                [hi - p for (_, p), (_, hi) in zip(tried, low_high, strict=True)],
            ],
            fmt="s",
            color="tab:orange",
            capsize=5,
            label=f"search's estimate, 95% interval ({RUNS} runs)",
        )
    if exact:
        chance.plot(
            [i - 0.08 for i, _ in exact],
            [o.percentage for _, o in exact],
            "o",
            color="tab:blue",
            markersize=8,
            label="exact chance",
        )
        result.bar(
            [i for i, _ in exact],
            [o.expected_result for _, o in exact],
            width=0.5,
            color=["tab:green" if o.expected_result >= 0 else "tab:red" for _, o in exact],
        )
        for i, odds in exact:
            below = odds.expected_result < 0
            result.annotate(
                f"{odds.expected_result:+.2f}\nabout {odds.expected_spins:.0f} spins",
                (i, odds.expected_result),
                xytext=(0, -4 if below else 4),
                textcoords="offset points",
                ha="center",
                va="top" if below else "bottom",
                fontsize=8,
            )
    result.axhline(0, color="grey", linewidth=0.8)
    result.margins(y=0.35)
    for i, candidate in zip(spots, candidates, strict=True):
        if candidate.base_unit == played:
            for axes in (chance, result):
                axes.axvspan(i - 0.4, i + 0.4, color="grey", alpha=0.1, linewidth=0)

    unit = f" ({currency})" if currency else ""
    chance.set_title(title)
    chance.set_ylabel("goal chance (%)")
    chance.grid(alpha=0.3)
    if tried or exact:
        chance.legend(loc="best")
    result.set_ylabel(f"expected result{unit}")
    result.set_xlabel("base unit")
    result.grid(alpha=0.3, axis="y")
    result.set_xticks(
        list(spots),
        [
            f"{c.base_unit}\n(played)" if c.base_unit == played else str(c.base_unit)
            for c in candidates
        ],
    )

    path = Path(path)
    temporary = path.with_name(path.name + ".part")
    try:
        figure.savefig(temporary, format="png")
        os.replace(temporary, path)
    except BaseException:
        temporary.unlink(missing_ok=True)
        raise
    return figure

"""The host's part of the demo's odds chart: the search's estimates, each with its 95%
interval, beside the exact figures that escalon_odds draws for every base unit."""

import math
from dataclasses import dataclass

# Runs behind one estimate, and the normal quantile of a two-sided 95% interval.
RUNS = 10000
Z95 = 1.959963984540054
ESTIMATE_COLOUR = "tab:orange"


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


def estimates(candidates):
    """Draws the search's estimates beside the bars of the chart's base units, as
    escalon_odds' odds chart asks its caller to (axes, spots)."""

    def draw(axes, spots):
        tried = [
            (spot, c.estimate)
            for spot, c in zip(spots, candidates, strict=True)
            if c.estimate is not None
        ]
        if not tried:
            return
        low_high = [interval95(p) for _, p in tried]
        axes.errorbar(
            [spot + 0.16 for spot, _ in tried],
            [p for _, p in tried],
            yerr=[
                [p - lo for (_, p), (lo, _) in zip(tried, low_high, strict=True)],
                [hi - p for (_, p), (_, hi) in zip(tried, low_high, strict=True)],
            ],
            fmt="s",
            color=ESTIMATE_COLOUR,
            capsize=4,
            label=f"search's estimate,\n95% interval ({RUNS} runs)",
        )

    return draw

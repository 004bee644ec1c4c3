"""escalon_odds.Session: a position's query beside the session's own solve, and the
curve over the goal beside the solve and one Escalon_Percentage of the session.

Live play asks after every spin, so a query must be a small share of the solve
(1/100 at the demo's largest session); the curve over the goal comes from the
same solve, so at the demo's default session it must cost less than the estimate
of that session. Medians, taken in turns, on all the cores the process may run on.
"""

import functools
import math
import statistics
import sys
import types

for _name in ("Spinhall", "Tickertape", "Quotient"):
    sys.modules.setdefault(_name, types.ModuleType(_name))

import Escalon  # noqa: E402
import escalon_odds  # noqa: E402
from bench_estimate import best_times, estimate_with, randint_wheel  # noqa: E402

LARGEST = (1, 10000, 2000, 2000)
DEMO_SESSION = (0.5, 500, 50, 200)
QUERY_SHARE = 1 / 100
# Positions of the largest session, each reachable by live play: balance,
# initial_balance_1, bet_amount, cons_losses.
POSITIONS = {
    "the start": (10000, 10000, 1, 0),
    "the highest cycle's start": (11999, 11999, 1, 0),
    "three losses into it": (11993, 11999, 8, 3),
    "mid-cycle, four losses in a row": (11900, 11999, 20, 4),
    "one loss from the loss limit": (8010, 10000, 9, 4),
}


def session_of(amounts, la_partage):
    return lambda: escalon_odds.Session(*amounts, math.inf, la_partage=la_partage)


def estimate(amounts):
    return estimate_with(Escalon.Escalon_Percentage, randint_wheel, amounts)


def main():
    verdicts = []
    print(f"{'session':<30}{'solve':>9}{'by goal':>10}  position queries (ms)")
    for la_partage in (False, True):
        session = escalon_odds.Session(*LARGEST, math.inf, la_partage=la_partage)
        queries = [functools.partial(session.at, *p) for p in POSITIONS.values()]
        solve, by_goal, *asked = best_times(
            [session_of(LARGEST, la_partage), session.by_goal, *queries],
            repeats=5,
            pick=statistics.median,
        )
        name = f"{LARGEST}{' la partage' if la_partage else ''}"
        shown = ", ".join(f"{what} {t * 1e3:.2f}" for what, t in zip(POSITIONS, asked, strict=True))
        print(f"{name:<30}{solve:>8.3f}s{by_goal * 1e3:>7.1f} ms  {shown}")
        verdicts.append(
            (
                f"a position's query within {QUERY_SHARE} of the solve, {name}",
                max(asked) <= QUERY_SHARE * solve,
                f"{max(asked) * 1e3:.2f} ms <= {QUERY_SHARE * solve * 1e3:.2f} ms",
            )
        )
    solve, by_goal, estimated = best_times(
        [
            session_of(DEMO_SESSION, False),
            escalon_odds.Session(*DEMO_SESSION, math.inf).by_goal,
            estimate(DEMO_SESSION),
        ],
        repeats=5,
        pick=statistics.median,
    )
    print(
        f"{DEMO_SESSION!s:<30}{solve:>8.3f}s{by_goal * 1e3:>7.1f} ms  "
        f"one Escalon_Percentage {estimated:.3f} s"
    )
    verdicts.append(
        (
            f"the curve over the goal, solve included, below one estimate at {DEMO_SESSION}",
            solve + by_goal < estimated,
            f"{(solve + by_goal) * 1e3:.1f} ms < {estimated * 1e3:.0f} ms",
        )
    )
    print()
    for what, met, figure in verdicts:
        print(f"{'met ' if met else 'MISSED'} {what}: {figure}")


if __name__ == "__main__":
    main()

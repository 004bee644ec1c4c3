"""python -m escalon_odds BASE_UNIT [BASE_UNIT ...] --goal G --loss-limit L [options]"""

import argparse
import functools
import math
import sys
import threading

from . import curves, odds, table_odds
from .amount_text import amount, positive_amount
from .curves import distinct

# A solve that takes longer than this says so on standard error.
PROGRESS_AFTER = 1.0


class Parser(argparse.ArgumentParser):
    """Reports bad input in one line, with argparse's exit status."""

    def error(self, message):
        self.exit(2, f"{self.prog}: error: {message}\n")


def parse_args(argv):
    parser = Parser(
        prog="python -m escalon_odds",
        description="The exact odds of an Escalon session for each base unit: the simulator's "
        "chance of the goal, expected result and expected spins, or with --table-limit or "
        "--la-partage the chances of the four outcomes of live play at such a table.",
    )
    parser.add_argument(
        "base_units", metavar="BASE_UNIT", nargs="+", type=positive_amount, help="base units to try"
    )
    parser.add_argument(
        "--goal", type=positive_amount, required=True, help="profit to reach (required)"
    )
    parser.add_argument(
        "--loss-limit",
        type=positive_amount,
        required=True,
        help="most the session may lose (required)",
    )
    parser.add_argument(
        "--balance",
        type=amount,
        default=amount("0"),
        help="starting balance (0): the figures do not depend on it; it is checked when given",
    )
    parser.add_argument(
        "--zeros", type=int, choices=(1, 2), default=1, help="zero pockets on the wheel (1)"
    )
    parser.add_argument(
        "--table-limit",
        type=positive_amount,
        help="highest stake the table takes, its even-money limit (none)",
    )
    parser.add_argument(
        "--outcome-limit",
        type=positive_amount,
        help='a stake above it ends play as "Table Limit", else "Tied" (the table limit)',
    )
    parser.add_argument(
        "--la-partage", action="store_true", help="a zero returns half the stake (off)"
    )
    curves.add_options(parser)
    args = parser.parse_args(argv)
    if args.outcome_limit is not None and args.table_limit is None:
        parser.error("--outcome-limit needs --table-limit")
    if args.la_partage and args.zeros != 1:
        parser.error("--la-partage is a single-zero rule: it takes --zeros 1")
    return parser, args


def solve(describe, compute):
    """compute(), with a progress line on stderr when it takes more than PROGRESS_AFTER."""
    done = threading.Event()

    def report():
        if not done.wait(PROGRESS_AFTER):
            print(f"computing {describe} ...", file=sys.stderr, flush=True)

    reporter = threading.Thread(target=report, daemon=True)
    reporter.start()
    try:
        return compute()
    finally:
        done.set()
        reporter.join()


def main(argv=None):
    parser, args = parse_args(argv)
    if curves.wanted(args):
        return curves.main(parser, args, solve)
    at_table = args.table_limit is not None or args.la_partage
    rows = []
    try:
        for unit in distinct(args.base_units):
            amounts = (unit, args.balance, args.goal, args.loss_limit)
            if at_table:
                limit = math.inf if args.table_limit is None else args.table_limit
                compute = functools.partial(
                    table_odds, *amounts, limit, args.outcome_limit, args.zeros, args.la_partage
                )
            else:
                compute = functools.partial(odds, *amounts, args.zeros)
            rows.append((unit, solve(f"base unit {unit}", compute)))
    except ValueError as error:
        parser.error(str(error))
    chance = (lambda f: f.won) if at_table else (lambda f: f.percentage)
    best = max(rows, key=lambda row: chance(row[1]))
    marked = best[1] if chance(best[1]) > 0 else None
    if at_table:
        print(
            f"{'base unit':>10}{'won':>9}{'lost':>9}{'table limit':>13}{'tied':>9}"
            f"{'expected result':>17}{'expected spins':>16}"
        )
    else:
        print(f"{'base unit':>10}{'chance':>10}{'expected result':>17}{'expected spins':>16}")
    for unit, figures in rows:
        mark = "  best" if figures is marked else ""
        if at_table:
            chances = (
                f"{figures.won:>8.2f}%{figures.lost:>8.2f}%{figures.table_limit:>12.2f}%"
                f"{figures.tied:>8.2f}%"
            )
        else:
            chances = f"{figures.percentage:>9.2f}%"
        print(
            f"{unit!s:>10}{chances}{figures.expected_result:>17.2f}"
            f"{figures.expected_spins:>16.1f}{mark}"
        )
    if args.plot:
        curves.plot_units(args.plot, rows, at_table)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)

"""python -m escalon_odds BASE_UNIT [BASE_UNIT ...] --goal G --loss-limit L [options]"""

import argparse
import contextlib
import functools
import io
import math
import os
import sys
import threading

from . import curves, odds, table_odds
from .amount_text import (
    escaped,
    limit,
    loss_limit_problem,
    positive_amount,
    read_signed_amounts,
    session_amount,
)
from .curves import best_of, distinct
from .rows import in_option_words, no_spin, table

# A solve that takes longer than this says so on standard error.
PROGRESS_AFTER = 1.0


class Parser(argparse.ArgumentParser):
    """Reports bad input in one line, with argparse's exit status."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        read_signed_amounts(self)

    def print_help(self, file=None):
        # argparse drops a failed write of the help: exit 0 with nothing shown.
        if file is None and not write(self.format_help().splitlines(), "the help"):
            self.exit(1)
        if file is not None:
            super().print_help(file)

    def error(self, message):
        # One line of printable text, also where an argument as typed holds a line
        # break or a control character.
        self.exit(2, f"{self.prog}: error: {escaped(message)}\n")


def parse_args(argv):
    parser = Parser(
        prog="python -m escalon_odds",
        description="The exact odds of an Escalon session for each base unit: the simulator's "
        "chance of the goal, expected result and expected spins, or with --table-limit or "
        "--la-partage the chances of the four outcomes of live play at such a table. A row "
        "says so when no spin can be played; the exit status is 1 when no row can.",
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
        type=session_amount,
        help="starting balance (none): checked when given, as the demo checks it; the "
        "figures do not depend on it",
    )
    parser.add_argument(
        "--zeros", type=int, choices=(1, 2), default=1, help="zero pockets on the wheel (1)"
    )
    parser.add_argument(
        "--table-limit",
        type=limit,
        help="highest stake the table takes, its even-money limit; inf for none (none)",
    )
    parser.add_argument(
        "--outcome-limit",
        type=limit,
        help='a stake above it ends play as "Table Limit", else "Tied" (the table limit)',
    )
    parser.add_argument(
        "--la-partage", action="store_true", help="a zero returns half the stake (off)"
    )
    curves.add_options(parser)
    args = parser.parse_args(argv)
    if problem := curves.plot_problem(args):
        parser.error(problem)
    if args.outcome_limit is not None and args.table_limit is None:
        parser.error("--outcome-limit needs --table-limit")
    if args.la_partage and args.zeros != 1:
        parser.error("--la-partage is a single-zero rule: it takes --zeros 1")
    if args.balance is None:
        args.balance = 0  # the figures do not depend on it
    else:
        problem = loss_limit_problem(args.balance, args.loss_limit)
        if problem:
            parser.error(problem)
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


def write(lines, what="the table"):
    """Prints the lines; False, with one line on stderr, when standard output fails."""
    if sys.stdout is None:  # started with standard output closed
        print(
            f"python -m escalon_odds: error: cannot write {what}: standard output is closed",
            file=sys.stderr,
        )
        return False
    try:
        for text in lines:
            print(text)
        sys.stdout.flush()
    except OSError as error:
        print(
            f"python -m escalon_odds: error: cannot write {what}: {error.strerror or error}",
            file=sys.stderr,
        )
        discard_unwritten(sys.stdout)
        return False
    return True


def discard_unwritten(stream):
    """Points the stream at the null device: what it could not write would fail again as
    the interpreter flushes it at exit."""
    try:
        descriptor = stream.fileno()
    except (AttributeError, OSError, ValueError):
        return  # not a file: nothing is flushed at exit
    null = os.open(os.devnull, os.O_WRONLY)
    try:
        os.dup2(null, descriptor)
    finally:
        os.close(null)


def main(argv=None):
    parser, args = parse_args(argv)
    if curves.wanted(args):
        # Printed whole at the end, so that output that fails gets the table's one line.
        with contextlib.redirect_stdout(io.StringIO()) as printed:
            status, picture = curves.main(parser, args, solve)
        if not write(printed.getvalue().splitlines()):
            return 1
        return status if picture is None or curves.plot(args.plot, picture) else 1
    at_table = args.table_limit is not None or args.la_partage
    rows = []
    try:
        for unit in distinct(args.base_units):
            reason = no_spin(unit, args.loss_limit, args.table_limit)
            if reason:
                rows.append([unit, None, reason])
                continue
            amounts = (unit, args.balance, args.goal, args.loss_limit)
            if at_table:
                stake_limit = math.inf if args.table_limit is None else args.table_limit
                compute = functools.partial(
                    table_odds,
                    *amounts,
                    stake_limit,
                    args.outcome_limit,
                    args.zeros,
                    args.la_partage,
                )
            else:
                compute = functools.partial(odds, *amounts, args.zeros)
            rows.append([unit, solve(f"base unit {unit}", compute), ""])
    except ValueError as error:
        parser.error(in_option_words(str(error)))
    played = [(unit, figures) for unit, figures, _ in rows if figures is not None]
    best = best_of(
        {unit: figures.won if at_table else figures.percentage for unit, figures in played}
    )
    for row in rows:
        if row[0] == best:
            row[2] = "best"
    if not write(
        table([((str(unit),), figures, remark) for unit, figures, remark in rows], at_table)
    ):
        return 1
    if args.plot is not None:
        picture = curves.draw_units(curves.settings_of(args), played, at_table, best)
        if not curves.plot(args.plot, picture):
            return 1
    return 0 if played else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)

"""The command line's curves and pictures: a session's figures for every goal up to
--goal (--by-goal) or for every loss limit in steps up to --loss-limit
(--by-loss-limit), printed as a table, and with --plot a picture of what was printed."""

import functools
import math
import sys

from . import Session, odds, pictures, table_odds
from .amount_text import positive_amount
from .rows import chance_of, in_option_words, no_spin, table


def add_options(parser):
    parser.add_argument(
        "--by-goal",
        action="store_true",
        help="a row for every goal from one tick (a base unit, with --la-partage half of "
        "one or a cent) up to --goal, from one solve per base unit (off)",
    )
    parser.add_argument(
        "--by-loss-limit",
        metavar="STEP",
        type=positive_amount,
        help="a row for every loss limit STEP, 2 STEP, ... up to --loss-limit, one solve each "
        "(off)",
    )
    parser.add_argument(
        "--plot",
        metavar="FILE",
        help="also write a picture of the table to FILE, a .png, .svg or .pdf: outcome bars "
        f"per base unit, or the curve; needs matplotlib, {pictures.EXTRA} (none)",
    )


def plot_problem(args):
    """Why --plot cannot write its picture, found before anything is solved; None if it can."""
    if args.plot is None:
        return None
    problem = pictures.path_problem(args.plot) or pictures.missing()
    return f"--plot: {problem}" if problem else None


def wanted(args):
    """Whether the command asks for a curve rather than one row per base unit."""
    return args.by_goal or args.by_loss_limit is not None


def at_table(args):
    return args.table_limit is not None or args.la_partage


def stake_limit(args):
    return math.inf if args.table_limit is None else args.table_limit


def by_goal(args, solve):
    """(base unit, goal, TableOdds) rows: each unit's session solved once."""
    rows = []
    for unit in distinct(args.base_units):
        reason = no_spin(unit, args.loss_limit, args.table_limit)
        if reason:
            rows.append((unit, None, reason))
            continue
        session = solve(
            f"base unit {unit}",
            functools.partial(
                Session,
                unit,
                args.balance,
                args.goal,
                args.loss_limit,
                stake_limit(args),
                args.outcome_limit,
                args.zeros,
                args.la_partage,
            ),
        )
        rows.extend((unit, goal, figures) for goal, figures in session.by_goal())
    return rows


def loss_limits(step, highest):
    """step, 2 step, ... up to highest, as exact amounts."""
    return [step * n for n in range(1, int(highest // step) + 1)]


def by_loss_limit(args, solve):
    """(base unit, loss limit, figures) rows: one solve each."""
    rows = []
    for unit in distinct(args.base_units):
        for limit in loss_limits(args.by_loss_limit, args.loss_limit):
            reason = no_spin(unit, limit, args.table_limit)
            if reason:
                rows.append((unit, limit, reason))
                continue
            amounts = (unit, args.balance, args.goal, limit)
            if at_table(args):
                compute = functools.partial(
                    table_odds,
                    *amounts,
                    stake_limit(args),
                    args.outcome_limit,
                    args.zeros,
                    args.la_partage,
                )
            else:
                compute = functools.partial(odds, *amounts, args.zeros)
            rows.append((unit, limit, solve(f"loss limit {limit} at base unit {unit}", compute)))
    return rows


def distinct(units):
    """Each base unit once, in the order first given."""
    seen = []
    for unit in units:
        if unit not in seen:
            seen.append(unit)
    return seen


def main(parser, args, solve):
    """Prints the curve the options ask for; its exit status (0 when done) and, with
    --plot, its picture."""
    if args.by_goal and args.by_loss_limit is not None:
        parser.error("--by-goal and --by-loss-limit draw different curves: give one")
    if args.by_loss_limit is not None and args.by_loss_limit > args.loss_limit:
        parser.error(f"--by-loss-limit: {args.by_loss_limit} is more than --loss-limit")
    try:
        rows = by_goal(args, solve) if args.by_goal else by_loss_limit(args, solve)
    except ValueError as error:
        parser.error(in_option_words(str(error)))
    setting = "goal" if args.by_goal else "loss limit"
    # A row with a reason in place of its figures played no spin.
    printed = [
        ((str(unit), "" if value is None else shown(value)), None, result)
        if isinstance(result, str)
        else ((str(unit), shown(value)), result, "")
        for unit, value, result in rows
    ]
    for line in table(printed, at_table(args), keys=(("base unit", 10), (setting, 12))):
        print(line)
    played = [row for row in rows if not isinstance(row[2], str)]
    picture = None if args.plot is None else draw_curve(settings_of(args), setting, played)
    return (0 if played else 1), picture


def shown(amount):
    """A goal or loss limit of the curve in money, without trailing zeros: 0.5, 1, 1.25."""
    return f"{amount:.2f}".rstrip("0").rstrip(".")


def settings_of(args):
    """The session of the command line as the pictures' titles tell it."""
    return pictures.Settings(
        base_units=tuple(distinct(args.base_units)),
        goal=args.goal,
        loss_limit=args.loss_limit,
        balance=args.balance or None,  # 0: not given
        zeros=args.zeros,
        la_partage=args.la_partage,
        stake_limit=stake_limit(args) if at_table(args) else math.inf,
        outcome_limit=args.outcome_limit,
    )


def best_of(chances):
    """The key with the best chance, when there is a choice and it shows above 0."""
    if len(chances) < 2:
        return None
    best = max(chances, key=chances.get)
    return best if round(chances[best], 2) > 0 else None


def draw_curve(settings, setting, rows):
    """The curve's picture, the base unit with the best chance at the setting played
    marked (the last of each unit's rows)."""
    last = {unit: chance_of(figures) for unit, _, figures in rows}
    return pictures.curve_chart(settings, setting, rows, chance_of, best_of(last))


def draw_units(settings, rows, at_table, best):
    return pictures.units_chart(settings, rows, at_table, best)


def plot(path, figure):
    """Writes the picture; one line on stderr says where it went, or why it could not."""
    try:
        pictures.save(figure, path)
    except OSError as error:
        print(
            f"python -m escalon_odds: error: cannot write {path}: {error.strerror or error}",
            file=sys.stderr,
        )
        return False
    print(f"python -m escalon_odds: the picture is in {path}", file=sys.stderr)
    return True

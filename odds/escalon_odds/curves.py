"""The command line's curves and pictures: a session's figures for every goal up to
--goal (--by-goal) or for every loss limit in steps up to --loss-limit
(--by-loss-limit), printed as a table, and with --plot a PNG of what was printed."""

import functools
import math

from . import Session, odds, table_odds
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
        help="also write a PNG of the table to FILE: outcome bars per base unit, or the "
        "curve (none)",
    )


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
    """Prints the curve the options ask for, and plots it with --plot; 0 when done."""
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
    if args.plot:
        plot_curve(args.plot, setting, [row for row in rows if not isinstance(row[2], str)])
    return 0 if any(not isinstance(result, str) for _, _, result in rows) else 1


def shown(amount):
    """A goal or loss limit of the curve in money, without trailing zeros: 0.5, 1, 1.25."""
    return f"{amount:.2f}".rstrip("0").rstrip(".")


def figure():
    import matplotlib

    matplotlib.use("Agg")
    from matplotlib.figure import Figure

    return Figure(figsize=(8, 4.5), layout="constrained")


def plot_curve(path, setting, rows):
    draw_curve(setting, rows).savefig(path)


def plot_units(path, rows, table):
    draw_units(rows, table).savefig(path)


def draw_curve(setting, rows):
    """The chance against the setting, one line per base unit; against the loss limit
    the expected result too."""
    picture = figure()
    panels = picture.subplots(1, 2 if setting == "loss limit" else 1, squeeze=False)[0]
    for unit in distinct(unit for unit, _, _ in rows):
        points = [(float(value), figures) for u, value, figures in rows if u == unit]
        settings = [value for value, _ in points]
        panels[0].plot(settings, [chance_of(f) for _, f in points], label=f"base unit {unit}")
        if len(panels) > 1:
            panels[1].plot(settings, [f.expected_result for _, f in points])
    panels[0].set_xlabel(setting)
    panels[0].set_ylabel("chance of the goal (%)")
    panels[0].set_ylim(0, 100)
    if len(panels) > 1:
        panels[1].set_xlabel(setting)
        panels[1].set_ylabel("expected result")
        panels[1].axhline(0, color="grey", linewidth=0.5)
    picture.legend(loc="outside right upper")
    return picture


def draw_units(rows, table):
    """Stacked outcome bars, one per base unit, of the table of base units."""
    picture = figure()
    axes = picture.subplots()
    labels = [str(unit) for unit, _ in rows]
    if table:
        parts = {
            "won": [f.won for _, f in rows],
            "lost": [f.lost for _, f in rows],
            "table limit": [f.table_limit for _, f in rows],
            "tied": [f.tied for _, f in rows],
        }
    else:
        chances = [f.percentage for _, f in rows]
        parts = {"goal reached": chances, "not reached": [100 - c for c in chances]}
    bottom = [0.0] * len(rows)
    for name, heights in parts.items():
        axes.bar(labels, heights, bottom=bottom, label=name)
        bottom = [b + h for b, h in zip(bottom, heights, strict=True)]
    axes.set_xlabel("base unit")
    axes.set_ylabel("chance (%)")
    axes.set_ylim(0, 100)
    picture.legend(loc="outside right upper")
    return picture

"""python -m escalon_odds BASE_UNIT [BASE_UNIT ...] --balance B --goal G --loss-limit L"""

import argparse
import decimal
import sys

from . import odds


def amount(text):
    try:
        value = decimal.Decimal(text)
    except decimal.InvalidOperation:
        raise argparse.ArgumentTypeError(f"{text!r} is not an amount of money") from None
    if not value.is_finite():
        raise argparse.ArgumentTypeError(f"{text!r} is not an amount of money")
    _, digits, exponent = value.as_tuple()
    beyond_cents = -exponent - 2
    if beyond_cents > 0 and any(digits[-beyond_cents:]):
        raise argparse.ArgumentTypeError(f"{text!r} has more than two decimals")
    return value


def base_unit(text):
    value = amount(text)
    if value <= 0:
        raise argparse.ArgumentTypeError(f"{text!r} must be more than 0")
    return value


class Parser(argparse.ArgumentParser):
    """Reports bad input in one line, with argparse's exit status."""

    def error(self, message):
        self.exit(2, f"{self.prog}: error: {message}\n")


def parse_args(argv):
    parser = Parser(
        prog="python -m escalon_odds",
        description="The exact chance that an Escalon session reaches its goal, its expected "
        "result and its expected number of spins, for each base unit.",
    )
    parser.add_argument("base_units", metavar="BASE_UNIT", nargs="+", type=base_unit)
    parser.add_argument("--balance", type=amount, required=True, help="starting balance")
    parser.add_argument("--goal", type=amount, required=True, help="profit to reach")
    parser.add_argument("--loss-limit", type=amount, required=True, help="most it may lose")
    parser.add_argument(
        "--zeros", type=int, choices=(1, 2), default=1, help="zero pockets on the wheel (1)"
    )
    return parser, parser.parse_args(argv)


def main(argv=None):
    parser, args = parse_args(argv)
    try:
        rows = [
            (unit, odds(unit, args.balance, args.goal, args.loss_limit, args.zeros))
            for unit in args.base_units
        ]
    except ValueError as error:
        parser.error(str(error))
    best = max(rows, key=lambda row: row[1].percentage)
    print(f"{'base unit':>10}{'chance':>10}{'expected result':>17}{'expected spins':>16}")
    for unit, figures in rows:
        mark = "  best" if figures is best[1] else ""
        print(
            f"{unit:>10}{figures.percentage:>9.2f}%{figures.expected_result:>17.2f}"
            f"{figures.expected_spins:>16.1f}{mark}"
        )
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)

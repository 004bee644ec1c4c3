"""Watch Escalon install itself into the simulated Spinhall host and play a session.

Runs on a virtual clock: the strategy's pauses cost no real time, and the
play time it reports is the table's time.
"""

import argparse
import decimal
import email
import email.policy
import shutil
import sqlite3
import sys
import time
from html.parser import HTMLParser
from pathlib import Path

HOST = Path(__file__).resolve().parent
PAGE_FILES = ("index.html", "scripts.js")
RECIPIENT = "player@example.com"
VERSION = 1
MAX_UNITS = 2000

sys.path.insert(0, str(HOST))
import Quotient  # noqa: E402
import Spinhall  # noqa: E402
import Tickertape  # noqa: E402


class DemoError(Exception):
    """A problem the user can fix; reported as one line."""


def amount(text):
    try:
        value = decimal.Decimal(text)
    except decimal.InvalidOperation:
        raise argparse.ArgumentTypeError(f"{text!r} is not an amount of money") from None
    if not value.is_finite():
        raise argparse.ArgumentTypeError(f"{text!r} is not an amount of money")
    if value <= 0:
        raise argparse.ArgumentTypeError(f"{text!r} must be more than 0")
    if value != value.quantize(decimal.Decimal("0.01")):
        raise argparse.ArgumentTypeError(f"{text!r} has more than two decimals")
    return int(value) if value == value.to_integral_value() else float(value)


def table_names():
    return "; ".join(
        f"{casino}: {', '.join(spec.tables)}" for casino, spec in Spinhall.CASINOS.items()
    )


def parse_args(argv):
    parser = argparse.ArgumentParser(
        prog="demo",
        description="Install Escalon into a copy of the Spinhall page, find the best base "
        "unit and play one live session on a simulated table (virtual clock).",
        epilog=f"Tables: {table_names()}.",
    )
    parser.add_argument("--balance", type=amount, default=500, help="starting balance (500)")
    parser.add_argument("--goal", type=amount, default=50, help="profit to reach (50)")
    parser.add_argument(
        "--loss-limit", type=amount, default=200, help="most the session may lose (200)"
    )
    parser.add_argument("--casino", default="Aurora Palace", help="casino (Aurora Palace)")
    parser.add_argument(
        "--table", default="French Roulette Gold", help="table (French Roulette Gold)"
    )
    parser.add_argument("--currency", help="currency (the casino's first)")
    parser.add_argument("--seed", type=int, default=2026, help="seed for wheel and table (2026)")
    parser.add_argument(
        "--output", type=Path, default=Path("out/demo"), help="output folder (out/demo)"
    )
    parser.add_argument(
        "--uninstall",
        action="store_true",
        help="only remove Escalon from the page in the output folder again",
    )
    args = parser.parse_args(argv)
    if args.uninstall:
        return args
    try:
        spec = Spinhall.casino_spec(args.casino)
        Spinhall.table_spec(args.casino, args.table)
        if args.currency is None:
            args.currency = spec.currencies[0]
        Spinhall.check_currency(args.casino, args.currency)
    except ValueError as error:
        parser.error(str(error))
    if args.loss_limit > args.balance:
        parser.error("--loss-limit cannot be more than --balance")
    smallest = Spinhall.get_base_units(args.casino, args.table, args.currency)[0]
    most = Spinhall.money(MAX_UNITS * Spinhall.cents(smallest))
    for option, value in (("--goal", args.goal), ("--loss-limit", args.loss_limit)):
        # Each estimate plays 10000 runs; their length grows with the goal and
        # the loss limit counted in base units.
        if value > most:
            parser.error(
                f"{option} {value} is more than {MAX_UNITS} times the table's smallest base "
                f"unit {smallest}; at most {most} keeps the estimates short"
            )
    return args


class OptionReader(HTMLParser):
    """Collects the strategy selector's options, in page order."""

    def __init__(self):
        super().__init__()
        self.in_selector = False
        self.options = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "select" and attrs.get("id") == "strategy":
            self.in_selector = True
        elif tag == "option" and self.in_selector:
            self.options.append(attrs.get("value"))

    def handle_endtag(self, tag):
        if tag == "select":
            self.in_selector = False


def selector(page):
    reader = OptionReader()
    reader.feed(page.read_text())
    return reader.options


def prepare_folder(path):
    if path.exists() and not path.is_dir():
        raise DemoError(f"output folder {path} is a file")
    try:
        (path / "host").mkdir(parents=True, exist_ok=True)
    except OSError as error:
        raise DemoError(f"cannot create output folder {path}: {error.strerror}") from None


def install(page_dir):
    """Copies a fresh host page and lets the installer patch it, as the host's bundle would."""
    for name in PAGE_FILES:
        shutil.copyfile(HOST / name, page_dir / name)
    sys._MEIPASS = str(page_dir)
    try:
        import Add_strategy_Escalon  # noqa: F401
    except ImportError:
        raise DemoError("the installer module Add_strategy_Escalon is not built") from None
    finally:
        del sys._MEIPASS
    options = selector(page_dir / "index.html")
    after = options.index("Keystone") + 1 if "Keystone" in options else None
    if after is None or options[after : after + 1] != ["Escalon"]:
        raise DemoError(f"the installer did not add Escalon after Keystone: {options}")
    return options


def uninstall(page_dir):
    page = page_dir / "index.html"
    if not page.is_file():
        raise DemoError(f"no installed page at {page}")
    try:
        import Add_strategy_Escalon
    except ImportError:
        raise DemoError("the installer module Add_strategy_Escalon is not built") from None
    Add_strategy_Escalon.delete_blocks_from_html_file(str(page), ['<option value="Escalon">'])
    return selector(page)


def load_escalon():
    try:
        import Escalon
    except ImportError as error:
        raise DemoError(f"cannot import Escalon: {error}") from None
    if not hasattr(Escalon, "Escalon_Strategy"):
        raise DemoError("this build of Escalon has no Escalon_Strategy")
    return Escalon


def last_run(db_path):
    db = sqlite3.connect(db_path)
    try:
        run = db.execute(f"SELECT {', '.join(Spinhall.RUN_COLUMNS)} FROM runs ORDER BY id DESC")
        record = dict(zip(Spinhall.RUN_COLUMNS, run.fetchone(), strict=True))
        series = [
            [
                v
                for (v,) in db.execute(
                    "SELECT value FROM series_values WHERE series_id = ? ORDER BY position", (sid,)
                )
            ]
            for (sid,) in db.execute("SELECT id FROM series ORDER BY id DESC LIMIT 2")
        ]
    finally:
        db.close()
    balances, spins = series
    return record, spins, balances


def to_cents(value):
    return round(value * 100)


def ledger_check(seat, reported, balances):
    """One line saying whether the table's own ledger agrees with Escalon's."""
    own = Spinhall.money(seat.wallet)
    if to_cents(own) == to_cents(reported):
        return True, f"{reported:.2f} {seat.currency}, the table's own ledger agrees"
    line = f"{reported:.2f} {seat.currency}, but the table's own ledger holds {own:.2f}"
    before = [Spinhall.money(r.wallet_before) for r in seat.rounds]
    for bet, (escalon, table) in enumerate(zip(balances, before, strict=False), start=1):
        if to_cents(escalon) != to_cents(table):
            return False, line + f" (they part at bet {bet}: {escalon} against {table})"
    if seat.rejected:
        spin, spot, chip, reason = seat.rejected[0]
        line += f" (the table refused a chip on {spot} in round {spin}: {reason})"
    return False, line


def play(args):
    started = time.perf_counter()
    out = args.output
    prepare_folder(out)
    page_dir = out / "host"
    options = install(page_dir)
    print(f"Installed: the strategy selector offers {', '.join(options)}")

    Escalon = load_escalon()
    clock = Spinhall.VirtualClock(start=time.time())
    Spinhall.clock = clock
    Escalon.time = clock
    Spinhall.use_folder(out)
    Quotient.seed(args.seed)
    Tickertape.configure(out, args.goal, args.loss_limit, args.currency)

    casino, table, currency = args.casino, args.table, args.currency
    units = Spinhall.get_base_units(casino, table, currency)
    smallest = units[0]
    first_guess = Escalon.Escalon_Percentage(smallest, args.balance, args.goal, args.loss_limit)
    base_unit, percentage = Escalon.Escalon_Optimal_Base_Unit(
        casino, table, currency, args.balance, args.goal, args.loss_limit
    )

    seat = Spinhall.open_table(casino, table, currency, args.balance, seed=args.seed)
    Escalon.Escalon_Strategy(
        casino,
        table,
        currency,
        base_unit,
        args.balance,
        args.goal,
        args.loss_limit,
        0,
        RECIPIENT,
        VERSION,
        True,
    )

    record, spins, balances = last_run(Spinhall.records_path())
    agree, ledger_line = ledger_check(seat, record["final_balance"], balances)
    mail = Spinhall.sent[-1]
    with mail.open("rb") as handle:
        report = email.message_from_binary_file(handle, policy=email.policy.default)
    chart = Tickertape.charts[-1]
    units_text = ", ".join(str(u) for u in units)
    print()
    print(f"Table:           {casino}, {table} ({currency})")
    print(
        f"Session:         balance {args.balance}, goal +{args.goal}, loss limit {args.loss_limit}"
    )
    if seat.muted:
        print(
            f"Waiting:         the table came up light; muted it, {len(Spinhall.spoken)}"
            " announcements"
        )
    print(f"Outcome:         {record['result']}")
    print(f"Final balance:   {ledger_line}")
    print(f"Spins played:    {int(spins[-1])} in {record['play_time']} of table time")
    print(f"Goal chance:     {percentage:.2f}% with the best base unit {base_unit}")
    print(
        f"                 ({first_guess:.2f}% with the smallest, {smallest}; tried {units_text})"
    )
    print(f"Chart:           {chart}")
    print(f"Records:         {Spinhall.records_path()} (runs, series)")
    print(f"E-mail:          {mail} ({report['Subject']})")
    print(f"Real time:       {time.perf_counter() - started:.1f} s")
    return 0 if agree else 1


def main(argv=None):
    args = parse_args(argv)
    try:
        if args.uninstall:
            options = uninstall(args.output / "host")
            print(f"Uninstalled: the strategy selector offers {', '.join(options)}")
            return 0
        return play(args)
    except (DemoError, OSError) as error:
        print(f"demo: error: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("demo: interrupted", file=sys.stderr)
        return 130


if __name__ == "__main__":
    sys.exit(main())

"""Watch Escalon install itself into the simulated Spinhall host and play a session.

Runs on a virtual clock: the strategy's pauses cost no real time, and the
play time it reports is the table's time.
"""

import argparse
import contextlib
import email
import email.policy
import importlib.util
import io
import shutil
import sqlite3
import sys
import textwrap
import threading
import time
from html.parser import HTMLParser
from pathlib import Path

HOST = Path(__file__).resolve().parent
PAGE_FILES = ("index.html", "scripts.js")
RECIPIENT = "player@example.com"
VERSION = 1
MAX_UNITS = 2000
# The game of the simulator, which the search's estimates play.
SEARCH_GAME = "no table limit, no la partage"

sys.path.insert(0, str(HOST))


def _source_module(name):
    """A module of escalon_odds' source, loaded from its file under a name of its own."""
    spec = importlib.util.spec_from_file_location(
        f"_demo_{name}", HOST.parent / "odds" / "escalon_odds" / f"{name}.py"
    )
    module = importlib.util.module_from_spec(spec)
    # dataclasses looks its module up while building the classes
    sys.modules[spec.name] = module
    spec.loader.exec_module(module)
    return module


# The command line's amount checks and the pictures, read from the source: they need no
# build of escalon_odds, which the demo does without.
amount_text = _source_module("amount_text")
pictures = _source_module("pictures")
import oddschart  # noqa: E402
import Quotient  # noqa: E402
import Spinhall  # noqa: E402
import Tickertape  # noqa: E402


class DemoError(Exception):
    """A problem the user can fix; reported as one line."""


def amount(text):
    """An amount as live play takes it, checked in the words of `python -m escalon_odds`."""
    value = amount_text.session_amount(text)
    return int(value) if value == value.to_integral_value() else float(value)


def folder(text):
    if not text.strip():
        raise argparse.ArgumentTypeError("the folder name is empty; name one, such as out/demo")
    return Path(text)


def known_name(text, names):
    """The name among `names` that `text` spells in any case; `text` itself if none does."""
    wanted = text.casefold()
    return next((name for name in names if name.casefold() == wanted), text)


def casino_list():
    """One line per casino: its currencies and its tables, in the lobby's order."""
    return "\n".join(
        f"  {casino} ({', '.join(spec.currencies)}): {', '.join(spec.tables)}"
        for casino, spec in Spinhall.CASINOS.items()
    )


def casinos_with(table):
    wanted = table.casefold()
    return [
        casino
        for casino, spec in Spinhall.CASINOS.items()
        if any(name.casefold() == wanted for name in spec.tables)
    ]


def casino_with(table):
    """The casino of a table named without one: the first casino when no table is named
    either, else the one casino that has it."""
    if table is None:
        return next(iter(Spinhall.CASINOS))
    casinos = casinos_with(table)
    if len(casinos) == 1:
        return casinos[0]
    if casinos:
        raise ValueError(
            f"{', '.join(casinos)} each have a table {table!r}: name one with --casino"
        )
    raise ValueError(f"no casino has a table {table!r}; --help lists each casino's tables")


def table_at(casino, table):
    """Refuses a table the casino does not have, naming the casinos that have it."""
    try:
        Spinhall.table_spec(casino, table)
    except ValueError as error:
        casinos = casinos_with(table)
        if casinos:
            raise ValueError(f"{error}; {table!r} is at {', '.join(casinos)}") from None
        raise


def parse_args(argv):
    parser = argparse.ArgumentParser(
        prog="demo",
        description=textwrap.fill(
            "Install Escalon into a copy of the Spinhall page, find the best base unit and"
            " play one live session on a simulated table (virtual clock)."
        ),
        epilog=f"casinos (currencies): tables\n{casino_list()}",
        # Keeps the casinos one to a line.
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    amount_text.read_signed_amounts(parser)
    parser.add_argument("--balance", type=amount, default=500, help="starting balance (500)")
    parser.add_argument("--goal", type=amount, default=50, help="profit to reach (50)")
    parser.add_argument(
        "--loss-limit", type=amount, default=200, help="most the session may lose (200)"
    )
    parser.add_argument(
        "--casino",
        help=f"casino, in any case (the one that has --table, else {next(iter(Spinhall.CASINOS))})",
    )
    parser.add_argument("--table", help="table, in any case (the casino's first)")
    parser.add_argument("--currency", help="currency, in any case (the casino's first)")
    parser.add_argument("--seed", type=int, default=2026, help="seed for wheel and table (2026)")
    parser.add_argument(
        "--output", type=folder, default=Path("out/demo"), help="output folder (out/demo)"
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
        args.casino = known_name(args.casino or casino_with(args.table), Spinhall.CASINOS)
        spec = Spinhall.casino_spec(args.casino)
        args.table = next(iter(spec.tables)) if args.table is None else args.table
        args.table = known_name(args.table, spec.tables)
        table_at(args.casino, args.table)
        args.currency = spec.currencies[0] if args.currency is None else args.currency
        args.currency = known_name(args.currency, spec.currencies)
        Spinhall.check_currency(args.casino, args.currency)
    except ValueError as error:
        parser.error(str(error))
    problem = amount_text.loss_limit_problem(args.balance, args.loss_limit)
    if problem:
        parser.error(problem)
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


def check_records(path):
    """Refuses a records file that is there but is no database, before anything is played."""
    if not path.exists():
        return
    try:
        db = sqlite3.connect(f"{path.resolve().as_uri()}?mode=ro", uri=True)
        try:
            db.execute("SELECT count(*) FROM sqlite_master").fetchone()
        finally:
            db.close()
    except sqlite3.Error as error:
        raise DemoError(f"the records file {path} cannot be used: {error}") from None


def import_installer(page_dir):
    """Imports the installer as the host's bundle would, with the page in `page_dir`.

    Importing it is installing: pointed at the page, it never goes looking for
    one beside its own file in site-packages.
    """
    sys._MEIPASS = str(page_dir)
    try:
        import Add_strategy_Escalon
    except ImportError:
        raise DemoError("the installer module Add_strategy_Escalon is not built") from None
    finally:
        del sys._MEIPASS
    return Add_strategy_Escalon


def install(page_dir):
    """Copies a fresh host page and lets the installer patch it."""
    for name in PAGE_FILES:
        shutil.copyfile(HOST / name, page_dir / name)
    import_installer(page_dir)
    options = selector(page_dir / "index.html")
    after = options.index("Keystone") + 1 if "Keystone" in options else None
    if after is None or options[after : after + 1] != ["Escalon"]:
        raise DemoError(f"the installer did not add Escalon after Keystone: {options}")
    return options


def uninstall(page_dir):
    page = page_dir / "index.html"
    if not page.is_file():
        raise DemoError(f"no installed page at {page}")
    installer = import_installer(page_dir)
    installer.delete_blocks_from_html_file(str(page), ['<option value="Escalon">'])
    return selector(page)


def load_escalon():
    try:
        import Escalon
    except ImportError as error:
        raise DemoError(f"cannot import Escalon: {error}") from None
    if not hasattr(Escalon, "Escalon_Strategy"):
        raise DemoError("this build of Escalon has no Escalon_Strategy")
    return Escalon


def load_odds():
    """The exact odds module and None, or None and why it cannot be used."""
    try:
        import escalon_odds
    except ImportError:
        return None, "the module escalon_odds is not built"
    if not all(hasattr(escalon_odds, name) for name in ("odds", "table_odds", "results")):
        return None, "this build of escalon_odds has no table_odds; build it again"
    return escalon_odds, None


def series_of(db, run_id, holds):
    rows = db.execute(
        "SELECT value FROM series_values JOIN series ON series.id = series_id"
        " WHERE run_id = ? AND holds = ? ORDER BY position",
        (run_id, holds),
    )
    return [value for (value,) in rows]


def last_run(db_path):
    """The latest run record and the spin numbers and balances it owns."""
    db = sqlite3.connect(db_path)
    try:
        run_id, *values = db.execute(
            f"SELECT id, {', '.join(Spinhall.RUN_COLUMNS)} FROM runs ORDER BY id DESC"
        ).fetchone()
        record = dict(zip(Spinhall.RUN_COLUMNS, values, strict=True))
        spins, balances = (series_of(db, run_id, holds) for holds in Spinhall.SERIES_HOLDS)
    finally:
        db.close()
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


def eligible(base_unit, args):
    """The search tries only base units that fit the goal, the balance and the loss limit."""
    return base_unit <= args.goal and base_unit <= args.balance and base_unit <= args.loss_limit


def estimates(Escalon, units, args):
    """Each base unit's estimate as the search makes it.

    Played from the seed the search then starts from, in the search's order, each
    is the very figure the search finds for that base unit. Only the first tells
    that it is calculating.
    """
    Quotient.seed(args.seed)
    figures, told = [], False
    for base_unit in units:
        if not eligible(base_unit, args):
            figures.append(None)
            continue
        quiet = contextlib.redirect_stdout(io.StringIO()) if told else contextlib.nullcontext()
        with quiet:
            figures.append(
                Escalon.Escalon_Percentage(base_unit, args.balance, args.goal, args.loss_limit)
            )
        told = True
    return figures


def table_rules(casino, table):
    """The game live play meets at this table, in the terms of `table_odds`."""
    limits = Spinhall.max_bets(casino, table)
    return {
        # The stake caps play; the limit at index 4 tells "Table Limit" from "Tied".
        "stake_limit": limits[6],
        "outcome_limit": limits[4],
        # The simulator spins the same wheel (play() tells it which).
        "zeros": Spinhall.table_spec(casino, table).zeros,
        "la_partage": table in Spinhall.la_partage_tables(),
    }


def exact_odds(odds_module, units, args, rules):
    """Each base unit's exact odds in the search's game and at the table; None where refused.

    Returns the two lists and one line per refused base unit.
    """
    session = (args.balance, args.goal, args.loss_limit)
    searched, tabled, refused = [], [], []
    for base_unit in units:
        try:
            searched.append(odds_module.odds(base_unit, *session, zeros=rules["zeros"]))
            tabled.append(odds_module.table_odds(base_unit, *session, **rules))
        except ValueError as error:
            searched.append(None)
            tabled.append(None)
            refused.append(f"{base_unit}: {error}")
    return searched, tabled, refused


def rules_text(rules):
    zero = "la partage" if rules["la_partage"] else "no la partage"
    wheel = ", 0 and 00" if rules["zeros"] == 2 else ""
    return f"even-money limit {rules['stake_limit']}, {zero}{wheel}"


def search_chance(candidate):
    return None if candidate.exact is None else candidate.exact.percentage


def table_chance(candidate):
    return None if candidate.table is None else candidate.table.won


def better_than_played(candidates, here, chance):
    """The base unit with the highest `chance` where it beats the one played; else None.

    Only among the base units the search tries: it could not have picked another.
    """
    known = [c for c in candidates if c.estimate is not None and chance(c) is not None]
    if not known:
        return None
    best = max(known, key=chance)
    beaten = here is None or chance(here) is None or chance(best) > chance(here)
    return best if beaten else None


def odds_lines(candidates, played, currency, rules):
    """The summary's lines on the exact figures: the search's game, then the table's."""
    here = next((c for c in candidates if c.base_unit == played), None)
    lines = []
    best = better_than_played(candidates, here, search_chance)
    if best:
        lines.append(
            (
                "Exact best",
                f"base unit {best.base_unit} at {search_chance(best):.2f}%;"
                " the session plays the search's pick",
            )
        )
    if here is None or here.table is None:
        lines.append(("At this table", f"not known for base unit {played}"))
    else:
        split = here.table
        lines.append(
            (
                "At this table",
                f"won {split.won:.2f}%, lost {split.lost:.2f}%, table limit"
                f" {split.table_limit:.2f}%, tied {split.tied:.2f}% with base unit {played}",
            )
        )
        lines.append(("", f"({rules_text(rules)})"))
        lines.append(
            (
                "Expected result",
                f"{split.expected_result:+.2f} {currency} per session,"
                f" over about {split.expected_spins:.0f} spins",
            )
        )
    best = better_than_played(candidates, here, table_chance)
    if best:
        lines.append(
            (
                "Best here",
                f"base unit {best.base_unit}, won {table_chance(best):.2f}% at this table;"
                " the session plays the search's pick",
            )
        )
    return lines


def solved_session(odds_module, base_unit, args, rules):
    """The session played at this table, solved once; None where this build of
    escalon_odds has no Session or refuses the session."""
    if odds_module is None or not hasattr(odds_module, "Session"):
        return None
    try:
        return odds_module.Session(base_unit, args.balance, args.goal, args.loss_limit, **rules)
    except ValueError:
        return None


class LiveChance:
    """The chance of the goal from where live play stands by the table's ledger, for the
    live graph after every spin; it keeps the chances of the positions play went on from."""

    def __init__(self, session, seat, base_unit, balance):
        self.session = session
        self.seat = seat
        self.base_unit = base_unit
        self.balance = balance
        self.during_play = []  # (spins played, chance) before each bet

    def __call__(self, spin, balance, stake):
        now, reference, next_stake, losses = self.seat.position(self.base_unit, self.balance)
        try:
            figures = self.session.at(
                Spinhall.money(now), Spinhall.money(reference), Spinhall.money(next_stake), losses
            )
        except ValueError:
            return None  # a position play cannot reach: the ledgers part, as the summary says
        if stake:  # the graph's last point, after play, carries no stake
            self.during_play.append((spin, figures.won))
        return figures.won

    def summary(self):
        start = self.session.odds.won
        if not self.during_play:
            return f"{start:.2f}% at the start; no bet was placed"
        spin, lowest = min(self.during_play, key=lambda point: point[1])
        when = "at the start" if spin == 0 else f"after {spin} spins"
        return f"{start:.2f}% at the start; at its lowest {lowest:.2f}%, {when}"


# Loss limits in the heat map: this many steps up to the session's.
GRID_STEPS = 12


def curves(odds_module, session, base_unit, args, rules):
    """The chance of the goal of the base unit played at this table for every goal up to
    the session's, and over goal and loss limit; None for what is not known."""
    if session is None:
        return None, None
    by_goal = [(goal, figures.won) for goal, figures in session.by_goal()]
    whole = Spinhall.cents(args.loss_limit)
    steps = sorted({whole * step // GRID_STEPS for step in range(1, GRID_STEPS + 1)} - {0})
    limits = [Spinhall.money(step) for step in steps]
    rows = []
    try:
        for limit in limits:
            at_limit = odds_module.Session(base_unit, args.balance, args.goal, limit, **rules)
            rows.append([figures.won for _, figures in at_limit.by_goal()])
    except ValueError:
        return by_goal, None
    return by_goal, pictures.Grid([goal for goal, _ in by_goal], limits, rows)


def line(label, text):
    """One summary line: a label and its text, or a text that goes on from the line above."""
    print(f"{label + ':' if label else '':<17}{text}")


# A step of the demo that takes longer than this says on standard error that it is at
# work and for how long, again after every WORKING_EVERY seconds.
WORKING_AFTER = 2.0
WORKING_EVERY = 5.0


class Working:
    """While its block runs, says on standard error that the step is at work and for how
    long, once it has taken WORKING_AFTER seconds and then every WORKING_EVERY."""

    def __init__(self, step, stream=None):
        self.step = step
        self.stream = stream
        self.done = threading.Event()
        self.reporter = threading.Thread(target=self.report, daemon=True)

    def report(self):
        started, wait = time.monotonic(), WORKING_AFTER
        while not self.done.wait(wait):
            elapsed = time.monotonic() - started
            print(
                f"demo: {self.step}: {elapsed:.0f} s so far",
                file=self.stream or sys.stderr,
                flush=True,
            )
            wait = WORKING_EVERY

    def __enter__(self):
        self.reporter.start()
        return self

    def __exit__(self, *exception):
        self.done.set()
        self.reporter.join()


def working(step, compute, stream=None):
    """compute(), telling on standard error while it takes long: the modules' own lines
    on standard output stay as they are."""
    with Working(step, stream):
        return compute()


def set_up(args):
    """A fresh copy of the host's page in the output folder with Escalon installed, and
    the host's clock, wheel and live graph set for the table played."""
    out = args.output
    Spinhall.use_folder(out)
    check_records(Spinhall.records_path())
    prepare_folder(out)
    options = install(out / "host")
    print(f"Installed: the strategy selector offers {', '.join(options)}")
    Escalon = load_escalon()
    clock = Spinhall.VirtualClock(start=time.time())
    Spinhall.clock = clock
    Escalon.time = clock
    rules = table_rules(args.casino, args.table)
    # The search and the estimates spin the wheel of the table played.
    Quotient.use_wheel(rules["zeros"])
    Tickertape.configure(
        out, args.goal, args.loss_limit, args.currency, table_limit=rules["stake_limit"]
    )
    return Escalon, rules


def search(Escalon, odds_module, args, rules):
    """The search's pick and its estimate, each base unit as a Candidate, and one line per
    base unit the exact odds refuse."""
    casino, table, currency = args.casino, args.table, args.currency
    units = Spinhall.get_base_units(casino, table, currency)
    tried = working("estimating each base unit", lambda: estimates(Escalon, units, args))
    Quotient.seed(args.seed)
    base_unit, percentage = working(
        "searching for the best base unit",
        lambda: Escalon.Escalon_Optimal_Base_Unit(
            casino, table, currency, args.balance, args.goal, args.loss_limit
        ),
    )
    searched, tabled, refused = (
        working("solving the exact odds", lambda: exact_odds(odds_module, units, args, rules))
        if odds_module
        else ([None] * len(units), [None] * len(units), [])
    )
    candidates = [
        oddschart.Candidate(*figures)
        for figures in zip(units, tried, searched, tabled, strict=True)
    ]
    return base_unit, percentage, candidates, refused


def story(args, seat, base_unit, session):
    """The lines that title the session chart: how and why it ended, where, with which
    base unit and at which exact chance."""
    record, _, _ = last_run(Spinhall.records_path())
    reason = seat.stop_reason(base_unit, args.balance, args.goal, args.loss_limit)
    where = f"{args.casino}, {args.table} ({args.currency}), base unit {base_unit}"
    if session is not None:
        where += f", exact chance of the goal at the start {session.odds.won:.2f}%"
    return [f"{record['result']}: {reason}", where]


def play_live(Escalon, odds_module, args, rules, base_unit):
    """Plays the session at the table; the seat and what the live chance followed."""
    seat = Spinhall.open_table(
        args.casino,
        args.table,
        args.currency,
        args.balance,
        seed=args.seed,
        loss_limit=args.loss_limit,
    )
    session = working(
        "solving the session played", lambda: solved_session(odds_module, base_unit, args, rules)
    )
    live = None
    if session is not None:
        live = LiveChance(session, seat, base_unit, args.balance)
        Tickertape.configure(chance_of=live)
    Tickertape.configure(story_of=lambda: story(args, seat, base_unit, session))
    working(
        "playing the session",
        lambda: Escalon.Escalon_Strategy(
            args.casino,
            args.table,
            args.currency,
            base_unit,
            args.balance,
            args.goal,
            args.loss_limit,
            0,
            RECIPIENT,
            VERSION,
            True,
        ),
    )
    return seat, session, live


def settings_of(args, rules, units):
    """The session as the pictures' titles tell it."""
    return pictures.Settings(
        base_units=tuple(units),
        goal=args.goal,
        loss_limit=args.loss_limit,
        balance=args.balance,
        place=f"Escalon at {args.casino}, {args.table}",
        zeros=rules["zeros"],
        la_partage=rules["la_partage"],
        stake_limit=rules["stake_limit"],
        outcome_limit=rules["outcome_limit"],
        currency=args.currency,
    )


def draw_odds(odds_module, args, rules, candidates, base_unit, session):
    """Draws the odds chart into the output folder; its path."""
    played = next(c for c in candidates if c.base_unit == base_unit)
    distribution = None
    if played.table is not None:
        with contextlib.suppress(ValueError):  # the chart then says it is not known
            distribution = working(
                "solving the spread of the result",
                lambda: odds_module.results(
                    base_unit, args.balance, args.goal, args.loss_limit, **rules
                ),
            )
    by_goal, grid = working(
        "solving the chance over goal and loss limit",
        lambda: curves(odds_module, session, base_unit, args, rules),
    )
    units = [c.base_unit for c in candidates]
    figure = pictures.odds_chart(
        settings_of(args, rules, units),
        base_unit,
        units,
        [c.table for c in candidates],
        [c.exact for c in candidates],
        beside=oddschart.estimates(candidates),
        session=(distribution, by_goal, grid),
    )
    path = args.output / "Escalon-odds.png"
    pictures.save(figure, path)
    return path


def tried_text(candidates):
    """The base units the search tried and those that do not fit the session."""
    tried = ", ".join(str(c.base_unit) for c in candidates if c.estimate is not None)
    left = ", ".join(str(c.base_unit) for c in candidates if c.estimate is None)
    if not left:
        return f"tried {tried}"
    if not tried:
        return f"tried none: {left} above the goal, balance or loss limit"
    return f"tried {tried}; {left} above the goal, balance or loss limit"


def search_lines(percentage, base_unit, candidates):
    played = next(c for c in candidates if c.base_unit == base_unit)
    smallest = candidates[0]
    smallest_text = (
        f"no estimate for the smallest, {smallest.base_unit}, as it does not fit the session"
        if smallest.estimate is None
        else f"{smallest.estimate:.2f}% with the smallest, {smallest.base_unit}"
    )
    exact_text = "" if played.exact is None else f" (exact: {played.exact.percentage:.2f}%)"
    line("Goal chance", f"{percentage:.2f}% with the best base unit {base_unit}{exact_text}")
    line("", f"{SEARCH_GAME}, as the host's search plays it")
    line("", f"({smallest_text}; {tried_text(candidates)})")


def play(args):
    started = time.perf_counter()
    Escalon, rules = set_up(args)
    odds_module, no_odds = load_odds()
    base_unit, percentage, candidates, refused = search(Escalon, odds_module, args, rules)
    seat, session, live = play_live(Escalon, odds_module, args, rules, base_unit)

    record, spins, balances = last_run(Spinhall.records_path())
    agree, ledger_line = ledger_check(seat, record["final_balance"], balances)
    mail = Spinhall.sent[-1]
    with mail.open("rb") as handle:
        report = email.message_from_binary_file(handle, policy=email.policy.default)
    odds_chart = (
        draw_odds(odds_module, args, rules, candidates, base_unit, session) if odds_module else None
    )
    print()
    line("Table", f"{args.casino}, {args.table} ({args.currency})")
    line("Session", f"balance {args.balance}, goal +{args.goal}, loss limit {args.loss_limit}")
    line(
        "Waiting",
        f"the table came up light; muted it, {len(Spinhall.spoken)} announcements"
        if seat.muted
        else "none, the table was ready",
    )
    line("Outcome", record["result"])
    line("Stopped", seat.stop_reason(base_unit, args.balance, args.goal, args.loss_limit))
    line("Final balance", ledger_line)
    line("Spins played", f"{int(spins[-1])} in {record['play_time']} of table time")
    search_lines(percentage, base_unit, candidates)
    if odds_module:
        for label, text in odds_lines(candidates, base_unit, args.currency, rules):
            line(label, text)
        for refusal in refused:
            line("Not computed", refusal)
        if live is not None:
            line("Live chance", live.summary())
    else:
        line("Exact odds", f"not shown: {no_odds}")
    line("Chart", Tickertape.charts[-1])
    if odds_chart:
        line("Odds chart", odds_chart)
    line("Records", f"{Spinhall.records_path()} (runs, series of spin numbers and balances)")
    line("E-mail", f"{mail} ({report['Subject']})")
    line("Real time", f"{time.perf_counter() - started:.1f} s")
    return 0 if agree else 1


def main(argv=None):
    args = parse_args(argv)
    try:
        if args.uninstall:
            options = uninstall(args.output / "host")
            print(f"Uninstalled: the strategy selector offers {', '.join(options)}")
            return 0
        if problem := pictures.missing():
            raise DemoError(f"the simulated host draws its charts: {problem}")
        return play(args)
    except (DemoError, OSError) as error:
        return fail(error)
    except sqlite3.Error as error:
        return fail(f"the records in {Spinhall.records_path()}: {error}")
    except OverflowError as error:
        return fail(f"a number grew too large: {error}")
    except KeyboardInterrupt:
        print("demo: interrupted", file=sys.stderr)
        return 130


def fail(error):
    """Reports a problem in one line; the exit status says it failed."""
    print(f"demo: error: {error}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())

"""A simulated Spinhall host: one honest roulette table per casino and table name.

The real host reads a casino's live table off the screen; this one runs the
table itself. Rounds follow the clock (`Spinhall.clock`): bets open, bets
closed while the ball spins, the result is shown as the next round opens.
Each wheel is fair, with a single zero or, at a double-zero table, 0 and 00
(shown as 37); chips placed by clicks are what the table settles, and the
table keeps its own ledger of the money that moved.

Everything that waits or reads the time goes through `clock`, so a caller that
rebinds it (to a `VirtualClock`, say) runs whole sessions without real pauses.
"""

import math
import os
import random
import sqlite3
import time as _time
from dataclasses import dataclass, field
from email.message import EmailMessage
from email.utils import formatdate, make_msgid
from pathlib import Path


class SystemClock:
    """Wall-clock time, as the real host lives by."""

    def time(self):
        return _time.time()

    def sleep(self, seconds):
        _time.sleep(seconds)


class VirtualClock:
    """A clock whose sleep moves only its own time forward."""

    def __init__(self, start=0.0):
        self.now = float(start)

    def time(self):
        return self.now

    def sleep(self, seconds):
        if seconds < 0:
            raise ValueError("sleep length must be non-negative")
        self.now += seconds


clock = SystemClock()

# Where records and the outbox go; see use_folder().
folder = Path("spinhall_data")

# What speak_message() said and the reports send_email() left, oldest first.
spoken = []
sent = []

ANNOUNCEMENT = "Escalon is taking over the table. Good luck!"

# A screen query does not return instantly; the waiting loops poll at this pace.
POLL_SECONDS = 0.25
# The host does not start a bet it may not finish clicking before bets close.
LAST_CALL_SECONDS = 3.0
# How often a table comes up in its light state when a player sits down, and for how long.
LIGHT_SHARE = 0.5
LIGHT_SECONDS = (2.0, 12.0)


@dataclass(frozen=True)
class TableSpec:
    la_partage: bool
    # straight, split, street, corner, six line, dozen/column, even money
    limits: tuple
    base_units: tuple
    open_seconds: float = 15.0
    closed_seconds: float = 20.0
    # Zero pockets: 1, or 2 for a wheel with 0 and 00, which the table shows as 37.
    zeros: int = 1

    def __post_init__(self):
        if self.zeros not in (1, 2):
            raise ValueError(f"a wheel has 1 or 2 zero pockets, not {self.zeros!r}")
        if self.la_partage and self.zeros != 1:
            raise ValueError("la partage is a single-zero rule")

    @property
    def pockets(self):
        return 36 + self.zeros

    @property
    def period(self):
        return self.open_seconds + self.closed_seconds


@dataclass(frozen=True)
class CasinoSpec:
    currencies: tuple
    chips: tuple
    tables: dict  # in the lobby's order; a player who names no table sits at the first


CASINOS = {
    "Aurora Palace": CasinoSpec(
        currencies=("EUR",),
        chips=(0.1, 0.2, 0.5, 1, 2, 5, 25, 100, 500),
        tables={
            "French Roulette Gold": TableSpec(
                la_partage=True,
                limits=(250, 500, 750, 1000, 1500, 3500, 5000),
                base_units=(0.5, 1, 2, 5),
                open_seconds=18.0,
                closed_seconds=22.0,
            ),
            "Immersive Roulette": TableSpec(
                la_partage=False,
                limits=(100, 200, 300, 400, 600, 1500, 2000),
                base_units=(0.1, 0.2, 0.5, 1, 2, 5),
            ),
        },
    ),
    "Harbour Lights": CasinoSpec(
        currencies=("GBP", "USD"),
        chips=(0.2, 0.5, 1, 2, 5, 10, 25, 100),
        tables={
            "Speed Roulette": TableSpec(
                la_partage=False,
                limits=(50, 100, 150, 200, 300, 750, 1000),
                base_units=(0.2, 0.5, 1, 2),
                open_seconds=10.0,
                closed_seconds=15.0,
            ),
            "Roulette Lite": TableSpec(
                la_partage=False,
                limits=(5, 10, 15, 20, 30, 30, 40),
                base_units=(0.2, 0.5, 1),
            ),
            "La Partage Lounge": TableSpec(
                la_partage=True,
                limits=(100, 200, 300, 400, 600, 1500, 2000),
                base_units=(0.5, 1, 2, 5),
            ),
            "American Roulette": TableSpec(
                la_partage=False,
                limits=(100, 200, 300, 400, 600, 1500, 2000),
                base_units=(0.5, 1, 2, 5),
                zeros=2,
            ),
        },
    ),
}

LOW = range(1, 19)
HIGH = range(19, 37)
SPOTS = {"1-18": LOW, "19-36": HIGH}


def cents(amount, what="amount"):
    """Whole cents of a money value; refuses fractions of a cent."""
    if isinstance(amount, bool) or not isinstance(amount, (int, float)):
        raise TypeError(f"{what} must be a number, not {amount!r}")
    if not math.isfinite(amount):
        raise ValueError(f"{what} must be finite, not {amount!r}")
    scaled = amount * 100
    whole = round(scaled)
    if abs(scaled - whole) > 1e-6:
        raise ValueError(f"{what} {amount!r} is not a whole number of cents")
    return whole


def money(amount_cents):
    """The host's number for an amount of cents: an int when it is whole."""
    if amount_cents % 100 == 0:
        return amount_cents // 100
    return amount_cents / 100


def casino_spec(casino):
    try:
        return CASINOS[casino]
    except (KeyError, TypeError):
        raise ValueError(f"unknown casino {casino!r}; known: {', '.join(CASINOS)}") from None


def table_spec(casino, table):
    spec = casino_spec(casino)
    try:
        return spec.tables[table]
    except (KeyError, TypeError):
        raise ValueError(
            f"unknown table {table!r} at {casino}; known: {', '.join(spec.tables)}"
        ) from None


def check_currency(casino, currency):
    spec = casino_spec(casino)
    if currency not in spec.currencies:
        raise ValueError(
            f"{casino} does not play in {currency!r}; it plays in {', '.join(spec.currencies)}"
        )
    return spec


@dataclass
class Round:
    """One settled round in which the table held chips of ours."""

    number: int
    pocket: int
    wallet_before: int
    staked: int
    returned: int
    wallet_after: int


@dataclass
class Table:
    casino: str
    name: str
    spec: TableSpec
    chip_cents: tuple
    currency: str
    wallet: int
    origin: float
    light_until: float
    wheel: random.Random
    muted: bool = False
    settled: int = 0  # rounds whose result is known
    history: list = field(default_factory=list)
    chips: list = field(default_factory=list)  # (spot, cents) on the current round
    chips_round: int = -1
    wallet_at_first_chip: int = 0
    last_bet: list = field(default_factory=list)
    selected: int | None = None
    rounds: list = field(default_factory=list)
    rejected: list = field(default_factory=list)
    loss_limit: object = None

    # The table's timeline: round n opens at origin + n * period, closes
    # open_seconds later, and its result shows when round n + 1 opens.

    def round_at(self, now):
        return math.floor((now - self.origin) / self.spec.period)

    def opens_at(self, number):
        return self.origin + number * self.spec.period

    def closes_at(self, number):
        return self.opens_at(number) + self.spec.open_seconds

    def catch_up(self):
        """Spins every round that has finished by now, in order."""
        current = self.round_at(clock.time())
        while self.settled < current:
            self.spin(self.settled)
            self.settled += 1
        return current

    def is_open(self):
        now = clock.time()
        current = self.catch_up()
        return now < self.closes_at(current)

    def seconds_left(self):
        now = clock.time()
        return self.closes_at(self.catch_up()) - now

    def spin(self, number):
        pocket = self.wheel.randrange(self.spec.pockets)
        self.history.append(pocket)
        if self.chips_round != number or not self.chips:
            return
        staked = sum(amount for _spot, amount in self.chips)
        returned = 0
        for spot, amount in self.chips:
            if pocket in SPOTS[spot]:
                returned += 2 * amount
            elif pocket == 0 and self.spec.la_partage:
                # La partage: an even-money bet loses only half on zero.
                returned += amount // 2
        self.wallet += returned
        self.rounds.append(
            Round(number, pocket, self.wallet_at_first_chip, staked, returned, self.wallet)
        )
        self.last_bet = list(self.chips)
        self.chips = []

    def place(self, spot, amount):
        """Puts one chip on a spot if the table takes it; says why not otherwise."""
        if not self.is_open():
            return self.refuse(spot, amount, "no more bets")
        if amount is None:
            return self.refuse(spot, amount, "no chip selected")
        if amount > self.wallet:
            return self.refuse(spot, amount, "insufficient balance")
        on_spot = sum(a for s, a in self.chips if s == spot)
        if on_spot + amount > cents(self.spec.limits[6]):
            return self.refuse(spot, amount, "above the even-money limit")
        current = self.round_at(clock.time())
        if not self.chips:
            self.wallet_at_first_chip = self.wallet
        self.chips.append((spot, amount))
        self.chips_round = current
        self.wallet -= amount
        return True

    def refuse(self, spot, amount, reason):
        self.rejected.append((self.round_at(clock.time()), spot, amount, reason))
        return False

    def position(self, base_unit, balance):
        """Where the strategy's progression stands by the table's ledger, in cents: the
        balance, the balance at the start of the cycle, the next stake and the losses in
        a row, worked out from the settled bets the way the strategy moves its stake."""
        unit = cents(round(base_unit, 2))
        five = cents(round(5 * base_unit, 2))
        stake, reference, losses = unit, cents(balance), 0
        for bet in self.rounds:
            if bet.returned > bet.staked:
                losses = 0
                if bet.wallet_after > reference:
                    stake, reference = unit, bet.wallet_after
            else:
                losses += 1
                stake += five if losses % 3 == 0 else unit
        return self.wallet, reference, stake, losses

    def stop_reason(self, base_unit, balance, goal, max_loss):
        """Why play ended, by the table's ledger: the first of the loop's three tests that fails.

        The next stake is not on the table, so it is worked out from the settled
        bets the way the strategy moves its stake.
        """
        now, _reference, stake, _losses = self.position(base_unit, balance)
        floor = cents(balance) - cents(max_loss)
        target = cents(balance) + cents(goal)
        table_limit = cents(self.spec.limits[6])
        if now < floor + stake:
            return (
                f"the next stake of {_shown(stake)} would pass the loss limit"
                f" (balance {_shown(now)}, limit {_shown(floor)})"
            )
        if now >= target:
            return f"the goal was reached (balance {_shown(now)}, goal {_shown(target)})"
        if stake > table_limit:
            return (
                f"the next stake of {_shown(stake)} would pass the table limit of"
                f" {_shown(table_limit)} (balance {_shown(now)})"
            )
        return f"no stop test fails by the table's ledger (balance {_shown(now)})"


def _shown(amount_cents):
    return f"{amount_cents / 100:.2f}"


_tables = {}


def open_table(
    casino,
    table,
    currency,
    balance,
    seed=None,
    light_seconds=None,
    joined_at=None,
    loss_limit=None,
):
    """Sits down at a table with `balance` in the casino account; returns the table.

    The session joins the table `joined_at` seconds into a round; by default
    somewhere in a round, as a player would. The table shows its light state for
    `light_seconds` after the player sits down; by default the seed decides
    whether it does and for how long. `loss_limit` is the one the player set in
    the host, for the report.
    """
    spec = table_spec(casino, table)
    casino_info = check_currency(casino, currency)
    wallet = cents(balance, "balance")
    if wallet < 0:
        raise ValueError("balance must not be negative")
    if loss_limit is not None:
        cents(loss_limit, "loss limit")
    if light_seconds is None:
        # A stream of its own, so that the light state leaves the wheel's
        # numbers for a seed as they were.
        lights = random.Random(None if seed is None else f"light {seed}")
        light_seconds = lights.uniform(*LIGHT_SECONDS) if lights.random() < LIGHT_SHARE else 0.0
    wheel = random.Random(seed)
    now = clock.time()
    joined_late = wheel.uniform(0, spec.period) if joined_at is None else joined_at
    # The table's own history: what the screen showed before we sat down.
    history = [wheel.randrange(spec.pockets) for _ in range(12)]
    here = Table(
        casino=casino,
        name=table,
        spec=spec,
        chip_cents=tuple(cents(c) for c in casino_info.chips),
        currency=currency,
        wallet=wallet,
        origin=now - joined_late,
        light_until=now + light_seconds,
        wheel=wheel,
        history=history,
        loss_limit=loss_limit,
    )
    _tables[(casino, table)] = here
    return here


def seat(casino, table):
    try:
        return _tables[(casino, table)]
    except (KeyError, TypeError):
        table_spec(casino, table)
        raise RuntimeError(f"no seat at {casino} / {table}: call open_table first") from None


def table_balance(casino, table):
    """The casino account balance by the table's own ledger."""
    return money(seat(casino, table).wallet)


def wait_until(condition):
    while not condition():
        clock.sleep(POLL_SECONDS)


# Host operations that Escalon calls. `version` picks the screen layout of the
# real host's clicks; a simulated table has only one.


def max_bets(casino, table):
    return list(table_spec(casino, table).limits)


def is_light(casino, table):
    # Grabbing the screen to check its light state takes a moment.
    clock.sleep(0.2)
    return clock.time() < seat(casino, table).light_until


def mute(casino, table):
    seat(casino, table).muted = True


def speak_message():
    spoken.append(ANNOUNCEMENT)


def can_I_bet(casino, table):
    """True while the table takes bets for the coming spin.

    While our chips ride on a spin the host keeps watching the table until the
    wheel has stopped and bets open again, as it does after "no more bets".
    """
    here = seat(casino, table)
    if here.is_open():
        return here.seconds_left() >= LAST_CALL_SECONDS
    if here.chips:
        wait_until(lambda: here.is_open() and not here.chips)
        return True
    return False


def bet_time_closed(casino, table):
    """True once betting has closed for the spin; waits for it if we have chips on."""
    here = seat(casino, table)
    if not here.is_open():
        return True
    if here.chips:
        wait_until(lambda: not here.is_open())
        return True
    return False


def result_check(casino, table, count):
    """The last `count` winning numbers, newest first; one number for a count of 1."""
    if isinstance(count, bool) or not isinstance(count, int) or count < 1:
        raise ValueError(f"count must be a positive whole number, not {count!r}")
    here = seat(casino, table)
    here.catch_up()
    if count == 1:
        return here.history[-1]
    return list(reversed(here.history[-count:]))


def find_best_combination(casino, table, currency, stake, version):
    """Fewest chips that make up the stake: chip value -> number of chips, largest first."""
    here = seat(casino, table)
    check_currency(casino, currency)
    target = cents(stake, "stake")
    if target <= 0:
        raise ValueError(f"stake must be positive, not {stake!r}")
    counts = _fewest_chips(target, here.chip_cents)
    if counts is None:
        raise ValueError(f"{stake!r} cannot be made from the chips at {table}")
    return {money(chip): n for chip, n in counts.items() if n}


def _fewest_chips(target, chips):
    chips = sorted(chips, reverse=True)
    left, counts = target, {}
    for chip in chips:
        counts[chip], left = divmod(left, chip)
    if left == 0:
        return counts
    # The chip set is not always canonical (0.20 and 0.50 cannot make 0.60
    # greedily); count change exactly in steps of the chips' common divisor.
    step = math.gcd(*chips)
    if target % step:
        return None
    size = target // step
    units = [chip // step for chip in chips]
    best = [0] + [None] * size
    last = [0] * (size + 1)
    for amount in range(1, size + 1):
        for unit in units:
            if unit <= amount and best[amount - unit] is not None:
                if best[amount] is None or best[amount - unit] + 1 < best[amount]:
                    best[amount] = best[amount - unit] + 1
                    last[amount] = unit
    if best[size] is None:
        return None
    counts = dict.fromkeys(chips, 0)
    while size:
        counts[last[size] * step] += 1
        size -= last[size]
    return counts


def click_at_base_unit(casino, table, currency, chip, balance, initial_balance, version):
    here = seat(casino, table)
    check_currency(casino, currency)
    value = cents(chip, "chip")
    if value not in here.chip_cents:
        raise ValueError(f"there is no {chip!r} chip at {table}")
    here.selected = value


def click_on_first_half(casino, table):
    here = seat(casino, table)
    return here.place("1-18", here.selected)


def click_on_second_half(casino, table):
    here = seat(casino, table)
    return here.place("19-36", here.selected)


def click_at_repeat(casino, table, initial_balance, version):
    """The table's repeat button: the previous bet again, chip for chip."""
    here = seat(casino, table)
    if here.chips or not here.last_bet:
        # The button is only live on an empty table after a bet.
        return here.refuse("repeat", None, "repeat not available")
    return all([here.place(spot, amount) for spot, amount in here.last_bet])


def la_partage_tables():
    return sorted(
        name for spec in CASINOS.values() for name, t in spec.tables.items() if t.la_partage
    )


def format_time(seconds):
    if isinstance(seconds, bool) or not isinstance(seconds, int):
        raise TypeError(f"seconds must be a whole number, not {seconds!r}")
    if seconds < 0:
        raise ValueError(f"seconds must not be negative, not {seconds}")
    minutes, secs = divmod(seconds, 60)
    hours, minutes = divmod(minutes, 60)
    return f"{hours}:{minutes:02d}:{secs:02d}"


def get_base_units(casino, table, currency):
    check_currency(casino, currency)
    return list(table_spec(casino, table).base_units)


# Records and the report.

RUN_COLUMNS = (
    "date",
    "casino",
    "strategy",
    "base_unit",
    "initial_balance",
    "goal",
    "final_balance",
    "result",
    "play_time",
)


def use_folder(path):
    """Sends records and e-mail to `path` from now on."""
    global folder
    folder = Path(path)


def records_path():
    return folder / "records.sqlite3"


def outbox_path():
    return folder / "outbox"


# A strategy saves two series at the end of a run, in this order, then the run record.
SERIES_HOLDS = ("spin numbers", "balances")
# Columns added to `series` after its first version; older record files get them too.
SERIES_ADDED = {"holds": "TEXT", "run_id": "INTEGER REFERENCES runs(id)"}


def _connect():
    folder.mkdir(parents=True, exist_ok=True)
    db = sqlite3.connect(records_path())
    db.executescript(
        """
        CREATE TABLE IF NOT EXISTS series (
            id INTEGER PRIMARY KEY, saved_at REAL NOT NULL, length INTEGER NOT NULL);
        CREATE TABLE IF NOT EXISTS series_values (
            series_id INTEGER NOT NULL REFERENCES series(id),
            position INTEGER NOT NULL, value NUMERIC NOT NULL,
            PRIMARY KEY (series_id, position));
        CREATE TABLE IF NOT EXISTS runs (
            id INTEGER PRIMARY KEY, date TEXT, casino TEXT, strategy TEXT,
            base_unit NUMERIC, initial_balance NUMERIC, goal NUMERIC,
            final_balance NUMERIC, result TEXT, play_time TEXT);
        """
    )
    present = {row[1] for row in db.execute("PRAGMA table_info(series)")}
    with db:
        for column, kind in SERIES_ADDED.items():
            if column not in present:
                db.execute(f"ALTER TABLE series ADD COLUMN {column} {kind}")
    return db


def save_balance(values):
    values = list(values)
    for value in values:
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            raise TypeError(f"a series holds numbers, not {value!r}")
    db = _connect()
    try:
        with db:
            last = db.execute("SELECT holds, run_id FROM series ORDER BY id DESC LIMIT 1")
            spins, balances = SERIES_HOLDS
            holds = balances if last.fetchone() == (spins, None) else spins
            series_id = db.execute(
                "INSERT INTO series (saved_at, length, holds) VALUES (?, ?, ?)",
                (clock.time(), len(values), holds),
            ).lastrowid
            db.executemany(
                "INSERT INTO series_values VALUES (?, ?, ?)",
                [(series_id, i, v) for i, v in enumerate(values)],
            )
    finally:
        db.close()
    return series_id


def save_data(record):
    record = list(record)
    if len(record) != len(RUN_COLUMNS):
        raise ValueError(f"a run record has {len(RUN_COLUMNS)} values, not {len(record)}")
    db = _connect()
    try:
        with db:
            run_id = db.execute(
                f"INSERT INTO runs ({', '.join(RUN_COLUMNS)}) VALUES ({', '.join('?' * 9)})",
                [v if isinstance(v, (int, float, str)) else str(v) for v in record],
            ).lastrowid
            # The run owns the series saved since the latest unclaimed spin numbers.
            db.execute(
                "UPDATE series SET run_id = ? WHERE run_id IS NULL AND holds IS NOT NULL"
                " AND id >= (SELECT max(id) FROM series WHERE run_id IS NULL AND holds = ?)",
                (run_id, SERIES_HOLDS[0]),
            )
            return run_id
    finally:
        db.close()


def send_email(
    casino,
    table,
    to_addr,
    result,
    currency,
    base_unit,
    initial_balance,
    balance,
    goal,
    total_time,
    name,
    from_addr,
):
    """Composes the report and leaves it in the outbox as an .eml file; returns its path."""
    if not isinstance(to_addr, str) or "@" not in to_addr:
        raise ValueError(f"not an e-mail address: {to_addr!r}")
    message = EmailMessage()
    message["From"] = from_addr
    message["To"] = to_addr
    message["Subject"] = f"{name} at {casino}, {table}: {result}"
    message["Date"] = formatdate(clock.time(), localtime=True)
    message["Message-ID"] = make_msgid(domain="spinhall.invalid")
    profit = round(balance - initial_balance, 2)
    # The strategy does not hand over the loss limit; the host has it from the
    # player's settings, and its table knows why play stopped.
    here = _tables.get((casino, table))
    limit = None if here is None else here.loss_limit
    limit_line, stop_line = (
        ([], [])
        if limit is None
        else (
            [f"Loss limit:       {limit:.2f} {currency}"],
            [f"Stopped:          {here.stop_reason(base_unit, initial_balance, goal, limit)}"],
        )
    )
    message.set_content(
        "\n".join(
            [
                f"Your {name} session has ended: {result}.",
                "",
                f"Casino:           {casino}",
                f"Table:            {table}",
                f"Base unit:        {base_unit} {currency}",
                f"Starting balance: {initial_balance:.2f} {currency}",
                f"Goal:             {goal:.2f} {currency}",
                *limit_line,
                f"Final balance:    {balance:.2f} {currency}",
                f"Profit:           {profit:+.2f} {currency}",
                f"Play time:        {total_time}",
                *stop_line,
                "",
                "Spinhall",
            ]
        )
        + "\n"
    )
    outbox = outbox_path()
    outbox.mkdir(parents=True, exist_ok=True)
    stamp = _time.strftime("%Y%m%d-%H%M%S", _time.localtime(clock.time()))
    target = outbox / f"{stamp}-{name}.eml"
    serial = 1
    while target.exists():
        serial += 1
        target = outbox / f"{stamp}-{name}-{serial}.eml"
    # Written beside the target and moved into place: no half-written mail.
    temporary = target.with_name(target.name + ".part")
    try:
        temporary.write_bytes(message.as_bytes())
        os.replace(temporary, target)
    except BaseException:
        temporary.unlink(missing_ok=True)
        raise
    sent.append(target)
    return target

"""Fake host modules for the strategy's tests.

Escalon binds Spinhall, Tickertape and Quotient when it is first imported; the
tests then rebind those names on the module itself, which is what every
function looks up at the moment of use.
"""

import datetime
import sys
import types
from fractions import Fraction
from pathlib import Path

import pytest

for _name in ("Spinhall", "Tickertape", "Quotient"):
    sys.modules.setdefault(_name, types.ModuleType(_name))

import Escalon  # noqa: E402

sys.path.insert(0, str(Path(__file__).parent))
from host_operations import LIMITS, spinhall  # noqa: E402


class ScriptedWheel:
    """A wheel that answers from a list and counts its spins."""

    def __init__(self, pockets):
        self.pockets = list(pockets)
        self.spins = 0

    def __call__(self):
        pocket = self.pockets[self.spins]
        self.spins += 1
        return pocket


@pytest.fixture
def escalon(monkeypatch):
    for name in ("Spinhall", "Tickertape", "Quotient"):
        monkeypatch.setattr(Escalon, name, types.ModuleType(name))
    return Escalon


@pytest.fixture
def wheel(escalon):
    """Installs a scripted wheel: wheel([25, 0, ...])."""

    def install(pockets):
        spin_wheel = ScriptedWheel(pockets)
        escalon.Quotient.spin_wheel = spin_wheel
        return spin_wheel

    return install


# --- Numbers that note what is done with them ---------------------------------


class NumberLog:
    """Makes Fractions that note every operation made on them, through note, as
    ("number", (operation, operand, ...)), while the log is open: the order of a
    run's arithmetic, which its results alone may not show (with exact values,
    (a - b) + c and a - (b - c) agree)."""

    def __init__(self, note):
        self.note = note
        self.open = True

    def number(self, value):
        number = Logged(value)
        number.log = self
        return number


class Logged(Fraction):
    __slots__ = ("log",)
    __hash__ = Fraction.__hash__


def _noted(operation):
    def noted(self, *operands):
        if self.log.open:
            self.log.note("number", (operation, str(self), *map(str, operands)))
        result = getattr(Fraction, operation)(self, *operands)
        return self.log.number(result) if type(result) is Fraction else result

    return noted


for _operation in (
    *("__add__", "__radd__", "__sub__", "__rsub__", "__mul__", "__rmul__"),
    *("__lt__", "__le__", "__gt__", "__ge__", "__eq__", "__round__", "__abs__", "__bool__"),
):
    setattr(Logged, _operation, _noted(_operation))


@pytest.fixture
def number_log():
    """number_log(note): a NumberLog that notes through note(name, arguments)."""
    return NumberLog


# --- Live play: a scripted host that records every call -----------------------


class ScriptEnd(Exception):
    """The host ran out of scripted answers; a test never waits on a host."""


class Recorder:
    """Every call, in order, as (name, *arguments[, keywords]); lists are copied
    when the call is made, so the log shows them as the host saw them then."""

    def __init__(self):
        self.calls = []

    def note(self, name, args, kwargs=None):
        entry = (name, *(list(a) if isinstance(a, list) else a for a in args))
        self.calls.append(entry + ((dict(kwargs),) if kwargs else ()))

    def named(self, *names):
        return [call for call in self.calls if call[0] in names]

    def names(self):
        return [call[0] for call in self.calls]


class FakeClock:
    """Stands in for the time module: sleep moves the clock, never waits."""

    def __init__(self, recorder, now=1000.0):
        self.recorder = recorder
        self.now = now
        self.readings = []  # time() answers these first, then the clock

    def time(self):
        self.recorder.note("time", ())
        return self.readings.pop(0) if self.readings else self.now

    def sleep(self, seconds):
        self.recorder.note("sleep", (seconds,))
        self.now += seconds


class FakeGraph:
    def __init__(self, recorder, *args):
        self.recorder = recorder
        self.args = args
        recorder.note("LiveGraph", args)

    def __getattr__(self, operation):
        if operation.startswith("_"):
            raise AttributeError(operation)
        return lambda *args: self.recorder.note("graph." + operation, args)


class Flag:
    """A liveStats value that answers its truth tests from a list, and logs them."""

    def __init__(self, recorder, *answers):
        self.recorder = recorder
        self.answers = list(answers)

    def __bool__(self):
        answer = self.answers.pop(0) if len(self.answers) > 1 else self.answers[0]
        self.recorder.note("bool", (answer,))
        return answer


HOST_DEFAULTS = {
    "max_bets": lambda casino, table: list(LIMITS),
    "is_light": lambda casino, table: False,
    "find_best_combination": lambda casino, table, currency, stake, version: {stake: 1},
    "la_partage_tables": lambda: [],
    "format_time": lambda seconds: f"{seconds} s",
}

PLAY_DEFAULTS = {
    "casino": "Casino",
    "table": "Table",
    "currency": "EUR",
    "base_unit": 1,
    "initial_balance": 100,
    "goal": 10,
    "max_loss": 50,
    "number": 7,
    "to_addr": "player@example.org",
    "version": "v2",
    "liveStats": False,
}


class FakeDatetime:
    """Stands in for the datetime class: now() is a fixed local time."""

    recorder = None
    moment = datetime.datetime(2025, 3, 5, 21, 30)

    @classmethod
    def now(cls):
        cls.recorder.note("now", ())
        return cls.moment


class Host(Recorder):
    """Spinhall, Tickertape, time and datetime for one test.

    An answer is a list (taken from the front; ScriptEnd when it is used up) or
    a function of the call's arguments; operations without one answer None. An
    exception given as an answer is raised.
    """

    def __init__(self, escalon, monkeypatch):
        super().__init__()
        self.escalon = escalon
        self.answers = dict(HOST_DEFAULTS)
        self.clock = FakeClock(self)
        tickertape = types.ModuleType("Tickertape")
        tickertape.LiveGraph = lambda *args: FakeGraph(self, *args)
        clock_type = type("FakeDatetime", (FakeDatetime,), {"recorder": self})
        monkeypatch.setattr(escalon, "Spinhall", spinhall(self.operation))
        monkeypatch.setattr(escalon, "Tickertape", tickertape)
        monkeypatch.setattr(escalon, "time", self.clock)
        monkeypatch.setattr(escalon, "datetime", clock_type)
        self.datetime = clock_type

    def operation(self, name):
        def operation(*args, **kwargs):
            self.note(name, args, kwargs)
            answer = self.answers.get(name)
            if isinstance(answer, list):
                if not answer:
                    raise ScriptEnd(name)
                answer = answer.pop(0)
            elif callable(answer):
                answer = answer(*args, **kwargs)
            if isinstance(answer, BaseException):
                raise answer
            return answer

        return operation

    def spins(self, *results, bet=True):
        """Each result is one pass: a bet (unless bet=False), then the spin is over."""
        for result in results:
            self.answers.setdefault("can_I_bet", []).extend([bet, True])
            self.answers.setdefault("bet_time_closed", []).append(True)
            self.answers.setdefault("result_check", []).append(result)
        return self

    def flag(self, *answers):
        return Flag(self, *answers)

    @staticmethod
    def arguments(**overrides):
        """The call's arguments in parameter order."""
        return {**PLAY_DEFAULTS, **overrides}

    def play(self, **overrides):
        return self.escalon.Escalon_Strategy(**self.arguments(**overrides))

    # What the host was handed, taken from the log.
    def series(self):
        spins, balances = (call[1] for call in self.named("save_balance"))
        return spins, balances

    def record(self):
        (call,) = self.named("save_data")
        return call[1]

    def report(self):
        (call,) = self.named("send_email")
        return call[1:]

    def outcome(self):
        return self.record()[7]

    def stakes(self):
        """The stake at each bet, as the graph was told (liveStats true)."""
        return [call[4] for call in self.named("graph.update_graph")[1:-1]]


@pytest.fixture
def new_host(escalon, monkeypatch):
    """Makes a fresh host, bound into Escalon, each time it is called."""
    monkeypatch.delenv("ESCALON_FROM_ADDR", raising=False)
    return lambda: Host(escalon, monkeypatch)


@pytest.fixture
def host(new_host):
    return new_host()

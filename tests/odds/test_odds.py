"""escalon_odds.odds against an exact model, the estimate and its refusals."""

import builtins
import contextlib
import functools
import inspect
import io
import json
import math
import numbers
import os
import pickle
import pydoc
import random
import subprocess
import sys
import textwrap
import time
import types
from decimal import Decimal, DecimalTuple
from fractions import Fraction
from pathlib import Path

import escalon_odds
import pytest

sys.path.insert(0, str(Path(__file__).parents[1]))
from exact_model import simulator_odds  # noqa: E402

SMALL_SESSIONS = [
    (1, 100, 5, 50),
    (1, 20, 10, 20),
    (1, 30, 20, 30),
    (2, 50, 7, 15),  # goal and loss limit between two multiples of the unit
    (3, 0, 10, 10),
    (5, 100, 3, 12),
    (1, 40, 3, 4),  # the loss limit ends the run within a few spins
    (2, 10, 25, 3),
]


@pytest.mark.parametrize("zeros", [1, 2])
@pytest.mark.parametrize("session", SMALL_SESSIONS)
def test_agrees_with_the_exact_model(session, zeros):
    chance, result, spins = simulator_odds(*session, zeros)
    figures = escalon_odds.odds(*session, zeros)
    assert figures.percentage == pytest.approx(float(chance * 100), rel=1e-12, abs=1e-12)
    assert figures.expected_result == pytest.approx(float(result), rel=1e-12, abs=1e-12)
    assert figures.expected_spins == pytest.approx(float(spins), rel=1e-12, abs=1e-12)


def test_demo_session_figures():
    figures = escalon_odds.odds(0.5, 500, 50, 200)
    assert round(figures.percentage, 2) == 69.21
    assert round(figures.expected_result, 2) == -21.15
    assert round(figures.expected_spins) == 153


@pytest.mark.parametrize("zeros, la_partage", [(1, False), (2, False), (1, True)])
def test_one_spin_loses_the_zeros_share_of_its_stake(zeros, la_partage):
    # A goal and a loss limit of one unit: one spin, won at 18 pockets of 36 +
    # zeros. A fair wheel would lose nothing; the zeros take their share of
    # the stake (half of it under la partage).
    pockets = 36 + zeros
    figures = escalon_odds.table_odds(2, 100, 2, 2, math.inf, zeros=zeros, la_partage=la_partage)
    share = zeros / pockets / (2 if la_partage else 1)
    assert figures.won == pytest.approx(1800 / pockets, rel=1e-15)
    assert figures.expected_result == pytest.approx(-2 * share, rel=1e-13)
    assert figures.expected_spins == 1.0
    if not la_partage:
        assert tuple(escalon_odds.odds(2, 100, 2, 2, zeros)) == pytest.approx(
            (1800 / pockets, -2 * share, 1.0), rel=1e-13
        )


@pytest.mark.parametrize(
    "forms",
    [
        [
            (0.5, 500, 50, 200),
            (0.5, 500.0, 50.0, 200.0),
            (Decimal("0.50"), Decimal("500"), Decimal("50.00"), Decimal("200")),
            (Fraction(1, 2), Fraction(500), Fraction(50), Fraction(200)),
        ],
        [
            (0.1, 10.3, 1.1, 2.2),
            (Decimal("0.1"), Decimal("10.3"), Decimal("1.1"), Decimal("2.2")),
            (Fraction(1, 10), Fraction(103, 10), Fraction(11, 10), Fraction(22, 10)),
        ],
    ],
)
def test_number_forms_of_one_session_agree(forms):
    first, *others = (escalon_odds.odds(*amounts) for amounts in forms)
    assert all(other == first for other in others)


def test_only_the_amounts_in_units_matter():
    in_units = escalon_odds.odds(1, 100, 5, 50)
    scaled = escalon_odds.odds(0.05, 3.21, 0.25, 2.5)
    assert scaled.percentage == in_units.percentage
    assert scaled.expected_spins == in_units.expected_spins
    assert scaled.expected_result == pytest.approx(in_units.expected_result * 0.05, rel=1e-15)


@pytest.mark.parametrize(
    "session, expected",
    [
        ((1, 100, 0, 50), (100.0, 0.0, 0.0)),
        ((1, 100, -5, 0), (100.0, 0.0, 0.0)),  # no room either: the goal test still holds
        ((1, 100, 5, 0.99), (0.0, 0.0, 0.0)),
        ((2, 100, 5, -10), (0.0, 0.0, 0.0)),
        ((1, 100, 10**30, 0), (0.0, 0.0, 0.0)),  # no spin, so no states to hold
    ],
)
def test_sessions_without_a_spin(session, expected):
    figures = escalon_odds.odds(*session)
    assert tuple(figures) == expected
    assert all(type(value) is float for value in figures)


def test_result_fields_and_repr():
    figures = escalon_odds.odds(1, 100, 5, 50)
    assert isinstance(figures, escalon_odds.Odds)
    assert (figures.percentage, figures.expected_result, figures.expected_spins) == tuple(figures)
    assert repr(figures).startswith("escalon_odds.Odds(percentage=85.82")


def test_every_parameter_by_keyword():
    by_keyword = escalon_odds.odds(zeros=2, max_loss=50, goal=5, initial_balance=100, base_unit=1)
    assert by_keyword == escalon_odds.odds(1, 100, 5, 50, 2)
    assert escalon_odds.odds(1, 100, 5, max_loss=50) == escalon_odds.odds(1, 100, 5, 50, 1)


@pytest.mark.parametrize(
    "call, message",
    [
        (
            lambda: escalon_odds.odds(1, 100, 5),
            "missing 1 required positional argument: 'max_loss'",
        ),
        (lambda: escalon_odds.odds(1, 100, 5, 50, 1, 2), "takes from 4 to 5 positional arguments"),
        (lambda: escalon_odds.odds(1, 100, 5, 50, zero=1), "unexpected keyword argument 'zero'"),
        (lambda: escalon_odds.odds(1, 100, 5, 50, 1, zeros=1), "multiple values for argument"),
    ],
)
def test_wrong_calls(call, message):
    with pytest.raises(TypeError, match=message):
        call()


def session_with(**amounts):
    return {**dict(base_unit=1, initial_balance=100, goal=5, max_loss=50), **amounts}


@pytest.mark.parametrize(
    "amounts, message",
    [
        (dict(base_unit=0.125), r"base_unit 0\.125 has more than two decimals"),
        (dict(initial_balance=Decimal("100.001")), r"initial_balance Decimal\('100\.001'\) has"),
        (dict(goal=Fraction(1, 3)), r"goal Fraction\(1, 3\) has more than two decimals"),
        (dict(max_loss=50.005), "max_loss 50.005 has more than two decimals"),
        (dict(max_loss=math.nan), "max_loss nan is not an amount of money"),
        (dict(goal=math.inf), "goal inf is not an amount of money"),
        (dict(goal=Decimal("NaN")), r"goal Decimal\('NaN'\) is not an amount of money"),
        (dict(initial_balance=Decimal("1e5000")), "too large an amount"),
        (dict(goal=Decimal("1e-999999999")), "has more than two decimals"),
        (dict(base_unit=0), "base_unit 0 must be more than 0"),
        (dict(base_unit=Decimal("-0.5")), r"base_unit Decimal\('-0\.5'\) must be more than 0"),
        (dict(zeros=0), "zeros 0 must be 1 or 2"),
        (dict(zeros=3), "zeros 3 must be 1 or 2"),
        (dict(zeros=2**70), "must be 1 or 2"),
        (dict(base_unit=0.01, goal=10**9), "goal 1000000000 and max_loss 50 at base_unit 0.01"),
        (dict(max_loss=10**40), "state space too large to hold"),
    ],
)
def test_refused_values(amounts, message):
    with pytest.raises(ValueError, match=message):
        escalon_odds.odds(**session_with(**amounts))


class PosingDecimal:
    """Says it is a Decimal, and answers as Decimal(5) would."""

    __class__ = Decimal

    def is_finite(self):
        return True

    def as_tuple(self):
        return Decimal(5).as_tuple()


@pytest.mark.parametrize(
    "amounts, message",
    [
        (dict(base_unit="1"), "base_unit must be an int, float, Decimal or Fraction, not str"),
        (dict(goal=None), "goal must be an int, float, Decimal or Fraction, not NoneType"),
        (dict(max_loss=1j), "not complex"),
        (dict(goal=PosingDecimal()), "goal must be an int, float, Decimal or Fraction, not Posing"),
        (dict(zeros="1"), "zeros must be an int, not str"),
        (dict(zeros=1.0), "zeros must be an int, not float"),
    ],
)
def test_refused_types(amounts, message):
    with pytest.raises(TypeError, match=message):
        escalon_odds.odds(**session_with(**amounts))


def lying(base, **methods):
    """A subclass of an amount type whose methods describe some other number."""
    return type(f"Lying{base.__name__}", (base,), methods)


# Each holds 5; what its own methods say once overflowed a sum, or raised
# SystemError, ZeroDivisionError or OverflowError, or refused it.
LIARS = {
    "Decimal, exponent near 2**63": lying(
        Decimal, as_tuple=lambda self: DecimalTuple(0, (1, 2), 2**63 - 1)
    )("5"),
    "Decimal, digits as text": lying(Decimal, as_tuple=lambda self: "12")("5"),
    "Decimal, not finite": lying(Decimal, is_finite=lambda self: False)("5"),
    "float, zero denominator": lying(float, as_integer_ratio=lambda self: (1, 0))(5.0),
    "float, past the largest float": lying(float, as_integer_ratio=lambda self: (10**400, 1))(5.0),
    "float, equal to nothing": lying(float, __eq__=lambda self, other: False, __hash__=None)(5.0),
    "int, products as text": lying(int, __mul__=lambda self, other: "x", __rmul__=None)(5),
}


@pytest.mark.parametrize("name", ["odds", "table_odds"])
@pytest.mark.parametrize("goal", LIARS.values(), ids=LIARS.keys())
def test_an_amount_counts_as_the_number_it_holds_whatever_its_methods_say(name, goal):
    function = getattr(escalon_odds, name)
    table = {} if name == "odds" else {"stake_limit": 40}
    assert function(**session_with(goal=goal), **table) == function(**session_with(), **table)


def broken(*args, **kwargs):
    raise AssertionError("the rebound name was used")


@pytest.mark.parametrize(
    "module, name",
    [("decimal", "Decimal"), ("fractions", "Fraction"), ("numbers", "Rational")],
)
def test_amounts_are_read_with_the_standard_types_first_found(monkeypatch, module, name):
    amounts = session_with(base_unit=Decimal("0.50"), goal=Fraction(50), max_loss=75.5)
    expected = escalon_odds.odds(**amounts)
    # The stand-in in sys.modules leaves the types' own code its module.
    monkeypatch.setitem(sys.modules, module, types.SimpleNamespace(**{name: broken}))
    assert escalon_odds.odds(**amounts) == expected
    with pytest.raises(ValueError, match=r"^goal Decimal\('0\.001'\) has more than two decimals$"):
        escalon_odds.odds(**session_with(goal=Decimal("0.001")))


def test_amounts_are_rounded_by_their_own_type_whatever_builtins_round_is(monkeypatch):
    # A float's cents, and live play's floats, a hair off theirs (0.1 + 0.2).
    amounts = session_with(base_unit=0.1, initial_balance=100.0, goal=5.5, max_loss=50.3)
    session = escalon_odds.Session(**amounts, stake_limit=math.inf)
    position = (100 - 0.1 - 0.2, 100.0, 0.1 + 0.2, 2)
    expected = escalon_odds.odds(**amounts), session.at(*position)
    monkeypatch.setattr(builtins, "round", broken)
    assert (escalon_odds.odds(**amounts), session.at(*position)) == expected
    with pytest.raises(ValueError, match=r"^goal 5\.555 has more than two decimals$"):
        escalon_odds.odds(**session_with(goal=5.555))
    with pytest.raises(ValueError, match=r"^bet_amount 0\.305 has more than two decimals$"):
        session.at(100 - 0.1 - 0.2, 100.0, 0.305, 2)


# Loads no module the amounts do not bring: a Decimal or a Fraction comes with
# its module, read once it is there, also by a session solved before it was.
LOADED_BY_THE_AMOUNTS = """
import numbers, sys
import escalon_odds

def loaded():
    return sorted({"decimal", "fractions"} & set(sys.modules))

class Half:
    numerator, denominator = 1, 2

numbers.Rational.register(Half)
session = escalon_odds.Session(0.5, 100, 10, 50, 10)
print(escalon_odds.odds(0.5, 100, 10, 50) == escalon_odds.odds(1 / 2, 100, 10, 50), loaded())
print(session.at(99.5, 100, 1.0, 1) == session.at(199 / 2, 100, 1, 1), loaded())
# A Rational of its own is read as Fraction reads it: fractions comes in for it.
print(escalon_odds.odds(Half(), 100, 10, 50) == escalon_odds.odds(0.5, 100, 10, 50), loaded())
from decimal import Decimal
print(session.at(Decimal("99.5"), 100, 1, 1) == session.at(99.5, 100, 1, 1))
print(escalon_odds.odds(Decimal("0.50"), 100, 10, 50) == escalon_odds.odds(0.5, 100, 10, 50))
"""


def test_the_module_loads_no_module_that_the_amounts_do_not_bring():
    done = subprocess.run(
        [sys.executable, "-c", LOADED_BY_THE_AMOUNTS], capture_output=True, text=True, timeout=60
    )
    assert done.stderr == ""
    assert done.stdout.splitlines() == [
        "True []",
        "True []",
        "True ['decimal', 'fractions']",
        "True",
        "True",
    ]


# decimal without its C implementation has exponents of any size.
PURE_DECIMAL = """
import sys
sys.modules["_decimal"] = None
import decimal, escalon_odds
try:
    escalon_odds.odds(1, 100, decimal.Decimal({parts}), 50)
except ValueError as refusal:
    print(refusal)
"""


@pytest.mark.parametrize(
    "parts, message",
    [
        ((0, (1, 2), 2**63 - 1), "is too large an amount of money"),
        ((0, (1,), 2**64), "is too large an amount of money"),
        ((0, (1,), -(2**64)), "has more than two decimals"),
        ((1, (1,) * 3, -(2**63)), "has more than two decimals"),
    ],
)
def test_a_decimal_exponent_past_64_bits_is_refused(parts, message):
    done = subprocess.run(
        [sys.executable, "-c", PURE_DECIMAL.format(parts=parts)],
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert done.stderr == ""
    assert done.stdout.startswith("goal Decimal(")
    assert done.stdout.endswith(f") {message}\n")


class Ratio:
    """A rational number whose parts come from __getattr__, read once each;
    a second read raises `again`."""

    def __init__(self, again):
        self.parts = {"numerator": 1, "denominator": 3}
        self.again = again

    def __getattr__(self, name):
        if name not in ("numerator", "denominator"):
            raise AttributeError(name)
        if self.parts.get(name) is None:
            raise self.again
        return self.parts.pop(name)

    def __repr__(self):
        return "Ratio(1, 3)"


numbers.Rational.register(Ratio)


@pytest.mark.parametrize(
    "again, refusal, message",
    [
        (AttributeError("numerator"), ValueError, "goal Ratio(1, 3) has more than two decimals"),
        (KeyboardInterrupt(), KeyboardInterrupt, ""),
    ],
)
def test_only_an_attribute_error_means_a_refused_value_has_no_parts(again, refusal, message):
    with pytest.raises(refusal) as refused:
        escalon_odds.odds(**session_with(goal=Ratio(again)))
    assert type(refused.value) is refusal
    assert str(refused.value) == message


def estimate(escalon, session, pockets, seed):
    escalon.Quotient.spin_wheel = functools.partial(random.Random(seed).randint, 0, pockets - 1)
    with contextlib.redirect_stdout(io.StringIO()):
        return escalon.Escalon_Percentage(*session)


@pytest.mark.parametrize(
    "session, zeros",
    [((1, 100, 5, 50), 1), ((0.5, 100.0, 10.0, 40.0), 1), ((2, 60, 20, 30), 2)],
)
def test_the_estimate_scatters_around_the_exact_chance(escalon, session, zeros):
    # With two zeros the wheel's 37 is the second zero: it loses like 0.
    chance = escalon_odds.odds(*session, zeros).percentage / 100
    standard_error = math.sqrt(chance * (1 - chance) / 10000)
    estimated = estimate(escalon, session, 37 + zeros - 1, seed=2026) / 100
    assert abs(estimated - chance) <= 4 * standard_error + 0.00005


def test_a_signal_stops_a_long_computation_at_once():
    # In a child with a deadline. A computation that missed the signal would
    # run for hours (about 10**12 states or more); a level (one stake of one
    # cycle) of the last four is a million states or more, their rows 150 MiB.
    # The delay runs from the timer's expiry, when the kernel delivers the
    # signal, to the handler, which runs once the call has returned: about 20 ms
    # at most here; 0.27 s when the solver looked only between levels and wrote
    # its rows of zeros up front.
    code = """
        import json, math, signal, time, escalon_odds

        class Stopped(Exception):
            pass

        def handler(signum, frame):
            raise Stopped

        signal.signal(signal.SIGALRM, handler)
        delays = []
        for name, amounts in [
            ("odds", (0.01, 1000, 1, 1000)),
            ("odds", (1, 0, 15, 1_000_000)),
            ("table_odds", (1, 0, 1, 400_000, math.inf, None, 1, True)),
            ("results", (1, 0, 1, 1_000_000, math.inf)),
            ("Session", (1, 0, 15, 1_000_000, math.inf)),
        ]:
            armed = time.perf_counter()
            signal.setitimer(signal.ITIMER_REAL, 0.3)
            try:
                getattr(escalon_odds, name)(*amounts)
            except Stopped:
                delays.append(time.perf_counter() - armed - 0.3)
        print(json.dumps(delays))
    """
    done = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=120
    )
    delays = json.loads(done.stdout)
    assert len(delays) == 5, done.stderr
    assert max(delays) < 0.2, delays


PLAIN_SESSIONS = [
    ("odds", (1, 1000, 200, 800)),
    ("table_odds", (1, 1000, 100, 400, 60, 30, 1, True)),
    ("results", (0.05, 10, 2, 4, 1, None, 1, True)),
]


@pytest.mark.parametrize(
    "variable, loops", [("ESCALON_ODDS_PLAIN", "plain"), ("ESCALON_ODDS_AVX2", "avx2")]
)
def test_a_narrower_copy_of_the_loops_gives_the_figures_of_the_widest(variable, loops):
    # The widest copy runs wherever the processor has it; a narrower one is forced.
    here_loops = escalon_odds._odds.loops()
    if loops == here_loops or (loops == "avx2" and here_loops == "plain"):
        pytest.skip(f"the {loops} copy is the widest this processor runs")
    code = """
        import json, sys, escalon_odds
        print(json.dumps([escalon_odds._odds.loops()] + [
            getattr(escalon_odds, name)(*amounts) for name, amounts in json.loads(sys.argv[1])
        ]))
    """
    done = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code), json.dumps(PLAIN_SESSIONS)],
        capture_output=True,
        text=True,
        timeout=120,
        env={**os.environ, variable: "1"},
    )
    ran, *narrower = json.loads(done.stdout)
    assert ran == loops
    for (name, amounts), figures in zip(PLAIN_SESSIONS, narrower, strict=True):
        here = getattr(escalon_odds, name)(*amounts)
        assert flat(figures) == pytest.approx(flat(here), rel=1e-12, abs=1e-15)


def flat(figures):
    return [x for item in figures for x in (item if isinstance(item, (list, tuple)) else [item])]


def test_help_names_the_public_module():
    text = pydoc.render_doc(escalon_odds.odds, renderer=pydoc.plaintext)
    assert "in module escalon_odds\n" in text and "escalon_odds._odds" not in text
    # pydoc wraps long signatures from 3.13 on: the signature itself is compared.
    assert str(inspect.signature(escalon_odds.table_odds)).startswith(
        "(base_unit, initial_balance, goal, max_loss, stake_limit"
    )


def test_other_threads_run_throughout_a_long_computation(rival):
    alone = escalon_odds.odds(1, 1000, 1000, 2000)  # a few tenths of a second
    rival.start()
    start = time.perf_counter()
    shared = escalon_odds.odds(1, 1000, 1000, 2000)
    end = time.perf_counter()
    rival.stop = True
    rival.join()
    assert shared == alone
    # Holding the GIL throughout, the computation would keep the rival out for all of it.
    assert rival.longest_wait(start, end) < (end - start) / 4


def test_without_room_for_threads_the_calling_thread_solves_it():
    # The address space left takes the session's rows but not a thread's stack.
    code = """
        import json, resource, escalon_odds
        def mapped():
            for line in open("/proc/self/status"):
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (mapped() + (6 << 20), resource.RLIM_INFINITY))
        print(json.dumps(escalon_odds.odds(1, 1000, 100, 400)))
    """
    done = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=120
    )
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == list(escalon_odds.odds(1, 1000, 100, 400))


@pytest.mark.parametrize(
    "amounts, message",
    [
        (dict(goal=10**5000), "goal int of about 5001 digits and max_loss 50 at base_unit 1"),
        (dict(base_unit=Fraction(1, 3 * 10**5000)), "base_unit Fraction of about 5001 digits has"),
        (dict(max_loss=-(10**6000)), None),  # no room: no spin, nothing to refuse
    ],
)
@pytest.mark.parametrize("limit", [0, 4300])
def test_a_huge_amount_is_refused_in_the_same_words_whatever_the_int_text_limit(
    amounts, message, limit
):
    previous = sys.get_int_max_str_digits()
    sys.set_int_max_str_digits(limit)
    try:
        if message is None:
            assert tuple(escalon_odds.odds(**session_with(**amounts))) == (0.0, 0.0, 0.0)
        else:
            with pytest.raises(ValueError, match=message):
                escalon_odds.odds(**session_with(**amounts))
    finally:
        sys.set_int_max_str_digits(previous)


MILLION = 10**6


@pytest.mark.parametrize(
    "amounts, message",
    [
        (dict(initial_balance=Decimal("1." + "0" * MILLION)), None),
        (dict(goal=Decimal((0, (5,) + (0,) * MILLION, -MILLION))), None),  # 5.000...0
        (dict(initial_balance=Fraction(10**MILLION + 1, 4)), None),
        (dict(goal=Decimal("1" * MILLION + "E-999990")), "has more than two decimals"),
        (dict(max_loss=Decimal("1" + "0" * MILLION)), "is too large an amount of money"),
        (dict(base_unit=Fraction(3**MILLION, 2**MILLION)), "has more than two decimals"),
    ],
)
def test_a_long_decimal_or_fraction_is_read_in_linear_time(amounts, message):
    # The digits of a million-digit amount once went through the interpreter's
    # quadratic int conversion: 44 s. Pickling the same amount is linear, and
    # the read must stay within a small multiple of it.
    (value,) = amounts.values()
    start = time.perf_counter()
    pickle.dumps(value)
    pickled = time.perf_counter() - start
    start = time.perf_counter()
    if message is None:
        assert escalon_odds.odds(**session_with(**amounts)) == escalon_odds.odds(**session_with())
    else:
        with pytest.raises(ValueError, match=message):
            escalon_odds.odds(**session_with(**amounts))
    assert time.perf_counter() - start < 0.5 + 100 * pickled


@pytest.mark.parametrize(
    "amounts, message",
    [
        (dict(goal=Decimal("1" * 4300 + "E-4299")), "goal Decimal('1.1111"),
        (dict(goal=Decimal("1" * 4301 + "E-4300")), "goal Decimal of about 4301 digits has"),
        (dict(goal=Decimal("1" * MILLION + "E-999990")), "goal Decimal of about 1000000 digits"),
        (
            dict(max_loss=Decimal("1" * 600 + "." + "0" * 5000)),
            "max_loss Decimal of about 5600 digits at base_unit 1 make a state space too large",
        ),
    ],
)
def test_a_refused_decimal_of_many_digits_is_described_by_its_size(amounts, message):
    with pytest.raises(ValueError) as refused:
        escalon_odds.odds(**session_with(**amounts))
    assert message in str(refused.value)
    assert len(str(refused.value)) < 4400 + 100


@pytest.mark.parametrize("name", ["odds", "table_odds", "results"])
def test_money_figures_of_huge_amounts_are_exact_or_refused(name):
    # A session in units of 10**20 cents has the figures of one in units of a
    # cent, times 10**20; past the largest float the base unit is named.
    function = getattr(escalon_odds, name)
    limits = [] if name == "odds" else [40]

    def figures(unit):
        return function(unit, 100 * unit, 5 * unit, 50 * unit, *[x * unit for x in limits])

    def money(figures_):
        if name == "results":
            return [result for result, _ in figures_]
        return [figures_.expected_result]

    small, large = figures(1), figures(10**20)
    assert money(large) == pytest.approx([x * 10**20 for x in money(small)], rel=1e-15)
    for unit in (10**400, Fraction(10**400), Decimal("1e400")):
        with pytest.raises(ValueError, match="base_unit .* makes amounts too large for a float"):
            figures(unit)

#!/usr/bin/env python3
"""Fuzzes Escalon: the simulator on fuzzed amounts and a fuzzed wheel, checked
against a plain-Python run of the same spins; the estimate and the base unit
search on runs that answer from a fuzzed script; and live play on a fake host
whose every operation returns a fuzzed value or raises.

Only Python exceptions may come out, never a SystemError (an error the C API
was left in), and the host's own exception comes out as the very object that
the host raised."""

import contextlib
import datetime
import io
import itertools
import pathlib
import sys
import types

import amounts
import atheris
import input_record

for _name in ("Spinhall", "Tickertape", "Quotient"):
    sys.modules.setdefault(_name, types.ModuleType(_name))

import Escalon  # noqa: E402

# The plain-Python run and the host's operations, as the tests know them.
ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path[:0] = [str(ROOT / "bench"), str(ROOT / "tests" / "strategy")]
import host_operations  # noqa: E402
import transliteration  # noqa: E402

SIMULATOR = Escalon.Escalon_Simulator
LARGEST_CENTS = 5000
CALLS_PER_SESSION = 300  # then every host operation raises: a session always ends
RUNS_PER_ESTIMATE = 10000


class HostError(Exception):
    """The host's own exception."""


class Failure:
    """Where a fuzzed script has the host fail: the host's error is made and
    raised when the script reaches it."""

    def __init__(self, text):
        self.text = text

    def fail(self):
        raise raised.host_error(self.text)


class Raised:
    """Every exception the host and the look-alikes raised during one input."""

    def __init__(self):
        self.errors = []

    def host_error(self, text):
        error = HostError(text)
        self.errors.append(error)
        return error

    def check(self, error):
        """Nothing is caught: once the host has raised, its last error comes out as
        the very object; a look-alike's error may be caught where an amount is only
        tried (the cents a float holds), but one that comes out is the very object."""
        assert not isinstance(error, SystemError), error
        host_errors = [e for e in self.errors if isinstance(e, HostError)]
        if host_errors:
            assert error is host_errors[-1], (error, host_errors[-1])
        if isinstance(error, (HostError, amounts.Hostile)):
            assert any(error is raised for raised in self.errors), error


raised = Raised()
_record_hostile = amounts.Hostile.__init__


def _recorded_hostile(self, *args):
    _record_hostile(self, *args)
    raised.errors.append(self)


amounts.Hostile.__init__ = _recorded_hostile


def junk(fdp):
    """A value no host should answer with."""
    choice = fdp.ConsumeIntInRange(0, 9)
    if choice == 0:
        return amounts.amount(fdp, amounts.cents_of(fdp, LARGEST_CENTS)).value
    return [None, "7", 7.5, -1, 37, 10**30, [], {}, float("nan"), True][choice]


# --- The simulator against a plain-Python run --------------------------------


class Wheel:
    """spin_wheel answering from a list, then raising the host's error."""

    def __init__(self, pockets):
        self.pockets = pockets
        self.spins = 0

    def __call__(self):
        if self.spins == len(self.pockets):
            raise raised.host_error("the wheel stopped")
        pocket = self.pockets[self.spins]
        self.spins += 1
        if isinstance(pocket, Failure):
            pocket.fail()
        return pocket


def wheel_pockets(fdp, length):
    """The pockets of a fuzzed wheel: a byte each (one read, where a read per pocket
    cost most of a short input's time), now and then a value no wheel gives or the
    host's failure."""
    pockets = []
    for byte in fdp.ConsumeBytes(length):
        if byte < 37 * 6:
            pockets.append(byte % 37)
        elif byte < 240:
            pockets.append(junk(fdp))
        else:
            pockets.append(Failure("the wheel jammed"))
    return pockets


def refuse(base_unit, initial_balance, goal, max_loss):
    """The refusals that come before the first spin: a unit that rounds to nothing,
    and float amounts too large for cents (a line Python cannot compute is left to
    the run)."""
    transliteration.refuse_endless_base_unit(base_unit)
    transliteration.refuse_ledger_beyond_cents(base_unit, initial_balance, goal, max_loss)


def simulate(base_unit, initial_balance, goal, max_loss, spin_wheel):
    refuse(base_unit, initial_balance, goal, max_loss)
    return transliteration.play_run(base_unit, initial_balance, goal, max_loss, spin_wheel)


def outcome(function, *args):
    try:
        return function(*args), None
    except Exception as error:
        return None, error


def fuzz_simulator(fdp, given):
    pockets = wheel_pockets(fdp, fdp.ConsumeIntInRange(0, 120))
    model_wheel, wheel = Wheel(pockets), Wheel(pockets)
    Escalon.Quotient = types.SimpleNamespace(spin_wheel=wheel)
    answer, error = outcome(SIMULATOR, *(a.value for a in given))
    raised.check(error)
    # Look-alike amounts too: each of their methods answers the same each time, so
    # a run that follows Python's operations meets them as the rendering does.
    if not all(type(p) in (int, Failure) for p in wheel.pockets):
        return
    expected, model_error = outcome(simulate, *(a.value for a in given), model_wheel)
    assert type(error) is type(model_error), (error, model_error)
    if error is None:
        assert answer == expected, (answer, expected)
    elif not isinstance(error, ValueError):
        assert str(error) == str(model_error), (error, model_error)
    assert wheel.spins == model_wheel.spins, (wheel.spins, model_wheel.spins)


# --- The estimate and the search on scripted runs ----------------------------


class Answer:
    """A run's answer whose comparison with "yes" misbehaves."""

    def __init__(self, behaviour):
        self.behaviour = behaviour

    def __eq__(self, other):
        if self.behaviour == 0:
            raise amounts.Hostile("an answer that cannot be compared")
        return [True, 1, None, "yes"][self.behaviour % 4]

    __hash__ = object.__hash__


class Script:
    """Answers from a cycle, raises the host's error at a Failure in it, and at its
    call number `lasting` (None: never)."""

    def __init__(self, answers, lasting):
        self.cycle = itertools.cycle(answers)
        self.calls = itertools.count()
        self.lasting = lasting

    def __call__(self, *arguments):
        answer = next(self.cycle)
        if next(self.calls) == self.lasting:
            raise raised.host_error("the script ran out")
        if isinstance(answer, Failure):
            answer.fail()
        return answer


def lasting(fdp, one_in):
    """How many calls a script answers before it fails. Most often a few hundred
    at most, which an estimate's loop reaches in a fraction of a millisecond (the
    checkpoint of its 256th run too); one script in one_in never fails, and
    checks the whole count and its rounding (10000 runs take the fuzz build some
    9 ms, where the cheap inputs take well under 1 ms). Run out of input, it fails
    at once."""
    if fdp.ConsumeIntInRange(1, one_in) == one_in:
        return None
    return fdp.ConsumeIntInRange(0, 299)


def scripted_runs(fdp, one_in):
    """A stand-in for Escalon_Simulator that answers from a fuzzed cycle. Returns
    it, the answers, when it fails and whether all its answers are plain (their ==
    is Python's own)."""
    answers = []
    for _ in range(fdp.ConsumeIntInRange(1, 6)):
        choice = fdp.ConsumeIntInRange(0, 15)
        if choice < 12:
            answers.append(["yes", "no"][choice % 2])
        elif choice == 12:
            answers.append(junk(fdp))
        elif choice == 13:
            answers.append(Answer(fdp.ConsumeIntInRange(0, 3)))
        else:
            answers.append(Failure("a run failed"))
    runs_lasting = lasting(fdp, one_in)
    plain = all(type(answer) in (str, int, float, Failure, type(None)) for answer in answers)
    return Script(answers, runs_lasting), answers, runs_lasting, plain


def expected_percentage(answers, start, runs_lasting):
    """The estimate from the script's runs start to start + 9999, counted by how
    often each answer of the cycle comes (a loop of 10000 took 7 ms); None when
    one of them raises."""
    if runs_lasting is not None and runs_lasting < start + RUNS_PER_ESTIMATE:
        return None
    whole, rest = divmod(RUNS_PER_ESTIMATE, len(answers))
    # Answer j comes at the runs i with (start + i) % len(answers) == j.
    times = [whole + ((j - start) % len(answers) < rest) for j in range(len(answers))]
    if any(isinstance(answer, Failure) for answer, n in zip(answers, times, strict=True) if n):
        return None
    count = sum(n for answer, n in zip(answers, times, strict=True) if answer == "yes")
    return round(count * 100 / RUNS_PER_ESTIMATE, 2)


def printed_once(out, line):
    assert out.getvalue() == line + "\n", out.getvalue()


def fuzz_percentage(fdp, given):
    values = [a.value for a in given]
    real_runs = fdp.ConsumeIntInRange(0, 31) == 0
    if real_runs:
        # Real runs on a short wheel, played over and over: small amounts only. Now
        # and then a pocket is one no wheel has, or the wheel fails there.
        pockets = [fdp.ConsumeIntInRange(0, 36) for _ in range(fdp.ConsumeIntInRange(1, 9))]
        if fdp.ConsumeIntInRange(0, 7) == 0:
            pockets.append(fdp.PickValueInList([junk(fdp), Failure("the wheel jammed")]))
        # A real run costs far more than a scripted one (its amounts are rounded as
        # it starts: 40 us on Fractions): the wheel stops within a few dozen spins.
        # Whole estimates of real runs (up to 0.3 s) took a fifth of the time even
        # at one in a thousand; the scripted ones check what follows the runs.
        spin_wheel = Script(pockets, fdp.ConsumeIntInRange(0, 63))
        Escalon.Quotient = types.SimpleNamespace(spin_wheel=spin_wheel)
        exact = [a.exact for a in given]
        if not all(a.plain for a in given) or None in exact or exact[0] <= 0.01:
            return
        if sum(abs(x) for x in exact[2:]) > 8 * exact[0]:
            return
        # Runs that play no spin end none of the wheel's scripts and cost a rounding
        # of each amount each (4 ms for 100 runs on Fractions): the simulator's
        # inputs play those.
        balance, goal, max_loss = (round(value, 2) for value in values[1:])
        try:
            spins = balance - max_loss + values[0] <= balance < balance + goal
        except TypeError:
            spins = True  # amounts of kinds that do not mix: the first run fails
        if not spins:
            return
        Escalon.Escalon_Simulator = SIMULATOR
    else:
        runs, answers, runs_lasting, plain = scripted_runs(fdp, 32)
        Escalon.Escalon_Simulator = runs
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        percentage, error = outcome(Escalon.Escalon_Percentage, *values)
    printed_once(out, "Please wait while calculating the probability ...")
    raised.check(error)
    if error is None:
        assert type(percentage) is float and 0.0 <= percentage <= 100.0, percentage
    if real_runs or not plain or not all(a.plain for a in given):
        return
    refusal = outcome(refuse, *values)[1]
    expected = None if refusal else expected_percentage(answers, 0, runs_lasting)
    if expected is None:
        assert error is not None, percentage
        assert type(error) is type(refusal) or isinstance(error, HostError), (error, refusal)
    else:
        assert error is None and percentage == expected, (percentage, expected, error)


def eligible(candidate, initial_balance, goal, max_loss):
    if not (candidate <= goal and candidate <= initial_balance and candidate <= max_loss):
        return False
    try:
        refuse(candidate, initial_balance, goal, max_loss)
    except ValueError:
        return False
    return True


def fuzz_search(fdp, given):
    candidates = [
        amounts.amount(fdp, amounts.cents_of(fdp, LARGEST_CENTS))
        for _ in range(fdp.ConsumeIntInRange(0, 5))
    ]
    offered = [c.value for c in candidates]
    form = fdp.ConsumeIntInRange(0, 7)
    if form == 1:
        offered = tuple(offered)
    elif form == 2:
        offered = junk(fdp)
    elif form == 3:
        offered = Failure("no base units for this table")
    host = [offered]

    def get_base_units(casino, table, currency):
        if isinstance(host[0], Failure):
            host[0].fail()
        return host[0]

    Escalon.Spinhall = types.SimpleNamespace(get_base_units=get_base_units)
    # A search plays an estimate for each eligible unit: its whole scripts, more rarely.
    runs, answers, runs_lasting, plain = scripted_runs(fdp, 128)
    Escalon.Escalon_Simulator = runs
    initial_balance, goal, max_loss = (a.value for a in given[1:])
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        best, error = outcome(
            Escalon.Escalon_Optimal_Base_Unit,
            "Casino",
            "Table",
            "EUR",
            initial_balance,
            goal,
            max_loss,
        )
    printed_once(out, "Please wait while calculating the optimal base unit ...")
    raised.check(error)
    if error is not None:
        return
    assert type(best) is tuple and len(best) == 2, best
    assert type(best[1]) is float and 0.0 <= best[1] <= 100.0, best
    if form > 1:
        return
    assert any(best[0] is c for c in offered), best
    if not plain or not all(a.plain for a in [*candidates, *given[1:]]):
        return
    start, scores = 0, []
    for candidate in offered:
        if eligible(candidate, initial_balance, goal, max_loss):
            scores.append(expected_percentage(answers, start, runs_lasting))
            start += RUNS_PER_ESTIMATE
        else:
            scores.append(0.0)
    top = max(scores)
    assert best == (offered[scores.index(top)], top), (best, scores)


# --- Live play on a fuzzed host -----------------------------------------------


class Host:
    """Spinhall, Tickertape, time and datetime answering from the fuzzed input:
    most often a plausible value, sometimes a value no host gives, sometimes the
    host's own exception; after CALLS_PER_SESSION calls or the end of the input,
    always the exception. Made once and started on each input: making its forty
    operations anew took a tenth of live play's time."""

    def __init__(self):
        self.plausible = {
            "max_bets": lambda c, t: list(self.limits),
            "is_light": lambda c, t: self.fdp.ConsumeIntInRange(0, 7) == 0,
            "can_I_bet": lambda c, t: self.fdp.ConsumeBool(),
            "bet_time_closed": lambda c, t: self.fdp.ConsumeBool(),
            "result_check": lambda c, t, n: self.fdp.ConsumeIntInRange(0, 36),
            "find_best_combination": self.chips,
            "la_partage_tables": lambda: ["Table"] if self.fdp.ConsumeBool() else [],
            "format_time": lambda seconds: f"{seconds} s",
            "LiveGraph": lambda *a: self.graph,
            "time": self.tick,
            "now": lambda: MOMENT,
        }
        self.graph = types.SimpleNamespace(
            **{name: self.operation(name) for name in ("update_graph", "keep_alive", "run")}
        )
        self.spinhall = host_operations.spinhall(self.operation)
        self.tickertape = types.SimpleNamespace(LiveGraph=self.operation("LiveGraph"))
        self.time = types.SimpleNamespace(
            time=self.operation("time"), sleep=self.operation("sleep")
        )
        self.datetime = types.SimpleNamespace(now=self.operation("now"))

    def start(self, fdp):
        """A new session on this input, bound into Escalon."""
        self.fdp = fdp
        self.calls = 0
        self.clock = 1000.0
        self.limits = list(host_operations.LIMITS)
        self.limits[4] = fdp.ConsumeIntInRange(1, 2000)
        self.limits[6] = fdp.ConsumeIntInRange(1, 2000)
        Escalon.Spinhall = self.spinhall
        Escalon.Tickertape = self.tickertape
        Escalon.time = self.time
        Escalon.datetime = self.datetime

    def tick(self):
        self.clock += 0.5
        return self.clock

    def chips(self, casino, table, currency, stake, version):
        if self.fdp.ConsumeIntInRange(0, 7) != 0:
            return {stake: 1}
        return {junk(self.fdp): junk(self.fdp) for _ in range(self.fdp.ConsumeIntInRange(0, 3))}

    def operation(self, name):
        plausible = self.plausible.get(name, nothing)

        def operation(*args, **kwargs):
            self.calls += 1
            if self.calls > CALLS_PER_SESSION:
                raise raised.host_error(f"{name}: the session ran out of time")
            # Once the input has run out the host would never let the session bet
            # (nor stop being light): it ends there, where it went on waiting to
            # CALLS_PER_SESSION, nine in ten of the corpus's calls of live play.
            if not self.fdp.remaining_bytes():
                raise raised.host_error(f"{name}: the host's script ran out")
            choice = self.fdp.ConsumeIntInRange(0, 31)
            if choice == 30:
                raise raised.host_error(f"{name} failed")
            if choice == 31:
                return junk(self.fdp)
            return plausible(*args, **kwargs)

        return operation


def nothing(*args, **kwargs):
    """The answer of an operation whose answer is not read."""


MOMENT = datetime.datetime(2026, 12, 24, 22, 0)
HOST = Host()


class Flag:
    """A liveStats whose truth is asked of the host's input each time, and may fail."""

    def __init__(self, fdp):
        self.fdp = fdp

    def __bool__(self):
        if self.fdp.remaining_bytes() and self.fdp.ConsumeIntInRange(0, 15) == 0:
            raise raised.host_error("liveStats cannot tell")
        return self.fdp.ConsumeBool()


def fuzz_strategy(fdp, given):
    live_stats = fdp.PickValueInList([False, True, 0, 1, None, "yes", Flag(fdp)])
    version = fdp.PickValueInList(["v2", None, 3])
    HOST.start(fdp)
    arguments = ("Casino", "Table", "EUR", *(a.value for a in given), 7, "player@example.org")
    result, error = outcome(Escalon.Escalon_Strategy, *arguments, version, live_stats)
    raised.check(error)
    if error is None:
        assert result is None, result


HARNESSES = (fuzz_simulator, fuzz_percentage, fuzz_search, fuzz_strategy)


def test_one_input(data):
    fdp = atheris.FuzzedDataProvider(data)
    raised.errors.clear()
    harness = HARNESSES[fdp.ConsumeIntInRange(0, len(HARNESSES) - 1)]
    largest = [200, LARGEST_CENTS, LARGEST_CENTS, LARGEST_CENTS]
    given = [amounts.amount(fdp, amounts.cents_of(fdp, cents)) for cents in largest]
    harness(fdp, given)


if __name__ == "__main__":
    atheris.Setup(sys.argv, input_record.recorded("strategy", test_one_input))
    atheris.Fuzz()

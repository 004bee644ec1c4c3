#!/usr/bin/env python3
"""Fuzzes escalon_odds: odds, table_odds and results on fuzzed amounts of every kind,
and the command line's parser and table on fuzzed arguments.

A session is solved only when it is small enough to take milliseconds; anything
else must come back as figures that hold together or as a clean ValueError or
TypeError (or a look-alike's own exception, as the very object it raised)."""

import argparse  # noqa: F401  (loaded first: only the package's own Python is traced)
import contextlib
import fractions
import gettext  # noqa: F401
import io
import math
import os
import signal
import sys
import threading  # noqa: F401

import amounts
import atheris
import input_record

# argparse asks gettext for each message, which looks for the locale's catalogues
# on disk at every call unless the language is C, and sizes its help by the
# terminal, with a system call each time unless COLUMNS and LINES are set: both
# as they come out here (argparse has no catalogue; output goes to a file), with
# 0.8 ms less for a command line.
os.environ.update(LANGUAGE="C", COLUMNS="80", LINES="24")

with atheris.instrument_imports():
    import escalon_odds
    import escalon_odds.__main__ as command_line
    import escalon_odds.amount_text  # noqa: F401

# The most ticks (goal plus loss limit over the base unit) of a session solved
# here: one input in SOLVED_LARGE_ONE_IN may solve up to 80, the others up to 24.
# A solve's time grows with the cube of the ticks (0.3 ms at 20 ticks on the fuzz
# build, 8 ms at 80), and one of 80 took as long as sixty small inputs.
SMALL_SESSION = 24
LARGEST_SESSION = 80
SOLVED_LARGE_ONE_IN = 16
LARGEST_CENTS = 40000
CLEAN = (ValueError, TypeError, amounts.Hostile)


class TooLong(Exception):
    """A session that the harness's sizing let through takes long to solve: a
    look-alike's own arithmetic may make its cents anything."""


def _too_long(signum, frame):
    raise TooLong


# CPU time, so that libFuzzer's own SIGALRM timer for -timeout stays its own. The
# solver checks for signals as it goes, so the exception stops it there.
signal.signal(signal.SIGVTALRM, _too_long)
CPU_SECONDS = 0.5


@contextlib.contextmanager
def cpu_limit():
    signal.setitimer(signal.ITIMER_VIRTUAL, CPU_SECONDS)
    try:
        yield
    except TooLong:
        pass
    finally:
        signal.setitimer(signal.ITIMER_VIRTUAL, 0)


def limit(fdp):
    if fdp.ConsumeIntInRange(0, 5) == 0:
        return amounts.Amount(math.inf, None)
    return amounts.amount(fdp, amounts.cents_of(fdp, LARGEST_CENTS))


def tick(unit, la_partage):
    """The step of a session's balance: the base unit, or with la partage half of
    it, a cent where its cents are odd."""
    if not la_partage:
        return unit
    # A float counts as the cents it is nearest to.
    return fractions.Fraction(1, 100) if round(unit * 100) % 2 else unit / 2


def most_ticks(fdp):
    """The most ticks this input's sessions may have (run out of input: the small)."""
    if fdp.ConsumeIntInRange(1, SOLVED_LARGE_ONE_IN) == SOLVED_LARGE_ONE_IN:
        return LARGEST_SESSION
    return SMALL_SESSION


def small_enough(ticks, base_unit, la_partage, *amounts_given):
    """Whether the exact amounts make a session of at most ticks. An amount of no
    number kind or not finite is refused before any solving."""
    unit = base_unit.exact
    if base_unit.odd is not None:
        # Its cents are what its own methods make them (an int's are its product
        # with 100): as small as a cent, for all the harness knows.
        unit = fractions.Fraction(1, 100)
    if unit is None or unit <= 0:
        return True
    extent = sum(abs(a.exact) for a in amounts_given if a.exact is not None)
    return extent / tick(unit, la_partage) <= ticks


def close(a, b, scale=1.0):
    return math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-9 * max(1.0, scale))


def check_chances(figures, chances):
    assert all(isinstance(value, float) for value in figures), figures
    assert all(0.0 <= chance <= 100.0 for chance in chances), figures
    assert close(sum(chances), 100.0, 100.0), figures
    assert figures.expected_spins >= 0.0, figures


def fuzz_functions(fdp):
    base_unit = amounts.amount(fdp, amounts.cents_of(fdp, 2000))
    balance, goal, max_loss = (
        amounts.amount(fdp, amounts.cents_of(fdp, LARGEST_CENTS)) for _ in range(3)
    )
    zeros = fdp.PickValueInList([1, 1, 2, 0, 3, 1.0, True, None, "1", 2**64])
    stake_limit, outcome_limit = limit(fdp), limit(fdp)
    if fdp.ConsumeBool():
        outcome_limit = amounts.Amount(None, None)
    la_partage = fdp.PickValueInList([False, True, 0, 1, "", "yes", None])
    if not small_enough(most_ticks(fdp), base_unit, la_partage, goal, max_loss):
        return
    values = [a.value for a in (base_unit, balance, goal, max_loss)]
    try:
        simulator = escalon_odds.odds(*values, zeros)
    except CLEAN:
        simulator = None
    else:
        check_chances(simulator, [simulator.percentage, 100.0 - simulator.percentage])
    table = (stake_limit.value, outcome_limit.value, zeros, la_partage)
    try:
        session = escalon_odds.table_odds(*values, *table)
    except CLEAN:
        return
    chances = [session.won, session.lost, session.table_limit, session.tied]
    check_chances(session, chances)
    plain = all(a.plain for a in (base_unit, balance, goal, max_loss, stake_limit))
    if plain and simulator is not None and stake_limit.value == math.inf and not la_partage:
        # The same game as the simulator's: no limit caps a stake, no rule for 0.
        assert close(session.won, simulator.percentage, 100.0), (session, simulator)
    if fdp.ConsumeIntInRange(0, 3) == 0:
        try:
            distribution = escalon_odds.results(*values, *table)
        except ValueError as error:
            # A result may pass the largest float where the expected one does not.
            assert "too large for a float" in str(error), error
            return
        probabilities = [p for _, p in distribution]
        assert all(p > 0.0 for p in probabilities), distribution
        assert close(math.fsum(probabilities), 1.0), distribution
        ends = [end for end, _ in distribution]
        assert ends == sorted(set(ends)), distribution
        mean = math.fsum(end * p for end, p in distribution)
        scale = max(abs(end) for end in ends)
        assert math.isclose(mean, session.expected_result, rel_tol=1e-7, abs_tol=1e-7 * scale), (
            mean,
            session,
        )


# Pieces of a command line: options, amounts as typed, and fuzzed text.
_OPTIONS = [
    "--goal",
    "--loss-limit",
    "--balance",
    "--zeros",
    "--table-limit",
    "--outcome-limit",
    "--by-loss-limit",
]
_FLAGS = ["--la-partage", "--by-goal", "--help", "-h", "--", "-"]
_TYPED = ["0.5", "1", "2", "5", "50", "200", "1e2", "0.001", "-1", "0", "inf", "nan", "1_0"]


def argument(fdp):
    choice = fdp.ConsumeIntInRange(0, 9)
    if choice <= 3:
        return fdp.PickValueInList(_TYPED)
    if choice <= 5:
        return fdp.PickValueInList(_OPTIONS)
    if choice == 6:
        return fdp.PickValueInList(_FLAGS)
    return fdp.ConsumeUnicodeNoSurrogates(fdp.ConsumeIntInRange(0, 12))


def parsed_small_enough(args, ticks):
    units = [fractions.Fraction(unit) for unit in args.base_units]
    extent = fractions.Fraction(args.goal) + fractions.Fraction(args.loss_limit)
    if args.by_loss_limit is not None and args.loss_limit / args.by_loss_limit > 50:
        return False  # a solve per step
    return all(extent / tick(unit, args.la_partage) <= ticks for unit in units)


def one_error_line(printed, argv):
    """argparse's one line, which shows what was typed with every character that is not
    printable as its escape."""
    return printed.startswith("python -m escalon_odds: error: ") and printable_lines(printed) == 1


def printable_lines(printed):
    """How many lines were printed, None when one holds a character that is not
    printable (split at line feeds alone, as a terminal splits them)."""
    lines = printed.split("\n")
    if lines[-1] != "" or not all(line.isprintable() for line in lines):
        return None
    return len(lines) - 1


PARSE_ARGS = command_line.parse_args


@contextlib.contextmanager
def parsed_already(argv, parsed):
    """main's own parse of argv answered with what parse_args gave the harness for
    it just before (it changes nothing of it): a parser costs 1 ms on the fuzz
    build, a third of a command line."""

    def parse_args(again):
        assert again is argv, again
        return parsed

    command_line.parse_args = parse_args
    try:
        yield
    finally:
        command_line.parse_args = PARSE_ARGS


def fuzz_command_line(fdp):
    argv = [argument(fdp) for _ in range(fdp.ConsumeIntInRange(0, 12))]
    if fdp.ConsumeBool():
        argv += ["--goal", argument(fdp), "--loss-limit", argument(fdp)]
    ticks = most_ticks(fdp)
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        try:
            parsed = command_line.parse_args(argv)
        except SystemExit as stop:
            assert stop.code in (0, 2), (argv, stop.code)
            if stop.code == 2:
                assert one_error_line(err.getvalue(), argv), (argv, err.getvalue())
            return
        args = parsed[1]
        if not parsed_small_enough(args, ticks):
            return
        try:
            with parsed_already(argv, parsed):
                status = command_line.main(argv)
        except SystemExit as stop:
            assert stop.code == 2, (argv, stop.code)
            assert one_error_line(err.getvalue(), argv), (argv, err.getvalue())
            return
    assert printable_lines(out.getvalue()) is not None, (argv, out.getvalue())
    rows = out.getvalue().splitlines()
    played = [row for row in rows[1:] if "no spin can be played" not in row]
    # A command in which no session plays a spin says so in its rows and fails.
    assert status == (0 if played else 1), (argv, status, rows)
    if args.by_goal or args.by_loss_limit is not None:
        return  # a row per goal or loss limit, and no best
    assert len(rows) == 1 + len(set(args.base_units)), (argv, rows)
    assert sum(row.endswith("  best") for row in rows) <= 1, (argv, rows)


def test_one_input(data):
    fdp = atheris.FuzzedDataProvider(data)
    with cpu_limit():
        if fdp.ConsumeIntInRange(0, 3) == 0:
            fuzz_command_line(fdp)
        else:
            fuzz_functions(fdp)


if __name__ == "__main__":
    atheris.Setup(sys.argv, input_record.recorded("odds", test_one_input))
    atheris.Fuzz()

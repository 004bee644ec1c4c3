"""Exact odds of an Escalon session: the simulator's run (odds) and live play at a
table, with its stake limit and la partage (table_odds, results), and a Session solved
once that answers from any position of live play and for every goal up to its own."""

import inspect
from typing import NamedTuple

from . import _odds

__all__ = ["Odds", "Session", "TableOdds", "odds", "results", "table_odds"]


def _repr(figures):
    # Names the package, as the module's types always did.
    fields = ", ".join(f"{name}={value!r}" for name, value in figures._asdict().items())
    return f"{__name__}.{type(figures).__name__}({fields})"


class Odds(NamedTuple):
    """The exact odds of one Escalon_Simulator run."""

    percentage: float
    expected_result: float
    expected_spins: float
    __repr__ = _repr


class TableOdds(NamedTuple):
    """The exact odds of one Escalon_Strategy session at a table: the chances of its
    four outcomes in percent, its expected result and its expected number of spins."""

    won: float
    lost: float
    table_limit: float
    tied: float
    expected_result: float
    expected_spins: float
    __repr__ = _repr


def _solvers_signature(solver):
    """Gives a function the signature of the solver's function that it calls: the
    parameters are written once, in the solver, whose argument binding refuses a wrong
    call with Python's own message."""

    def take(function):
        function.__signature__ = inspect.signature(solver)
        return function

    return take


@_solvers_signature(_odds.odds)
def odds(*args, **kwargs):
    """The exact chance in percent that one Escalon_Simulator run with these amounts
    reaches the goal, its expected result and its expected number of spins, on a wheel
    of 36 numbers and `zeros` zero pockets."""
    return Odds._make(_odds.odds(*args, **kwargs))


@_solvers_signature(_odds.table_odds)
def table_odds(*args, **kwargs):
    """The exact odds of one Escalon_Strategy session at a table whose every pass places
    a bet and settles it: the chances in percent that it ends "Won", "Lost", "Table
    Limit" or "Tied", its expected result and its expected number of spins.

    stake_limit caps the next stake (the table's max_bets(...)[6]; math.inf for none),
    outcome_limit is the limit at index 4 that tells "Table Limit" from "Tied" (by
    default stake_limit), and with la_partage a zero returns half the stake."""
    return TableOdds._make(_odds.table_odds(*args, **kwargs))


@_solvers_signature(_odds.results)
def results(*args, **kwargs):
    """The exact distribution of the result (final balance minus initial_balance) of
    the session of table_odds with these parameters: (result, probability) pairs in
    increasing result, the probabilities adding up to 1."""
    return _odds.results(*args, **kwargs)


class Session:
    """The session of table_odds with these parameters, solved once: its odds from the
    start, its results, its odds from any position of live play (at) and for every goal
    up to its own (by_goal)."""

    def __init__(self, *args, **kwargs):
        self._solved = _odds.Session(*args, **kwargs)
        self.odds = TableOdds._make(_odds.session_odds(self._solved))

    __signature__ = inspect.signature(_odds.Session)

    def results(self):
        """The exact distribution of the result, as results() gives it."""
        return _odds.session_results(self._solved)

    def at(self, balance, initial_balance_1, bet_amount, cons_losses):
        """The odds from a position of live play after a settled spin: the ledger's
        balance, the cycle's reference, the next stake and the losses in a row. The
        expected result is counted from `balance`, the expected spins are those to come."""
        return TableOdds._make(
            _odds.session_at(self._solved, balance, initial_balance_1, bet_amount, cons_losses)
        )

    def by_goal(self):
        """(goal, odds) for every goal from one tick up to the session's goal, with the
        same base unit, balance, loss limit and table."""
        return [
            (goal, TableOdds._make(figures))
            for goal, figures in _odds.session_by_goal(self._solved)
        ]

# Types of the escalon_odds module, for type checkers and editors.
import typing
from decimal import Decimal
from fractions import Fraction

# Whole numbers of cents, in any of these kinds.
type _Amount = int | float | Decimal | Fraction

# The results: named tuples of floats.
class Odds(typing.NamedTuple):
    percentage: float
    expected_result: float
    expected_spins: float

class TableOdds(typing.NamedTuple):
    won: float
    lost: float
    table_limit: float
    tied: float
    expected_result: float
    expected_spins: float

def odds(
    base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount, zeros: int = 1
) -> Odds: ...
def table_odds(
    base_unit: _Amount,
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
    stake_limit: _Amount,
    outcome_limit: _Amount | None = None,
    zeros: int = 1,
    la_partage: bool = False,
) -> TableOdds: ...
def results(
    base_unit: _Amount,
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
    stake_limit: _Amount,
    outcome_limit: _Amount | None = None,
    zeros: int = 1,
    la_partage: bool = False,
) -> list[tuple[float, float]]: ...

class Session:
    odds: TableOdds
    def __init__(
        self,
        base_unit: _Amount,
        initial_balance: _Amount,
        goal: _Amount,
        max_loss: _Amount,
        stake_limit: _Amount,
        outcome_limit: _Amount | None = None,
        zeros: int = 1,
        la_partage: bool = False,
    ) -> None: ...
    def results(self) -> list[tuple[float, float]]: ...
    def at(
        self,
        balance: _Amount,
        initial_balance_1: _Amount,
        bet_amount: _Amount,
        cons_losses: int,
    ) -> TableOdds: ...
    def by_goal(self) -> list[tuple[float, TableOdds]]: ...

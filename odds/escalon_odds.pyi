# Types of the escalon_odds module, for type checkers and editors.
from decimal import Decimal
from fractions import Fraction

# Whole numbers of cents, in any of these kinds.
type _Amount = int | float | Decimal | Fraction

# The result: a named tuple of the three figures.
class Odds(tuple[float, float, float]):
    @property
    def percentage(self) -> float: ...
    @property
    def expected_result(self) -> float: ...
    @property
    def expected_spins(self) -> float: ...

def odds(
    base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount, zeros: int = 1
) -> Odds: ...

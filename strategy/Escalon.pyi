# Types of the Escalon strategy module, for type checkers and editors.
import datetime as _datetime
import types
from decimal import Decimal
from fractions import Fraction
from typing import Any, Literal

# Amounts are the host's own numbers, computed with Python's operators and round.
type _Amount = int | float | Decimal | Fraction

# The host's modules and the standard ones, bound when the module is imported;
# the functions look each up at the moment of use, so a host may rebind them.
Spinhall: types.ModuleType
Tickertape: types.ModuleType
time: types.ModuleType
datetime: type[_datetime.datetime]
Quotient: types.ModuleType

def Escalon_Strategy(
    casino: object,
    table: object,
    currency: object,
    base_unit: _Amount,
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
    number: object,
    to_addr: object,
    version: object,
    liveStats: object,
) -> None: ...
def Escalon_Simulator(
    base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount
) -> Literal["yes", "no"]: ...
def Escalon_Percentage(
    base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount
) -> float: ...

# The base unit is the very element the host's get_base_units gave.
def Escalon_Optimal_Base_Unit(
    casino: object,
    table: object,
    currency: object,
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
) -> tuple[Any, float]: ...

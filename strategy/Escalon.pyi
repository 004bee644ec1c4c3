# Types of the Escalon strategy module, for type checkers and editors.
from decimal import Decimal
from fractions import Fraction
from typing import Any, Literal, Protocol

# Amounts are the host's own numbers, computed with Python's operators and round.
type _Amount = int | float | Decimal | Fraction

# The host's modules and the standard ones are bound when the module is
# imported, and the functions look each up at the moment of use: a host may
# rebind them to any object with the operations below. Arguments are the
# caller's own values, passed on as they came.

class _Spinhall(Protocol):
    # The table.
    def max_bets(self, casino: Any, table: Any, /) -> Any: ...
    def is_light(self, casino: Any, table: Any, /) -> object: ...
    def mute(self, casino: Any, table: Any, /) -> object: ...
    def speak_message(self) -> object: ...
    def can_I_bet(self, casino: Any, table: Any, /) -> object: ...
    def bet_time_closed(self, casino: Any, table: Any, /) -> object: ...
    def result_check(self, casino: Any, table: Any, count: int, /) -> Any: ...
    def find_best_combination(
        self, casino: Any, table: Any, currency: Any, stake: Any, version: Any, /
    ) -> Any: ...
    def click_at_base_unit(
        self,
        casino: Any,
        table: Any,
        currency: Any,
        chip: Any,
        balance: Any,
        initial_balance: Any,
        version: Any,
        /,
    ) -> object: ...
    def click_on_first_half(self, casino: Any, table: Any, /) -> object: ...
    def click_on_second_half(self, casino: Any, table: Any, /) -> object: ...
    def click_at_repeat(
        self, casino: Any, table: Any, initial_balance: Any, version: Any, /
    ) -> object: ...
    def la_partage_tables(self) -> Any: ...
    # The records and the report.
    def format_time(self, seconds: int, /) -> Any: ...
    def save_balance(self, series: list[Any], /) -> object: ...
    def save_data(self, record: list[Any], /) -> object: ...
    def send_email(
        self,
        casino: Any,
        table: Any,
        to_addr: Any,
        result: str,
        currency: Any,
        base_unit: Any,
        initial_balance: Any,
        balance: Any,
        goal: Any,
        total_time: Any,
        strategy: str,
        /,
        *,
        from_addr: str,
    ) -> object: ...
    # The candidate base units.
    def get_base_units(self, casino: Any, table: Any, currency: Any, /) -> Any: ...

class _LiveGraph(Protocol):
    def update_graph(
        self, strategy: str, spins: list[Any], balances: list[Any], stake: Any, /
    ) -> object: ...
    def keep_alive(self) -> object: ...
    def run(self) -> object: ...

class _Tickertape(Protocol):
    def LiveGraph(
        self, title: str, strategy: str, icon: str, initial_balance: Any, /
    ) -> _LiveGraph: ...

class _Clock(Protocol):
    def time(self) -> float: ...
    def sleep(self, seconds: float, /) -> object: ...

class _Day(Protocol):
    def strftime(self, format: str, /) -> object: ...

class _Moment(Protocol):
    def date(self) -> _Day: ...

# The datetime class, or anything else whose now() gives a moment.
class _Calendar(Protocol):
    def now(self) -> _Moment: ...

class _Quotient(Protocol):
    def spin_wheel(self) -> Any: ...

Spinhall: _Spinhall
Tickertape: _Tickertape
time: _Clock
datetime: _Calendar
Quotient: _Quotient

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

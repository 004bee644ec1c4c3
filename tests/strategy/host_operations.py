"""The host operations Escalon calls, for the fake hosts of the strategy's tests and
of its fuzz harness: one list of names, so that a new operation reaches both."""

import types

# The Spinhall operations whose answers Escalon reads, and those it only calls.
ANSWERED = (
    "max_bets",
    "is_light",
    "can_I_bet",
    "bet_time_closed",
    "result_check",
    "find_best_combination",
    "la_partage_tables",
    "format_time",
)
SILENT = (
    "mute",
    "speak_message",
    "click_at_base_unit",
    "click_on_first_half",
    "click_on_second_half",
    "click_at_repeat",
    "save_balance",
    "save_data",
    "send_email",
)

# What max_bets answers: the table's limits, of which Escalon reads the stake cap
# at index 6.
LIMITS = [1, 2, 3, 4, 1000, 6, 1000]


def spinhall(operation):
    """A Spinhall module whose every operation is operation(name)."""
    module = types.ModuleType("Spinhall")
    for name in (*ANSWERED, *SILENT):
        setattr(module, name, operation(name))
    return module

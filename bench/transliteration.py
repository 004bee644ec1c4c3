"""The simulated run written out in plain Python, step by step.

The benchmark races the compiled module against it, and the tests check the
module against it on many random inputs. initial_balance_1 (the balance at the
start of the current cycle) and cons_losses (the losses in a row) are the host's
names for them.
"""

import math

import Quotient

CENTS_LIMIT = 2**53 / 100


def refuse_endless_base_unit(base_unit):
    rounded = round(base_unit, 2)
    if rounded <= 0:
        raise ValueError(
            f"base_unit {base_unit!r} rounds to {rounded!r} at 2 digits: "
            "a stake that small never ends a run"
        )


def ledger_line_beyond_cents(base_unit, initial_balance, goal, max_loss):
    """The amount a float ledger could not hold in whole cents, if any."""
    if not any(isinstance(a, float) for a in (base_unit, initial_balance, goal, max_loss)):
        return None
    try:
        lines = [
            ("initial_balance", initial_balance),
            ("initial_balance + goal", initial_balance + goal),
            ("initial_balance - max_loss", initial_balance - max_loss),
        ]
        for line in lines:
            if abs(line[1]) >= CENTS_LIMIT and abs(line[1]) < math.inf:
                return line
    except Exception:  # the run meets such amounts itself
        return None
    return None


def refuse_ledger_beyond_cents(*amounts):
    line = ledger_line_beyond_cents(*amounts)
    if line:
        raise ValueError(
            f"{line[0]} is {line[1]!r}: a float holds whole cents only below 2**53/100 "
            "(about 9.0e13), so stakes would no longer move the balance"
        )


def play_run(base_unit, initial_balance, goal, max_loss, spin_wheel):
    initial_balance = round(initial_balance, 2)
    initial_balance_1 = initial_balance
    balance = round(initial_balance, 2)
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    bet_amount = base_unit
    cons_losses = 0
    while balance >= initial_balance - max_loss + bet_amount and balance < initial_balance + goal:
        result = spin_wheel()
        balance = round(balance - bet_amount, 2)
        if 1 <= result <= 18:
            balance = balance + 2 * round(bet_amount, 2)
            difference = round(balance - initial_balance_1, 2)
            cons_losses = 0
            if difference > 0:
                bet_amount = round(base_unit, 2)
                initial_balance_1 = balance
        else:
            cons_losses = cons_losses + 1
            if cons_losses % 3 == 0:
                bet_amount = bet_amount + round(5 * base_unit, 2)
            else:
                bet_amount = bet_amount + round(base_unit, 2)
    return "yes" if balance >= initial_balance + goal else "no"


def simulator(base_unit, initial_balance, goal, max_loss):
    refuse_endless_base_unit(base_unit)
    refuse_ledger_beyond_cents(base_unit, initial_balance, goal, max_loss)
    return play_run(base_unit, initial_balance, goal, max_loss, Quotient.spin_wheel)


def percentage(base_unit, initial_balance, goal, max_loss):
    print("Please wait while calculating the probability ...")
    refuse_endless_base_unit(base_unit)
    refuse_ledger_beyond_cents(base_unit, initial_balance, goal, max_loss)
    result = 0
    repetition = 10000
    for _ in range(repetition):
        result += simulator(base_unit, initial_balance, goal, max_loss) == "yes"
    return round(result * 100 / repetition, 2)

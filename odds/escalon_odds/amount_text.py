"""Amounts typed on a command line, refused in one set of words for `python -m
escalon_odds` and the demo."""

import argparse
import decimal
import math
import re

# Far below 2**53 cents, where a float stops holding whole cents, so that every
# cent of a session stays exact in float arithmetic.
MAX_AMOUNT = 10**12


# What argparse reads as a value although it starts with a dash: every amount,
# not only the plain negative numbers (-5, -.5) it knows, so that -inf and -1e5
# are refused as amounts and not taken for options.
NEGATIVE_AMOUNT = re.compile(r"^-(\d|\.\d|inf|nan|snan)", re.IGNORECASE)


def read_signed_amounts(parser):
    """Makes `parser` take a value such as -inf as a value: no option of ours looks
    like one."""
    parser._negative_number_matcher = NEGATIVE_AMOUNT
    return parser


def escaped(text):
    """The text with each character that is not printable as repr() escapes it: control
    characters (C0, DEL, C1), line and paragraph separators, lone surrogates from
    undecodable bytes. Whatever the command line echoes stays on its line and keeps its
    columns, and the terminal is sent no control sequence."""
    if text.isprintable():
        return text
    return "".join(char if char.isprintable() else repr(char)[1:-1] for char in text)


class Typed(decimal.Decimal):
    """An amount that shows itself as it was typed, never as Decimal('1E+6'); a
    character that is not printable (Decimal takes whitespace around the number, a
    vertical tab or U+2028 among it) shows as its escape."""

    text: str

    def __new__(cls, text):
        value = super().__new__(cls, text)
        value.text = escaped(text)
        return value

    def __repr__(self):
        return self.text

    __str__ = __repr__


def amount(text, positive=False, most=None):
    """A finite amount in whole cents; above 0 if `positive`, at most `most` if given.

    The checks go in this order, so each value gets one message whatever else is
    wrong with it.
    """
    try:
        value = Typed(text)
    except decimal.InvalidOperation:
        raise argparse.ArgumentTypeError(f"{text!r} is not an amount of money") from None
    if not value.is_finite():
        raise argparse.ArgumentTypeError(f"{text!r} is not an amount of money")
    if positive and value <= 0:
        raise argparse.ArgumentTypeError(f"{text!r} must be more than 0")
    if most is not None and value > most:
        raise argparse.ArgumentTypeError(
            f"{text!r} is more than {most}; at most that keeps every cent of the session exact"
        )
    # The digits past the cents, read off the tuple: quantize would raise on a
    # value with more digits than the context's precision.
    _, digits, exponent = value.as_tuple()
    beyond_cents = -exponent - 2
    if beyond_cents > 0 and any(digits[-beyond_cents:]):
        raise argparse.ArgumentTypeError(f"{text!r} has more than two decimals")
    return value


def positive_amount(text):
    """An amount above 0: a base unit, a goal, a loss limit."""
    return amount(text, positive=True)


def session_amount(text):
    """An amount above 0 and at most MAX_AMOUNT, as live play in floats takes it: the
    demo's amounts, the starting balance."""
    return amount(text, positive=True, most=MAX_AMOUNT)


def limit(text):
    """A table limit: an amount above 0, or inf (infinity) for none."""
    try:
        if decimal.Decimal(text) == decimal.Decimal("Infinity"):
            return math.inf
    except decimal.InvalidOperation:
        pass  # amount() says why
    return positive_amount(text)


def loss_limit_problem(balance, loss_limit):
    """Why a session cannot start with this balance and loss limit; None if it can."""
    if loss_limit > balance:
        return "--loss-limit cannot be more than --balance"
    return None

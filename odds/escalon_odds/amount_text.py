"""Amounts typed on a command line, refused in the words the demo uses for them."""

import argparse
import decimal


class Typed(decimal.Decimal):
    """An amount that shows itself as it was typed, never as Decimal('1E+6')."""

    text: str

    def __new__(cls, text):
        value = super().__new__(cls, text)
        value.text = text
        return value

    def __repr__(self):
        return self.text

    __str__ = __repr__


def amount(text):
    """A finite amount in whole cents."""
    try:
        value = Typed(text)
    except decimal.InvalidOperation:
        raise argparse.ArgumentTypeError(f"{text!r} is not an amount of money") from None
    if not value.is_finite():
        raise argparse.ArgumentTypeError(f"{text!r} is not an amount of money")
    _, digits, exponent = value.as_tuple()
    beyond_cents = -exponent - 2
    if beyond_cents > 0 and any(digits[-beyond_cents:]):
        raise argparse.ArgumentTypeError(f"{text!r} has more than two decimals")
    return value


def positive_amount(text):
    """An amount above 0: a base unit, a goal, a loss limit, a table limit."""
    value = amount(text)
    if value <= 0:
        raise argparse.ArgumentTypeError(f"{text!r} must be more than 0")
    return value

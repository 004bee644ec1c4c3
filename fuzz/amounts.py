"""Fuzzed amounts for the strategy's and the odds' harnesses: every kind a caller may
pass (int, float, Decimal, Fraction, from fuzzed text too) and look-alikes whose
rounding, equality or ordering misbehaves."""

import decimal
import fractions
import math
import re


class Hostile(Exception):
    """Raised by a look-alike's own method: it must come out as this very object."""


def _unusual(value):
    """A value of no number kind, for a look-alike's method to answer with."""
    unusual = [None, "1", [], value, object(), (0, (1,), "n"), (1, 2), (0, "12", -2)]
    return unusual[len(repr(value)) % len(unusual)]


def _shifted(answer):
    """An answer of the right kind, a little wrong: the opposite truth, a number one
    more, a Decimal's digits with one that is no digit."""
    if isinstance(answer, bool):
        return not answer
    if isinstance(answer, tuple) and len(answer) == 3:
        sign, digits, exponent = answer
        exponent = exponent if isinstance(exponent, str) else exponent - 1
        return type(answer)(sign, (*digits, 10), exponent)
    if isinstance(answer, tuple):
        return answer[::-1]
    return answer + 1


# The methods a look-alike may replace, and what the replacement does.
_BEHAVIOURS = ["raise", "unusual", "self", "shifted"]


def _method(name, behaviour, base):
    original = getattr(base, name)

    def method(self, *args):
        if behaviour == "raise":
            raise Hostile(f"{name} of {base.__name__} refused")
        if behaviour == "unusual":
            return _unusual(original(self, *args))
        if behaviour == "self":
            return self
        return _shifted(original(self, *args))

    method.__name__ = name
    return method


def look_alike(base, value, name, behaviour):
    """An instance of a subclass of base equal to value whose method name behaves so."""
    namespace = {name: _method(name, behaviour, base)}
    if name == "__eq__":
        namespace["__hash__"] = base.__hash__
    subclass = type(f"Odd{base.__name__}", (base,), namespace)
    return subclass(value)


_KINDS = ("int", "float", "decimal", "fraction", "decimal text", "fraction text", "float text")
# Those that the base kind has are replaced; the rest are left alone.
_ODD_METHODS = [
    *("__round__", "__eq__", "__lt__", "__le__", "__ge__", "__gt__", "__float__"),
    *("__abs__", "__neg__", "__add__", "__sub__", "__mul__", "__truediv__", "__int__"),
    *("as_integer_ratio", "is_integer", "bit_length", "is_finite", "as_tuple"),
]
_STRANGERS = [None, "1", b"1", True, [1], 1j, math.inf, -math.inf, math.nan, 10**400]


def cents_of(fdp, largest):
    """A whole number of cents, most often a small one."""
    if fdp.ConsumeIntInRange(0, 7) == 0:
        return fdp.ConsumeIntInRange(-largest, largest)
    return fdp.ConsumeIntInRange(1, max(1, largest // 16))


# An exponent this long would take the harness itself hours to spell out in digits.
_LONG_EXPONENT = re.compile(r"[eE][+-]?_?[0-9_]{4,}")


class Amount:
    """A fuzzed amount: value, its exact Fraction when it is finite and of a number
    kind (else None), and for a look-alike the method it misbehaves in (else None)."""

    def __init__(self, value, exact, odd=None):
        self.value, self.exact, self.odd = value, exact, odd
        self.plain = odd is None


def amount(fdp, cents):
    """The amount of these cents in a fuzzed kind, or now and then a fuzzed text's
    value, a look-alike or a value of no amount kind."""
    choice = fdp.ConsumeIntInRange(0, 31)
    if choice == 0:
        stranger = fdp.PickValueInList(_STRANGERS)
        return Amount(stranger, fractions.Fraction(stranger) if stranger is True else None)
    if choice == 1:
        raw = fdp.ConsumeFloat()
        return Amount(raw, fractions.Fraction(raw) if math.isfinite(raw) else None)
    kind = _KINDS[choice % len(_KINDS)]
    exact = fractions.Fraction(cents, 100)
    if kind == "int":
        value = cents // 100
        exact = fractions.Fraction(value)
    elif kind == "float":
        value = cents / 100
        exact = fractions.Fraction(value)
    elif kind == "decimal":
        value = decimal.Decimal(cents).scaleb(-2)
    elif kind == "fraction":
        value = exact
    else:
        text = fdp.ConsumeUnicodeNoSurrogates(fdp.ConsumeIntInRange(0, 24))
        if _LONG_EXPONENT.search(text):
            return Amount(text, None)
        try:
            if kind == "decimal text":
                value = decimal.Decimal(text)
            elif kind == "fraction text":
                value = fractions.Fraction(text)
            else:
                value = float(text)
        except (ValueError, ArithmeticError):
            return Amount(text, None)
        try:
            exact = fractions.Fraction(value)
        except (ValueError, OverflowError):
            exact = None
    if fdp.ConsumeIntInRange(0, 15) == 0:
        base = type(value)
        if base is fractions.Fraction:
            # Fraction makes its instances through __new__ from numerator and denominator.
            try:
                value, base = float(value), float
            except OverflowError:
                return Amount(value, exact)  # a fuzzed text past the largest float
            exact = fractions.Fraction(value)
        name = fdp.PickValueInList([name for name in _ODD_METHODS if hasattr(base, name)])
        value = look_alike(base, value, name, fdp.PickValueInList(_BEHAVIOURS))
        return Amount(value, exact, odd=name)
    return Amount(value, exact)

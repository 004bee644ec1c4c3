"""Fake host modules for the strategy's tests.

Escalon binds Spinhall, Tickertape and Quotient when it is first imported; the
tests then rebind those names on the module itself, which is what every
function looks up at the moment of use.
"""

import sys
import types

import pytest

for _name in ("Spinhall", "Tickertape", "Quotient"):
    sys.modules.setdefault(_name, types.ModuleType(_name))

import Escalon  # noqa: E402


class ScriptedWheel:
    """A wheel that answers from a list and counts its spins."""

    def __init__(self, pockets):
        self.pockets = list(pockets)
        self.spins = 0

    def __call__(self):
        pocket = self.pockets[self.spins]
        self.spins += 1
        return pocket


@pytest.fixture
def escalon(monkeypatch):
    for name in ("Spinhall", "Tickertape", "Quotient"):
        monkeypatch.setattr(Escalon, name, types.ModuleType(name))
    return Escalon


@pytest.fixture
def wheel(escalon):
    """Installs a scripted wheel: wheel([25, 0, ...])."""

    def install(pockets):
        spin_wheel = ScriptedWheel(pockets)
        escalon.Quotient.spin_wheel = spin_wheel
        return spin_wheel

    return install

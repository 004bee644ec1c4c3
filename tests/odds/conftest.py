"""Fake host modules for the estimate that the exact odds are checked against."""

import sys
import types

import pytest

for _name in ("Spinhall", "Tickertape", "Quotient"):
    sys.modules.setdefault(_name, types.ModuleType(_name))

import Escalon  # noqa: E402


@pytest.fixture
def escalon(monkeypatch):
    for name in ("Spinhall", "Tickertape", "Quotient"):
        monkeypatch.setattr(Escalon, name, types.ModuleType(name))
    return Escalon

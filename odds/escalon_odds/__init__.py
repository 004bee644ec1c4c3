"""Exact odds of an Escalon session: its chance of the goal, expected result and length."""

from ._odds import Odds, odds

__all__ = ["Odds", "odds"]

"""The host's simulated wheel, used by strategies to play runs offline."""

import random

# Zero pockets beside 1 to 36: a single-zero wheel.
ZEROS = 1

_wheel = random.Random()


def seed(value=None):
    """Makes the following spins reproducible (None: fresh from the system)."""
    _wheel.seed(value)


def spin_wheel():
    """One spin of a fair single-zero wheel: a pocket from 0 to 36."""
    return _wheel.randrange(36 + ZEROS)

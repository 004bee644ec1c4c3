"""The host's simulated wheel, used by strategies to play runs offline."""

import itertools
import random

# Zero pockets beside 1 to 36: a single-zero wheel.
ZEROS = 1
POCKETS = 36 + ZEROS

# An estimate spins millions of times, so pockets are drawn a batch of random
# bytes at a time: bytes below the largest multiple of POCKETS map evenly onto
# the pockets, the few above it are dropped.
_BATCH = 1 << 16
_POCKET_OF_BYTE = bytes(byte % POCKETS for byte in range(256))
_UNEVEN_BYTES = bytes(range(256 - 256 % POCKETS, 256))


def _batches(source):
    while True:
        yield source.randbytes(_BATCH).translate(_POCKET_OF_BYTE, _UNEVEN_BYTES)


def seed(value=None):
    """Makes the following spins reproducible (None: fresh from the system)."""
    global _pockets
    _pockets = itertools.chain.from_iterable(_batches(random.Random(value)))


def spin_wheel():
    """One spin of a fair single-zero wheel: a pocket from 0 to 36."""
    return next(_pockets)


seed()

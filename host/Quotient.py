"""The host's simulated wheel, used by strategies to play runs offline.

It spins the wheel of the table in play (`use_wheel`): a single zero, or 0 and
00, which it gives as 37, as the tables show it.
"""

import itertools
import random

# Zero pockets beside 1 to 36 of the wheel in use; a single-zero wheel until
# told otherwise.
ZEROS = 1
POCKETS = 36 + ZEROS

# An estimate spins millions of times, so pockets are drawn a batch of random
# bytes at a time: bytes below the largest multiple of the pockets map evenly
# onto them, the few above it are dropped.
_BATCH = 1 << 16


def _batches(source, pockets):
    pocket_of_byte = bytes(byte % pockets for byte in range(256))
    uneven_bytes = bytes(range(256 - 256 % pockets, 256))
    while True:
        yield source.randbytes(_BATCH).translate(pocket_of_byte, uneven_bytes)


def seed(value=None):
    """Makes the following spins reproducible (None: fresh from the system)."""
    global _pockets
    _pockets = itertools.chain.from_iterable(_batches(random.Random(value), POCKETS))


def use_wheel(zeros):
    """Spins a wheel with `zeros` zero pockets (1 or 2) from now on, freshly seeded."""
    global ZEROS, POCKETS
    if isinstance(zeros, bool) or zeros not in (1, 2):
        raise ValueError(f"a wheel has 1 or 2 zero pockets, not {zeros!r}")
    ZEROS, POCKETS = zeros, 36 + zeros
    seed()


def spin_wheel():
    """One spin of a fair wheel: a pocket from 0 to 36, or 37 for 00."""
    return next(_pockets)


seed()

"""The fast path's round(x, 2) must be the built-in's on every double."""

import array
import math
import random
import struct

import pytest

# Built only by `make build` (ESCALON_TEST_PROBES=ON), never by a plain install.
probe = pytest.importorskip(
    "_escalon_rounding_probe", reason="the test-only probe module is not built"
)


def builtin_rounding(values):
    return array.array("d", (round(x, 2) for x in values)).tobytes()


def probe_rounding(values):
    return probe.round_to_cents(values.tobytes())


def assert_none_declined(values):
    # The probe falls back to the built-in round where the fast path declines:
    # only values the fast path rounds itself test it.
    declined = [x for x in values if probe.declines(x)]
    assert not declined, f"{len(declined)} declined, the first {declined[0]!r}"


def assert_same_bits(values):
    expected = builtin_rounding(values)
    actual = probe_rounding(values)
    if expected != actual:
        got, want = array.array("d", actual), array.array("d", expected)
        # Compared bit for bit, so that -0.0 and nan count too.
        bad = next(
            i for i in range(len(values)) if got[i : i + 1].tobytes() != want[i : i + 1].tobytes()
        )
        raise AssertionError(f"round({values[bad]!r}, 2): {want[bad]!r}, fast {got[bad]!r}")


def test_specials():
    specials = [0.0, -0.0, math.inf, -math.inf, math.nan, 5e-324, -5e-324, 2.2250738585072014e-308]
    specials += [1e-3, -1e-3, 0.005, -0.005, 0.015, 0.025, 1e300, -1e300, 2.0**52, 2.0**53]
    specials += [90071992547409.91, 90071992547409.92, 4503599627370495.5, 1.7976931348623157e308]
    assert_same_bits(array.array("d", specials))


def test_every_bit_pattern_region():
    rng = random.Random(20261222)
    patterns = struct.pack(f"<{1_000_000}Q", *(rng.getrandbits(64) for _ in range(1_000_000)))
    assert_same_bits(array.array("d", patterns))


def test_ties_and_their_neighbours():
    # x * 100 ends in exactly one half only for odd multiples of 1/8.
    rng = random.Random(5)
    ties = []
    for _ in range(400_000):
        whole = rng.choice([rng.randrange(1000), rng.randrange(10**6), rng.randrange(9 * 10**13)])
        tie = whole + rng.choice([1, 3, 5, 7]) / 8
        tie = -tie if rng.random() < 0.5 else tie
        ties += [tie, math.nextafter(tie, math.inf), math.nextafter(tie, -math.inf)]
    assert_none_declined(ties)
    assert_same_bits(array.array("d", ties))


def test_money_like_values():
    rng = random.Random(7)
    values = []
    for _ in range(1_000_000):
        cents = rng.randrange(-(10**9), 10**9)
        values.append(cents / rng.choice([100, 1000, 200, 8, 3]) + rng.choice([0.0, 1e-9, -1e-12]))
    assert_none_declined(values)
    assert_same_bits(array.array("d", values))


def test_declines_only_where_cents_leave_exact_doubles():
    assert not probe.declines(90071992547409.91)
    assert probe.declines(90071992547409.92)
    assert probe.declines(-4503599627370495.5)
    assert not probe.declines(4503599627370496.0)
    assert not probe.declines(math.nan)

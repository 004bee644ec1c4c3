"""Long estimates on a C-level wheel let the other Python threads run."""

import io
import itertools
import random
import time
from contextlib import redirect_stdout

import pytest

AMOUNTS = (1, 1000, 300, 800)  # a few tenths of a second of C-level spins


ESTIMATES = {
    "estimate": lambda escalon: escalon.Escalon_Percentage(*AMOUNTS),
    "search": lambda escalon: escalon.Escalon_Optimal_Base_Unit("C", "T", "EUR", *AMOUNTS[1:]),
}


@pytest.mark.parametrize("estimate", ESTIMATES.values(), ids=ESTIMATES.keys())
def test_another_thread_runs_throughout_a_long_estimate(escalon, rival, estimate):
    rng = random.Random(11)
    pockets = [rng.randint(0, 36) for _ in range(1 << 16)]
    escalon.Spinhall.get_base_units = lambda casino, table, currency: [AMOUNTS[0]]
    escalon.Quotient.spin_wheel = itertools.cycle(pockets).__next__
    with redirect_stdout(io.StringIO()):
        alone = estimate(escalon)
        escalon.Quotient.spin_wheel = itertools.cycle(pockets).__next__
        rival.start()
        start = time.perf_counter()
        shared = estimate(escalon)
        end = time.perf_counter()
    rival.stop = True
    rival.join()
    assert shared == alone
    # Without a hand-over the rival waits for the whole estimate; with one, about two
    # switch intervals (10 ms of 0.2 s on a busy machine). A share of the estimate's
    # own time holds however busy the machine is.
    assert rival.longest_wait(start, end) < (end - start) / 4

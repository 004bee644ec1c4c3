"""escalon_odds.odds against one Escalon_Percentage, and how it grows.

The two speed targets are timed in this process beside the estimate of the
same amounts on a random.randint wheel. The growth table runs each session in
a fresh process, so that its peak memory is its own.
"""

import contextlib
import functools
import io
import json
import random
import subprocess
import sys
import types

for _name in ("Spinhall", "Tickertape", "Quotient"):
    sys.modules.setdefault(_name, types.ModuleType(_name))

import Escalon  # noqa: E402
import escalon_odds  # noqa: E402
from bench_estimate import SEED, best_times  # noqa: E402

DEMO_SESSION = (0.5, 500, 50, 200)
SMALL_SESSION = (1, 100, 5, 50)
MOST_OF_THE_ESTIMATE = 1 / 20
SMALL_SESSION_SECONDS = 0.001
# (goal + max_loss) / base_unit up to the demo's largest: goal and loss limit
# of at most 2000 of the table's smallest base unit each.
GROWTH_UNITS = (250, 500, 1000, 2000, 4000)
GROWTH_SHAPES = {"goal 1/5": 5, "goal 1/2": 2}

# The child samples glibc's count of allocated bytes while the computation,
# which runs without the GIL, goes on.
MEASURE = """
import ctypes, json, sys, threading, time
import escalon_odds

class Mallinfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks",
        "uordblks", "fordblks", "keepcost")]

libc = ctypes.CDLL(None)
libc.mallinfo2.restype = Mallinfo2

def allocated():
    info = libc.mallinfo2()
    return info.hblkhd + info.uordblks

amounts = json.loads(sys.argv[1])
done = threading.Event()
peak = []

def sample():
    highest = 0
    while not done.is_set():
        highest = max(highest, allocated())
        time.sleep(0.0002)
    peak.append(highest)

baseline = allocated()
sampler = threading.Thread(target=sample)
sampler.start()
started = time.perf_counter()
escalon_odds.odds(*amounts)
seconds = time.perf_counter() - started
done.set()
sampler.join()
print(json.dumps([seconds, max(peak[0] - baseline, 0)]))
"""


def working_memory(units, goal):
    """The bytes the solver holds, as README gives them."""
    highest = max(units // 2, (units + 17) // 4)
    return 8 * (30 * units + 3 * (goal + highest + 1)) + 144 * (highest + 1)


def estimate(amounts):
    def action():
        Escalon.Quotient.spin_wheel = functools.partial(random.Random(SEED).randint, 0, 36)
        with contextlib.redirect_stdout(io.StringIO()):
            Escalon.Escalon_Percentage(*amounts)

    return action


def exact(amounts):
    return lambda: escalon_odds.odds(*amounts)


def in_fresh_process(amounts):
    done = subprocess.run(
        [sys.executable, "-c", MEASURE, json.dumps(amounts)],
        capture_output=True,
        text=True,
        check=True,
    )
    return json.loads(done.stdout)


def figures_line(amounts):
    figures = escalon_odds.odds(*amounts)
    return (
        f"{figures.percentage:.2f}% chance, result {figures.expected_result:+.2f}, "
        f"{figures.expected_spins:.1f} spins"
    )


def main():
    odds_demo, odds_small, estimated = best_times(
        [exact(DEMO_SESSION), exact(SMALL_SESSION), estimate(DEMO_SESSION)], repeats=5
    )
    print(f"{'exact odds':<22}{'odds':>11}{'estimate':>11}{'share':>9}  figures")
    print(
        f"{str(DEMO_SESSION):<22}{odds_demo * 1e3:>9.2f}ms{estimated:>10.3f}s"
        f"{odds_demo / estimated:>9.4f}  {figures_line(DEMO_SESSION)}"
    )
    print(
        f"{str(SMALL_SESSION):<22}{odds_small * 1e3:>9.3f}ms{'':>20}  {figures_line(SMALL_SESSION)}"
    )
    print()
    print(
        f"{'units':>6}{'shape':>10}{'goal':>7}{'loss':>7}{'time':>11}"
        f"{'allocated':>13}{'formula':>11}"
    )
    for units in GROWTH_UNITS:
        for shape, share in GROWTH_SHAPES.items():
            goal = units // share
            seconds, allocated = in_fresh_process([1, 10**6, goal, units - goal])
            print(
                f"{units:>6}{shape:>10}{goal:>7}{units - goal:>7}{seconds:>10.3f}s"
                f"{allocated / 1024:>9.0f} KiB{working_memory(units, goal) / 1024:>7.0f} KiB"
            )
    print()
    verdicts = [
        (
            f"odds {DEMO_SESSION} within 1/20 of one estimate",
            odds_demo <= MOST_OF_THE_ESTIMATE * estimated,
            f"{odds_demo * 1e3:.2f} ms <= {MOST_OF_THE_ESTIMATE * estimated * 1e3:.1f} ms",
        ),
        (
            f"odds {SMALL_SESSION} within 1 ms",
            odds_small <= SMALL_SESSION_SECONDS,
            f"{odds_small * 1e3:.3f} ms <= 1 ms",
        ),
    ]
    for what, met, figure in verdicts:
        print(f"{'met ' if met else 'MISSED'} {what}: {figure}")


if __name__ == "__main__":
    main()

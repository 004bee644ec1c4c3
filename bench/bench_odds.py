"""escalon_odds beside one Escalon_Percentage of the same amounts, and how it grows.

The speed targets are timed side by side in this process: on all the cores it
may run on (os.sched_getaffinity), then on one core, as under `taskset -c 0`.
The growth table runs each session in a fresh process, so that its peak memory
is its own. The machine may be shared: the figures are medians.

`--against DIR` times la partage beside another build of escalon_odds (a folder
holding the package, such as the plain CMake build's build/ of an earlier
commit), each call in a child process, the two builds in turns; it also
compares the figures of the bench's sessions with that build's.
"""

import argparse
import json
import math
import os
import statistics
import subprocess
import sys
import types
from pathlib import Path

for _name in ("Spinhall", "Tickertape", "Quotient"):
    sys.modules.setdefault(_name, types.ModuleType(_name))

sys.path.insert(0, str(Path(__file__).parents[1] / "tests"))

import allocated_bytes  # noqa: E402
import Escalon  # noqa: E402
import escalon_odds  # noqa: E402
from bench_estimate import best_times, estimate_with, randint_wheel  # noqa: E402

# The demo's largest session: goal and loss limit of 2000 of the smallest base unit.
LARGEST = (1, 10000, 2000, 2000)
DEMO_SESSION = (0.5, 500, 50, 200)
SMALL_SESSION = (1, 100, 5, 50)
# What odds() gave for them before the solver passed cycles forward.
EARLIER = {
    LARGEST: (19.393835642035203, -1147.3507404611182, 1703.303030061134),
    DEMO_SESSION: (69.21333917108738, -21.145483916900062, 152.9095814998009),
    SMALL_SESSION: (85.82433241471963, -1.0027374764096675, 9.706625743890399),
}
SAME_WITHIN = 1e-9
SHARE_ALL_CORES, SHARE_ONE_CORE, PARTAGE_OVER_ODDS = 1 / 20, 1 / 4, 2.5
# With --against: how much faster la partage is to be, and how close the figures.
FASTER_THAN_AGAINST, FIGURES_WITHIN = 1.25, 1e-12
AGAINST_REPEATS = 5
GROWTH_UNITS = (250, 500, 1000, 2000, 4000)
GROWTH_SHAPES = {"goal 1/5": 5, "goal 1/2": 2}

# The child samples glibc's count of allocated bytes while the computation,
# which runs without the GIL, goes on.
MEASURE = (
    allocated_bytes.IMPORT
    + """
import json, math, sys, threading, time
import escalon_odds

amounts, partage = json.loads(sys.argv[1])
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
if partage:
    escalon_odds.table_odds(*amounts, math.inf, la_partage=True)
else:
    escalon_odds.odds(*amounts)
seconds = time.perf_counter() - started
done.set()
sampler.join()
print(json.dumps([seconds, max(peak[0] - baseline, 0)]))
"""
)


def estimate(amounts):
    return estimate_with(Escalon.Escalon_Percentage, randint_wheel, amounts)


def exact(amounts):
    return lambda: escalon_odds.odds(*amounts)


def partage(amounts):
    return lambda: escalon_odds.table_odds(*amounts, math.inf, la_partage=True)


def in_fresh_process(amounts, partage_):
    done = subprocess.run(
        [sys.executable, "-c", MEASURE, json.dumps([amounts, partage_])],
        capture_output=True,
        text=True,
        check=True,
    )
    return json.loads(done.stdout)


def timed(cores):
    """Medians of odds, table_odds with la partage, and the estimate of LARGEST."""
    os.sched_setaffinity(0, cores)
    odds_time, partage_time, estimated = best_times(
        [exact(LARGEST), partage(LARGEST), estimate(LARGEST)], repeats=3, pick=statistics.median
    )
    demo, small = best_times(
        [exact(DEMO_SESSION), exact(SMALL_SESSION)], repeats=9, pick=statistics.median
    )
    return odds_time, partage_time, estimated, demo, small


def efficiency(one_core, all_cores, allowed):
    return one_core / (len(allowed) * all_cores)


# A child that times la partage at LARGEST with the escalon_odds it imports.
TIME_PARTAGE = """
import json, math, sys, time, escalon_odds
started = time.perf_counter()
escalon_odds.table_odds(*json.loads(sys.argv[1]), math.inf, la_partage=True)
print(time.perf_counter() - started)
"""
# A child that gives the figures of the bench's sessions.
FIGURES = """
import json, math, sys, escalon_odds
print(json.dumps([
    [escalon_odds.odds(*amounts), escalon_odds.table_odds(*amounts, math.inf, la_partage=True)]
    for amounts in json.loads(sys.argv[1])
]))
"""


def child(code, argument, cores, folder=None):
    env = dict(os.environ)
    if folder is not None:
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [folder, env.get("PYTHONPATH")]))
    done = subprocess.run(
        [sys.executable, "-c", code, json.dumps(argument)],
        capture_output=True,
        text=True,
        check=True,
        env=env,
        preexec_fn=lambda: os.sched_setaffinity(0, cores),
    )
    return json.loads(done.stdout)


def against(folder):
    """la partage at LARGEST here and with the build in `folder`, in turns."""
    allowed = os.sched_getaffinity(0)
    one = {0} if 0 in allowed else {min(allowed)}
    print(f"la partage at {LARGEST} beside {folder}: medians of {AGAINST_REPEATS}, in turns")
    print(f"{'cores':<14}{'here':>9}{'there':>10}{'faster':>9}")
    verdicts = []
    for name, cores in ((f"all {len(allowed)} cores", allowed), ("one core", one)):
        here, there = [], []
        for _ in range(AGAINST_REPEATS):
            here.append(child(TIME_PARTAGE, LARGEST, cores))
            there.append(child(TIME_PARTAGE, LARGEST, cores, folder))
        faster = statistics.median(there) / statistics.median(here)
        print(
            f"{name:<14}{statistics.median(here):>8.3f}s{statistics.median(there):>9.3f}s"
            f"{faster:>9.2f}"
        )
        verdicts.append(
            (
                f"la partage {FASTER_THAN_AGAINST} times as fast as there, {name}",
                faster >= FASTER_THAN_AGAINST,
                f"{faster:.2f}",
            )
        )
    sessions = [LARGEST, DEMO_SESSION, SMALL_SESSION] + [
        [1, 10**6, units // share, units - units // share]
        for units in GROWTH_UNITS
        for share in GROWTH_SHAPES.values()
    ]
    here = child(FIGURES, sessions, allowed)
    there = child(FIGURES, sessions, allowed, folder)
    moved = (
        max(
            abs(a - b) / max(abs(a), abs(b))
            for x, y in zip(here, there, strict=True)
            for p, q in zip(x, y, strict=True)
            for a, b in zip(p, q, strict=True)
            if a != b
        )
        if here != there
        else 0.0
    )
    verdicts.append(
        (
            f"figures of the bench's sessions within {FIGURES_WITHIN} of there's",
            moved <= FIGURES_WITHIN,
            f"largest relative difference {moved:.1e}",
        )
    )
    print()
    return verdicts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--against", metavar="DIR", help="another build to time la partage beside")
    arguments = parser.parse_args()
    extra = against(arguments.against) if arguments.against else []
    allowed = os.sched_getaffinity(0)
    one = {0} if 0 in allowed else {min(allowed)}
    rows = {f"all {len(allowed)} cores": timed(allowed), "one core": timed(one)}
    os.sched_setaffinity(0, allowed)
    print(
        f"{'cores':<14}{'odds':>9}{'la partage':>12}{'estimate':>10}{'share':>8}"
        f"{'partage/odds':>14}{'demo session':>14}{'small':>10}"
    )
    for name, (odds_time, partage_time, estimated, demo, small) in rows.items():
        print(
            f"{name:<14}{odds_time:>8.3f}s{partage_time:>11.3f}s{estimated:>9.2f}s"
            f"{odds_time / estimated:>8.4f}{partage_time / odds_time:>14.2f}"
            f"{demo * 1e3:>11.2f} ms{small * 1e3:>7.3f} ms"
        )
    every, one_core = rows[f"all {len(allowed)} cores"], rows["one core"]
    print(
        f"{'efficiency':<14}{efficiency(one_core[0], every[0], allowed):>9.0%}"
        f"{efficiency(one_core[1], every[1], allowed):>12.0%}"
        f"   (time on one core / ({len(allowed)} x time on all))"
    )
    print()
    drift = max(
        abs(now - then)
        for session, earlier in EARLIER.items()
        for now, then in zip(escalon_odds.odds(*session), earlier, strict=True)
    )
    figures = escalon_odds.odds(*LARGEST)
    split = escalon_odds.table_odds(*LARGEST, math.inf, la_partage=True)
    print(
        f"{LARGEST}: {figures.percentage:.2f}% chance, result {figures.expected_result:+.2f}, "
        f"{figures.expected_spins:.1f} spins; with la partage {split.won:.2f}%"
    )
    print()
    print(
        f"{'units':>6}{'shape':>10}{'goal':>7}{'loss':>7}{'odds':>10}{'allocated':>13}"
        f"{'la partage':>12}{'allocated':>13}"
    )
    for units in GROWTH_UNITS:
        for shape, share in GROWTH_SHAPES.items():
            goal = units // share
            amounts = [1, 10**6, goal, units - goal]
            seconds, allocated = in_fresh_process(amounts, False)
            partage_seconds, partage_allocated = in_fresh_process(amounts, True)
            print(
                f"{units:>6}{shape:>10}{goal:>7}{units - goal:>7}{seconds:>9.3f}s"
                f"{allocated / 1024:>9.0f} KiB{partage_seconds:>11.3f}s"
                f"{partage_allocated / 1024:>9.0f} KiB"
            )
    print()
    verdicts = []
    for name, (odds_time, _, estimated, _, _) in rows.items():
        share = SHARE_ONE_CORE if name == "one core" else SHARE_ALL_CORES
        verdicts.append(
            (
                f"odds {LARGEST} within {share:.2f} of one estimate, {name}",
                odds_time <= share * estimated,
                f"{odds_time:.3f} s <= {share * estimated:.3f} s",
            )
        )
    odds_time, partage_time = rows[f"all {len(allowed)} cores"][:2]
    verdicts.append(
        (
            f"table_odds with la partage within {PARTAGE_OVER_ODDS} times odds",
            partage_time <= PARTAGE_OVER_ODDS * odds_time,
            f"{partage_time / odds_time:.2f}",
        )
    )
    verdicts.append(
        (
            f"earlier figures within {SAME_WITHIN}",
            drift <= SAME_WITHIN,
            f"largest difference {drift:.1e}",
        )
    )
    for what, met, figure in extra + verdicts:
        print(f"{'met ' if met else 'MISSED'} {what}: {figure}")


if __name__ == "__main__":
    main()

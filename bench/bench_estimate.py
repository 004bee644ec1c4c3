"""Escalon_Percentage against plain Python and against the bare wheel calls.

The module's own work per spin is its time less the time of the same number of
spin_wheel calls made from a C-level loop. With --abi3 DIR, the Escalon of the
stable-ABI build in DIR is loaded beside the per-version one, and each is timed
in turns with the other, medians of REPEATS.
"""

import argparse
import collections
import contextlib
import functools
import importlib.util
import io
import itertools
import os
import random
import resource
import statistics
import sys
import time
import types
from pathlib import Path

for _name in ("Spinhall", "Tickertape", "Quotient"):
    sys.modules.setdefault(_name, types.ModuleType(_name))

import Escalon  # noqa: E402
import transliteration  # noqa: E402

AMOUNTS = {"whole": (1, 100, 5, 50), "fractional": (0.5, 100.0, 10.0, 40.0)}
TARGET_NS = {"whole": 40, "fractional": 80}
TARGET_RATIO = 1.10
# The stable-ABI build looks the wheel up at every spin, without a dictionary
# watcher: on a Python-level wheel its estimate still costs at most this many
# times the wheel calls it makes.
ABI3_TARGET_RATIO = 1.10
REPEATS = 9
SEED = 2026


def randint_wheel():
    return functools.partial(random.Random(SEED).randint, 0, 36)


_rng = random.Random(SEED)
POCKETS = [_rng.randint(0, 36) for _ in range(1 << 20)]


def c_level_wheel():
    return itertools.cycle(POCKETS).__next__


WHEELS = {"randint": randint_wheel, "C-level": c_level_wheel}


def best_times(actions, repeats=9, pick=min):
    """The best (or, with pick=statistics.median, the median) of several timings
    of each action, taken in turns so that a busy spell of the machine does not
    fall on one of them only."""
    for action in actions:  # warm-up
        action()
    times = [[] for _ in actions]
    for _ in range(repeats):
        for i, action in enumerate(actions):
            started = time.perf_counter()
            action()
            times[i].append(time.perf_counter() - started)
    return [pick(taken) for taken in times]


def stable_abi_escalon(folder):
    """The Escalon of the stable-ABI build in `folder`, loaded from its file under
    its own name beside the per-version one, which stays in sys.modules."""
    (path,) = Path(folder).glob("Escalon.abi3.so")
    spec = importlib.util.spec_from_file_location("Escalon", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    assert module is not Escalon and module.Quotient is Escalon.Quotient
    return module


def estimate_with(percentage, make_wheel, amounts):
    def action():
        Escalon.Quotient.spin_wheel = make_wheel()
        transliteration.Quotient.spin_wheel = Escalon.Quotient.spin_wheel
        with contextlib.redirect_stdout(io.StringIO()):
            percentage(*amounts)

    return action


def spins_of(module, make_wheel, amounts):
    counter = itertools.count()
    inner = make_wheel()

    def counted():
        next(counter)
        return inner()

    Escalon.Quotient.spin_wheel = counted
    with contextlib.redirect_stdout(io.StringIO()):
        module.Escalon_Percentage(*amounts)
    return next(counter)


def bare_calls(make_wheel, spins):
    def action():
        wheel = make_wheel()
        collections.deque(itertools.starmap(wheel, itertools.repeat((), spins)), maxlen=0)

    return action


def per_spin(own_ns):
    """The module's own work per spin; a run that came out faster than the bare
    calls it makes only shows that the difference is lost in the timing noise."""
    return "within noise" if own_ns < 0 else f"{own_ns:.1f} ns"


def peak_memory_over_estimates(count):
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    for _ in range(count):
        estimate_with(Escalon.Escalon_Percentage, c_level_wheel, AMOUNTS["fractional"])()
    return before, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def load():
    one, five, fifteen = os.getloadavg()
    return f"load average {one:.1f}, {five:.1f}, {fifteen:.1f} on {os.cpu_count()} cores"


def compared_builds(builds):
    """Each build's estimate beside the bare calls, all timed in turns, medians
    of REPEATS; the rows and verdicts of the builds after the first."""
    print(f"Escalon builds in turns, medians of {REPEATS}; {load()}")
    print(
        f"{'amounts':<11}{'wheel':<9}{'build':<13}{'spins':>8}{'Escalon':>10}{'bare':>9}"
        f"{'own per spin':>14}{'ratio':>7}"
    )
    verdicts = []
    for amounts_name, amounts in AMOUNTS.items():
        for wheel_name, make_wheel in WHEELS.items():
            spins = {spins_of(module, make_wheel, amounts) for module in builds.values()}
            (spins,) = spins  # every build plays the same runs
            *estimates, bare = best_times(
                [
                    *(
                        estimate_with(module.Escalon_Percentage, make_wheel, amounts)
                        for module in builds.values()
                    ),
                    bare_calls(make_wheel, spins),
                ],
                REPEATS,
                statistics.median,
            )
            for build_name, compiled in zip(builds, estimates, strict=True):
                own_ns = (compiled - bare) / spins * 1e9
                ratio = compiled / bare
                print(
                    f"{amounts_name:<11}{wheel_name:<9}{build_name:<13}{spins:>8}"
                    f"{compiled:>9.3f}s{bare:>8.3f}s{per_spin(own_ns):>14}{ratio:>7.3f}"
                )
                if build_name != "per-version" and wheel_name == "randint":
                    verdicts.append(
                        (
                            f"{build_name} estimate / bare calls, {amounts_name}, randint wheel",
                            ratio <= ABI3_TARGET_RATIO,
                            f"{ratio:.3f} <= {ABI3_TARGET_RATIO}",
                        )
                    )
    print(f"{load()}\n")
    return verdicts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--abi3", metavar="DIR", help="the stable-ABI build to time beside")
    arguments = parser.parse_args()
    verdicts = []
    if arguments.abi3:
        builds = {"per-version": Escalon, "abi3": stable_abi_escalon(arguments.abi3)}
        verdicts += compared_builds(builds)
    print(
        f"{'amounts':<11}{'wheel':<9}{'spins':>10}{'Escalon':>10}{'bare':>9}"
        f"{'own per spin':>14}{'ratio':>7}{'plain Python':>14}"
    )
    for amounts_name, amounts in AMOUNTS.items():
        for wheel_name, make_wheel in WHEELS.items():
            spins = spins_of(Escalon, make_wheel, amounts)
            compiled, bare = best_times(
                [
                    estimate_with(Escalon.Escalon_Percentage, make_wheel, amounts),
                    bare_calls(make_wheel, spins),
                ]
            )
            (plain,) = best_times(
                [estimate_with(transliteration.percentage, make_wheel, amounts)], 1
            )
            own_ns = (compiled - bare) / spins * 1e9
            ratio = compiled / bare
            print(
                f"{amounts_name:<11}{wheel_name:<9}{spins:>10}{compiled:>9.3f}s{bare:>8.3f}s"
                f"{per_spin(own_ns):>14}{ratio:>7.3f}{plain:>13.3f}s"
            )
            if wheel_name == "C-level":
                target = TARGET_NS[amounts_name]
                verdicts.append(
                    (
                        f"own work, {amounts_name}, C-level wheel",
                        own_ns <= target,
                        f"{per_spin(own_ns)} <= {target} ns",
                    )
                )
            else:
                verdicts.append(
                    (
                        f"estimate / bare calls, {amounts_name}, randint wheel",
                        ratio <= TARGET_RATIO,
                        f"{ratio:.3f} <= {TARGET_RATIO}",
                    )
                )
    print()
    before, after = peak_memory_over_estimates(20)
    print(f"peak memory: {before} KiB after the estimates above, {after} KiB after 20 more")
    verdicts.append(
        ("memory constant in the number of runs", after == before, f"{after - before} KiB more")
    )
    print()
    for what, met, figure in verdicts:
        print(f"{'met ' if met else 'MISSED'} {what}: {figure}")


if __name__ == "__main__":
    main()

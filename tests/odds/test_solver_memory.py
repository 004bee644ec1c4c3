"""What the solver holds while it runs, and what it does when memory is short."""

import hashlib
import json
import math
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import escalon_odds
import pytest

sys.path.insert(0, str(Path(__file__).parents[1]))
import allocated_bytes  # noqa: E402

# Long enough to run on threads; its passes are many checkpoints long.
LONG_SESSION = (1, 1000, 50, 4000, math.inf)

# The child samples glibc's count of allocated bytes from a handler of a timer
# that rings every half millisecond: the solver runs it at its checkpoints,
# while the passes hold their workspaces. On many cores a call may be over in a
# few rings, so each is repeated until it gave enough samples: a call frees
# what it held, and the peak of the repeats is the peak of one.
PEAKS = allocated_bytes.IMPORT + textwrap.dedent("""
    import json, signal, sys, escalon_odds

    samples = []
    signal.signal(signal.SIGALRM, lambda signum, frame: samples.append(allocated()))
    amounts, la_partage = json.loads(sys.argv[1])
    peaks = {}
    for name in ("table_odds", "results"):
        base = allocated()
        samples.clear()
        signal.setitimer(signal.ITIMER_REAL, 0.0005, 0.0005)
        for _ in range(100):
            getattr(escalon_odds, name)(*amounts, la_partage=la_partage)
            if len(samples) >= 20:
                break
        signal.setitimer(signal.ITIMER_REAL, 0)
        peaks[name] = [max(samples, default=base) - base, len(samples)]
    print(json.dumps(peaks))
""")


@pytest.mark.parametrize("la_partage", [False, True], ids=["plain", "partage"])
def test_results_holds_one_set_of_workspaces_at_a_time(la_partage):
    done = subprocess.run(
        [sys.executable, "-c", PEAKS, json.dumps([LONG_SESSION, la_partage])],
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert done.returncode == 0, done.stderr
    peaks = json.loads(done.stdout)
    (table_peak, table_samples), (results_peak, results_samples) = peaks.values()
    # Samples all through the calls.
    assert min(table_samples, results_samples) >= 20, peaks
    # Both passes of results at once held twice the workspaces of table_odds.
    assert results_peak <= 1.2 * table_peak, peaks


@pytest.fixture
def restore_affinity():
    cores = os.sched_getaffinity(0)
    yield sorted(cores)
    os.sched_setaffinity(0, cores)


@pytest.mark.parametrize("la_partage", [False, True], ids=["plain", "partage"])
def test_results_are_the_same_in_every_digit_on_any_number_of_cores(la_partage, restore_affinity):
    cores = restore_affinity
    runs = []
    for count in sorted({1, 2, len(cores)}):
        os.sched_setaffinity(0, cores[:count])
        for _ in range(2):
            runs.append(escalon_odds.results(*LONG_SESSION, la_partage=la_partage))
    assert all(run == runs[0] for run in runs)
    assert math.fsum(p for _, p in runs[0]) == pytest.approx(1, rel=1e-13)


# The child limits its address space to what it maps already plus some MiB,
# then solves; a worker that threw under the limit ended the whole process.
UNDER_LIMIT = """
    import hashlib, json, resource, sys, escalon_odds

    def mapped():
        for line in open("/proc/self/status"):
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024

    amounts, room = json.loads(sys.argv[1])
    resource.setrlimit(resource.RLIMIT_AS, (mapped() + (room << 20), resource.RLIM_INFINITY))
    try:
        figures = escalon_odds.results(*amounts, la_partage=True)
    except MemoryError:
        print("MemoryError")
    else:
        print(hashlib.sha256(repr(figures).encode()).hexdigest())
"""
ROOMS_MIB = [0, 1, 4, 8, 16, 24, 32, 40, 48, 64, 96, 128, 160, 192, 256]


@pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="the sanitizer's own memory does not fit under such a limit",
)
def test_short_memory_gives_memory_error_or_the_figures_never_an_abort():
    amounts = (0.5, 500, 50, 200, 5000)  # a worker threw at 60 MiB, ending the process
    figures = escalon_odds.results(*amounts, la_partage=True)
    expected = hashlib.sha256(repr(figures).encode()).hexdigest()
    answers = []
    for room in ROOMS_MIB:
        done = subprocess.run(
            [sys.executable, "-c", textwrap.dedent(UNDER_LIMIT), json.dumps([amounts, room])],
            capture_output=True,
            text=True,
            timeout=120,
        )
        assert done.returncode == 0, (room, done.returncode, done.stderr[-300:])
        answers.append(done.stdout.strip())
    assert set(answers) <= {"MemoryError", expected}, answers
    # Both ends are reached, and more room never fails where less succeeded.
    assert answers[0] == "MemoryError" and answers[-1] == expected, answers
    first = answers.index(expected)
    assert answers[first:] == [expected] * (len(answers) - first), answers

"""A C++ exception inside a module function reaches Python as an exception."""

import json
import os
import re
import signal
import subprocess
import sys
import textwrap
import threading

import pytest

probe = pytest.importorskip(
    "_escalon_boundary_probe", reason="the test-only probe module is not built"
)


@pytest.mark.parametrize(
    ("kind", "raised", "message"),
    [
        ("std::runtime_error", SystemError, "unexpected C++ exception: the failure's own words"),
        ("std::bad_alloc", MemoryError, ""),
        ("an int", SystemError, "unexpected C++ exception"),
    ],
)
def test_a_cpp_exception_becomes_a_python_exception_that_keeps_its_words(kind, raised, message):
    with pytest.raises(raised) as caught:
        probe.fail(kind)
    assert type(caught.value) is raised
    assert str(caught.value) == message


def test_a_failure_without_an_exception_names_its_site():
    # Left alone, the boundary would return NULL with nothing set, and the
    # interpreter would report "error return without exception set" far away.
    call = "import _escalon_boundary_probe as probe; probe.fail('no exception')"
    done = subprocess.run([sys.executable, "-c", call], capture_output=True, text=True)
    if probe.asserts:
        assert done.returncode != 0
        assert "raise_pending() with no exception set" in done.stderr
    else:
        assert done.returncode == 1
        (last,) = done.stderr.splitlines()[-1:]
        assert re.fullmatch(
            r"SystemError: a failure without an exception at boundary_probe\.cpp:\d+, in \S+",
            last,
        )


class Stopped(Exception):
    pass


def test_work_stopped_by_a_signal_winds_down_while_other_threads_run():
    # The handler starts a thread that needs the GIL once the work winds down,
    # to let it end: the work winds down without the GIL, or waits out its bound.
    helpers = []

    def handler(signum, frame):
        helpers.append(threading.Thread(target=probe.let_wind_down))
        helpers[-1].start()
        raise Stopped

    previous = signal.signal(signal.SIGUSR1, handler)
    try:
        with pytest.raises(Stopped):
            probe.wind_down(signal.SIGUSR1)
    finally:
        signal.signal(signal.SIGUSR1, previous)
        for helper in helpers:
            helper.join()
    assert len(helpers) == 1
    assert probe.wound_down()


# A child whose fresh threads, each in turn, leave not even 16 bytes free and
# then make the call: a thread's first C++ exception then finds no memory for
# the C++ runtime's state of that thread. The threads start after the module
# is loaded, or before it, as a host's pool of threads may. One heap for all
# threads, and no cache or fast bins, so that no free block is held back from
# the filling.
SHORT_OF_MEMORY = """
    import ctypes, json, resource, sys, threading, types
    for name in ("Spinhall", "Tickertape", "Quotient"):
        sys.modules[name] = types.ModuleType(name)
    setup, call, count, threads_first = json.loads(sys.argv[1])
    namespace = {"sys": sys}

    def load():
        global function
        exec(setup, namespace)
        function = eval(call, namespace)

    libc = ctypes.CDLL(None)
    libc.malloc.restype = ctypes.c_void_p
    libc.malloc.argtypes = [ctypes.c_size_t]
    libc.free.argtypes = [ctypes.c_void_p]
    held = (ctypes.c_void_p * 100_000)()
    filled = 0

    def fill():
        global filled
        for size in (1 << 20, 1 << 16, 1 << 12, 1 << 8, 16):
            while filled < len(held) and (block := libc.malloc(size)):
                held[filled] = block
                filled += 1

    def mapped():
        for line in open("/proc/self/status"):
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024

    turns = [threading.Event() for _ in range(count + 1)]
    outcomes = ["none"] * count

    def attempt(i):
        turns[i].wait()
        try:
            fill()
            function()
            outcomes[i] = "figures"
        except Exception as error:
            outcomes[i] = type(error).__name__
        finally:
            turns[i + 1].set()

    threading.stack_size(256 << 10)
    threads = [threading.Thread(target=attempt, args=(i,)) for i in range(count)]
    if not threads_first:
        load()
    for thread in threads:
        thread.start()
    if threads_first:
        load()
    resource.setrlimit(resource.RLIMIT_AS, (mapped() + (8 << 20), resource.RLIM_INFINITY))
    turns[0].set()
    turns[count].wait()
    for i in range(filled):
        libc.free(held[i])
    for thread in threads:
        thread.join()
    print(json.dumps(outcomes))
"""
PAGE = "<html>\n<body>\n</body>\n</html>\n"
CALLS_SHORT_OF_MEMORY = {
    "boundary": ("import _escalon_boundary_probe as m", "lambda: m.fail('std::bad_alloc')"),
    "escalon_odds": (
        "import escalon_odds as m",
        "lambda: m.table_odds(1, 1000, 300, 700, 1000, la_partage=True)",
    ),
    "Escalon": ("import Escalon as m", "lambda: m.Escalon_Simulator(1, 100, 5, 50)"),
    "installer": (
        "import Add_strategy_Escalon as m",
        "lambda: m.add_code_after_line(sys.argv[2], '<p>added</p>', '<body>')",
    ),
}


@pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="the sanitizer's own memory does not fit under such a limit",
)
@pytest.mark.parametrize("threads_first", [False, True], ids=["module first", "threads first"])
@pytest.mark.parametrize("name", CALLS_SHORT_OF_MEMORY)
def test_a_threads_first_exception_short_of_memory_is_a_memory_error(name, threads_first, tmp_path):
    page = tmp_path / "index.html"
    page.write_text(PAGE)
    tunables = "glibc.malloc.arena_max=1:glibc.malloc.tcache_count=0:glibc.malloc.mxfast=0"
    done = subprocess.run(
        [
            sys.executable,
            "-c",
            textwrap.dedent(SHORT_OF_MEMORY),
            json.dumps([*CALLS_SHORT_OF_MEMORY[name], 4, threads_first]),
            page,
        ],
        capture_output=True,
        text=True,
        timeout=120,
        env={**os.environ, "GLIBC_TUNABLES": tunables},
    )
    # The shared C++ runtime ended the process here: "cannot allocate memory
    # for thread-local data: ABORT", exit status 127.
    assert done.returncode == 0, done.stderr[-300:]
    outcomes = json.loads(done.stdout.splitlines()[-1])  # the installer reports on its import
    assert set(outcomes) <= {"figures", "MemoryError"} and len(outcomes) == 4, outcomes
    assert "MemoryError" in outcomes
    # Each call that failed left the page as it was.
    added = page.read_text().count("<p>added</p>")
    assert added == (outcomes.count("figures") if name == "installer" else 0)

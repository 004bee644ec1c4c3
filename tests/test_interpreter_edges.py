"""The modules at the interpreter's edges: a thread ended at exit, deep recursion.

Each case runs in a fresh interpreter, as a host would meet it.
"""

import functools
import os
import subprocess
import sys
import textwrap
from concurrent.futures import ThreadPoolExecutor

import pytest

FAKE_HOST = """
import itertools, random, sys, threading, types
for name in ("Spinhall", "Tickertape", "Quotient"):
    sys.modules[name] = types.ModuleType(name)
import Escalon
python_wheel = random.Random(7).randint
c_level_wheel = itertools.cycle([random.Random(7).randint(0, 36) for _ in range(4096)]).__next__
Escalon.Quotient.spin_wheel = lambda: python_wheel(0, 36)
"""


def run_fresh(code, **kwargs):
    return subprocess.run(
        [sys.executable, "-c", FAKE_HOST + textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=120,
        **kwargs,
    )


# The body of a daemon thread's endless loop; `inside` is set once it is
# in a module function, and the main thread ends then.
LOOPS = {
    "estimate, Python wheel": """
        import contextlib, io
        inside.set()
        with contextlib.redirect_stdout(io.StringIO()):
            Escalon.Escalon_Percentage(1, 100, 5, 50)
    """,
    "estimate, C-level wheel": """
        import contextlib, io
        Escalon.Quotient.spin_wheel = c_level_wheel
        inside.set()
        with contextlib.redirect_stdout(io.StringIO()):
            Escalon.Escalon_Percentage(1, 2000, 500, 1500)
    """,
    "simulator": """
        inside.set()
        Escalon.Escalon_Simulator(1, 100, 5, 50)
    """,
    "exact odds": """
        import escalon_odds
        inside.set()
        escalon_odds.odds(0.5, 500, 50, 200)
    """,
    "exact odds, one long computation": """
        import escalon_odds
        inside.set()
        escalon_odds.odds(0.01, 1000, 1, 1000)
    """,
    "installer": """
        import os, tempfile, Add_strategy_Escalon as installer
        path = os.path.join(tempfile.mkdtemp(), "scripts.js")
        with open(path, "w") as file:
            file.write("anchor\\n")
        inside.set()
        while True:
            installer.add_code_after_line(path, "\\nblock {\\n}\\n", "anchor")
            installer.delete_blocks_from_js_file(path, ["block {"])
    """,
    "live play, waits return at once": """
        host = Escalon.Spinhall
        for operation in ("mute", "speak_message", "click_at_base_unit", "click_on_first_half",
                          "click_on_second_half", "click_at_repeat", "save_balance",
                          "save_data", "send_email"):
            setattr(host, operation, lambda *args, **kwargs: None)
        host.max_bets = lambda casino, table: [10**9] * 7
        host.is_light = lambda casino, table: False
        host.can_I_bet = host.bet_time_closed = lambda casino, table: True
        host.result_check = lambda casino, table, n: python_wheel(0, 36)
        host.find_best_combination = lambda casino, table, currency, stake, version: {stake: 1}
        host.la_partage_tables = lambda: []
        host.format_time = str
        Escalon.time = types.SimpleNamespace(time=lambda: 0.0, sleep=lambda seconds: None)
        inside.set()
        Escalon.Escalon_Strategy("C", "T", "EUR", 1, 1000, 100, 500, 0, "a@b", 1, False)
    """,
}


def daemon_exit(loop):
    return run_fresh(
        f"""
        inside = threading.Event()
        def loop():
            while True:
{textwrap.indent(textwrap.dedent(loop), " " * 16)}
        threading.Thread(target=loop, daemon=True).start()
        inside.wait()
        """,
        stdin=subprocess.DEVNULL,
    )


@pytest.mark.parametrize("loop", LOOPS.values(), ids=LOOPS.keys())
def test_the_interpreter_exits_cleanly_with_a_daemon_thread_inside_a_module(loop):
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        exits = list(pool.map(daemon_exit, [loop] * 50))
    failures = [(e.returncode, e.stderr[-300:]) for e in exits if e.returncode or e.stderr]
    assert failures == []


RECURSING = {
    "Escalon_Simulator": "Escalon.Quotient.spin_wheel = again",
    "Escalon_Percentage": "Escalon.Quotient.spin_wheel = again",
    "Escalon_Optimal_Base_Unit": "Escalon.Spinhall.get_base_units = lambda c, t, u: again()",
    "Escalon_Strategy": "Escalon.Spinhall.max_bets = lambda c, t: again()",
}
CALLS = {
    "Escalon_Simulator": "(1, 100, 5, 50)",
    "Escalon_Percentage": "(1, 100, 5, 50)",
    "Escalon_Optimal_Base_Unit": '("C", "T", "EUR", 100, 5, 50)',
    "Escalon_Strategy": '("C", "T", "EUR", 1, 100, 5, 50, 0, "a@b", 1, False)',
}


@functools.cache
def twin_crashes(limit):
    """Whether the same recursion through a C function of the interpreter's own,
    sorted() calling its key, crashes this interpreter: CPython 3.13.0 does at a
    limit of 100000, whatever the module does."""
    result = run_fresh(
        f"""
        sys.setrecursionlimit({limit or "sys.getrecursionlimit()"})
        def again():
            return sorted([0], key=lambda _: again())
        try:
            again()
        except RecursionError:
            pass
        """
    )
    return result.returncode < 0


@pytest.mark.parametrize("limit", [None, 100_000])
@pytest.mark.parametrize("function", RECURSING)
def test_a_host_recursing_into_the_module_gets_the_interpreters_recursion_error(function, limit):
    if twin_crashes(limit):
        pytest.skip(
            f"CPython {sys.version.split()[0]} itself crashes on recursion through sorted()"
            f" at a recursion limit of {limit}"
        )
    result = run_fresh(
        f"""
        import contextlib, io
        sys.setrecursionlimit({limit or "sys.getrecursionlimit()"})
        def again():
            return Escalon.{function}{CALLS[function]}
        {RECURSING[function]}
        try:
            with contextlib.redirect_stdout(io.StringIO()):
                again()
        except RecursionError as error:
            print(type(error).__name__, error)
        """
    )
    assert result.returncode == 0, result.stderr[-500:]
    assert result.stdout.startswith("RecursionError maximum recursion depth exceeded")


COLLIDING = """
class Colliding:
    # A key of the same hash as the name looked up, whose comparison is interrupted.
    def __init__(self, name):
        self.name = name
    def __hash__(self):
        return hash(self.name)
    def __eq__(self, other):
        raise KeyboardInterrupt
"""

# Set-ups before a simulated run on a wheel that always wins, and what the run
# then gives: its answer, or the exception that stops it.
HOSTILE_LOOKUPS = {
    "sys.getswitchinterval drops itself while it runs": (
        """
        original = sys.getswitchinterval
        def interval():
            sys.getswitchinterval = original  # the last reference to this generator
            yield original()
        sys.getswitchinterval = interval().__next__
        """,
        "yes",
    ),
    "sys.getswitchinterval is gone": ("del sys.getswitchinterval", "RuntimeError"),
    "the look-up of sys.getswitchinterval is interrupted": (
        """
        del sys.getswitchinterval
        sys.__dict__[Colliding("getswitchinterval")] = None
        """,
        "KeyboardInterrupt",
    ),
    "round is gone": ("import builtins; del builtins.round", "NameError"),
    "the look-up of round is interrupted": (
        """
        import builtins
        del builtins.round
        builtins.__dict__[Colliding("round")] = None
        """,
        "KeyboardInterrupt",
    ),
}


@pytest.mark.parametrize(("setup", "outcome"), HOSTILE_LOOKUPS.values(), ids=HOSTILE_LOOKUPS.keys())
def test_a_name_the_module_looks_up_in_sys_or_the_builtins_fails_as_python_would(setup, outcome):
    result = run_fresh(
        COLLIDING
        + textwrap.dedent(setup)
        + """
Escalon.Quotient.spin_wheel = lambda: 1
try:
    print(Escalon.Escalon_Simulator(1, 100, 5, 50))
except BaseException as error:
    print(type(error).__name__)
"""
    )
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout == outcome + "\n"


def test_keyword_names_that_are_not_a_tuple_are_refused():
    # Python always passes a tuple; a C caller of the vectorcall protocol may not.
    result = run_fresh(
        """
        import ctypes
        vectorcall = ctypes.pythonapi.PyObject_Vectorcall
        vectorcall.restype = ctypes.py_object
        vectorcall.argtypes = [ctypes.py_object, ctypes.POINTER(ctypes.py_object), ctypes.c_size_t,
                               ctypes.py_object]
        arguments = (ctypes.py_object * 4)(1, 100, 5, 50)
        try:
            vectorcall(Escalon.Escalon_Simulator, arguments, 3, ["max_loss"])
        except SystemError as error:
            print(error)
        """
    )
    assert (result.returncode, result.stderr) == (0, "")
    assert "bad argument to internal function" in result.stdout

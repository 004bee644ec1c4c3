"""The three modules in isolated subinterpreters, each with a GIL of its own.

Every module declares that it supports a GIL per interpreter: it keeps no
Python object of its own beyond one interpreter. Two subinterpreters play the
same calls at once, on two threads, and must give what the main interpreter gives.
"""

import json
import subprocess
import sys
import textwrap

import escalon_odds
import pytest

# Runs in each interpreter; `page` and `out` are set before it.
CALLS = """
import contextlib, io, json, random, sys, types
for name in ("Spinhall", "Tickertape", "Quotient"):
    sys.modules[name] = types.ModuleType(name)
sys._MEIPASS = page
import Escalon, Add_strategy_Escalon, escalon_odds
Escalon.Quotient.spin_wheel = lambda wheel=random.Random(7): wheel.randint(0, 36)
with contextlib.redirect_stdout(io.StringIO()):
    estimate = Escalon.Escalon_Percentage(0.5, 100.0, 10.0, 40.0)
simulated = [Escalon.Escalon_Simulator(1, 100, 5, 50) for _ in range(200)]
odds = escalon_odds.odds(0.5, 500, 50, 200)
with open(Add_strategy_Escalon.file_path_html) as file:
    patched = file.read()
with open(out, "w") as file:
    json.dump([estimate, simulated, list(odds), patched], file)
"""

# The interpreters' API as 3.12 and 3.13 name it: isolated() makes an interpreter
# with a GIL of its own that imports only modules that declare support, and
# run() raises what a script run there raised.
INTERPRETERS = """
import sys
if sys.version_info >= (3, 13):
    import _interpreters as interpreters
    def isolated():
        config = interpreters.new_config("isolated")
        assert config.gil == "own" and config.check_multi_interp_extensions
        return interpreters.create(config)
    def run(interpreter, script):
        failure = interpreters.run_string(interpreter, script)
        assert failure is None, failure
else:
    import _xxsubinterpreters as interpreters
    def isolated():
        # Its own GIL, and only modules that declare support may be imported.
        return interpreters.create(isolated=True)
    run = interpreters.run_string

"""

RUNNER = """
import json, os, sys, tempfile, threading

def calls():
    page = tempfile.mkdtemp()
    with open(os.path.join(page, "index.html"), "w") as file:
        file.write('<option value="Keystone">Keystone</option> \\n')
    out = os.path.join(page, "results.json")
    return f"page = {page!r}\\nout = {out!r}\\n" + CALLS, out

def results_of(out):
    with open(out) as file:
        return json.load(file)

main_script, main_out = calls()
exec(main_script)
results = {"main": results_of(main_out)}
failures = []

def in_subinterpreter(name):
    script, out = calls()
    interpreter = isolated()
    try:
        run(interpreter, script)
        results[name] = results_of(out)
    except BaseException as error:
        failures.append(f"{name}: {error!r}")
    finally:
        interpreters.destroy(interpreter)

threads = [threading.Thread(target=in_subinterpreter, args=(f"sub{i}",)) for i in range(2)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print(json.dumps({"failures": failures, "results": results}))
"""


def test_the_modules_run_in_isolated_subinterpreters_with_their_own_gil():
    code = f"CALLS = {CALLS!r}\n" + INTERPRETERS + RUNNER
    result = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, timeout=300, check=False
    )
    assert result.returncode == 0, result.stderr[-2000:]
    report = json.loads(result.stdout.splitlines()[-1])
    assert report["failures"] == []
    main = report["results"]["main"]
    estimate, simulated, odds, patched = main
    assert 0 < estimate < 100 and set(simulated) == {"yes", "no"}
    assert odds == list(escalon_odds.odds(0.5, 500, 50, 200))
    assert patched.count('<option value="Escalon">Escalon</option>') == 1
    assert report["results"]["sub0"] == main
    assert report["results"]["sub1"] == main


# `count` interpreters import escalon_odds at the same moment, with nothing of it
# imported here first, and each checks what the import and a call loaded.
AT_ONCE = """
import json, threading
count = int(sys.argv[1])
IMPORT = f'''
import sys, escalon_odds
figures = list(escalon_odds.odds(0.5, 500, 50, 200))
assert figures == {EXPECTED!r}, figures
loaded = {{"decimal", "fractions"}} & set(sys.modules)
assert not loaded, loaded
'''
started = [isolated() for _ in range(count)]
together = threading.Barrier(count)
failures = []

def import_there(interpreter):
    together.wait()
    try:
        run(interpreter, IMPORT)
    except BaseException as error:
        failures.append(repr(error))

threads = [threading.Thread(target=import_there, args=(i,)) for i in started]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
for interpreter in started:
    interpreters.destroy(interpreter)
assert "escalon_odds" not in sys.modules
print(json.dumps(failures))
"""


@pytest.mark.parametrize("count", [2, 4, 8])
def test_isolated_subinterpreters_import_the_module_at_once(count):
    """decimal, which fractions imports, crashes 3.12 when isolated interpreters
    import it at once (a double free in its _decimal): the module loads neither,
    and a float amount brings in neither."""
    code = f"EXPECTED = {list(escalon_odds.odds(0.5, 500, 50, 200))!r}\n" + INTERPRETERS + AT_ONCE
    for _ in range(3):  # each such process crashed
        result = subprocess.run(
            [sys.executable, "-c", code, str(count)],
            capture_output=True,
            text=True,
            timeout=120,
            check=False,
        )
        assert result.returncode == 0, result.stderr[-2000:]
        assert json.loads(result.stdout) == []


def test_a_module_without_the_declaration_is_refused_there():
    """The check the test above relies on: an isolated subinterpreter refuses a
    module that does not declare support, so the import there proves it."""
    code = textwrap.dedent(
        """
        import sys
        if sys.version_info >= (3, 13):
            import _interpreters as interpreters
            interpreter = interpreters.create("isolated")
            failure = interpreters.run_string(interpreter, "import _testsinglephase")
            print(failure.type.__name__ if failure else None, failure and failure.msg)
        else:
            import _xxsubinterpreters as interpreters
            interpreter = interpreters.create(isolated=True)
            try:
                interpreters.run_string(interpreter, "import _testsinglephase")
                print(None)
            except interpreters.RunFailedError as error:
                print(str(error).replace("<class 'ImportError'>:", "ImportError"))
        """
    )
    result = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, timeout=60, check=False
    )
    assert result.stdout.startswith("ImportError"), result.stderr[-2000:]
    assert "does not support loading in subinterpreters" in result.stdout

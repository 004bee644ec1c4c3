"""A C++ exception inside a module function reaches Python as an exception."""

import re
import signal
import subprocess
import sys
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

"""A page that another process keeps locked: the patch waits a bounded time for it,
on the clock of Python's `time` (rebound here to a fake one), and then gives up with
one error, leaving the page as it was."""

import os
import shutil
import signal
import subprocess
import tempfile
import time

import pytest

WAIT = 5  # seconds, as the README says
PAGE = '<option value="Keystone">Keystone</option> \n<div m>\n</div>\nend\n'


class Holder:
    """The page's lock, shared, as any user who may read the page takes it with a
    read-only descriptor: held by `flock`, run as `nobody` where the tests run as
    root, until let_go()."""

    def __init__(self, page):
        as_nobody = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        command = ["flock", "--shared", str(page), "sh", "-c", "echo held; exec cat"]
        self.process = subprocess.Popen(
            (as_nobody if os.geteuid() == 0 else []) + command,
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
        )
        assert self.process.stdout.readline() == "held\n"

    def let_go(self):
        self.process.stdin.close()  # cat ends, and flock with it
        # No timeout: Popen's timed wait pauses in time.sleep, which may be the fake one.
        assert self.process.wait() == 0


@pytest.fixture
def page():
    """A page of mode 0644 in a folder that any user may enter."""
    if shutil.which("flock") is None or (os.geteuid() == 0 and shutil.which("setpriv") is None):
        pytest.skip("util-linux's flock and setpriv hold the lock")
    folder = tempfile.mkdtemp()
    os.chmod(folder, 0o755)
    path = os.path.join(folder, "index.html")
    with open(path, "w") as file:
        file.write(PAGE)
    os.chmod(path, 0o644)
    yield path
    shutil.rmtree(folder)


@pytest.fixture
def holder(page):
    held = Holder(page)
    yield held
    if held.process.returncode is None:
        held.let_go()


class FakeClock:
    """time.monotonic and time.sleep: each pause moves the clock on at once (a
    frozen clock stays), and then runs `at_pause(number of pauses so far)`."""

    def __init__(self, at_pause=lambda pauses: None, frozen=False):
        self.start = self.now = 1000.0
        self.pauses = []
        self.at_pause = at_pause
        self.frozen = frozen

    def monotonic(self):
        return self.now

    def sleep(self, seconds):
        self.pauses.append(seconds)
        if not self.frozen:
            self.now += seconds
        self.at_pause(len(self.pauses))

    def rebind(self, monkeypatch):
        monkeypatch.setattr(time, "monotonic", self.monotonic)
        monkeypatch.setattr(time, "sleep", self.sleep)


def patch(installer, function, page):
    """Runs the patch on the page: an insertion after the anchor, or a deletion."""
    if function == "delete_blocks_from_html_file":
        installer.delete_blocks_from_html_file(page, ["<div m>"])
    else:
        getattr(installer, function)(page, "\nX\n", "Keystone")


FUNCTIONS = ["add_code_after_line", "add_code_after_three_lines", "delete_blocks_from_html_file"]


# A host may have frozen the clock: the pauses asked for end the wait then.
@pytest.mark.parametrize("frozen", [False, True], ids=["clock", "frozen clock"])
@pytest.mark.parametrize("function", FUNCTIONS)
def test_a_page_held_for_the_whole_wait_is_left_with_one_error(
    installer, page, holder, capsys, monkeypatch, function, frozen
):
    clock = FakeClock(frozen=frozen)
    message = f"cannot patch {page!r}: another process holds it locked (waited {WAIT} seconds)"
    with monkeypatch.context() as rebinding:
        clock.rebind(rebinding)
        if function.startswith("add_code"):
            patch(installer, function, page)
            assert capsys.readouterr().out == f"An error occurred: {message}\n"
        else:
            with pytest.raises(TimeoutError) as raised:
                patch(installer, function, page)
            assert str(raised.value) == message
    # Looked again and again, and given up once the wait's time was over.
    assert len(clock.pauses) > 10
    assert sum(clock.pauses) == pytest.approx(WAIT)
    assert clock.now - clock.start == pytest.approx(0 if frozen else WAIT)
    assert holder.process.poll() is None
    with open(page) as file:
        assert file.read() == PAGE
    assert os.listdir(os.path.dirname(page)) == ["index.html"]


@pytest.mark.parametrize("function", FUNCTIONS)
def test_a_page_let_go_during_the_wait_is_patched(installer, page, holder, monkeypatch, function):
    clock = FakeClock(lambda pauses: pauses == 3 and holder.let_go())
    with monkeypatch.context() as rebinding:
        clock.rebind(rebinding)
        patch(installer, function, page)
    assert len(clock.pauses) == 3
    assert clock.now - clock.start < WAIT
    with open(page) as file:
        assert file.read() != PAGE


@pytest.mark.parametrize("function", FUNCTIONS)
def test_ctrl_c_during_the_wait_ends_the_patch(installer, page, holder, monkeypatch, function):
    clock = FakeClock(lambda pauses: signal.raise_signal(signal.SIGINT))
    with monkeypatch.context() as rebinding:
        clock.rebind(rebinding)
        with pytest.raises(KeyboardInterrupt):
            patch(installer, function, page)
    assert len(clock.pauses) == 1
    with open(page) as file:
        assert file.read() == PAGE


# argv: the host's folder. Imports the installer there on a fake clock, and
# prints what the import printed and how long it waited on that clock.
IMPORT_ON_A_FAKE_CLOCK = """
import sys, time
clock = [0.0]
time.monotonic = lambda: clock[0]
time.sleep = lambda seconds: clock.__setitem__(0, clock[0] + seconds)
sys._MEIPASS = sys.argv[1]
import Add_strategy_Escalon
print("waited", round(clock[0], 6))
"""


def test_the_import_waits_as_long_once(page, holder, run_python):
    done = run_python(IMPORT_ON_A_FAKE_CLOCK, os.path.dirname(page))
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == (
        f"An error occurred: cannot patch {page!r}: another process holds it locked"
        f" (waited {WAIT} seconds)\nwaited {float(WAIT)}\n"
    )
    with open(page) as file:
        assert file.read() == PAGE

"""fuzz/run keeps the input a harness died on, however it died, even where
libFuzzer could not write it, and names the command that replays it."""

import hashlib
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

pytest.importorskip("atheris")  # fuzz/requirements.txt: make fuzz-replay runs this test

ROOT = Path(__file__).resolve().parents[1]

# Dies on the inputs of DEATHS; any other input passes, as libFuzzer's mutations
# of it for a second do.
HARNESS = """#!/usr/bin/env python3
import os
import signal
import sys

import atheris
import input_record


def alarm():  # "Alarm clock": the handler of libFuzzer's timer is gone
    signal.signal(signal.SIGALRM, signal.SIG_DFL)
    os.kill(os.getpid(), signal.SIGALRM)


def broken_pipe():  # a write into a `| head` that has ended
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    read, write = os.pipe()
    os.close(read)
    os.write(write, b"lost")


def silent_exit():  # as LLVM's error on a failed write of libFuzzer's report
    os._exit(1)


def failed_check():  # what libFuzzer writes out itself
    raise AssertionError("a failed check")


# Looked up by hash, not compared: libFuzzer learns the texts that memcmp
# compares, and would spell them in its mutations.
DEATHS = {
    b"an alarm without its handler": alarm,
    b"a write to a broken pipe": broken_pipe,
    b"an exit without a word": silent_exit,
    b"a failed check": failed_check,
}


@atheris.instrument_func  # coverage, without which libFuzzer stops at once
def test_one_input(data):
    if len(data) > 8:
        DEATHS.get(data, lambda: None)()


atheris.Setup(sys.argv, input_record.recorded("dies", test_one_input))
atheris.Fuzz()
"""


@pytest.fixture
def project(tmp_path):
    """A project of the runner and one harness, dies, whose seed is set by the test."""
    (tmp_path / "fuzz" / "corpus" / "dies").mkdir(parents=True)
    for name in ("run", "input_record.py"):
        shutil.copy2(ROOT / "fuzz" / name, tmp_path / "fuzz" / name)
    harness = tmp_path / "fuzz" / "fuzz_dies.py"
    harness.write_text(HARNESS)
    harness.chmod(0o755)
    return tmp_path


def run(project, *arguments):
    environment = dict(os.environ, FUZZ_PYTHON=sys.executable, FUZZ_HARNESSES="dies")
    return subprocess.run(
        [project / "fuzz" / "run", *arguments],
        env=environment,
        capture_output=True,
        text=True,
        timeout=120,
    )


@pytest.mark.parametrize(
    "seed",
    [
        b"an alarm without its handler",
        b"a write to a broken pipe",
        b"an exit without a word",
        b"a failed check",
    ],
)
def test_the_input_a_harness_died_on_is_kept_with_its_replay(project, seed):
    (project / "fuzz" / "corpus" / "dies" / "seed").write_bytes(seed)
    replay = run(project, "--replay", "1")
    assert replay.returncode == 1, replay.stdout + replay.stderr
    kept = f"build/fuzz/findings/dies-crash-{hashlib.sha1(seed).hexdigest()}"
    assert sorted((project / "build" / "fuzz" / "findings").glob("dies-*")) == [project / kept]
    assert (project / kept).read_bytes() == seed
    assert f"fuzz: dies: a finding in {kept}; replay it with: fuzz/run --play {kept}\n" in (
        replay.stdout
    )
    assert run(project, "--play", kept).returncode != 0


def test_a_harness_that_passes_keeps_nothing(project):
    (project / "fuzz" / "corpus" / "dies" / "seed").write_bytes(b"an input that passes")
    replay = run(project, "--replay", "1")
    assert replay.returncode == 0, replay.stdout + replay.stderr
    assert list((project / "build" / "fuzz" / "findings").iterdir()) == []
    assert list((project / "build" / "fuzz" / "run" / "replay" / "records").iterdir()) == []

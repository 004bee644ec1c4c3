"""Shared fixtures for the installer's tests.

The module patches the page beside its own file when it is first imported;
beside the installed module there is no page, so importing it here changes
nothing and only reports the missing file, which is kept out of the output.
"""

import contextlib
import importlib.util
import io
import subprocess
import sys

import pytest

with contextlib.redirect_stdout(io.StringIO()) as _import_output:
    import Add_strategy_Escalon
assert _import_output.getvalue().startswith("An error occurred: [Errno 2]")


@pytest.fixture
def installer():
    return Add_strategy_Escalon


@pytest.fixture(scope="session")
def module_file():
    return importlib.util.find_spec("Add_strategy_Escalon").origin


@pytest.fixture
def write_file(tmp_path):
    """write_file(content) puts raw content (bytes or text, line breaks as given) in a file."""

    def write(content, name="file.txt"):
        path = tmp_path / name
        path.write_bytes(content if isinstance(content, bytes) else content.encode())
        return path

    return write


@pytest.fixture(scope="session")
def run_python():
    """Runs code in a fresh interpreter; returns the completed process."""

    def run(code, *args, **kwargs):
        kwargs.setdefault("capture_output", True)
        kwargs.setdefault("text", True)
        kwargs.setdefault("timeout", 120)
        return subprocess.run([sys.executable, "-B", "-c", code, *args], **kwargs)

    return run

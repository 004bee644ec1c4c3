"""Loads the simulated host by path, under private names.

The strategy's tests put fake Spinhall, Tickertape and Quotient modules into
sys.modules of this same process, so the real ones never go there: each test
gets fresh copies, with their own table registry and settings.
"""

import importlib.util
import itertools
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
HOST = ROOT / "host"
DEMO = HOST / "demo.py"
_serial = itertools.count()


@pytest.fixture(scope="session")
def matplotlib():
    """Tickertape, and with it the demo, draws its charts with matplotlib."""
    return pytest.importorskip("matplotlib", reason="the simulated host draws with matplotlib")


def load(name, folder=HOST):
    spec = importlib.util.spec_from_file_location(
        f"_host_{name}_{next(_serial)}", folder / f"{name}.py"
    )
    module = importlib.util.module_from_spec(spec)
    # dataclasses looks its module up while building the classes
    sys.modules[spec.name] = module
    try:
        spec.loader.exec_module(module)
    finally:
        del sys.modules[spec.name]
    return module


@pytest.fixture
def pictures(matplotlib):
    """escalon_odds' pictures from their source file, as the demo loads them."""
    return load("pictures", ROOT / "odds" / "escalon_odds")


@pytest.fixture
def spinhall(tmp_path):
    module = load("Spinhall")
    module.clock = module.VirtualClock(1_000_000.0)
    module.use_folder(tmp_path)
    return module


@pytest.fixture
def tickertape(tmp_path, matplotlib):
    module = load("Tickertape")
    module.configure(tmp_path, 50, 200, "EUR")
    return module


@pytest.fixture
def quotient():
    return load("Quotient")


def _run_demo(*args):
    return subprocess.run(
        [sys.executable, str(DEMO), *map(str, args)],
        cwd=ROOT,
        capture_output=True,
        text=True,
        timeout=300,
    )


@pytest.fixture(scope="session")
def run_demo(matplotlib):
    """Runs host/demo.py with the given arguments in a fresh interpreter."""
    return _run_demo


@pytest.fixture(scope="session")
def demo_session(tmp_path_factory, matplotlib):
    """One demo session, shared by the tests that inspect what it left behind."""
    out = tmp_path_factory.mktemp("demo")
    done = _run_demo("--output", out, "--seed", 11)
    assert done.returncode == 0, done.stderr
    return out, done.stdout


@pytest.fixture(scope="session")
def chromium():
    """The headless browser that renders the host's page."""
    path = shutil.which("chromium")
    if path is None:
        pytest.skip("chromium is not installed")
    return path

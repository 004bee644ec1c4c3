"""Each wheel of `make wheel` installs without a compiler and runs the README's examples.

`make wheel` names its folder of repaired wheels in ESCALON_WHEELS; without it
there is nothing to install, and the test skips.
"""

import importlib.util
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).parents[1]
WHEELS = os.environ.get("ESCALON_WHEELS")
MODULES = ("Escalon", "Add_strategy_Escalon", "escalon_odds")

pytestmark = pytest.mark.skipif(WHEELS is None, reason="make wheel runs it on the wheels it builds")


def readme_examples():
    spec = importlib.util.spec_from_file_location("readme", ROOT / "tests" / "test_readme.py")
    readme = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(readme)
    return readme.EXAMPLES


def wheels():
    return sorted(Path(WHEELS).glob("*.whl")) if WHEELS else []


def interpreter_for(wheel):
    """The interpreter that the wheel's tag names, as this project finds it."""
    major, minor = re.search(r"-cp(\d)(\d+)-", wheel.name).groups()
    found = subprocess.run(
        [f"python{major}.{minor}", "-c", "import sys; print(sys.executable)"],
        cwd=ROOT,
        capture_output=True,
        text=True,
        check=True,
    )
    return found.stdout.strip()


def test_make_wheel_gave_one_manylinux_wheel_per_interpreter():
    tags = [re.search(r"-(cp\d+)-cp\d+-(.+)\.whl$", wheel.name).groups() for wheel in wheels()]
    assert [python for python, _ in tags] == ["cp312", "cp313"]
    assert all(re.fullmatch(r"manylinux_2_\d+_x86_64", platform) for _, platform in tags)


@pytest.mark.parametrize("wheel", wheels(), ids=lambda wheel: wheel.name)
def test_the_wheel_installs_without_a_compiler_and_runs_the_readme_examples(tmp_path, wheel):
    venv = tmp_path / "venv"
    subprocess.run([interpreter_for(wheel), "-m", "venv", str(venv)], check=True)
    python = str(venv / "bin" / "python")
    # Nothing to compile with: only the environment's own programs on PATH,
    # and CC and CXX set to a command that fails.
    env = {"PATH": str(venv / "bin"), "HOME": str(tmp_path), "CC": "false", "CXX": "false"}
    for compiler in ("cc", "c++", "gcc", "g++", "clang", "clang++"):
        assert shutil.which(compiler, path=env["PATH"]) is None
    subprocess.run(
        [python, "-m", "pip", "install", "--quiet", "--no-index", str(wheel)],
        check=True,
        env=env,
        cwd=tmp_path,
    )
    imports = (
        "import sys, types\n"
        "for name in ('Spinhall', 'Tickertape', 'Quotient'):\n"
        "    sys.modules[name] = types.ModuleType(name)\n"
        f"import {', '.join(MODULES)}\n"
        f"print(*(module.__file__ for module in ({', '.join(MODULES)})))"
    )
    where = subprocess.run(
        [python, "-c", imports],
        check=True,
        env=env,
        cwd=tmp_path,
        capture_output=True,
        text=True,
    )
    files = where.stdout.splitlines()[-1].split()
    assert len(files) == 3 and all(file.startswith(str(venv)) for file in files)
    for code, printed in readme_examples():
        done = subprocess.run(
            [python, "-c", code], env=env, cwd=tmp_path, capture_output=True, text=True
        )
        assert done.returncode == 0, done.stderr
        assert [line.rstrip() for line in done.stdout.splitlines()] == printed.splitlines()

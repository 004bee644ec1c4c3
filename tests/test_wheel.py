"""Each wheel of `make wheel` installs without a compiler, into every CPython it serves,
and runs the README's examples.

`make wheel` names its folder of repaired wheels in ESCALON_WHEELS; without it
there is nothing to install, and the test skips.
"""

import importlib.util
import json
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).parents[1]
WHEELS = os.environ.get("ESCALON_WHEELS")
MODULES = ("Escalon", "Add_strategy_Escalon", "escalon_odds")
COMPILED = ("Escalon", "Add_strategy_Escalon", "escalon_odds._odds")

pytestmark = pytest.mark.skipif(WHEELS is None, reason="make wheel runs it on the wheels it builds")


def readme_examples():
    spec = importlib.util.spec_from_file_location("readme", ROOT / "tests" / "test_readme.py")
    readme = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(readme)
    return readme.EXAMPLES


def wheels():
    return sorted(Path(WHEELS).glob("*.whl")) if WHEELS else []


# The CPythons of this machine, and the wheel tags of each, best first.
INTERPRETERS = ("3.12", "3.13")


def tags_of(wheel):
    """The interpreter and ABI tags of a wheel: ("cp313", "cp313"), ("cp312", "abi3")."""
    return re.search(r"-(cp\d+)-(cp\d+|abi3)-[^-]+\.whl$", wheel.name).groups()


def served_by(wheel):
    """The versions of this machine that the wheel serves: its own for a
    per-version wheel, its own and every later one for the stable ABI's."""
    python, abi = tags_of(wheel)
    own = f"{python[2]}.{python[3:]}"
    if abi == "abi3":
        return [v for v in INTERPRETERS if tuple(map(int, v.split("."))) >= (3, int(python[3:]))]
    return [own]


def interpreter(version):
    """The interpreter of that version, as this project finds it."""
    found = subprocess.run(
        [f"python{version}", "-c", "import sys; print(sys.executable)"],
        cwd=ROOT,
        capture_output=True,
        text=True,
        check=True,
    )
    return found.stdout.strip()


def test_make_wheel_gave_a_manylinux_wheel_per_interpreter_and_one_for_the_stable_abi():
    tags = [tags_of(wheel) for wheel in wheels()]
    assert tags == [("cp312", "abi3"), ("cp312", "cp312"), ("cp313", "cp313")]
    platforms = [wheel.name.rsplit("-", 1)[1] for wheel in wheels()]
    assert all(re.fullmatch(r"manylinux_2_\d+_x86_64\.whl", platform) for platform in platforms)


def fresh_environment(tmp_path, version):
    """A new virtual environment and an environment for its processes with
    nothing to compile with: only the environment's own programs on PATH, and
    CC and CXX set to a command that fails."""
    venv = tmp_path / "venv"
    subprocess.run([interpreter(version), "-m", "venv", str(venv)], check=True)
    env = {"PATH": str(venv / "bin"), "HOME": str(tmp_path), "CC": "false", "CXX": "false"}
    for compiler in ("cc", "c++", "gcc", "g++", "clang", "clang++"):
        assert shutil.which(compiler, path=env["PATH"]) is None
    return str(venv / "bin" / "python"), env


@pytest.mark.parametrize("version", INTERPRETERS)
def test_pip_takes_the_wheel_of_the_interpreter_before_the_stable_abis(tmp_path, version):
    python, env = fresh_environment(tmp_path, version)
    chosen = subprocess.run(
        [python, "-m", "pip", "install", "--quiet", "--no-index", "--find-links", WHEELS]
        + ["--dry-run", "--report", "-", "escalon"],
        check=True,
        env=env,
        cwd=tmp_path,
        capture_output=True,
        text=True,
    )
    (install,) = json.loads(chosen.stdout)["install"]
    python_tag = "cp" + version.replace(".", "")
    assert tags_of(Path(install["download_info"]["url"])) == (python_tag, python_tag)


@pytest.mark.parametrize(
    "wheel, version",
    [(wheel, version) for wheel in wheels() for version in served_by(wheel)],
    ids=lambda value: getattr(value, "name", value),
)
def test_the_wheel_installs_without_a_compiler_and_runs_the_readme_examples(
    tmp_path, wheel, version
):
    python, env = fresh_environment(tmp_path, version)
    venv = Path(python).parents[1]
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
        f"print(*(module.__file__ for module in ({', '.join(COMPILED)})))"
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
    # The stable ABI's wheel holds the stable ABI's files, which any later CPython loads.
    python_tag, abi = tags_of(wheel)
    suffix = ".abi3.so" if abi == "abi3" else f".cpython-{python_tag[2:]}-x86_64-linux-gnu.so"
    assert all(file.endswith(suffix) for file in files)
    for code, printed in readme_examples():
        done = subprocess.run(
            [python, "-c", code], env=env, cwd=tmp_path, capture_output=True, text=True
        )
        assert done.returncode == 0, done.stderr
        assert [line.rstrip() for line in done.stdout.splitlines()] == printed.splitlines()

"""A plain CMake build gives the module files a user drops into the host's folder, and
runs the solver's own test."""

import importlib.util
import shutil
import subprocess
import sys
import sysconfig
import textwrap
from pathlib import Path

import pytest

ROOT = Path(__file__).parents[1]


@pytest.mark.skipif(shutil.which("cmake") is None, reason="cmake is not installed")
def test_plain_cmake_build_gives_the_modules(tmp_path, foreign_env):
    build = tmp_path / "build"
    configure = [
        "cmake",
        "-S",
        str(ROOT),
        "-B",
        str(build),
        f"-DPython_EXECUTABLE={sys.executable}",
        "-DESCALON_SOLVER_TEST=ON",
    ]
    subprocess.run(configure, check=True, capture_output=True, env=foreign_env)
    subprocess.run(
        ["cmake", "--build", str(build), "--parallel"],
        check=True,
        capture_output=True,
        env=foreign_env,
    )
    # The solver's own C++ test, built without Python, under CTest.
    tested = subprocess.run(
        [shutil.which("ctest") or "ctest", "--test-dir", str(build), "--output-on-failure"],
        capture_output=True,
        text=True,
        env=foreign_env,
    )
    assert tested.returncode == 0 and "solver_test" in tested.stdout, tested.stdout
    host = tmp_path / "host"
    host.mkdir()
    for module in ("Escalon", "Add_strategy_Escalon"):
        shutil.copy(build / (module + sysconfig.get_config_var("EXT_SUFFIX")), host)
        shutil.copy(build / f"{module}.pyi", host)
    shutil.copytree(build / "escalon_odds", host / "escalon_odds")
    (host / "index.html").write_text('<option value="Keystone">Keystone</option> \n')
    code = textwrap.dedent(
        """
        import os, sys, types
        for name in ("Spinhall", "Tickertape", "Quotient"):
            sys.modules[name] = types.ModuleType(name)
        sys.modules["Quotient"].spin_wheel = lambda: 7
        import Escalon, Add_strategy_Escalon
        here = [os.path.dirname(m.__file__) == os.getcwd() for m in (Escalon, Add_strategy_Escalon)]
        print(Escalon.Escalon_Simulator(1, 100, 1, 50), all(here))
        import escalon_odds
        print(f"{escalon_odds.odds(1, 100, 5, 50).percentage:.2f}",
              escalon_odds._odds.__file__.startswith(os.getcwd()))
        """
    )
    result = subprocess.run(
        [sys.executable, "-c", code], cwd=host, capture_output=True, text=True, check=True
    )
    assert result.stdout.split() == ["yes", "True", "85.82", "True"]
    assert '<option value="Escalon">Escalon</option>' in (host / "index.html").read_text()
    if importlib.util.find_spec("mypy") is not None:
        # A host developer's type check sees the stubs that came with the modules.
        (host / "use.py").write_text(
            "import Escalon, Add_strategy_Escalon, escalon_odds\n"
            "reveal_type(Escalon.Escalon_Percentage)\n"
            "reveal_type(Add_strategy_Escalon.add_code_after_line)\n"
            "reveal_type(escalon_odds.odds)\n"
        )
        checked = subprocess.run(
            [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "use.py"],
            cwd=host,
            capture_output=True,
            text=True,
        )
        assert checked.returncode == 0, checked.stdout
        assert "Any" not in checked.stdout and checked.stdout.count("def (") == 3, checked.stdout

"""The solver is a library of its own: it includes nothing of Python nor of the
boundary, which its build refuses."""

import shutil
import subprocess
from pathlib import Path

import pytest

SOLVER = Path(__file__).parents[2] / "odds" / "solver"
CHECK = SOLVER / "check_includes.cmake"
CMAKE = shutil.which("cmake")
pytestmark = pytest.mark.skipif(CMAKE is None, reason="cmake is not installed")


def check(folder):
    return subprocess.run(
        [CMAKE, f"-DFOLDER={folder}", "-P", str(CHECK)], capture_output=True, text=True
    )


def test_the_solver_includes_only_its_own_files_and_the_standard_ones():
    done = check(SOLVER)
    assert done.returncode == 0, done.stderr


@pytest.mark.parametrize(
    "line",
    [
        "#include <Python.h>",
        '#include "Python.h"',
        '#include "../amounts.hpp"',
        "#  include <interpreter.hpp>",
        '#include "/work/common/reference.hpp"',
    ],
)
def test_an_include_of_python_or_of_the_boundary_fails_the_build(tmp_path, line):
    (tmp_path / "pass").mkdir()
    (tmp_path / "rules.cpp").write_text('#include "rules.hpp"\n#include <vector>\n')
    (tmp_path / "pass" / "plain.cpp").write_text(f'#include "copies.hpp"\n{line}\n')
    done = check(tmp_path)
    message = " ".join(done.stderr.split())  # CMake wraps its messages
    assert done.returncode != 0
    assert "plain.cpp: the solver includes nothing of Python or outside its folder" in message
    assert " ".join(line.split()) in message

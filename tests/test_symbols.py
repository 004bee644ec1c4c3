"""The built modules ask the C library and the C++ runtime for no version newer than
the wheels promise (manylinux_2_34: glibc 2.34, and GCC 11's libstdc++, GLIBCXX_3.4.29)."""

import importlib.util
import re
import shutil
import subprocess

import pytest

NEWEST = {"GLIBC": (2, 34), "GLIBCXX": (3, 4, 29), "CXXABI": (1, 3, 13)}


def versions_asked(path, env):
    dynamic = subprocess.run(
        ["objdump", "-T", str(path)], capture_output=True, text=True, check=True, env=env
    ).stdout
    return {
        (name, tuple(map(int, number.split("."))))
        for name, number in re.findall(r"\b(GLIBC|GLIBCXX|CXXABI)_([0-9.]+)\b", dynamic)
    }


@pytest.mark.skipif(shutil.which("objdump") is None, reason="objdump is not installed")
@pytest.mark.parametrize("module", ["Escalon", "Add_strategy_Escalon", "escalon_odds._odds"])
def test_no_symbol_version_past_the_wheels_floor(foreign_env, module):
    spec = importlib.util.find_spec(module)
    if spec is None:
        pytest.skip(f"{module} is not built")
    too_new = {
        f"{name}_{'.'.join(map(str, version))}"
        for name, version in versions_asked(spec.origin, foreign_env)
        if version > NEWEST[name]
    }
    assert too_new == set()

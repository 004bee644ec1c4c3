"""The modules' C++ keeps to the interpreter's public C API and its own macros."""

import re
from pathlib import Path

ROOT = Path(__file__).parents[1]
SOURCES = sorted(
    path
    for folder in ("common", "strategy", "installer", "odds", "tests/probe")
    for path in (ROOT / folder).rglob("*")
    if path.suffix in {".cpp", ".hpp", ".h", ".c"}
)
# The one file that spells public 3.13 names for 3.12.
COMPATIBILITY = ROOT / "common" / "compatibility.hpp"


def test_the_sources_are_found():
    assert COMPATIBILITY in SOURCES
    assert {path.parent.name for path in SOURCES} >= {"common", "strategy", "installer", "odds"}


def test_no_private_interpreter_name_outside_the_compatibility_header():
    private = {
        f"{path.relative_to(ROOT)}:{number}: {line.strip()}"
        for path in SOURCES
        if path != COMPATIBILITY
        for number, line in enumerate(path.read_text().splitlines(), 1)
        if re.search(r"(?<![A-Za-z0-9_])_Py", line)
    }
    assert private == set()


def test_no_macro_is_redefined():
    redefined = {
        f"{path.relative_to(ROOT)}:{number}: {line.strip()}"
        for path in SOURCES
        for number, line in enumerate(path.read_text().splitlines(), 1)
        if re.match(r"\s*#\s*(undef\b|define\s+_?Py)", line)
    }
    assert redefined == set()

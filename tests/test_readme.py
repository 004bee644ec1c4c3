"""The README's examples, and those of docs/, run as written and print what the page shows."""

import ast
import doctest
import importlib.util
import io
import re
import shlex
import subprocess
import sys
from pathlib import Path

import pytest

README = Path(__file__).resolve().parents[1] / "README.md"
PAGES = [README, *sorted((README.parent / "docs").glob("*.md"))]

# A python block, then, after a line that ends with a colon, the text block it prints.
EXAMPLE = re.compile(r"```python\n(.*?)```\n\n[^\n`]*:\n\n```text\n(.*?)```", re.DOTALL)


def examples():
    """The README's API section's examples, then those of the pages under docs/."""
    api = README.read_text().split("\n## API\n", 1)[1].split("\n## ", 1)[0]
    return EXAMPLE.findall(api), [
        e for page in PAGES[1:] for e in EXAMPLE.findall(page.read_text())
    ]


def missing_modules(code):
    """The modules the example imports that this interpreter cannot find."""
    imported = set()
    for node in ast.walk(ast.parse(code)):
        if isinstance(node, ast.Import):
            imported.update(alias.name.split(".")[0] for alias in node.names)
    return sorted(name for name in imported if importlib.util.find_spec(name) is None)


MODULES = ("Escalon", "Add_strategy_Escalon", "escalon_odds")


def module_of(code):
    """The project's module an example is about."""
    (name,) = [m for m in MODULES if re.search(rf"^\s*import {m}\b", code, re.MULTILINE)]
    return name


API_EXAMPLES, DOCS_EXAMPLES = examples()
EXAMPLES = API_EXAMPLES + DOCS_EXAMPLES


def test_the_api_section_has_an_example_for_each_module():
    assert sorted(module_of(code) for code, _ in API_EXAMPLES) == sorted(MODULES)
    assert all(printed.strip() for _, printed in EXAMPLES)


@pytest.mark.parametrize(
    ("code", "printed"), EXAMPLES, ids=[module_of(code) for code, _ in EXAMPLES]
)
def test_an_example_prints_what_the_readme_shows(tmp_path, code, printed):
    if missing := missing_modules(code):
        pytest.skip(f"not installed: {', '.join(missing)}")
    done = subprocess.run(
        [sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True, timeout=120
    )
    assert done.returncode == 0, done.stderr
    # Trailing spaces are the page's business, not the README's.
    assert [line.rstrip() for line in done.stdout.splitlines()] == printed.splitlines()


def test_the_examples_pass_mypy_strict(tmp_path):
    pytest.importorskip("mypy", reason="mypy is not installed")
    files = []
    for i, (code, _) in enumerate(EXAMPLES):
        if not missing_modules(code):
            files.append(tmp_path / f"example_{i}.py")
            files[-1].write_text(code)
    done = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", *map(str, files)],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert done.returncode == 0, done.stdout + done.stderr
    assert f"no issues found in {len(files)} source files" in done.stdout


def interactive_blocks():
    """Every python block of the README and of docs/ written as an interactive session."""
    blocks = [
        b for page in PAGES for b in re.findall(r"```python\n(.*?)```", page.read_text(), re.DOTALL)
    ]
    return [block for block in blocks if block.lstrip().startswith(">>>")]


@pytest.mark.parametrize(
    "block", interactive_blocks(), ids=lambda block: block.splitlines()[1].lstrip(">. ")[:40]
)
def test_an_interactive_block_prints_what_the_readme_shows(block):
    test = doctest.DocTestParser().get_doctest(block, {}, "README", str(README), 0)
    if missing := missing_modules("\n".join(example.source for example in test.examples)):
        pytest.skip(f"not installed: {', '.join(missing)}")
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    report = io.StringIO()
    runner.run(test, out=report.write)
    assert runner.summarize(verbose=False).failed == 0, report.getvalue()


def test_the_readme_has_interactive_blocks():
    assert interactive_blocks()


def demo_blocks():
    """The Demo section's text blocks, each with the demo's options that print it: the
    whole summary of `make demo`, then the lines of the Harbour Lights session."""
    demo = README.read_text().split("\n## Demo\n", 1)[1].split("\n## ", 1)[0]
    whole, harbour = re.findall(r"```text\n(.*?)```", demo, re.DOTALL)
    options = re.search(
        r"\(`\.venv/bin/python host/demo\.py\s+(--casino \"Harbour Lights\".*?)`\)", demo, re.DOTALL
    )[1]
    return [([], whole), (shlex.split(options), harbour)]


# What differs from one run to the next: the e-mail's time stamp and the real time.
VARYING = [(re.compile(r"\d{8}-\d{6}-Escalon"), "TIME-Escalon"), (re.compile(r"\d+\.\d s$"), "S")]


def steady(text):
    lines = []
    for line in text.splitlines():
        for pattern, stand_in in VARYING:
            line = pattern.sub(stand_in, line)
        lines.append(line.rstrip())
    return lines


@pytest.mark.parametrize(("options", "printed"), demo_blocks(), ids=["make demo", "Harbour"])
def test_the_demo_prints_what_the_readme_shows(tmp_path, options, printed):
    for module in ("Escalon", "escalon_odds", "matplotlib"):
        if importlib.util.find_spec(module) is None:
            pytest.skip(f"not installed: {module}")
    done = subprocess.run(
        [sys.executable, str(README.parent / "host" / "demo.py"), "--output", "out/demo", *options],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert done.returncode == 0, done.stderr
    shown, got = steady(printed), steady(done.stdout)
    # The README shows the whole summary, or a run of its lines.
    start = got.index(shown[0]) if shown[0] in got else -1
    assert got[start : start + len(shown)] == shown


def transcripts():
    """Each `$ python ...` command of the pages' shell blocks with the lines it prints."""
    found = []
    for page in PAGES:
        for block in re.findall(r"```sh\n(.*?)```", page.read_text(), re.DOTALL):
            for command, printed in re.findall(
                r"^\$ (.*)\n((?:(?!\$ ).*\n)*)", block, re.MULTILINE
            ):
                found.append((command, printed))
    return found


@pytest.mark.parametrize(("command", "printed"), transcripts(), ids=lambda part: part[:60])
def test_a_command_prints_what_the_page_shows(tmp_path, command, printed):
    program, *arguments = shlex.split(command)
    # `python` is the project's environment: here the interpreter that runs the tests.
    assert program == "python", f"the pages' transcripts run python only: {command}"
    if arguments[:1] == ["-m"] and (missing := missing_modules(f"import {arguments[1]}")):
        pytest.skip(f"not installed: {', '.join(missing)}")
    done = subprocess.run(
        [sys.executable, *arguments], cwd=tmp_path, capture_output=True, text=True, timeout=120
    )
    assert done.returncode == 0, done.stderr
    assert [line.rstrip() for line in done.stdout.splitlines()] == printed.splitlines()

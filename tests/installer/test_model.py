"""All five functions against a plain Python reading of their walk, over random files."""

import contextlib
import io
import random
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))
import patch_model  # noqa: E402


def read(file_path):
    with open(file_path) as file:
        return file.readlines()


def write(file_path, lines):
    with open(file_path, "w") as file:
        file.writelines(lines)


def insertion_model(ahead):
    def add(file_path, code_to_add, target_line):
        printed = patch_model.add_code(
            lambda: read(file_path),
            lambda lines: write(file_path, lines),
            code_to_add,
            target_line,
            ahead,
        )
        print(printed, end="")

    return add


def deletion_model(opening, closing):
    def delete(file_path, start_markers):
        lines = patch_model.deleted(read(file_path), start_markers, opening, closing)
        write(file_path, lines)

    return delete


MODELS = {
    **{name: insertion_model(ahead) for name, ahead in patch_model.AHEAD.items()},
    **{name: deletion_model(*braces) for name, braces in patch_model.BRACES.items()},
}

PIECES = ["K", "K ", " ", "m", "q", "<div", "<div>", "</div>", "{", "}", "é", "x", "\t"]
BREAKS = ["\n", "\n", "\r\n", "\r", ""]


def random_content(rng):
    lines = []
    for _ in range(rng.randrange(0, 9)):
        lines.append("".join(rng.choices(PIECES, k=rng.randrange(0, 5))))
        lines.append(rng.choice(BREAKS))
    content = "".join(lines).encode()
    # Now and then a byte the default encoding cannot decode.
    return content + b"\xff" if rng.random() < 0.05 else content


def random_markers(rng):
    """Returns a maker, so that the model and the module each get a fresh iterator."""
    chosen = rng.choices(["m", "q", "K", "<div", "{", "", "zz"], k=rng.randrange(0, 4))
    shape = rng.choice(["list", "tuple", "iterator", "string"])
    if shape == "string":
        text = "".join(chosen)
        return lambda: text
    if shape == "tuple":
        return lambda: tuple(chosen)
    if shape == "iterator":
        return lambda: iter(chosen)
    return lambda: list(chosen)


def outcome(function, path, content, arguments):
    path.write_bytes(content)
    printed = io.StringIO()
    raised = None
    with contextlib.redirect_stdout(printed):
        try:
            function(path, *arguments)
        except Exception as error:
            raised = (type(error), str(error))
    return path.read_bytes(), printed.getvalue(), raised


@pytest.mark.parametrize("name", MODELS)
def test_matches_the_model(installer, tmp_path, name):
    rng = random.Random(f"escalon-{name}")
    module_path, model_path = tmp_path / "module.txt", tmp_path / "model.txt"
    for _ in range(300):
        content = random_content(rng)
        if name.startswith("add_"):
            code = rng.choice(["\nX\n", "X", "", "\n", "\nY\nZ\n"])
            target = rng.choice(["K", "K ", "", "x", "<div", "é"])
            make = lambda code=code, target=target: (code, target)  # noqa: E731
        else:
            markers = random_markers(rng)
            make = lambda markers=markers: (markers(),)  # noqa: E731
        got = outcome(getattr(installer, name), module_path, content, make())
        expected = outcome(MODELS[name], model_path, content, make())
        assert got == expected, (content, make())

"""All five functions against a plain Python reading of their walk, over random files."""

import contextlib
import io
import random

import pytest


def read(file_path):
    with open(file_path) as file:
        return file.readlines()


def write(file_path, lines):
    with open(file_path, "w") as file:
        file.writelines(lines)


def insertion_model(ahead):
    def add(file_path, code_to_add, target_line):
        try:
            lines = read(file_path)
            new_lines = []
            found = False
            i = 0
            while i < len(lines):
                line = lines[i]
                new_lines.append(line)
                if target_line in line and not found:
                    if ahead == 0:
                        if line.endswith("\n"):
                            new_lines[-1] = line.rstrip("\n")
                    elif i + ahead < len(lines):
                        new_lines.extend(lines[i + 1 : i + 1 + ahead])
                        i += ahead
                    new_lines.append(code_to_add)
                    found = True
                i += 1
            if found:
                write(file_path, new_lines)
            else:
                print(f"Target line '{target_line}' not found in file. Code not added.")
        except Exception as error:
            print(f"An error occurred: {error}")

    return add


def deletion_model(opening, closing):
    def delete(file_path, start_markers):
        lines = read(file_path)
        new_lines = []
        in_block = False
        count = 0
        for line in lines:
            if any(marker in line for marker in start_markers):
                in_block = True
                count = 0
            if in_block:
                count += line.count(opening) - line.count(closing)
                if count <= 0:
                    in_block = False
            else:
                new_lines.append(line)
        write(file_path, new_lines)

    return delete


MODELS = {
    "add_code_after_line": insertion_model(0),
    "add_code_after_two_lines": insertion_model(1),
    "add_code_after_three_lines": insertion_model(3),
    "delete_blocks_from_html_file": deletion_model("<div", "</div>"),
    "delete_blocks_from_js_file": deletion_model("{", "}"),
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

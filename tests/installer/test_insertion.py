"""The three insertion functions: where the text goes, what is printed, what stays."""

import io
import os

import pytest

NOT_FOUND = "Target line '{}' not found in file. Code not added.\n"


def native(text):
    return text.replace("\n", os.linesep).encode()


# (function, file content as on disk, code_to_add, target_line, content afterwards or None
# when the file must stay byte for byte as it was)
CASES = {
    "empty anchor takes the first line": ("add_code_after_line", "a\nb\n", "X\n", "", "aX\nb\n"),
    "empty file": ("add_code_after_line", "", "X\n", "K", None),
    "only the first anchor line": (
        "add_code_after_line",
        "K1\nK2\nK3\n",
        "\nX\n",
        "K",
        "K1\nX\nK2\nK3\n",
    ),
    "anchor in the middle of a line": (
        "add_code_after_line",
        "a\n  <K> tail\nb\n",
        "\nX\n",
        "<K> ",
        "a\n  <K> tail\nX\nb\n",
    ),
    "trailing space of the anchor must be in the line": (
        "add_code_after_line",
        "a\n<K>\nb\n",
        "\nX\n",
        "<K> ",
        None,
    ),
    "trailing spaces of the anchor line stay": (
        "add_code_after_line",
        "<K>  \nb\n",
        "\nX\n",
        "<K>",
        "<K>  \nX\nb\n",
    ),
    "anchor on the last line without a break": (
        "add_code_after_line",
        "a\nK",
        "\nX\n",
        "K",
        "a\nK\nX\n",
    ),
    "text without a leading break continues the line": (
        "add_code_after_line",
        "K\nb\n",
        "X\n",
        "K",
        "KX\nb\n",
    ),
    "windows breaks are rewritten natively on every line": (
        "add_code_after_line",
        "a\r\nK\r\nb\r\nc",
        "\nX\n",
        "K",
        "a\nK\nX\nb\nc",
    ),
    "lone carriage returns are line breaks": (
        "add_code_after_line",
        "a\rK\rb\r",
        "\nX\n",
        "K",
        "a\nK\nX\nb\n",
    ),
    "text spanning several lines": (
        "add_code_after_line",
        "K\nb\n",
        "\nX\nY\n",
        "K",
        "K\nX\nY\nb\n",
    ),
    "two lines: after the following line": (
        "add_code_after_two_lines",
        "K\nB\nC\n",
        "X\n",
        "K",
        "K\nB\nX\nC\n",
    ),
    "two lines: leading break leaves an empty line": (
        "add_code_after_two_lines",
        "K\nB\nC\n",
        "\nX\n",
        "K",
        "K\nB\n\nX\nC\n",
    ),
    "two lines: anchor last": ("add_code_after_two_lines", "a\nK\n", "X\n", "K", "a\nK\nX\n"),
    "two lines: anchor last without a break": (
        "add_code_after_two_lines",
        "a\nK",
        "X\n",
        "K",
        "a\nKX\n",
    ),
    "two lines: a skipped line is not an anchor": (
        "add_code_after_two_lines",
        "K\nK\nK\n",
        "X\n",
        "K",
        "K\nK\nX\nK\n",
    ),
    "three lines: room for three": (
        "add_code_after_three_lines",
        "K\nB\nC\nD\nE\n",
        "X\n",
        "K",
        "K\nB\nC\nD\nX\nE\n",
    ),
    "three lines: exactly three follow": (
        "add_code_after_three_lines",
        "K\nB\nC\nD",
        "X\n",
        "K",
        "K\nB\nC\nDX\n",
    ),
    "three lines: two follow": (
        "add_code_after_three_lines",
        "K\nB\nC\n",
        "X\n",
        "K",
        "K\nX\nB\nC\n",
    ),
    "three lines: anchor further down": (
        "add_code_after_three_lines",
        "a\nb\nK\nB\nC\nD\n",
        "X\n",
        "K",
        "a\nb\nK\nB\nC\nD\nX\n",
    ),
}


@pytest.mark.parametrize(
    ("function", "content", "code", "target", "expected"), CASES.values(), ids=CASES.keys()
)
def test_insertion(installer, write_file, capsys, function, content, code, target, expected):
    path = write_file(content)
    assert getattr(installer, function)(str(path), code, target) is None
    printed = capsys.readouterr().out
    if expected is None:
        assert printed == NOT_FOUND.format(target)
        assert path.read_bytes() == content.encode()
    else:
        assert printed == ""
        assert path.read_bytes() == native(expected)


@pytest.mark.parametrize(
    "function", ["add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"]
)
def test_second_call_inserts_again(installer, write_file, capsys, function):
    path = write_file("K\nB\nC\nD\nE\n")
    getattr(installer, function)(path, "X\n", "K")
    once = path.read_text()
    getattr(installer, function)(path, "X\n", "K")
    assert capsys.readouterr().out == ""
    assert once.count("X") == 1
    assert path.read_text().count("X") == 2


def test_keywords_and_path_objects(installer, write_file, capsys):
    path = write_file("K\n")
    installer.add_code_after_line(target_line="K", code_to_add="X\n", file_path=path)
    assert capsys.readouterr().out == ""
    assert path.read_text() == "KX\n"


def test_target_string_form_in_not_found_line(installer, write_file, capsys):
    # No line to test against, so the value is never refused; its string form is printed.
    path = write_file("")
    installer.add_code_after_line(path, "X", 42)
    assert capsys.readouterr().out == NOT_FOUND.format(42)


def failures(tmp_path):
    undecodable = tmp_path / "undecodable.txt"
    undecodable.write_bytes(b"K\n\xff\xfe\xc3\n")
    plain = tmp_path / "plain.txt"
    plain.write_bytes(b"a\nK\nb\n")
    return {
        "missing file": (tmp_path / "missing.txt", "X", "K"),
        "undecodable content": (undecodable, "X", "K"),
        "target not text": (plain, "X", 5),
        "text to add not text": (plain, 5, "K"),
        "folder instead of a file": (tmp_path, "X", "K"),
    }


@pytest.mark.parametrize(
    "case",
    [
        "missing file",
        "undecodable content",
        "target not text",
        "text to add not text",
        "folder instead of a file",
    ],
)
@pytest.mark.parametrize(
    "function", ["add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"]
)
def test_errors_are_printed_and_leave_the_file(installer, tmp_path, capsys, function, case):
    path, code, target = failures(tmp_path)[case]
    before = {p.name: p.read_bytes() for p in tmp_path.iterdir()}
    expected = model_error(path, code, target)
    assert getattr(installer, function)(path, code, target) is None
    assert capsys.readouterr().out == f"An error occurred: {expected}\n"
    assert {p.name: p.read_bytes() for p in tmp_path.iterdir()} == before


def model_error(path, code, target):
    """The error plain Python meets on the same input, without touching the file."""
    try:
        with open(path) as file:
            lines = file.readlines()
        for line in lines:
            if target in line:
                break
        io.TextIOWrapper(io.BytesIO()).writelines([*lines, code])
    except Exception as error:
        return error
    raise AssertionError("the case raises nothing")


class Refusing(os.PathLike):
    def __init__(self, error):
        self.error = error

    def __fspath__(self):
        raise self.error


@pytest.mark.parametrize("error", [KeyboardInterrupt(), SystemExit(3)])
@pytest.mark.parametrize(
    "function", ["add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"]
)
def test_interrupts_pass_through(installer, capsys, function, error):
    with pytest.raises(type(error)) as raised:
        getattr(installer, function)(Refusing(error), "X", "K")
    assert raised.value is error
    assert capsys.readouterr().out == ""


def test_any_exception_subclass_is_caught(installer, capsys):
    class Odd(LookupError):
        def __str__(self):
            return "odd failure"

    installer.add_code_after_two_lines(Refusing(Odd()), "X", "K")
    assert capsys.readouterr().out == "An error occurred: odd failure\n"

"""The functions' docstrings and signatures, and how they refuse a wrong call."""

import inspect
import pydoc

import pytest

DOCS = {
    "delete_blocks_from_html_file": (
        "\n    Removes all blocks of code in an HTML file starting with any marker in start_markers"
        "\n    until the corresponding closing tag.\n    \n"
        "    :param file_path: Path to the HTML file.\n"
        "    :param start_markers: List of start markers that signify the beginning of a block"
        " to remove.\n    "
    ),
    "delete_blocks_from_js_file": (
        "\n    Removes all blocks of code in a file starting with any marker in start_markers"
        " until the next closing brace.\n    \n"
        "    :param file_path: Path to the JavaScript file.\n"
        "    :param start_markers: List of start markers that signify the beginning of a block"
        " to remove.\n    "
    ),
}


@pytest.mark.parametrize("name", DOCS)
def test_deletion_docstrings(installer, name):
    assert getattr(installer, name).__doc__ == DOCS[name]


SIGNATURES = {
    "add_code_after_line": "(file_path, code_to_add, target_line)",
    "add_code_after_two_lines": "(file_path, code_to_add, target_line)",
    "add_code_after_three_lines": "(file_path, code_to_add, target_line)",
    "delete_blocks_from_html_file": "(file_path, start_markers)",
    "delete_blocks_from_js_file": "(file_path, start_markers)",
}


@pytest.mark.parametrize("name", SIGNATURES)
def test_help_and_inspect_show_the_parameters_and_the_docstring_as_before(installer, name):
    function = getattr(installer, name)
    assert str(inspect.signature(function)) == SIGNATURES[name]
    assert function.__doc__ == DOCS.get(name)
    shown = pydoc.render_doc(function, renderer=pydoc.plaintext)
    assert f"{name}{SIGNATURES[name]}" in shown
    assert "--" not in shown


def add_code_after_line(file_path, code_to_add, target_line):
    pass


def delete_blocks_from_html_file(file_path, start_markers):
    pass


WRONG_CALLS = {
    "nothing": ((), {}),
    "short": (("f",), {}),
    "too many": (("f", "x", "y", "z"), {}),
    "unknown keyword": (("f",), {"target": "y"}),
    "twice by position and keyword": (("f",), {"file_path": "g"}),
    "keywords short": ((), {"start_markers": "y"}),
    "too many and a keyword twice": (("f", "x", "y", "z"), {"file_path": "g"}),
}


@pytest.mark.parametrize(
    "python_twin", [add_code_after_line, delete_blocks_from_html_file], ids=lambda f: f.__name__
)
@pytest.mark.parametrize(("args", "kwargs"), WRONG_CALLS.values(), ids=WRONG_CALLS.keys())
def test_wrong_calls_are_refused_like_python(installer, tmp_path, python_twin, args, kwargs):
    with pytest.raises(TypeError) as expected:
        python_twin(*args, **kwargs)
    with pytest.raises(TypeError) as got:
        getattr(installer, python_twin.__name__)(*args, **kwargs)
    assert str(got.value) == str(expected.value)

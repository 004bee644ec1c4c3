"""The installed stub against the running module: the same names and parameters."""

import inspect

import pytest

FUNCTIONS = [
    "add_code_after_line",
    "add_code_after_two_lines",
    "add_code_after_three_lines",
    "delete_blocks_from_html_file",
    "delete_blocks_from_js_file",
]


@pytest.fixture
def installer_stub(stub):
    return stub("Add_strategy_Escalon")


def test_the_stub_declares_what_the_module_binds(installer, installer_stub):
    assert installer_stub.names() == {n for n in vars(installer) if not n.startswith("__")}
    assert set(installer_stub.functions) == set(FUNCTIONS)


@pytest.mark.parametrize("name", FUNCTIONS)
def test_each_function_takes_the_stubs_parameters_by_keyword(
    installer, installer_stub, write_file, capsys, name
):
    page = write_file("<div marker>\n</div>\nanchor\nkept\n")
    quick = {
        "file_path": page,
        "code_to_add": "added\n",
        "target_line": "anchor",
        "start_markers": ["marker"],
    }
    parameters = installer_stub.parameters(name)
    assert {p.kind for p in parameters.values()} == {inspect.Parameter.POSITIONAL_OR_KEYWORD}
    assert list(inspect.signature(getattr(installer, name)).parameters) == list(parameters)
    assert getattr(installer, name)(**{p: quick[p] for p in parameters}) is None
    assert capsys.readouterr().out == ""
    assert page.read_text() != "<div marker>\n</div>\nanchor\nkept\n"

"""A C++ exception inside a module function reaches Python as an exception."""

import pytest

probe = pytest.importorskip(
    "_escalon_boundary_probe", reason="the test-only probe module is not built"
)


@pytest.mark.parametrize(
    ("kind", "raised", "message"),
    [
        ("std::runtime_error", SystemError, "unexpected C++ exception: the failure's own words"),
        ("std::bad_alloc", MemoryError, ""),
        ("an int", SystemError, "unexpected C++ exception"),
    ],
)
def test_a_cpp_exception_becomes_a_python_exception_that_keeps_its_words(kind, raised, message):
    with pytest.raises(raised) as caught:
        probe.fail(kind)
    assert type(caught.value) is raised
    assert str(caught.value) == message

"""A host that rebinds `io` to classes of its own gets an error, never the wrong content."""

import io

import pytest

PAGE = "K\n<div m>\n</div>\nend\n"

# What a rebound BytesIO's getvalue() gives instead of bytes.
NOT_BYTES = {
    "bytearray": bytearray,
    "memoryview": memoryview,
    "str": bytes.decode,
}


@pytest.mark.parametrize("convert", NOT_BYTES.values(), ids=NOT_BYTES)
@pytest.mark.parametrize(
    ("function", "arguments"),
    [("add_code_after_line", ("\nX\n", "K")), ("delete_blocks_from_html_file", (["<div m>"],))],
)
def test_getvalue_that_is_not_bytes_leaves_the_page(
    installer, write_file, capsys, monkeypatch, convert, function, arguments
):
    class Rebound(io.BytesIO):
        def getvalue(self):
            return convert(super().getvalue())

    path = write_file(PAGE)
    message = f"expected bytes, {type(convert(b'')).__name__} found"
    # Rebound for the call only: pytest's own capture checks io.BytesIO.
    with monkeypatch.context() as rebinding:
        rebinding.setattr(io, "BytesIO", Rebound)
        try:
            getattr(installer, function)(path, *arguments)
        except TypeError as error:
            raised = str(error)
        else:
            raised = None
    if function.startswith("add_code"):
        assert (capsys.readouterr().out, raised) == (f"An error occurred: {message}\n", None)
    else:
        assert raised == message
    assert path.read_text() == PAGE


def test_bytes_that_a_rebound_bytesio_keeps_stay_whole(installer, write_file, monkeypatch):
    # The page is read into bytes that the module gives back to the system
    # early, when nothing else holds them.
    kept = []

    class Keeping(io.BytesIO):
        def __init__(self, initial=b""):
            super().__init__(initial)
            kept.append(initial)

    filler = "".join(f"line {n}\n" for n in range(10000))
    path = write_file("K\n" + filler)
    with monkeypatch.context() as rebinding:
        rebinding.setattr(io, "BytesIO", Keeping)
        installer.add_code_after_line(path, "\nX\n", "K")
    assert kept[0] == ("K\n" + filler).encode()
    assert path.read_text() == "K\nX\n" + filler

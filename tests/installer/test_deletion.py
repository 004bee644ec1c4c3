"""The two block-deletion functions: which lines go, and that errors reach the caller."""

import errno
import os

import pytest


def native(text):
    return text.replace("\n", os.linesep).encode()


WORKED_EXAMPLE = (
    '<p>intro</p>\n<div class="escalon-panel">\n  <div>inner</div\n  </div>\n</div>\n<p>outro</p>\n'
)

# (function, content as on disk, start_markers, content afterwards)
CASES = {
    "worked example": (
        "delete_blocks_from_html_file",
        WORKED_EXAMPLE,
        ["escalon-panel"],
        "<p>intro</p>\n<p>outro</p>\n",
    ),
    "one-line block": ("delete_blocks_from_html_file", "a\n<div m>x</div>\nb\n", ["m>"], "a\nb\n"),
    "marker line without a div removes only itself": (
        "delete_blocks_from_html_file",
        "<!-- m -->\n<div>\n</div>\n",
        ["m"],
        "<div>\n</div>\n",
    ),
    "nested elements": (
        "delete_blocks_from_html_file",
        "<div m>\n<div>\n<div></div>\n</div>\n</div>\nafter\n",
        ["m"],
        "after\n",
    ),
    "second marker restarts the count": (
        "delete_blocks_from_html_file",
        "<div m1>\n<div m2>\n</div>\nrest\n</div>\nafter\n",
        ["m1", "m2"],
        "rest\n</div>\nafter\n",
    ),
    "negative count ends the block, next marker starts at zero": (
        "delete_blocks_from_html_file",
        "<div m>\n</div></div>\n<div>\nkept\n</div>\n<div m>\nx\n</div>\nend",
        ["m"],
        "<div>\nkept\n</div>\nend",
    ),
    "unclosed block runs to the end": (
        "delete_blocks_from_html_file",
        "a\n<div m>\nb\n<div>\n",
        ["m"],
        "a\n",
    ),
    "tags beginning with div count as openings": (
        "delete_blocks_from_html_file",
        "<div m><divider>\n</div>\nx\n</div>\ny\n",
        ["m"],
        "y\n",
    ),
    "no marker still rewrites natively": (
        "delete_blocks_from_html_file",
        "a\r\n<div>\r\n</div>\rb",
        ["zzz"],
        "a\n<div>\n</div>\nb",
    ),
    "empty marker list": ("delete_blocks_from_js_file", "a\r\n{\r\n}\r\n", [], "a\n{\n}\n"),
    "empty marker matches every line": (
        "delete_blocks_from_html_file",
        "a\n</div>\nb",
        ["zzz", ""],
        "",
    ),
    "marker string taken character by character": (
        "delete_blocks_from_js_file",
        "xq\nab\nyz\n",
        "qz",
        "ab\n",
    ),
    "tuple of markers": (
        "delete_blocks_from_js_file",
        "a\nmark {\n}\nb\n",
        ("x", "mark"),
        "a\nb\n",
    ),
    "braces count inside strings and comments": (
        "delete_blocks_from_js_file",
        "function escalon() {\n  s = '{'; // }\n  t = '{';\n}\n}\nafter\n",
        ["function escalon"],
        "after\n",
    ),
    "js marker line without a brace removes only itself": (
        "delete_blocks_from_js_file",
        "// escalon\nf() {\n}\n",
        ["escalon"],
        "f() {\n}\n",
    ),
    "last kept line stays without a break": (
        "delete_blocks_from_js_file",
        "m {\n}\nlast",
        ["m"],
        "last",
    ),
    "divs mean nothing to the script function": (
        "delete_blocks_from_js_file",
        "m <div>\n</div>\nx\n",
        ["m"],
        "</div>\nx\n",
    ),
}


@pytest.mark.parametrize(
    ("function", "content", "markers", "expected"), CASES.values(), ids=CASES.keys()
)
def test_deletion(installer, write_file, capsys, function, content, markers, expected):
    path = write_file(content)
    assert getattr(installer, function)(str(path), markers) is None
    assert path.read_bytes() == native(expected)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize(
    ("content", "markers", "expected"),
    [
        # The list is gone through afresh for every line.
        ("x m2\ny m1\nz m2\nkeep\n", ["m1", "m2"], "keep\n"),
        # The first line's hit is the iterator's last marker; no later line is a marker line.
        ("x m2\ny m1\nz m2\nkeep\n", iter(["m1", "m2"]), "y m1\nz m2\nkeep\n"),
        # The first line stops at m1, the second goes on with m2.
        ("x m1\ny m2\nz m1 m2\nkeep\n", iter(["m1", "m2"]), "z m1 m2\nkeep\n"),
    ],
    ids=["list", "iterator used up", "iterator shared"],
)
def test_markers_per_line(installer, write_file, content, markers, expected):
    path = write_file(content)
    installer.delete_blocks_from_js_file(path, markers)
    assert path.read_bytes() == native(expected)


def test_keywords(installer, write_file):
    path = write_file("a\nm {\n}\n")
    installer.delete_blocks_from_js_file(start_markers=["m"], file_path=path)
    assert path.read_text() == "a\n"


@pytest.mark.parametrize("function", ["delete_blocks_from_html_file", "delete_blocks_from_js_file"])
@pytest.mark.parametrize(
    ("content", "markers", "error"),
    [
        (None, ["m"], FileNotFoundError),
        (b"a\n\xff\xfe\n", ["m"], UnicodeDecodeError),
        (b"a\nm\n", [5], TypeError),
        (b"a\nm\n", ["x", None], TypeError),
        (b"a\nm\n", 5, TypeError),
    ],
    ids=[
        "missing file",
        "undecodable",
        "marker not text",
        "later marker not text",
        "markers not iterable",
    ],
)
def test_errors_reach_the_caller(installer, tmp_path, function, content, markers, error):
    path = tmp_path / "file.txt"
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(error):
        getattr(installer, function)(path, markers)
    if content is None:
        assert list(tmp_path.iterdir()) == []
    else:
        assert path.read_bytes() == content
        assert list(tmp_path.iterdir()) == [path]


def test_error_is_the_very_same_object(installer, write_file):
    failure = RuntimeError("from the markers")

    def markers():
        raise failure
        yield

    path = write_file("a\n")
    with pytest.raises(RuntimeError) as raised:
        installer.delete_blocks_from_html_file(path, markers())
    assert raised.value is failure


def test_folder_is_refused(installer, tmp_path):
    with pytest.raises(IsADirectoryError) as raised:
        installer.delete_blocks_from_html_file(tmp_path, ["m"])
    assert raised.value.errno == errno.EISDIR

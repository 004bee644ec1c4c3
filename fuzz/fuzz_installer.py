#!/usr/bin/env python3
"""Fuzzes Add_strategy_Escalon: its five functions on fuzzed page bytes (invalid
UTF-8, no final line break, CR, NUL, huge lines), anchors, markers and code, in a
temporary folder.

Each call is played beside a plain-Python rendering of the same steps, on the
page's bytes in memory: the page afterwards must hold exactly what the rendering
writes, or be unchanged when the rendering fails; the printed line or the
exception must be the rendering's; and nothing else may be left in the folder."""

import contextlib
import errno
import io
import os
import pathlib
import sys
import tempfile

import atheris
import input_record

with contextlib.redirect_stdout(io.StringIO()):
    import Add_strategy_Escalon as installer  # no page beside the module: it prints, no more

# The plain-Python walk, as the tests know it.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "installer"))
import patch_model  # noqa: E402

# In memory where the system has a tmpfs: a patch syncs the page and its journal,
# and on a disk those syncs took a third of an input's time. What is checked
# does not depend on where the folder is.
SHM = "/dev/shm"
FOLDER = tempfile.mkdtemp(prefix="escalon-fuzz-", dir=SHM if os.access(SHM, os.W_OK) else None)
PAGE = os.path.join(FOLDER, "index.html")
MISSING = os.path.join(FOLDER, "missing.html")
LINK = os.path.join(FOLDER, "link.html")  # a symbolic link to the page
FIFO = os.path.join(FOLDER, "fifo")
FOLDER_INSIDE = os.path.join(FOLDER, "folder")
os.symlink("index.html", LINK)
os.mkfifo(FIFO)
os.mkdir(FOLDER_INSIDE)
LEFT = sorted(os.listdir(FOLDER) + ["index.html"])
MODES = [0o644, 0o600, 0o755, 0o640]

ANCHORS = ['<option value="Keystone">Keystone</option> ', "Keystone", "\n", "", "\r", "\x00"]
MARKERS = ['id="escalon"', "<div", "{", "//", "é", ""]
PIECES = ["<div", "</div>", "<div>", "{", "}", " ", "\t", "é", "\u2028", "\x0c", "\x1c"]
ENDINGS = ["\n", "\r\n", "\r", "", "\x00\n", "\n\r"]


def fuzzed_text(fdp, words, longest=12):
    choice = fdp.ConsumeIntInRange(0, 7)
    if choice < 4:
        return fdp.PickValueInList(words)
    if choice < 6:
        return fdp.ConsumeUnicodeNoSurrogates(fdp.ConsumeIntInRange(0, longest))
    return fdp.ConsumeUnicode(fdp.ConsumeIntInRange(0, longest))  # may hold a lone surrogate


def page_bytes(fdp):
    if fdp.ConsumeIntInRange(0, 7) == 0:
        return fdp.ConsumeBytes(fdp.ConsumeIntInRange(0, 512))
    lines = []
    # Huge lines: a page of several, 170 kB on average, took as long as twenty
    # small ones. One a page, then, but in one page in 16 as many as come: past a
    # megabyte the copies' long loops reach their checkpoints.
    huge_left = 24 if fdp.ConsumeIntInRange(0, 15) == 15 else 1
    for _ in range(fdp.ConsumeIntInRange(0, 24)):
        choice = fdp.ConsumeIntInRange(0, 15)
        if choice < 4:
            line = fdp.PickValueInList(ANCHORS).encode("utf-8", "surrogatepass")
        elif choice < 7:
            line = fdp.PickValueInList(MARKERS + PIECES).encode()
        elif choice < 10:
            line = fdp.ConsumeUnicodeNoSurrogates(fdp.ConsumeIntInRange(0, 16)).encode()
        elif choice < 12:
            line = fdp.ConsumeBytes(fdp.ConsumeIntInRange(0, 16))  # often not UTF-8
        elif choice == 12 and huge_left:
            # A huge line: past the buffers of the reads and the writes.
            huge_left -= 1
            piece = fdp.PickValueInList(PIECES).encode()
            line = piece * fdp.ConsumeIntInRange(0, 40000)
        else:
            line = b"".join(fdp.PickValueInList(PIECES).encode() for _ in range(4))
        lines.append(line + fdp.PickValueInList(ENDINGS).encode())
    return b"".join(lines)


def markers(fdp):
    """A maker of the start markers: the same fresh object for each side."""
    texts = [fuzzed_text(fdp, MARKERS) for _ in range(fdp.ConsumeIntInRange(0, 4))]
    form = fdp.ConsumeIntInRange(0, 7)
    if form == 0:
        return lambda: tuple(texts)
    if form == 1:
        return lambda: iter(texts)  # a one-time iterator, shared by all lines
    if form == 2:
        single = texts[0] if texts else ""
        return lambda: single
    if form == 3:
        stranger = fdp.PickValueInList([None, 1, b"<div", ["ok", 2]])
        return lambda: [*texts, stranger] if isinstance(stranger, list) else stranger
    return lambda: list(texts)


def text_or_stranger(fdp, words):
    if fdp.ConsumeIntInRange(0, 15) == 0:
        return fdp.PickValueInList([None, 7, b"Keystone", ["Keystone"]])
    return fuzzed_text(fdp, words)


# --- The plain-Python rendering, on bytes in memory ---------------------------


# The module reads and writes through the interpreter's text layer. Where the
# bytes decode, or the lines encode, in one piece, one decode and one split give
# the same lines at a fraction of the cost on a large page; a failure goes
# through the text layer itself, whose error names the place in its own chunk.
ENCODING = io.TextIOWrapper(io.BytesIO()).encoding


def read_lines(page):
    try:
        text = page.decode(ENCODING)
    except UnicodeDecodeError:
        return io.TextIOWrapper(io.BytesIO(page)).readlines()
    # Universal newlines, as the text layer reads them.
    *whole, last = text.replace("\r\n", "\n").replace("\r", "\n").split("\n")
    lines = [line + "\n" for line in whole]
    return [*lines, last] if last else lines


def written(lines):
    try:
        return "".join(lines).encode(ENCODING)
    except (TypeError, UnicodeEncodeError):
        pass
    out = io.BytesIO()
    with io.TextIOWrapper(out) as file:
        file.writelines(lines)
        file.flush()
        return out.getvalue()


def insertion(ahead):
    """Returns the rendering of an insertion with `ahead` lines between the anchor
    line and the text: (page afterwards, printed)."""

    def render(page, code_to_add, target_line):
        after = [page]

        def write(lines):
            after[0] = written(lines)

        printed = patch_model.add_code(
            lambda: read_lines(page), write, code_to_add, target_line, ahead
        )
        return after[0], printed

    return render


def deletion(opening, closing):
    """Returns the rendering of a block deletion: the page afterwards, or raises."""

    def render(page, start_markers):
        return written(patch_model.deleted(read_lines(page), start_markers, opening, closing))

    return render


INSERTIONS = {
    getattr(installer, name): insertion(ahead) for name, ahead in patch_model.AHEAD.items()
}
DELETIONS = {
    getattr(installer, name): deletion(*braces) for name, braces in patch_model.BRACES.items()
}
FUNCTIONS = [*INSERTIONS, *DELETIONS]


def file_path(fdp):
    form = fdp.ConsumeIntInRange(0, 4)
    return [PAGE, os.fsencode(PAGE), pathlib.Path(PAGE), LINK, os.fsencode(LINK)][form]


def test_one_input(data):
    fdp = atheris.FuzzedDataProvider(data)
    function = fdp.PickValueInList(FUNCTIONS)
    page = page_bytes(fdp)
    mode = fdp.PickValueInList(MODES)
    missing = fdp.ConsumeIntInRange(0, 31) == 0
    not_a_file = not missing and fdp.ConsumeIntInRange(0, 31) == 0
    with open(PAGE, "wb") as file:
        file.write(page)
    os.chmod(PAGE, mode)
    path = MISSING if missing else file_path(fdp)
    out = io.StringIO()
    if not_a_file:
        refused(function, fdp.PickValueInList([FIFO, FOLDER_INSIDE]), fdp, out)
        expected = page
    elif function in INSERTIONS:
        code_to_add = text_or_stranger(fdp, ["\n    <option>\n", "", "\r\n", "{\n", "\x00"])
        target_line = text_or_stranger(fdp, ANCHORS)
        with contextlib.redirect_stdout(out):
            assert function(path, code_to_add, target_line) is None
        if missing:
            expected, printed = page, f"An error occurred: {missing_error()}\n"
        else:
            expected, printed = INSERTIONS[function](page, code_to_add, target_line)
        assert out.getvalue() == printed, (out.getvalue(), printed)
    else:
        make = markers(fdp)
        try:
            expected = MISSING_ERROR if missing else DELETIONS[function](page, make())
        except Exception as error:
            expected = error
        with contextlib.redirect_stdout(out):
            try:
                assert function(path, make()) is None
            except Exception as error:
                assert isinstance(expected, Exception), (error, expected)
                same = (type(error), str(error)) == (type(expected), str(expected))
                assert same, (error, expected)
                expected = page
            else:
                assert not isinstance(expected, Exception), expected
        assert out.getvalue() == "", out.getvalue()
    with open(PAGE, "rb") as file:
        after = file.read()
    assert after == expected, (after[:200], expected[:200])
    assert sorted(os.listdir(FOLDER)) == LEFT, os.listdir(FOLDER)
    assert os.path.islink(LINK), "the link was replaced"
    assert os.stat(PAGE).st_mode & 0o7777 == mode, oct(os.stat(PAGE).st_mode)


def refused(function, path, fdp, out):
    """A FIFO or a folder is not a page: refused, in the function's way, before
    anything waits on it (a folder as Python's open refuses it)."""
    if path == FIFO:
        says = "not a regular file"
    else:
        says = os.strerror(errno.EISDIR)
    if function in INSERTIONS:
        with contextlib.redirect_stdout(out):
            function(path, fuzzed_text(fdp, ANCHORS), fuzzed_text(fdp, ANCHORS))
        printed = out.getvalue()
        assert printed.startswith("An error occurred: ") and printed.endswith("\n"), printed
        assert says in printed and printed.count("\n") == 1, printed
    else:
        try:
            function(path, markers(fdp)())
        except OSError as error:
            assert says in str(error), error
        else:
            raise AssertionError(f"{path} was taken for a page")


def missing_error():
    try:
        open(MISSING)
    except OSError as error:
        return error


MISSING_ERROR = missing_error()


if __name__ == "__main__":
    atheris.Setup(sys.argv, input_record.recorded("installer", test_one_input))
    atheris.Fuzz()

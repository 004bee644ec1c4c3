"""What the next call does with a journal found beside a page that a killed in-place
write tore: it mends the page only with a journal that such a write of this very
page left, while the page still shows that write; anything else named as the
page's journal is set aside with a warning, never followed, read whole or applied."""

import os
import pathlib
import shutil
import stat
import struct
import tempfile
import warnings

import pytest

FILLER = b"".join(b"<p>filler line %04d</p>\n" % n for n in range(300))
OLD = b"<div m>\n</div>\n" + FILLER
# What a deletion of the block leaves, and what an insertion after it leaves.
SHORTER = FILLER
LONGER = OLD.replace(b"</div>\n", b"</div>\n<p>inserted</p>\n" * 20, 1)
# Where the killed write had got to.
AT = len(FILLER) // 2

MASK = 2**64 - 1


def checksum(data, state):
    """The journal's checksum, as anyone may compute it."""

    def mix(state, word):
        state = ((state ^ word) * 0x9E3779B97F4A7C15) & MASK
        return state ^ (state >> 29)

    whole = len(data) // 8 * 8
    for (word,) in struct.iter_unpack("<Q", data[:whole]):
        state = mix(state, word)
    rest = data[whole:]
    state = mix(state, int.from_bytes(rest, "little") ^ (len(rest) << 56))
    return mix(state, len(data))


def journal_name(page, device=None):
    status = page.stat()
    device = status.st_dev if device is None else device
    return f".{page.name[:32]}.{device:x}.{status.st_ino:x}.journal"


def forged(page, old, new, device=None):
    """A journal of an in-place write of `page` from `old` to `new`, as such a write
    makes it: whoever may create a file in the folder can write one."""
    status = page.stat()
    device = status.st_dev if device is None else device
    fields = struct.pack("<QQQQ", device, status.st_ino, len(old), len(new))
    total = checksum(new, checksum(old, checksum(fields, 0)))
    return b"PAGEJRN2" + struct.pack("<Q", total) + fields + old + new


def write_over(page, content):
    """Writes content over the page's first bytes, as a killed in-place write left it."""
    with open(page, "r+b") as file:
        file.write(content)


@pytest.fixture
def page(tmp_path):
    path = tmp_path / "index.html"
    path.write_bytes(OLD)
    return path


def call_and_warnings(installer, page, capsys):
    """The next call on the page: one that finds no anchor, so that the page
    then holds what the recovery left. Returns the warnings it gave."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        installer.add_code_after_line(page, "Y", "absent")
    assert capsys.readouterr().out == "Target line 'absent' not found in file. Code not added.\n"
    return [str(warning.message) for warning in caught if warning.category is RuntimeWarning]


def torn_shorter(page):
    write_over(page, SHORTER[:AT])


def torn_longer(page):
    # The write grows the page to its new size before it writes a byte.
    os.truncate(page, len(LONGER))
    write_over(page, LONGER[:AT])


def grown_past_the_old_bytes(page):
    os.truncate(page, len(LONGER))
    write_over(page, LONGER[: len(OLD) + 40])


def written_not_cut(page):
    write_over(page, SHORTER)


def done(page):
    page.write_bytes(SHORTER)


def untouched(page):
    pass


def later_version_same_size(page):
    # Torn as the write left it, and then one byte past the torn part changed.
    torn_shorter(page)
    write_over(page, page.read_bytes()[:-3] + b"P>\n")


def later_version_longer(page):
    page.write_bytes(OLD + b"<p>added later</p>\n")


def later_version_shorter(page):
    page.write_bytes(OLD[:-200])


# (journal from, to; what the page holds when the next call comes; what it holds
# after, None for what it held)
STATES = {
    "torn, shortening": (OLD, SHORTER, torn_shorter, SHORTER),
    "torn, growing": (OLD, LONGER, torn_longer, LONGER),
    "grown, the old bytes all written over": (OLD, LONGER, grown_past_the_old_bytes, LONGER),
    "written, not yet cut to size": (OLD, SHORTER, written_not_cut, SHORTER),
    "not yet written": (OLD, SHORTER, untouched, SHORTER),
    "done": (OLD, SHORTER, done, SHORTER),
    "killed before the page grew": (OLD, LONGER, untouched, OLD),
    "a later version of the same size": (OLD, SHORTER, later_version_same_size, None),
    "a later, longer version": (OLD, SHORTER, later_version_longer, None),
    "a later version, shorter than the journal's content": (
        OLD,
        SHORTER,
        later_version_shorter,
        None,
    ),
}


@pytest.mark.parametrize(("old", "new", "make_state", "mended"), STATES.values(), ids=STATES)
def test_a_journal_mends_only_the_page_it_was_written_for(
    installer, page, capsys, old, new, make_state, mended
):
    journal = page.with_name(journal_name(page))
    journal.write_bytes(forged(page, old, new))
    journal.chmod(0o600)
    make_state(page)
    expected = page.read_bytes() if mended is None else mended
    assert call_and_warnings(installer, page, capsys) == []
    assert page.read_bytes() == expected
    assert sorted(p.name for p in page.parent.iterdir()) == ["index.html"]


def test_a_journal_that_was_never_made_durable_is_removed(installer, page, capsys):
    journal = page.with_name(journal_name(page))
    content = bytearray(forged(page, OLD, SHORTER))
    content[-100] ^= 1
    journal.write_bytes(bytes(content))
    journal.chmod(0o600)
    torn_shorter(page)
    torn = page.read_bytes()
    assert call_and_warnings(installer, page, capsys) == []
    assert page.read_bytes() == torn
    assert sorted(p.name for p in page.parent.iterdir()) == ["index.html"]


def test_a_journal_of_a_file_with_the_same_number_on_another_device_is_not_the_pages(
    installer, page, capsys
):
    # As a file bind-mounted into the folder from another file system would leave it.
    device = page.stat().st_dev + 1
    other = page.with_name(journal_name(page, device))
    content = forged(page, OLD, SHORTER, device)
    other.write_bytes(content)
    other.chmod(0o600)
    torn_shorter(page)
    torn = page.read_bytes()
    assert call_and_warnings(installer, page, capsys) == []
    assert page.read_bytes() == torn
    assert other.read_bytes() == content


def plant_journal(page, journal):
    journal.write_bytes(forged(page, OLD, SHORTER))
    journal.chmod(0o600)


def owned_by_another_user(page, journal):
    if os.geteuid() != 0:
        pytest.skip("only root can give a file away")
    plant_journal(page, journal)
    os.chown(journal, 65534, 65534)


def writable_by_others(page, journal):
    plant_journal(page, journal)
    journal.chmod(0o622)


def with_a_second_name(page, journal):
    plant_journal(page, journal)
    os.link(journal, page.with_name("copy"))


def a_link_to_a_journal(page, journal):
    elsewhere = page.parent / "elsewhere"
    elsewhere.mkdir()
    plant_journal(page, elsewhere / "journal")
    journal.symlink_to(elsewhere / "journal")


def a_dangling_link(page, journal):
    journal.symlink_to("nowhere")


def a_fifo(page, journal):
    os.mkfifo(journal)


def a_folder(page, journal):
    journal.mkdir()


def sparse(journal, size):
    try:
        os.truncate(journal, size)
    except OSError as error:
        pytest.skip(f"no sparse file of {size} bytes here: {error}")


def a_sparse_64_gib_file(page, journal):
    journal.touch(mode=0o600)
    sparse(journal, 64 << 30)


def another_pages_journal_under_this_pages_name(page, journal):
    journal.write_bytes(forged(page, OLD, SHORTER, page.stat().st_dev + 1))
    journal.chmod(0o600)


def longer_than_what_it_records(page, journal):
    journal.write_bytes(forged(page, OLD, SHORTER) + b"more")
    journal.chmod(0o600)


# What is planted under the journal's name, and the reason given for setting it aside.
PLANTED = {
    "owned by another user": (owned_by_another_user, "owned by another user"),
    "writable by others": (writable_by_others, "writable by others"),
    "with a second name": (with_a_second_name, "with other names"),
    "a link to a journal": (a_link_to_a_journal, "not a regular file"),
    "a dangling link": (a_dangling_link, "not a regular file"),
    "a FIFO": (a_fifo, "not a regular file"),
    "a folder": (a_folder, "not a regular file"),
    "a sparse 64 GiB file": (a_sparse_64_gib_file, "not a journal of the page"),
    "another page's journal": (
        another_pages_journal_under_this_pages_name,
        "not a journal of the page",
    ),
    "longer than what it records": (longer_than_what_it_records, "longer than what it records"),
}


@pytest.mark.parametrize(("plant", "reason"), PLANTED.values(), ids=PLANTED)
def test_what_may_not_be_a_journal_of_the_page_is_set_aside_with_a_warning(
    installer, page, capsys, plant, reason
):
    journal = page.with_name(journal_name(page))
    plant(page, journal)
    kind = stat.S_IFMT(journal.lstat().st_mode)
    torn_shorter(page)
    torn = page.read_bytes()

    said = call_and_warnings(installer, page, capsys)

    assert page.read_bytes() == torn
    assert not os.path.lexists(journal)
    [moved] = [p for p in page.parent.iterdir() if p.name.endswith(".set-aside")]
    assert moved.name.startswith(journal.name + ".") and len(moved.name) == len(
        journal.name + ".0123456789abcdef.set-aside"
    )
    assert stat.S_IFMT(moved.lstat().st_mode) == kind
    assert said == [f"journal {str(journal)!r} set aside as {str(moved)!r}: {reason}"]
    # Set aside, it is no longer taken for a journal: the next call goes on silently.
    installer.delete_blocks_from_html_file(page, ["absent"])
    assert page.read_bytes() == torn
    assert moved.exists() or moved.is_symlink()


def test_a_page_is_patched_past_a_planted_file_as_if_it_were_not_there(installer, page, capsys):
    journal = page.with_name(journal_name(page))
    a_dangling_link(page, journal)
    with pytest.warns(RuntimeWarning, match="not a regular file"):
        installer.delete_blocks_from_html_file(page, ["<div m>"])
    assert page.read_bytes() == SHORTER
    assert capsys.readouterr().out == ""


def test_a_journal_larger_than_the_page_is_removed_unread(installer, page, capsys):
    # Its header and its size agree, and nothing but its size says it is stale:
    # reading its 64 GiB would take a minute or fail for want of memory.
    journal = page.with_name(journal_name(page))
    status = page.stat()
    size = 64 << 30
    fields = struct.pack("<QQQQ", status.st_dev, status.st_ino, 0, size - 48)
    journal.write_bytes(b"PAGEJRN2" + struct.pack("<Q", 0) + fields)
    journal.chmod(0o600)
    sparse(journal, size)
    torn_shorter(page)
    torn = page.read_bytes()
    assert call_and_warnings(installer, page, capsys) == []
    assert page.read_bytes() == torn
    assert sorted(p.name for p in page.parent.iterdir()) == ["index.html"]


# The module is imported first: the interpreter's own files are root's alone here.
AS_NOBODY = """
import os, sys, warnings
import Add_strategy_Escalon as m
os.setgroups([])
os.setresgid(65534, 65534, 65534)
os.setresuid(65534, 65534, 65534)
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    m.delete_blocks_from_html_file(sys.argv[1], ["<div m>"])
print([str(warning.message) for warning in caught])
"""


def test_a_file_the_caller_may_not_move_is_ignored_at_every_call(run_python, tmp_path):
    if os.geteuid() != 0:
        pytest.skip("only root can act as another user")
    # A sticky folder where the user nobody patches its page, and someone
    # else's file named as the page's journal, which nobody can neither move
    # nor remove there.
    folder = pathlib.Path(tempfile.mkdtemp(dir="/tmp"))
    try:
        folder.chmod(0o1777)
        page = folder / "index.html"
        page.write_bytes(OLD)
        os.chown(page, 65534, 65534)
        # A second name keeps the page the same file from call to call.
        os.link(page, folder / "second.html")
        journal = page.with_name(journal_name(page))
        plant_journal(page, journal)
        planted = journal.read_bytes()
        said = [
            f"journal {str(journal)!r} ignored, as it could not be moved: owned by another user"
        ]
        for expected in (SHORTER, SHORTER):
            done = run_python(AS_NOBODY, str(page))
            assert done.returncode == 0, done.stderr
            assert done.stdout.splitlines()[-1] == repr(said)
            assert page.read_bytes() == expected
        assert journal.read_bytes() == planted
        assert sorted(p.name for p in folder.iterdir()) == [
            journal.name,
            "index.html",
            "second.html",
        ]
    finally:
        shutil.rmtree(folder)

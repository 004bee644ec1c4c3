"""A call killed while it writes: once the next call on the page has run, the page
is the old one or the new one, and nothing is left beside it."""

import json
import os
import pathlib
import shutil
import stat
import tempfile

import pytest

FILLER = "".join(f"<p>filler line {n:07d} with a little more text</p>\n" for n in range(400_000))
HALF = FILLER.index("\n", len(FILLER) // 2) + 1
OLD = "<p>start</p>\n" + FILLER[:HALF] + "K\n" + FILLER[HALF:]
INSERTED = "\nX\n"
NEW = OLD.replace("\nK\n", "\nK" + INSERTED, 1)
# Where the inserted text starts in the new content: the kill comes once it is written.
AT = NEW.index("\nK\n") + 2

# argv: the page, what to watch ("page", "journal" or "temporary") and the
# mark to wait for at AT (or, for the journal, the size it must pass).
KILL_SCRIPT = f"""
import json, mmap, os, subprocess, sys, time
page, watched, mark = json.loads(sys.argv[1])
folder = os.path.dirname(page)
CALL = r'''
import contextlib, io, sys
with contextlib.redirect_stdout(io.StringIO()):
    import Add_strategy_Escalon
print("ready", flush=True)
Add_strategy_Escalon.add_code_after_line(sys.argv[1], {INSERTED!r}, "K")
'''
call = subprocess.Popen([sys.executable, "-B", "-c", CALL, page], stdout=subprocess.PIPE)
assert call.stdout.readline() == b"ready\\n"

def beside(ending):
    # Polled gently until the file is there: the call goes at full speed meanwhile.
    while call.poll() is None:
        names = [name for name in os.listdir(folder) if name.endswith(ending)]
        if names:
            return os.path.join(folder, names[0])
        time.sleep(0.0002)
    sys.exit(f"the call wrote no {{ending}} file")

def wait_for(done):
    while call.poll() is None and not done():
        pass

if watched == "page":
    with open(page, "rb") as file, mmap.mmap(file.fileno(), 0, prot=mmap.PROT_READ) as view:
        wait_for(lambda: view[{AT}:{AT} + len(mark)] == mark.encode())
elif watched == "journal":
    journal = beside(".journal")
    wait_for(lambda: os.path.getsize(journal) > mark)
else:
    fd = os.open(beside(".tmp"), os.O_RDONLY)
    wait_for(lambda: os.pread(fd, len(mark), {AT}) == mark.encode())
call.kill()
print(call.wait())
"""

NEXT_CALLS = {
    "a call": "import Add_strategy_Escalon as m; m.add_code_after_line(page, 'Y', 'absent')",
    "the import": "import sys; sys._MEIPASS = folder; import Add_strategy_Escalon",
}
NEXT_SCRIPT = """
import json, os, sys
page = sys.argv[1]
folder = os.path.dirname(page)
exec(sys.argv[2])
"""


def beside(folder, *names):
    return sorted(p.name for p in folder.iterdir() if p.name not in names)


def kill_mid_write(run_python, page, watched, mark, landed):
    """Kills a call on the page at the moment it writes what `watched` names;
    tries again when the call got past that moment before it was killed."""
    for _ in range(3):
        for name in beside(page.parent):
            if name.startswith(".index.html."):
                (page.parent / name).unlink()
        page.write_text(OLD)
        done = run_python(KILL_SCRIPT, json.dumps([str(page), watched, mark]), timeout=300)
        assert done.returncode == 0, done.stderr
        if done.stdout == "-9\n" and landed():
            return
    pytest.skip("the call got past the moment of the kill three times")


@pytest.fixture
def page(tmp_path):
    return tmp_path / "index.html"


@pytest.mark.parametrize("next_call", NEXT_CALLS)
def test_a_kill_while_the_page_is_written_in_place_is_mended(run_python, page, next_call):
    # A page with a second name is written in place.
    link = page.with_name("second.html")
    page.write_text(OLD)
    os.link(page, link)
    torn = []

    def landed():
        torn.append(page.read_text())
        return torn[-1] not in (OLD, NEW)

    kill_mid_write(run_python, page, "page", INSERTED, landed)
    # The first part new, the rest old: what the next call must mend.
    assert torn[-1].startswith(NEW[: AT + len(INSERTED)])

    done = run_python(NEXT_SCRIPT, str(page), NEXT_CALLS[next_call])
    assert done.returncode == 0, done.stderr
    assert "not found" in done.stdout
    assert page.read_text() == NEW
    assert page.stat().st_ino == link.stat().st_ino and page.stat().st_nlink == 2
    assert beside(page.parent) == ["index.html", "second.html"]


def test_a_kill_while_the_journal_is_written_leaves_the_old_page(run_python, page):
    link = page.with_name("second.html")
    page.write_text(OLD)
    os.link(page, link)
    journal = []

    def landed():
        journal[:] = [n for n in beside(page.parent) if n.endswith(".journal")]
        return page.read_text() == OLD and len(journal) == 1

    kill_mid_write(run_python, page, "journal", AT, landed)
    # Its name shows whose it is.
    assert journal[0].startswith(".index.html.")

    done = run_python(NEXT_SCRIPT, str(page), NEXT_CALLS["a call"])
    assert done.returncode == 0, done.stderr
    assert page.read_text() == OLD
    assert page.stat().st_nlink == 2
    assert beside(page.parent) == ["index.html", "second.html"]


def test_a_kill_while_the_new_file_is_written_leaves_the_old_page_and_no_temporary(
    run_python, page, installer, capsys
):
    other = page.with_name("other.html")
    other.write_text("K\n")
    left = []

    def landed():
        left[:] = [n for n in beside(page.parent) if n.endswith(".tmp")]
        return page.read_text() == OLD and len(left) == 1

    kill_mid_write(run_python, page, "temporary", INSERTED, landed)
    assert left[0].startswith(".index.html.")

    # A call on another page of the folder leaves this page's temporary alone.
    installer.add_code_after_line(other, "X\n", "K")
    assert beside(page.parent) == sorted([*left, "index.html", "other.html"])
    installer.add_code_after_line(page, "Y", "absent")
    assert capsys.readouterr().out == "Target line 'absent' not found in file. Code not added.\n"
    assert page.read_text() == OLD
    assert beside(page.parent) == ["index.html", "other.html"]


def torn_by_a_kill(run_python, page):
    """Kills a call while it writes the page in place, which a second name sends
    it to; returns what the page then holds."""
    link = page.with_name("second.html")
    if not page.exists():
        page.write_text(OLD)
    os.link(page, link)
    torn = []

    def landed():
        torn.append(page.read_text())
        return torn[-1] not in (OLD, NEW)

    kill_mid_write(run_python, page, "page", INSERTED, landed)
    return torn[-1]


def changed_near_the_end(torn):
    return torn[:-3] + "P>\n"


# What something else writes over the page after the kill, from what the kill left.
LATER_VERSIONS = {
    "shorter": lambda torn: "<p>a later version</p>\n",
    "longer": lambda torn: NEW + "<p>a later version</p>\n",
    "of the torn page's size": changed_near_the_end,
}


@pytest.mark.parametrize("later", LATER_VERSIONS.values(), ids=LATER_VERSIONS)
def test_a_journal_left_by_a_kill_does_not_undo_a_later_version(run_python, page, later):
    version = later(torn_by_a_kill(run_python, page))
    # Written over in place, as an editor that keeps the file writes it.
    with open(page, "r+") as file:
        file.write(version)
        file.truncate()
    done = run_python(NEXT_SCRIPT, str(page), NEXT_CALLS["a call"])
    assert done.returncode == 0, done.stderr
    assert done.stdout.endswith("Target line 'absent' not found in file. Code not added.\n")
    assert page.read_text() == version
    assert beside(page.parent) == ["index.html", "second.html"]


@pytest.fixture
def nobodys_folder():
    """A folder of the user nobody's, where nobody may reach it."""
    if os.geteuid() != 0:
        pytest.skip("only root can act as another user")
    folder = pathlib.Path(tempfile.mkdtemp(dir="/tmp"))
    os.chown(folder, 65534, 65534)
    yield folder
    shutil.rmtree(folder)


# The module is imported first: the interpreter's own files are root's alone here.
AS_NOBODY = """
import os, sys
import Add_strategy_Escalon as m
os.setgroups([])
os.setresgid(65534, 65534, 65534)
os.setresuid(65534, 65534, 65534)
m.add_code_after_line(sys.argv[1], 'Y', 'absent')
"""


def test_a_root_calls_journal_lets_the_pages_owner_mend_the_page(run_python, nobodys_folder):
    page = nobodys_folder / "index.html"
    page.write_text(OLD)
    os.chown(page, 65534, 65534)
    page.chmod(0o600)
    torn_by_a_kill(run_python, page)
    [journal] = [p for p in nobodys_folder.iterdir() if p.name.endswith(".journal")]
    status = journal.stat()
    assert (status.st_uid, status.st_gid, stat.S_IMODE(status.st_mode)) == (65534, 65534, 0o600)

    done = run_python(AS_NOBODY, str(page))
    assert done.returncode == 0, done.stderr
    assert done.stdout.endswith("Target line 'absent' not found in file. Code not added.\n")
    assert page.read_text() == NEW
    assert beside(nobodys_folder) == ["index.html", "second.html"]

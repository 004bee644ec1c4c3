"""Whoever may rename files in the page's folder swaps a name for a symbolic link
while a call works between its read and its rewrite: the file the call locked
gets the content, and the file the link now points to stays as it was."""

import importlib.util
import json
import os

import pytest

PAGE = "<div m>\n</div>\nkept\n"
SECRET = "secret\n"


class SwapOnFirstLook:
    """Start markers that make the swap when the call first looks at them, once
    it has read the page and before it rewrites it."""

    def __init__(self, swap):
        self.swap = swap
        self.looks = 0

    def __iter__(self):
        self.looks += 1
        if self.looks == 1:
            self.swap()
        return iter(["<div m>"])


def replace_with_link(name, target):
    """Puts a symbolic link to target in the place of name in one rename."""
    link = name.with_name(name.name + ".new-link")
    link.symlink_to(target)
    os.replace(link, name)


@pytest.fixture
def site(tmp_path):
    """The folder `site` with the page and a folder `private` with a file of another
    owner, named as the page, that the swapper may not write."""
    folder, private = tmp_path / "site", tmp_path / "private"
    folder.mkdir()
    private.mkdir()
    secret = private / "index.html"
    secret.write_text(SECRET)
    secret.chmod(0o600)
    if os.geteuid() == 0:
        os.chown(secret, 65534, 65534)
    return folder, secret


def page_swapped_for_a_link(folder, secret):
    page = folder / "index.html"
    page.write_text(PAGE)
    # The file locked, moved aside, and what the call's path names from then on.
    return (
        page,
        lambda: (os.rename(page, folder / "moved.html"), page.symlink_to(secret)),
        [folder / "moved.html"],
    )


def link_pointed_elsewhere(folder, secret):
    real = folder / "real.html"
    real.write_text(PAGE)
    page = folder / "index.html"
    page.symlink_to("real.html")
    return page, lambda: replace_with_link(page, secret), [real]


def folder_swapped_for_a_link(folder, secret):
    page = folder / "index.html"
    page.write_text(PAGE)
    moved = folder.with_name("site-moved")
    return (
        page,
        lambda: (os.rename(folder, moved), folder.symlink_to(secret.parent)),
        [moved / "index.html"],
    )


SWAPS = {
    "the page swapped for a link": page_swapped_for_a_link,
    "the page's link pointed elsewhere": link_pointed_elsewhere,
    "the page's folder swapped for a link": folder_swapped_for_a_link,
}


@pytest.mark.parametrize("linked", [False, True], ids=["replaced by rename", "written in place"])
@pytest.mark.parametrize("make", SWAPS.values(), ids=SWAPS)
def test_the_file_locked_gets_the_content_never_the_one_a_swap_points_to(
    installer, site, make, linked
):
    folder, secret = site
    before = secret.stat()
    page, swap, [locked] = make(folder, secret)
    if linked:
        # A second name sends the write in place.
        os.link(page, folder.parent / "second.html", follow_symlinks=True)
    markers = SwapOnFirstLook(swap)

    installer.delete_blocks_from_html_file(page, markers)

    assert markers.looks == 3
    assert secret.read_text() == SECRET
    after = secret.stat()
    assert (after.st_ino, after.st_uid, after.st_mode) == (
        before.st_ino,
        before.st_uid,
        before.st_mode,
    )
    assert sorted(secret.parent.iterdir()) == [secret]
    assert locked.read_text() == "kept\n"
    # The swapper's link stays as it was put.
    assert page.is_symlink() or page.parent.is_symlink()
    assert [p.name for p in locked.parent.iterdir() if p.name.startswith(".")] == []


# argv: the folder, what is put in a file's place ("fifo" or "device") and the
# file ("page", or "journal": a cut journal of the page). Puts it there at
# each file call of a deletion in turn, and prints, as JSON, for each call
# until the deletion has no more: the deletion's outcome and the flags of every
# open that gave what was put there.
EVERY_CALL_SCRIPT = """
import contextlib, io, json, os, stat, sys, warnings
import _escalon_swap_probe as probe
with contextlib.redirect_stdout(io.StringIO()):
    import Add_strategy_Escalon
folder, kind, target = sys.argv[1:]
page = os.path.join(folder, "index.html")
other = os.path.join(folder, "other")
warnings.simplefilter("ignore")  # what is set aside
runs = []
for k in range(1000):
    for name in os.listdir(folder):
        os.unlink(os.path.join(folder, name))
    with open(page, "w") as file:
        file.write("<div m>\\n</div>\\nkept\\n")
    watched = page
    if target == "journal":
        status = os.stat(page)
        watched = os.path.join(folder, f".index.html.{status.st_dev:x}.{status.st_ino:x}.journal")
        with open(watched, "wb") as file:
            file.write(b"cut")
    if kind == "fifo":
        os.mkfifo(other)
    else:
        os.mknod(other, 0o600 | stat.S_IFCHR, os.makedev(1, 3))  # as /dev/null
    probe.watch(watched, other, k)
    try:
        Add_strategy_Escalon.delete_blocks_from_html_file(page, ["<div m>"])
        outcome = "patched"
    except OSError as error:
        outcome = str(error)
    swapped, opened = probe.seen()
    if not swapped:
        break
    runs.append([outcome, opened])
print(json.dumps(runs))
"""


@pytest.mark.parametrize("target", ["page", "journal"])
@pytest.mark.parametrize("kind", ["fifo", "device"])
def test_a_fifo_or_device_put_in_place_at_any_call_is_never_opened(
    run_python, tmp_path, kind, target
):
    spec = importlib.util.find_spec("_escalon_swap_probe")
    if spec is None:
        pytest.skip("the test-only probe module is not built")
    if kind == "device" and os.geteuid() != 0:
        pytest.skip("making a device takes root")
    # A sanitizer's runtime, when there is one, has to stay first.
    preload = " ".join(filter(None, [os.environ.get("LD_PRELOAD"), spec.origin]))
    done = run_python(
        EVERY_CALL_SCRIPT, str(tmp_path), kind, target, env={**os.environ, "LD_PRELOAD": preload}
    )
    assert done.returncode == 0, done.stderr
    runs = json.loads(done.stdout)
    assert [opened for _, opened in runs] == [[]] * len(runs)
    # Put there before the lock, the page is refused; once the patch holds the
    # locked file, it patches that.
    page = str(tmp_path / "index.html")
    refused = f"cannot patch {page!r}: not a regular file"
    expected = {"page": {refused, "patched"}, "journal": {"patched"}}[target]
    assert {outcome for outcome, _ in runs} == expected
    assert len(runs) > 10

"""Whoever may rename files in the page's folder swaps a name for a symbolic link
while a call works between its read and its rewrite: the file the call locked
gets the content, and the file the link now points to stays as it was."""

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

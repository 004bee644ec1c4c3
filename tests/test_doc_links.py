"""Every relative link and #anchor of the README and of docs/ leads somewhere."""

import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]

FENCE = re.compile(r"^```.*?^```", re.MULTILINE | re.DOTALL)
CODE = re.compile(r"`[^`\n]*`")
HEADING = re.compile(r"^#{1,6} (.+)$", re.MULTILINE)
TARGET = re.compile(r"\]\(([^)\s]+)\)")


def prose(page):
    """The page without its code blocks, where a # or ]( is no markup."""
    return FENCE.sub("", page.read_text())


def anchors(page):
    """The anchors GitHub gives the page's headings: lower case, punctuation
    dropped, spaces as hyphens, and a repeated one numbered from -1."""
    seen = {}
    for title in HEADING.findall(prose(page)):
        slug = re.sub(r"[^\w\- ]", "", title.strip().lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        yield slug if count == 0 else f"{slug}-{count}"


def links():
    for page in PAGES:
        for target in TARGET.findall(CODE.sub("``", prose(page))):
            if not re.match(r"[a-z]+:", target):
                yield page, target


LINKS = list(links())


def test_the_pages_link_to_each_other():
    targets = {(page.name, target.split("#")[0]) for page, target in LINKS}
    assert ("README.md", "docs/design.md") in targets
    assert ("design.md", "../README.md") in targets


@pytest.mark.parametrize(
    ("page", "target"), LINKS, ids=[f"{page.name}->{target}" for page, target in LINKS]
)
def test_a_link_resolves(page, target):
    path, _, anchor = target.partition("#")
    linked = (page.parent / path).resolve() if path else page
    assert linked.exists(), f"{page.name}: {target}: no such file"
    if anchor:
        assert linked.suffix == ".md", f"{page.name}: {target}: an anchor in a file that is no page"
        assert anchor in set(anchors(linked)), f"{page.name}: {target}: no such heading"

"""The host's page: the installer's anchor, and the selector as a real browser shows it."""

import subprocess
from html.parser import HTMLParser
from pathlib import Path

import pytest

HOST = Path(__file__).resolve().parents[2] / "host"
ANCHOR = '<option value="Keystone">Keystone</option> '


class Page(HTMLParser):
    """The selector's option values and the texts the page script fills in."""

    def __init__(self):
        super().__init__()
        self.options, self.texts, self._inside = [], {}, None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "option":
            self.options.append(attrs["value"])
        self._inside = attrs.get("id")

    def handle_data(self, data):
        if self._inside and data.strip():
            self.texts[self._inside] = data.strip()

    def handle_endtag(self, tag):
        self._inside = None


def test_the_keystone_line_carries_the_installers_anchor():
    lines = (HOST / "index.html").read_text().splitlines()
    (anchor_line,) = [line for line in lines if ANCHOR in line]
    assert anchor_line.endswith(ANCHOR)
    assert sum('value="' in line for line in lines) >= 4


def rendered(chromium, page, tmp_path, query, env):
    """The page's DOM after its script ran in headless chromium."""
    done = subprocess.run(
        [
            chromium,
            "--headless",
            "--no-sandbox",
            "--disable-gpu",
            f"--user-data-dir={tmp_path / 'profile'}",
            "--dump-dom",
            f"{page.as_uri()}?{query}",
        ],
        capture_output=True,
        text=True,
        timeout=120,
        env=env,
    )
    assert done.returncode == 0, done.stderr
    parsed = Page()
    parsed.feed(done.stdout)
    return parsed


@pytest.mark.parametrize(
    "installed, shown",
    [(True, "Selected strategy: Escalon"), (False, "No strategy selected")],
)
def test_the_browser_offers_escalon_right_after_keystone(
    chromium, demo_session, tmp_path, foreign_env, installed, shown
):
    page = (demo_session[0] / "host" if installed else HOST) / "index.html"
    dom = rendered(chromium, page, tmp_path, "strategy=Escalon", foreign_env)
    keystone = dom.options.index("Keystone")
    assert (dom.options[keystone + 1] == "Escalon") is installed
    assert dom.options.count("Escalon") == int(installed)
    assert dom.texts["strategy-name"] == shown
    # Filled in by scripts.js from the selector it found.
    assert dom.texts["strategy-count"] == (
        f"{len(dom.options)} strategies: {', '.join(dom.options)}"
    )

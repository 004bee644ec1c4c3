"""A rewrite either puts the whole new content in place or leaves the old file as it was."""

import json
import os
import resource
import shutil
import signal
import stat
import subprocess
import sys

import pytest

FILLER = "".join(f"<p>filler line {n:05d}</p>\n" for n in range(2000))

# (function, content before, the remaining arguments); every call changes the file.
CALLS = {
    "add_code_after_line": ("K\n" + FILLER, ["\nX\n", "K"]),
    "add_code_after_two_lines": ("K\n" + FILLER, ["\nX\n", "K"]),
    "add_code_after_three_lines": ("K\n" + FILLER, ["\nX\n", "K"]),
    "delete_blocks_from_html_file": ("<div m>\n</div>\n" + FILLER, [["m"]]),
    "delete_blocks_from_js_file": ("m {\n}\n" + FILLER, [["m"]]),
}
INSERTION = {"add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"}

# Runs one call after the import; what the call printed or raised follows the separator.
CALL_SCRIPT = """
import json, sys
import Add_strategy_Escalon
function, path, arguments = json.loads(sys.argv[1])
print("--- call")
try:
    getattr(Add_strategy_Escalon, function)(path, *arguments)
except OSError as error:
    print("raised", type(error).__name__, error)
"""


def call_in_subprocess(run_python, function, path, arguments, **kwargs):
    done = run_python(CALL_SCRIPT, json.dumps([function, str(path), arguments]), **kwargs)
    assert done.returncode == 0, done.stderr
    return done.stdout.split("--- call\n", 1)[1]


def expected_report(function, error):
    if function in INSERTION:
        return f"An error occurred: {error}\n"
    return f"raised {type(error).__name__} {error}\n"


def small_file_limit():
    # Ignored, the signal leaves the write to fail with EFBIG instead of killing the process.
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (16384, 16384))


@pytest.mark.parametrize("function", CALLS)
def test_write_failing_halfway_leaves_the_old_file(run_python, tmp_path, function):
    content, arguments = CALLS[function]
    path = tmp_path / "page.html"
    path.write_text(content)
    assert path.stat().st_size > 3 * 16384
    report = call_in_subprocess(run_python, function, path, arguments, preexec_fn=small_file_limit)
    assert report == expected_report(function, OSError(27, os.strerror(27)))
    assert path.read_text() == content
    assert list(tmp_path.iterdir()) == [path]


@pytest.mark.parametrize("mode", [0o600, 0o640, 0o755, 0o604])
@pytest.mark.parametrize("function", CALLS)
def test_permission_bits_are_kept(installer, tmp_path, capsys, function, mode):
    content, arguments = CALLS[function]
    path = tmp_path / "page.html"
    path.write_text(content)
    path.chmod(mode)
    getattr(installer, function)(path, *arguments)
    assert capsys.readouterr().out == ""
    assert path.read_text() != content
    assert stat.S_IMODE(path.stat().st_mode) == mode
    assert list(tmp_path.iterdir()) == [path]


@pytest.mark.skipif(os.geteuid() != 0, reason="only root can give a file away")
@pytest.mark.parametrize("function", CALLS)
def test_owner_is_kept(installer, tmp_path, function):
    content, arguments = CALLS[function]
    path = tmp_path / "page.html"
    path.write_text(content)
    os.chown(path, 65534, 65534)
    getattr(installer, function)(path, *arguments)
    assert path.read_text() != content
    assert (path.stat().st_uid, path.stat().st_gid) == (65534, 65534)


@pytest.mark.parametrize("function", CALLS)
def test_symbolic_links_stay_and_their_target_changes(installer, tmp_path, function):
    content, arguments = CALLS[function]
    real, links = tmp_path / "real", tmp_path / "links"
    real.mkdir()
    links.mkdir()
    target = real / "page.html"
    target.write_text(content)
    (links / "middle.html").symlink_to(target)
    link = links / "page.html"
    link.symlink_to("middle.html")

    getattr(installer, function)(link, *arguments)

    assert link.is_symlink() and os.readlink(link) == "middle.html"
    assert os.readlink(links / "middle.html") == str(target)
    assert not target.is_symlink() and target.read_text() != content
    assert sorted(p.name for p in links.iterdir()) == ["middle.html", "page.html"]
    assert list(real.iterdir()) == [target]


@pytest.fixture(scope="session")
def restricted_python(run_python, tmp_path_factory):
    """A run_python under which file permissions bind: for root, one without the
    capabilities that let it write any file."""
    if os.geteuid() != 0:
        return run_python
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        pytest.skip("setpriv is needed to let permissions bind for root")
    prefix = [setpriv, "--bounding-set=-dac_override,-dac_read_search,-fowner,-linux_immutable"]
    probe = tmp_path_factory.mktemp("probe") / "read-only"
    probe.write_text("x")
    probe.chmod(0o444)
    done = subprocess.run(
        [*prefix, "sh", "-c", f"echo y >> '{probe}'"], capture_output=True, timeout=60
    )
    if done.returncode == 0 or probe.read_text() != "x":
        pytest.skip("permissions do not bind even without the capabilities")

    def run(code, *args, **kwargs):
        return subprocess.run(
            [*prefix, sys.executable, "-B", "-c", code, *args],
            capture_output=True,
            text=True,
            timeout=120,
            **kwargs,
        )

    return run


@pytest.mark.parametrize("function", CALLS)
def test_read_only_file_is_refused_and_untouched(restricted_python, tmp_path, function):
    content, arguments = CALLS[function]
    path = tmp_path / "page.html"
    path.write_text(content)
    path.chmod(0o444)
    report = call_in_subprocess(restricted_python, function, path, arguments)
    assert report == expected_report(function, PermissionError(13, os.strerror(13), str(path)))
    assert path.read_text() == content
    assert stat.S_IMODE(path.stat().st_mode) == 0o444
    assert list(tmp_path.iterdir()) == [path]


@pytest.mark.parametrize("function", CALLS)
def test_read_only_folder_is_refused_and_untouched(restricted_python, tmp_path, function):
    content, arguments = CALLS[function]
    folder = tmp_path / "folder"
    folder.mkdir()
    path = folder / "page.html"
    path.write_text(content)
    folder.chmod(0o555)
    try:
        report = call_in_subprocess(restricted_python, function, path, arguments)
    finally:
        folder.chmod(0o755)
    assert "Permission denied" in report
    assert report.startswith("An error occurred: " if function in INSERTION else "raised ")
    assert path.read_text() == content
    assert list(folder.iterdir()) == [path]

"""A rewrite either puts the whole new content in place or leaves the old file as it was."""

import json
import os
import resource
import shutil
import signal
import stat
import struct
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
_F = FILLER.splitlines(keepends=True)
# What each of the calls above leaves in the file.
PATCHED = {
    "add_code_after_line": "K\nX\n" + FILLER,
    "add_code_after_two_lines": "K\n" + _F[0] + "\nX\n" + "".join(_F[1:]),
    "add_code_after_three_lines": "K\n" + "".join(_F[:3]) + "\nX\n" + "".join(_F[3:]),
    "delete_blocks_from_html_file": FILLER,
    "delete_blocks_from_js_file": FILLER,
}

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
    capabilities that let it write any file or give a file away."""
    if os.geteuid() != 0:
        return run_python
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        pytest.skip("setpriv is needed to let permissions bind for root")
    dropped = "-dac_override,-dac_read_search,-fowner,-linux_immutable,-chown,-setfcap"
    prefix = [setpriv, f"--bounding-set={dropped}"]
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
def test_writable_file_in_a_read_only_folder_is_patched_in_place(
    restricted_python, tmp_path, function
):
    content, arguments = CALLS[function]
    folder = tmp_path / "folder"
    folder.mkdir()
    path = folder / "page.html"
    path.write_text(content)
    before = path.stat().st_ino
    folder.chmod(0o555)
    try:
        report = call_in_subprocess(restricted_python, function, path, arguments)
    finally:
        folder.chmod(0o755)
    assert report == ""
    assert path.read_text() == PATCHED[function]
    assert path.stat().st_ino == before
    assert list(folder.iterdir()) == [path]


@pytest.mark.skipif(os.geteuid() != 0, reason="only root can give a file away")
@pytest.mark.parametrize("function", CALLS)
def test_file_of_an_owner_the_caller_cannot_give_files_to_is_patched_in_place(
    restricted_python, tmp_path, function
):
    content, arguments = CALLS[function]
    path = tmp_path / "page.html"
    path.write_text(content)
    path.chmod(0o666)
    os.chown(path, 65534, 65534)
    before = path.stat().st_ino
    report = call_in_subprocess(restricted_python, function, path, arguments)
    assert report == ""
    after = path.stat()
    assert (after.st_ino, after.st_uid, after.st_gid) == (before, 65534, 65534)
    assert path.read_text() == PATCHED[function]
    assert list(tmp_path.iterdir()) == [path]


def call(installer, function, path):
    """Makes the call of CALLS on path."""
    getattr(installer, function)(path, *CALLS[function][1])


@pytest.mark.parametrize(
    "name",
    ["p" * 234 + ".html", "p" * 250 + ".html", "é" * 125 + "page.", ".h" * 127 + "x"],
    ids=["239 bytes", "255 bytes", "255 bytes of two-byte letters", "255 bytes, hidden"],
)
@pytest.mark.parametrize("function", CALLS)
def test_long_file_names_are_patched(installer, tmp_path, capsys, function, name):
    path = tmp_path / name
    assert len(os.fsencode(path.name)) in (239, 255)
    path.write_text(CALLS[function][0])
    call(installer, function, path)
    assert capsys.readouterr().out == ""
    assert path.read_text() == PATCHED[function]
    assert list(tmp_path.iterdir()) == [path]


@pytest.mark.parametrize("function", CALLS)
def test_a_plain_file_is_replaced_by_rename(installer, tmp_path, function):
    path = tmp_path / "page.html"
    path.write_text(CALLS[function][0])
    before = path.stat().st_ino
    with open(path) as opened:
        call(installer, function, path)
        assert opened.read() == CALLS[function][0]
    assert path.read_text() == PATCHED[function]
    assert path.stat().st_ino != before


@pytest.mark.parametrize("function", CALLS)
def test_hard_links_all_get_the_change(installer, tmp_path, capsys, function):
    path, other = tmp_path / "page.html", tmp_path / "other.html"
    path.write_text(CALLS[function][0])
    path.chmod(0o640)
    os.link(path, other)
    before = path.stat()
    call(installer, function, path)
    assert capsys.readouterr().out == ""
    for name in (path, other):
        assert name.read_text() == PATCHED[function]
        after = name.stat()
        assert (after.st_ino, after.st_nlink, stat.S_IMODE(after.st_mode)) == (
            before.st_ino,
            2,
            0o640,
        )
    assert sorted(tmp_path.iterdir()) == [other, path]


@pytest.mark.parametrize("function", CALLS)
def test_write_failing_halfway_in_place_leaves_the_old_file(run_python, tmp_path, function):
    content, arguments = CALLS[function]
    path, other = tmp_path / "page.html", tmp_path / "other.html"
    path.write_text(content)
    os.link(path, other)
    report = call_in_subprocess(run_python, function, path, arguments, preexec_fn=small_file_limit)
    assert report == expected_report(function, OSError(27, os.strerror(27)))
    for name in (path, other):
        assert name.read_text() == content
        assert name.stat().st_nlink == 2
    assert sorted(tmp_path.iterdir()) == [other, path]


@pytest.fixture(scope="session")
def in_mount_namespace(tmp_path_factory):
    """in_mount_namespace(source, mount_point, code, *args) runs code in a fresh
    interpreter that sees source bind-mounted on mount_point; the mount ends
    with it."""
    unshare = shutil.which("unshare")
    if unshare is None or os.geteuid() != 0:
        pytest.skip("a private bind mount needs root and unshare")
    command = [
        unshare,
        "--mount",
        "sh",
        "-c",
        'mount --bind "$1" "$2" && shift 2 && exec "$@"',
        "-",
    ]
    probe = tmp_path_factory.mktemp("mount")
    (probe / "a").write_text("a")
    (probe / "b").write_text("b")
    done = subprocess.run(
        [*command, probe / "a", probe / "b", "cat", probe / "b"], capture_output=True, timeout=60
    )
    if done.returncode != 0 or done.stdout != b"a":
        pytest.skip(f"bind mounts are not available here: {done.stderr.decode().strip()}")

    def run(source, mount_point, code, *args):
        return subprocess.run(
            [*command, source, mount_point, sys.executable, "-B", "-c", code, *args],
            capture_output=True,
            text=True,
            timeout=120,
        )

    return run


@pytest.mark.parametrize("function", CALLS)
def test_a_bind_mounted_file_is_patched_in_place(in_mount_namespace, tmp_path, function):
    content, arguments = CALLS[function]
    source, page = tmp_path / "source.html", tmp_path / "page.html"
    source.write_text(content)
    page.write_text("under the mount\n")
    done = in_mount_namespace(
        source, page, CALL_SCRIPT, json.dumps([function, str(page), arguments])
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.split("--- call\n", 1)[1] == ""
    assert source.read_text() == PATCHED[function]
    assert page.read_text() == "under the mount\n"
    assert sorted(tmp_path.iterdir()) == [page, source]


def make_fifo(path):
    os.mkfifo(path)


def make_socket(path):
    import socket

    server = socket.socket(socket.AF_UNIX)
    server.bind(str(path))
    server.close()


def make_device_link(path):
    path.symlink_to(os.devnull)


def make_fifo_link(path):
    make_fifo(path.with_name("fifo"))
    path.symlink_to("fifo")


@pytest.mark.parametrize("make", [make_fifo, make_socket, make_device_link, make_fifo_link])
@pytest.mark.parametrize("function", CALLS)
def test_non_regular_files_are_refused_before_the_read(run_python, tmp_path, function, make):
    path = tmp_path / "page.html"
    make(path)
    before = sorted(tmp_path.iterdir())
    kind = os.stat(path).st_mode
    # A FIFO with no writer would block an open for reading until the timeout.
    report = call_in_subprocess(run_python, function, path, CALLS[function][1], timeout=60)
    message = f"cannot patch {str(path)!r}: not a regular file"
    assert report == expected_report(function, OSError(message))
    assert sorted(tmp_path.iterdir()) == before
    assert os.stat(path).st_mode == kind


@pytest.mark.parametrize(
    "name",
    [
        lambda folder: folder / "missing.html",
        lambda folder: os.fsencode(folder / "missing.html"),
        lambda folder: str(folder / "file.txt" / "below a file"),
        lambda folder: folder,
        lambda folder: "with\0null",
        lambda folder: 3.5,
    ],
    ids=["missing, a path object", "missing, bytes", "below a file", "a folder", "null", "float"],
)
@pytest.mark.parametrize("function", CALLS)
def test_what_open_refuses_is_refused_in_its_words(installer, tmp_path, capsys, function, name):
    (tmp_path / "file.txt").write_text("K\n")
    file_path = name(tmp_path)
    with pytest.raises(Exception) as by_open:
        open(file_path)
    error = by_open.value
    if function in INSERTION:
        call(installer, function, file_path)
        assert capsys.readouterr().out == f"An error occurred: {error}\n"
    else:
        with pytest.raises(type(error)) as raised:
            call(installer, function, file_path)
        assert str(raised.value) == str(error)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["file.txt"]


def attributes(path):
    return {name: os.getxattr(path, name) for name in os.listxattr(path)}


USER_ATTRIBUTES = {"user.origin": b"host", "user.empty": b"", "user.large": bytes(range(256)) * 4}


def set_user_attributes(path):
    try:
        for name, value in USER_ATTRIBUTES.items():
            os.setxattr(path, name, value)
    except OSError as error:
        pytest.skip(f"no user attributes on this file system: {error}")


@pytest.mark.parametrize("function", CALLS)
def test_extended_attributes_are_kept(installer, tmp_path, function):
    path = tmp_path / "page.html"
    path.write_text(CALLS[function][0])
    set_user_attributes(path)
    before = path.stat().st_ino
    call(installer, function, path)
    assert path.read_text() == PATCHED[function]
    assert path.stat().st_ino != before
    assert attributes(path) == USER_ATTRIBUTES
    assert list(tmp_path.iterdir()) == [path]


@pytest.mark.skipif(shutil.which("setfacl") is None, reason="setfacl is needed to give an ACL")
def test_an_acl_is_kept(installer, tmp_path):
    path = tmp_path / "page.html"
    path.write_text(CALLS["add_code_after_line"][0])
    path.chmod(0o640)
    done = subprocess.run(
        ["setfacl", "-m", "u:65534:rw,g:65534:r", path], capture_output=True, timeout=60
    )
    if done.returncode != 0:
        pytest.skip(f"no ACLs on this file system: {done.stderr.decode().strip()}")

    def acl():
        return subprocess.run(
            ["getfacl", "--numeric", "--omit-header", path], capture_output=True, timeout=60
        ).stdout.decode()

    given = acl()
    assert "user:65534:rw-" in given
    before = path.stat()
    call(installer, "add_code_after_line", path)
    assert path.read_text() == PATCHED["add_code_after_line"]
    after = path.stat()
    assert after.st_ino != before.st_ino
    assert acl() == given
    assert after.st_mode == before.st_mode


def test_an_attribute_the_call_may_not_set_makes_it_write_in_place(restricted_python, tmp_path):
    content, arguments = CALLS["add_code_after_line"]
    path = tmp_path / "page.html"
    path.write_text(content)
    set_user_attributes(path)
    # A file capability: only a caller with CAP_SETFCAP may give one to a new file.
    try:
        os.setxattr(path, "security.capability", struct.pack("<5I", 0x02000000, 0, 0, 0, 0))
    except OSError as error:
        pytest.skip(f"no file capabilities here: {error}")
    before = path.stat().st_ino
    report = call_in_subprocess(restricted_python, "add_code_after_line", path, arguments)
    assert report == ""
    assert path.read_text() == PATCHED["add_code_after_line"]
    assert path.stat().st_ino == before
    # The write itself clears the capability, as every write to such a file does.
    assert attributes(path) == USER_ATTRIBUTES
    assert list(tmp_path.iterdir()) == [path]


@pytest.fixture(scope="session")
def latin_locale(tmp_path_factory):
    """The environment of a process under an ISO-8859-15 locale, built for the test."""
    folder = tmp_path_factory.mktemp("locales")
    name = "en_US.ISO-8859-15"
    try:
        subprocess.run(
            ["localedef", "-i", "en_US", "-f", "ISO-8859-15", str(folder / name)],
            check=True,
            capture_output=True,
            timeout=60,
        )
    except (OSError, subprocess.CalledProcessError) as error:
        pytest.skip(f"no locale to test with: {error}")
    return {**os.environ, "LOCPATH": str(folder), "LC_ALL": name, "PYTHONUTF8": "0"}


# Runs an insertion whose temporary file cannot be made (no descriptor left for
# it), with a file-system codec that leaves errno set to ENOENT each time it
# decodes a file name.
ERRNO_SCRIPT = """
import codecs, contextlib, encodings, io, os, resource, sys
with contextlib.redirect_stdout(io.StringIO()):
    import Add_strategy_Escalon
codec = codecs.lookup(sys.getfilesystemencoding()).name

def search(name):
    found = encodings.search_function(name)
    if found is None or found.name != codec:
        return found

    def decode(data, errors="strict"):
        with contextlib.suppress(FileNotFoundError):
            os.stat("")
        return found.decode(data, errors)

    return codecs.CodecInfo(
        found.encode,
        decode,
        name=found.name,
        incrementalencoder=found.incrementalencoder,
        incrementaldecoder=found.incrementaldecoder,
    )

codecs.unregister(encodings.search_function)  # which also empties the codecs' cache
codecs.register(search)
print(codec)
# The call opens the folder and the page before the temporary file: with one
# descriptor more free at each try, some try fails at the temporary file.
free = os.open(os.devnull, os.O_RDONLY)
os.close(free)
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
for spare in range(1, 8):
    resource.setrlimit(resource.RLIMIT_NOFILE, (free + spare, hard))
    report = io.StringIO()
    with contextlib.redirect_stdout(report):
        Add_strategy_Escalon.add_code_after_line(sys.argv[1], "\\nX\\n", "K")
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    if ".tmp" in report.getvalue():
        print(report.getvalue(), end="")
        break
"""


def test_an_error_about_a_file_beside_the_page_keeps_its_code(run_python, tmp_path, latin_locale):
    path = tmp_path / "page.html"
    path.write_text("K\nend\n")
    done = run_python(ERRNO_SCRIPT, str(path), env=latin_locale)
    assert done.returncode == 0, done.stderr
    codec, report = done.stdout.split("\n", 1)
    assert codec == "iso8859-15"
    assert report.startswith(
        f"An error occurred: [Errno 24] Too many open files: '{tmp_path}/.page.html."
    )
    assert path.read_text() == "K\nend\n"

"""Importing the installer in fresh interpreters: where it looks, what it prints, what it writes."""

import fcntl
import json
import os
import shutil
import subprocess
import sys

import pytest

ANCHOR = '<option value="Keystone">Keystone</option> '
OPTION = '<option value="Escalon">Escalon</option>'
CODE1 = "\n" + " " * 44 + OPTION + "\n"

PAGE = (
    '<select id="strategy">\n'
    '    <option value="Torrent">Torrent</option>\n'
    f"    {ANCHOR}\n"
    '    <option value="Zigzag">Zigzag</option>\n'
    "</select>\n"
)
PATCHED = PAGE.replace(ANCHOR + "\n", ANCHOR + CODE1)
SCRIPT = "function start() {\n}\n"

# argv: the module's folder, then code run before the import. Prints what the
# import printed, then the module's paths and what else it bound, as JSON.
IMPORT_SCRIPT = """
import json, os, sys
folder, before = sys.argv[1], sys.argv[2]
sys.path.insert(0, folder)
exec(before)
print("--- import")
import Add_strategy_Escalon
print("--- done")
paths = {name: str(getattr(Add_strategy_Escalon, name))
         for name in ("__file__", "base_path", "file_path_html", "file_path_js")}
paths["base_path type"] = type(Add_strategy_Escalon.base_path).__name__
paths["abspath calls"] = globals().get("seen")
paths["code1"] = Add_strategy_Escalon.code1
paths["names"] = [name for name in vars(Add_strategy_Escalon) if not name.startswith("__")]
paths["os and sys"] = [Add_strategy_Escalon.os is os, Add_strategy_Escalon.sys is sys]
paths["names at each step"] = globals().get("steps")
print(json.dumps(paths))
"""


@pytest.fixture
def host(tmp_path, module_file):
    """The host's folder with a copy of the built module, its page and its script."""
    folder = tmp_path / "host"
    folder.mkdir()
    shutil.copy(module_file, folder)
    (folder / "index.html").write_text(PAGE)
    (folder / "scripts.js").write_text(SCRIPT)
    return folder


@pytest.fixture
def import_in(run_python):
    """import_in(folder, before="") imports the module from folder in a new process."""

    def run(folder, before=""):
        done = run_python(IMPORT_SCRIPT, str(folder), before)
        assert done.returncode == 0, done.stderr
        printed, paths = done.stdout.split("--- import\n", 1)[1].split("--- done\n")
        return printed, json.loads(paths)

    return run


def files_in(folder):
    return {p.name: p.read_bytes() for p in folder.iterdir() if not p.name.endswith(".so")}


def test_module_folder_is_the_host_folder(host, import_in):
    printed, paths = import_in(host)
    assert printed == ""
    assert paths["__file__"].startswith(str(host / "Add_strategy_Escalon"))
    assert paths["base_path"] == str(host)
    assert paths["file_path_html"] == str(host / "index.html")
    assert paths["file_path_js"] == str(host / "scripts.js")
    assert files_in(host) == {"index.html": PATCHED.encode(), "scripts.js": SCRIPT.encode()}
    assert paths["code1"] == CODE1  # the text it put into the page


# Notes the names the module holds whenever the body goes through os.path.
NOTE_STEPS = """
steps = []

def noting(function):
    def noted(*args):
        module = sys.modules.get("Add_strategy_Escalon")
        names = [n for n in vars(module) if not n.startswith("__")] if module else []
        if names and names not in steps:
            steps.append(names)
        return function(*args)
    return noted

os.path.abspath, os.path.join = noting(os.path.abspath), noting(os.path.join)
"""


def test_the_body_binds_each_name_before_its_next_step(host, import_in):
    _, paths = import_in(host, NOTE_STEPS)
    functions = [
        "add_code_after_line",
        "add_code_after_two_lines",
        "add_code_after_three_lines",
        "delete_blocks_from_html_file",
        "delete_blocks_from_js_file",
    ]
    before_paths = ["os", "sys", *functions, "code1"]
    assert paths["names at each step"] == [
        before_paths,  # the module's own file made absolute
        [*before_paths, "base_path"],  # index.html joined to it
        [*before_paths, "base_path", "file_path_html"],  # scripts.js joined to it
    ]
    assert paths["names"] == [*before_paths, "base_path", "file_path_html", "file_path_js"]
    assert paths["os and sys"] == [True, True]


@pytest.mark.parametrize("kind", ["str", "PosixPath"])
def test_bundle_folder_wins_and_the_fallback_is_still_computed(host, tmp_path, import_in, kind):
    bundle = tmp_path / "bundle"
    bundle.mkdir()
    (bundle / "index.html").write_text(PAGE)
    value = repr(str(bundle)) if kind == "str" else f"pathlib.Path({str(bundle)!r})"
    before = (
        "import os, pathlib\n"
        f"sys._MEIPASS = {value}\n"
        "seen, real = [], os.path.abspath\n"
        "os.path.abspath = lambda path: seen.append(path) or real(path)\n"
    )
    printed, paths = import_in(host, before)
    assert printed == ""
    assert paths["abspath calls"] == [paths["__file__"]]
    assert (paths["base_path"], paths["base_path type"]) == (str(bundle), kind)
    assert paths["file_path_html"] == str(bundle / "index.html")
    assert (bundle / "index.html").read_text() == PATCHED
    assert files_in(host) == {"index.html": PAGE.encode(), "scripts.js": SCRIPT.encode()}


def test_missing_page(host, import_in):
    (host / "index.html").unlink()
    printed, _ = import_in(host)
    page = host / "index.html"
    assert printed == f"An error occurred: [Errno 2] No such file or directory: '{page}'\n"
    assert files_in(host) == {"scripts.js": SCRIPT.encode()}


def test_anchor_without_its_space(host, import_in):
    page = PAGE.replace(ANCHOR, ANCHOR.rstrip())
    (host / "index.html").write_text(page)
    printed, _ = import_in(host)
    assert printed == f"Target line '{ANCHOR}' not found in file. Code not added.\n"
    assert (host / "index.html").read_text() == page


def test_anchor_twice_gets_one_option(host, import_in):
    anchor_line = f"    {ANCHOR}\n"
    (host / "index.html").write_text(PAGE + anchor_line)
    printed, _ = import_in(host)
    assert printed == ""
    assert (host / "index.html").read_text() == PATCHED + anchor_line


def test_two_imports_in_one_process_patch_once(host, import_in):
    printed, _ = import_in(host, "import Add_strategy_Escalon")
    assert printed == ""
    assert (host / "index.html").read_text() == PATCHED


def test_second_process_leaves_the_page_alone(host, import_in):
    import_in(host)
    printed, _ = import_in(host)
    assert printed == ""
    assert files_in(host) == {"index.html": PATCHED.encode(), "scripts.js": SCRIPT.encode()}


@pytest.mark.parametrize(
    "page",
    [
        # Put in by hand, somewhere else and differently indented.
        PAGE.replace("</select>", f"  {OPTION}\r\n</select>"),
        # No anchor either: nothing to say, as there is nothing to do.
        PAGE.replace(ANCHOR, "").replace("</select>", f"{OPTION}</select>"),
    ],
    ids=["elsewhere", "without anchor"],
)
def test_page_holding_the_option_is_left_alone(host, import_in, page):
    (host / "index.html").write_bytes(page.encode())
    printed, _ = import_in(host)
    assert printed == ""
    assert (host / "index.html").read_bytes() == page.encode()


def test_fifo_page_is_refused_without_waiting(host, import_in):
    page = host / "index.html"
    page.unlink()
    os.mkfifo(page)
    printed, _ = import_in(host)
    assert printed == f"An error occurred: cannot patch '{page}': not a regular file\n"
    assert page.is_fifo()
    assert (host / "scripts.js").read_text() == SCRIPT


# argv: the host's folder. Its first pause for the lock says so and waits for
# a line on stdin; each lasts until the patch that holds the page lets go of it.
WAITING_IMPORT = """
import fcntl, os, sys, time

def pause(seconds):
    if not pause.told:
        pause.told = True
        print("waiting", flush=True)
        sys.stdin.readline()
    with open(os.path.join(sys.argv[1], "index.html")) as page:
        fcntl.flock(page, fcntl.LOCK_SH)

pause.told = False
time.sleep = pause
sys.path.insert(0, sys.argv[1])
import Add_strategy_Escalon
"""


def test_hosts_importing_at_once_patch_once(host):
    page = host / "index.html"
    with open(page) as holder:
        # Held as another importer would hold it: all hosts wait, then go at once.
        fcntl.flock(holder, fcntl.LOCK_EX)
        hosts = [
            subprocess.Popen(
                [sys.executable, "-B", "-c", WAITING_IMPORT, str(host)],
                stdin=subprocess.PIPE,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                text=True,
            )
            for _ in range(4)
        ]
        waiting = [process.stdout.readline() for process in hosts]
    try:
        for process in hosts:
            process.stdin.write("go\n")
            process.stdin.flush()
        results = [process.communicate(timeout=60) for process in hosts]
    finally:
        for process in hosts:
            process.kill()
    assert waiting == ["waiting\n"] * len(hosts)
    assert results == [("", "")] * len(hosts)
    assert files_in(host) == {"index.html": PATCHED.encode(), "scripts.js": SCRIPT.encode()}


def test_error_in_the_body_fails_the_import(host, run_python):
    # A bundle folder that is not a path: joining the page's path to it fails.
    done = run_python(IMPORT_SCRIPT, str(host), "sys._MEIPASS = 5")
    assert done.returncode == 1
    assert done.stderr.rstrip().splitlines()[-1].startswith("TypeError: expected str, bytes")
    assert done.stdout == "--- import\n"
    assert (host / "index.html").read_text() == PAGE


# When the body imports sys, puts ahead of its binding of os a key that hashes
# as "os" and whose comparison raises an interrupt: the body's next look-up of
# os meets that key first.
COLLIDING_KEY = """
class Colliding:
    armed = False

    def __hash__(self):
        return hash("os")

    def __eq__(self, other):
        if Colliding.armed:
            raise KeyboardInterrupt
        return False


class Spec:
    # The import of a module already loaded asks its spec whether it is still initialising.
    def __init__(self, spec):
        self.spec = spec

    def __getattr__(self, name):
        return getattr(self.spec, name)

    @property
    def _initializing(self):
        namespace = vars(sys.modules["Add_strategy_Escalon"])
        if "os" in namespace and not Colliding.armed:
            os_module = namespace.pop("os")
            namespace[Colliding()] = None
            namespace["os"] = os_module
            Colliding.armed = True
        return False


sys.__spec__ = Spec(sys.__spec__)
"""


def test_an_error_of_a_key_in_the_namespace_fails_the_import(host, run_python):
    done = run_python(IMPORT_SCRIPT, str(host), COLLIDING_KEY)
    assert done.returncode != 0
    assert done.stderr.rstrip().splitlines()[-1] == "KeyboardInterrupt"
    assert done.stdout == "--- import\n"
    assert (host / "index.html").read_text() == PAGE

"""Patches of one file from many threads and processes at once: none is lost."""

import importlib.util
import inspect
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import pytest


def work(installer, path, job, tag, count):
    for i in range(count):
        if job == "insert":
            installer.add_code_after_line(path, f"\n{tag}-{i}\n", "K")
        else:
            installer.delete_blocks_from_html_file(path, [f"<div {tag}-{i}>"])


# argv: the page, then the job, tag and count. Waits for a line on stdin, so
# that all processes start their calls together.
PROCESS_SCRIPT = f"""
import contextlib, io, sys
with contextlib.redirect_stdout(io.StringIO()):
    import Add_strategy_Escalon
{inspect.getsource(work)}
path, job, tag, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
print("ready", flush=True)
sys.stdin.readline()
work(Add_strategy_Escalon, path, job, tag, count)
"""

# (job, tag, count) for each thread or process.
JOBS = {
    "8 threads x 40 insertions": [("insert", f"i{n}", 40) for n in range(8)],
    "4 threads x 40 insertions, 4 x 40 deletions": [("insert", f"i{n}", 40) for n in range(4)]
    + [("delete", f"d{n}", 40) for n in range(4)],
}
PROCESS_JOBS = {
    "4 processes x 25 insertions": [("insert", f"i{n}", 25) for n in range(4)],
    "2 processes x 25 insertions, 2 x 25 deletions": [("insert", f"i{n}", 25) for n in range(2)]
    + [("delete", f"d{n}", 25) for n in range(2)],
}


@pytest.fixture
def page(tmp_path):
    """page(jobs) writes the anchor, a block for each deletion and an end line;
    on a memory file system when there is one, where the rewrites' syncs are free."""
    shared_memory = "/dev/shm"
    memory = os.access(shared_memory, os.W_OK | os.X_OK)
    folder = tempfile.mkdtemp(dir=shared_memory) if memory else str(tmp_path)

    def write(jobs):
        path = os.path.join(folder, "page.html")
        blocks = [
            f"<div {tag}-{i}>\n</div>\n"
            for job, tag, count in jobs
            if job == "delete"
            for i in range(count)
        ]
        with open(path, "w") as file:
            file.write("K\n" + "".join(blocks) + "end\n")
        return path

    yield write
    if memory:
        shutil.rmtree(folder)


def assert_nothing_lost(path, jobs):
    with open(path) as file:
        lines = file.read().splitlines()
    inserted = [f"{tag}-{i}" for job, tag, count in jobs if job == "insert" for i in range(count)]
    assert (lines[0], lines[-1]) == ("K", "end")
    # Every insertion once, and no line of a deleted block left.
    assert sorted(lines[1:-1]) == sorted(inserted)
    assert os.listdir(os.path.dirname(path)) == ["page.html"]


@pytest.mark.parametrize("jobs", JOBS.values(), ids=JOBS)
def test_threads_lose_no_change(installer, page, capsys, jobs):
    path = page(jobs)
    start = threading.Barrier(len(jobs))
    failures = []

    def run(job, tag, count):
        try:
            start.wait()
            work(installer, path, job, tag, count)
        except BaseException as error:
            failures.append(error)

    threads = [threading.Thread(target=run, args=job, daemon=True) for job in jobs]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=60)
    assert not any(thread.is_alive() for thread in threads)
    assert failures == []
    assert capsys.readouterr().out == ""
    assert_nothing_lost(path, jobs)


@pytest.mark.parametrize("jobs", PROCESS_JOBS.values(), ids=PROCESS_JOBS)
def test_processes_lose_no_change(page, jobs):
    path = page(jobs)
    processes = [
        subprocess.Popen(
            [sys.executable, "-B", "-c", PROCESS_SCRIPT, path, job, tag, str(count)],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        for job, tag, count in jobs
    ]
    try:
        for process in processes:
            assert process.stdout.readline() == "ready\n"
        for process in processes:
            process.stdin.write("go\n")
            process.stdin.flush()
        results = [process.communicate(timeout=60) for process in processes]
    finally:
        for process in processes:
            process.kill()
    assert [process.returncode for process in processes] == [0] * len(jobs)
    assert results == [("", "")] * len(jobs)
    assert_nothing_lost(path, jobs)


# Holds the page's lock as another program would, while a thread's call waits
# for it; this thread goes on meanwhile, so the call waits without the GIL. The
# call's pause for the lock lasts until this thread has let go of it.
LOCK_HELD_SCRIPT = """
import contextlib, fcntl, io, sys, threading, time
with contextlib.redirect_stdout(io.StringIO()):
    import Add_strategy_Escalon
path = sys.argv[1]
holder = open(path)
fcntl.flock(holder, fcntl.LOCK_EX)
waiting, let_go = threading.Event(), threading.Event()

def pause(seconds):
    waiting.set()
    let_go.wait()

time.sleep = pause
call = threading.Thread(target=Add_strategy_Escalon.add_code_after_line, args=(path, "X\\n", "K"))
call.start()
waiting.wait()
print("while locked:", open(path).read().encode())
holder.close()
let_go.set()
call.join()
print("after:", open(path).read().encode())
"""


def test_a_call_waits_for_a_lock_held_elsewhere_without_the_gil(run_python, tmp_path):
    path = tmp_path / "page.html"
    path.write_text("K\nend\n")
    done = run_python(LOCK_HELD_SCRIPT, str(path), timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "while locked: b'K\\nend\\n'\nafter: b'KX\\nend\\n'\n"
    assert list(tmp_path.iterdir()) == [path]


# argv: the host's folder, holding a copy of the module and its page. Prints,
# for the import's patch and for each call after it, whether the GIL was held
# at each close of a descriptor of the page as it was before that patch.
CLOSES_SCRIPT = """
import os, sys
import _escalon_close_probe as probe
folder = sys.argv[1]
page = os.path.join(folder, "index.html")
sys.path.insert(0, folder)

def watch():
    status = os.stat(page)
    probe.watch(status.st_dev, status.st_ino)

watch()
import Add_strategy_Escalon
print("import", probe.closes())
watch()
Add_strategy_Escalon.add_code_after_line(page, "\\nX\\n", "end")
print("add_code_after_line", probe.closes())
watch()
Add_strategy_Escalon.delete_blocks_from_html_file(page, ["<div m>"])
print("delete_blocks_from_html_file", probe.closes())
"""


def test_the_replaced_page_is_closed_without_the_gil(run_python, tmp_path, module_file):
    # Once a new file has the page's place, the old one's last close frees its
    # cached content: for a large page, tens of milliseconds.
    spec = importlib.util.find_spec("_escalon_close_probe")
    if spec is None:
        pytest.skip("the test-only probe module is not built")
    shutil.copy(module_file, tmp_path)
    page = tmp_path / "index.html"
    page.write_text('<option value="Keystone">Keystone</option> \n<div m>\n</div>\nend\n')
    # A sanitizer's runtime, when there is one, has to stay first.
    preload = " ".join(filter(None, [os.environ.get("LD_PRELOAD"), spec.origin]))
    done = run_python(CLOSES_SCRIPT, str(tmp_path), env={**os.environ, "LD_PRELOAD": preload})
    assert done.returncode == 0, done.stderr
    closes = dict(line.split(" ", 1) for line in done.stdout.splitlines())
    assert list(closes) == ["import", "add_code_after_line", "delete_blocks_from_html_file"]
    for patch, held in closes.items():
        held = json.loads(held.lower())
        assert held and not any(held), patch
    assert page.read_text() == (
        '<option value="Keystone">Keystone</option> \n'
        + " " * 44
        + '<option value="Escalon">Escalon</option>\nend\nX\n'
    )


class Heartbeat(threading.Thread):
    """A thread that wants the GIL all the time and notes the stretches of more
    than a millisecond in which it did not run. Noting every pass, as the other
    GIL tests do, would take hundreds of MB over a patch of seconds."""

    def __init__(self):
        super().__init__(daemon=True)
        self.stop = False
        self.stretches = []

    def run(self):
        last = time.perf_counter()
        while not self.stop:
            now = time.perf_counter()
            if now - last > 0.001:
                self.stretches.append((last, now))
            last = now

    def longest_wait(self, start, end):
        return max([min(b, end) - max(a, start) for a, b in self.stretches] + [0.0])


def longest_wait_during(job):
    """How long job ran, and the longest wait of a Heartbeat meanwhile."""
    heartbeat = Heartbeat()
    heartbeat.start()
    start = time.perf_counter()
    try:
        job()
    finally:
        end = time.perf_counter()
        heartbeat.stop = True
        heartbeat.join()
    return end - start, heartbeat.longest_wait(start, end)


def python_read_for(page, seconds):
    """Python's own readlines() of the page, then bytecode until `seconds` are over."""

    def run():
        deadline = time.perf_counter() + seconds
        with open(page) as file:
            file.readlines()
        while time.perf_counter() < deadline:
            pass

    return run


# About 50 MB: the anchor and a block to delete, then filler lines.
LARGE_PAGE = "K\n<div m>\n</div>\n" + "".join(
    f"<p>filler line {n:07d} with some more text to make it long</p>\n" for n in range(850_000)
)
LARGE_PATCHES = {
    "an insertion, replacing the page": ("add_code_after_line", ("\nX\n", "K"), False),
    "a deletion, in place": ("delete_blocks_from_html_file", (["<div m>"],), True),
}


@pytest.mark.parametrize(
    ("function", "arguments", "linked"), LARGE_PATCHES.values(), ids=LARGE_PATCHES
)
def test_other_threads_run_while_a_large_page_is_patched(
    installer, tmp_path, function, arguments, linked
):
    page = tmp_path / "page.html"
    page.write_text(LARGE_PAGE)
    if linked:
        os.link(page, tmp_path / "second.html")
    tries = []
    # A busy machine keeps the thread off its CPU now and then, whoever has the
    # GIL, and a sanitizer's allocator slows the interpreter's own copies: each
    # try is set against the same thread's longest wait while this one reads
    # the page with Python's own file object, then runs bytecode, for as long.
    # The best of three tries counts.
    for _ in range(3):
        page.write_text(LARGE_PAGE)
        seconds, wait = longest_wait_during(lambda: getattr(installer, function)(page, *arguments))
        assert page.read_text() != LARGE_PAGE
        _, python_wait = longest_wait_during(python_read_for(page, seconds))
        tries.append((wait, python_wait))
        if wait <= max(0.05, 2 * python_wait):
            break
    else:
        # Reading, writing or flushing the page with the GIL held makes the thread wait 0.2 s.
        pytest.fail(f"longest waits, patch against Python's own read: {tries}")


@pytest.mark.skipif(shutil.which("readelf") is None, reason="readelf is not installed")
def test_the_module_keeps_nothing_for_each_thread_in_dynamic_tls(module_file):
    # A loaded module's dynamic thread-local storage is allocated at each
    # thread's first touch, and glibc ends the process when that allocation
    # fails: with too little memory, any thread's first patch would. Static TLS
    # comes with each thread's stack instead, so a module may hold that only.
    def readelf(*options):
        return subprocess.run(
            ["readelf", *options, "--wide", module_file], capture_output=True, text=True, check=True
        ).stdout

    assert "__tls_get_addr" not in readelf("--dyn-syms")
    if " TLS " in readelf("--program-headers"):
        assert "STATIC_TLS" in readelf("--dynamic")

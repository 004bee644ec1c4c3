"""How long another thread waits for the GIL while a large page is patched.

A second thread ticks all the time and notes its longest stretch without the
GIL; the same stretch is measured, in this process, around plain Python's
readlines(), writelines() and os.replace() doing the same patch, once with its
lists of lines freed within the patch and once with them freed after it. The
page is about 50 MB, in the folder given as the first argument (the system's
temporary folder by default), where a rewrite puts a new file in the page's
place; the in-place rewrite of a page with a second name is measured too. The
machine may be shared: the figures are medians of several tries, taken in turns.
"""

import contextlib
import io
import os
import statistics
import sys
import tempfile
import threading
import time

with contextlib.redirect_stdout(io.StringIO()):
    import Add_strategy_Escalon

TRIES = 7
PAGE = "K\n<div m>\n</div>\n" + "".join(
    f"<p>filler line {n:07d} with some more text to make it long</p>\n" for n in range(850_000)
)
WITHIN = 2.0


class Ticker(threading.Thread):
    """Wants the GIL all the time; notes its longest wait while `watching`."""

    def __init__(self):
        super().__init__(daemon=True)
        self.stop = False
        self.watching = False
        self.longest = 0.0

    def run(self):
        last = time.perf_counter()
        while not self.stop:
            now = time.perf_counter()
            if self.watching:
                self.longest = max(self.longest, now - last)
            last = now


def longest_wait(ticker, job):
    """The ticker's longest wait while job runs; what job returns is dropped after."""
    ticker.longest = 0.0
    ticker.watching = True
    try:
        kept = job()
    finally:
        ticker.watching = False
    del kept
    return ticker.longest


def plain_python(page, replace, keep):
    """The insertion as plain Python writes it, with a new file put in the page's
    place or, for a page with a second name, written over; the lists of lines
    are freed in the patch, as a function frees them when it returns, or after
    the measured time (`keep`)."""

    def job():
        with open(page) as file:
            lines = file.readlines()
        new_lines = [lines[0].rstrip("\n"), "\nX\n", *lines[1:]]
        if replace:
            temporary = page + ".new"
            with open(temporary, "w") as file:
                file.writelines(new_lines)
            os.replace(temporary, page)
        else:
            with open(page, "w") as file:
                file.writelines(new_lines)
        return (lines, new_lines) if keep else None

    return job


def patch(page, function, *arguments):
    return lambda: getattr(Add_strategy_Escalon, function)(page, *arguments)


def main():
    folder = tempfile.mkdtemp(dir=sys.argv[1] if len(sys.argv) > 1 else None)
    page = os.path.join(folder, "page.html")
    second = os.path.join(folder, "second.html")
    cases = {
        "insertion, page replaced": (patch(page, "add_code_after_line", "\nX\n", "K"), True),
        "deletion, page replaced": (patch(page, "delete_blocks_from_html_file", ["<div m>"]), True),
        "insertion, in place (second name)": (
            patch(page, "add_code_after_line", "\nX\n", "K"),
            False,
        ),
    }
    ticker = Ticker()
    ticker.start()
    print(f"page: {len(PAGE) / 1e6:.0f} MB in {folder}; medians of {TRIES} tries, milliseconds")
    print("python: its lists freed in the patch; kept: freed after the measured time")
    print(f"{'case':36} {'module':>7} {'python':>7} {'kept':>7} {'ratios':>11}")
    missed = False
    try:
        for name, (module_job, replace) in cases.items():
            jobs = {
                "module": module_job,
                "python": plain_python(page, replace, keep=False),
                "kept": plain_python(page, replace, keep=True),
            }
            waits = {side: [] for side in jobs}
            for _ in range(TRIES):
                for side, job in jobs.items():
                    with contextlib.suppress(FileNotFoundError):
                        os.unlink(second)
                    with open(page, "w") as file:
                        file.write(PAGE)
                    if not replace:
                        os.link(page, second)
                    waits[side].append(longest_wait(ticker, job))
            module, python, kept = (statistics.median(waits[side]) * 1e3 for side in jobs)
            missed = missed or module > WITHIN * kept
            print(
                f"{name:36} {module:7.1f} {python:7.1f} {kept:7.1f}"
                f" {module / python:5.2f} {module / kept:5.2f}"
            )
    finally:
        ticker.stop = True
        ticker.join()
        for path in (page, second):
            with contextlib.suppress(FileNotFoundError):
                os.unlink(path)
        os.rmdir(folder)
    verdict = "missed" if missed else "met"
    print(f"target, the module within {WITHIN:g}x plain Python's wait, lists kept: {verdict}")


if __name__ == "__main__":
    main()

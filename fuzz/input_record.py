"""The input a harness process is running, kept where fuzz/run finds it after the
process has died in a way libFuzzer does not report: a signal it does not catch
(an alarm whose handler is gone), a write to a broken pipe, an abort as the
interpreter ends. libFuzzer writes a crash's input only from its own handlers,
and those need its output and its signal handlers to be whole.

Each process writes the input into a file of its own (ESCALON_FUZZ_RECORDS/
HARNESS-PID), mapped in memory: a copy and a flag an input, without a system
call. `python fuzz/input_record.py HARNESS RECORDS FINDINGS [--died]` (what
fuzz/run does after each run) saves the input of every record whose process
died in it as FINDINGS/HARNESS-crash-SHA1, as libFuzzer names a crash's
input, unless libFuzzer has written it already; with --died (the run ended
badly and nothing else was found), the last input of every record too."""

import hashlib
import mmap
import os
import pathlib
import struct
import sys

# A byte that says whether an input is running, then the input's length.
HEADER = struct.Struct("<BQ")
# What libFuzzer names the input of a finding, then the SHA1 of its bytes.
FINDINGS = ("crash", "timeout", "oom", "leak")


class Record:
    """The input file of one process."""

    def __init__(self, path):
        self.file = open(path, "w+b")  # open as long as the process runs
        self.room = 0
        self.grow(1 << 16)

    def grow(self, room):
        self.file.truncate(HEADER.size + room)
        self.map = mmap.mmap(self.file.fileno(), HEADER.size + room)
        self.room = room

    def running(self, data):
        if len(data) > self.room:
            self.grow(max(len(data), 2 * self.room))
        self.map[HEADER.size : HEADER.size + len(data)] = data
        HEADER.pack_into(self.map, 0, 1, len(data))

    def done(self):
        self.map[0] = 0


def recorded(harness, test_one_input):
    """test_one_input, keeping each input in a record while it runs, when fuzz/run
    asks for records (ESCALON_FUZZ_RECORDS); else test_one_input itself."""
    folder = os.environ.get("ESCALON_FUZZ_RECORDS")
    if not folder:
        return test_one_input
    record = Record(os.path.join(folder, f"{harness}-{os.getpid()}"))

    def run(data):
        record.running(data)
        test_one_input(data)
        record.done()

    return run


def save(harness, records, findings, died):
    """Saves the inputs the processes of harness died in; prints each one saved."""
    for path in sorted(records.glob(f"{harness}-*")):
        raw = path.read_bytes()
        path.unlink()
        if len(raw) < HEADER.size:
            continue  # made as the process died: it ran nothing
        running, length = HEADER.unpack_from(raw)
        if not (running or died):
            continue
        data = raw[HEADER.size : HEADER.size + length]
        digest = hashlib.sha1(data).hexdigest()
        if any((findings / f"{harness}-{kind}-{digest}").exists() for kind in FINDINGS):
            continue  # libFuzzer saw it
        saved = findings / f"{harness}-crash-{digest}"
        saved.write_bytes(data)
        print(saved)


if __name__ == "__main__":
    harness, records, findings, *died = sys.argv[1:]
    save(harness, pathlib.Path(records), pathlib.Path(findings), died == ["--died"])

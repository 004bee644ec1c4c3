"""The bytes that glibc's allocator has handed out, for the bench and the tests that
watch what the solver holds while it runs. They measure in child processes, which
import this module by putting IMPORT first in their code."""

import ctypes
from pathlib import Path


class Mallinfo2(ctypes.Structure):
    _fields_ = [
        (name, ctypes.c_size_t)
        for name in (
            "arena",
            "ordblks",
            "smblks",
            "hblks",
            "hblkhd",
            "usmblks",
            "fsmblks",
            "uordblks",
            "fordblks",
            "keepcost",
        )
    ]


_libc = ctypes.CDLL(None)
_libc.mallinfo2.restype = Mallinfo2


def allocated():
    """The bytes in use: in mapped blocks and in the arenas."""
    info = _libc.mallinfo2()
    return info.hblkhd + info.uordblks


IMPORT = (
    f"import sys; sys.path.insert(0, {str(Path(__file__).parent)!r}); "
    "from allocated_bytes import allocated\n"
)

// The public names of CPython 3.13 that 3.12 only has under a private
// spelling. The only place in the project where a `_Py` name may stand.
#pragma once

#include <Python.h>

#if PY_VERSION_HEX < 0x030D0000

// The calling thread's state, or NULL when it has none: unlike
// PyThreadState_Get, it does not end the process then.
inline PyThreadState *PyThreadState_GetUnchecked() {
    return _PyThreadState_UncheckedGet();
}

#endif

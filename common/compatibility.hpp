// The one name outside CPython's public API that the modules need: the calling
// thread's state, or NULL when it has none, which unlike PyThreadState_Get
// does not end the process then. The only place in the project where a `_Py`
// name may stand.
#pragma once

#include <Python.h>

#include <array>

namespace interpreter {

#ifdef Py_LIMITED_API

// The stable ABI has no such function: the running interpreter's own is
// looked up by name as the module's file is loaded, and a module whose
// interpreter has none fails its import with an ImportError, before its body.
using ThreadStateGetter = PyThreadState *(*)();
// Its public name from CPython 3.13 on, then 3.12's private one.
inline constexpr std::array<const char *, 2> thread_state_getter_names{
    "PyThreadState_GetUnchecked", "_PyThreadState_UncheckedGet"};
extern ThreadStateGetter unchecked_thread_state;

inline PyThreadState *current_thread_state() {
    return unchecked_thread_state();
}

int require_thread_state_getter(PyObject *module);

// The module slots that run before the module's own body.
#define INTERPRETER_EXEC_SLOTS                                                                     \
    {.slot = Py_mod_exec,                                                                          \
     .value = reinterpret_cast<void *>(::interpreter::require_thread_state_getter)},

#else

inline PyThreadState *current_thread_state() {
#if PY_VERSION_HEX < 0x030D0000
    // CPython 3.13's PyThreadState_GetUnchecked, under its 3.12 name.
    return _PyThreadState_UncheckedGet();
#else
    return PyThreadState_GetUnchecked();
#endif
}

#define INTERPRETER_EXEC_SLOTS

#endif

} // namespace interpreter

#include "compatibility.hpp"

#ifdef Py_LIMITED_API

#include <dlfcn.h>

namespace interpreter {

namespace {

// A module built for the stable ABI does not link the interpreter's library:
// it finds the whole C API in the process's global scope, and this function
// with it.
ThreadStateGetter getter_of_running_interpreter() {
    for (const char *name : thread_state_getter_names) {
        if (void *found = ::dlsym(RTLD_DEFAULT, name))
            return reinterpret_cast<ThreadStateGetter>(found);
    }
    return nullptr;
}

} // namespace

// Found as the module's file is loaded, before any interpreter runs it: written
// once, read by every interpreter of the process from then on.
ThreadStateGetter unchecked_thread_state = getter_of_running_interpreter();

int require_thread_state_getter(PyObject *module) {
    if (unchecked_thread_state != nullptr)
        return 0;
    PyErr_Format(PyExc_ImportError,
                 "%s needs the thread-state getter that returns NULL "
                 "(PyThreadState_GetUnchecked), which this interpreter does not export",
                 PyModule_GetName(module));
    return -1;
}

} // namespace interpreter

#endif

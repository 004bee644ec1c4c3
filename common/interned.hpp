// Interned names in a module's state, as CPython's own modules keep theirs
// (_bisect its "insert"). Each module object makes its own as its body starts,
// and so each interpreter has its own; a look-up by one compares by identity.
// What a name names is still looked up at each use.
#pragma once

#include "interpreter.hpp"

#include <array>
#include <cstddef>

namespace interpreter {

// The state of a module that looks things up by `texts`, interned in that order.
template <const auto &texts> struct InternedNames {
    std::array<PyObject *, texts.size()> names;

    // For the module's body, before anything else.
    static void make(PyObject *module) {
        InternedNames &state = of(module);
        for (std::size_t i = 0; i < texts.size(); ++i)
            state.names[i] = checked(PyUnicode_InternFromString(texts[i])).release();
    }

    // For the module definition's m_clear and m_free.
    static int clear(PyObject *module) {
        for (PyObject *&name : of(module).names)
            Py_CLEAR(name);
        return 0;
    }
    static void free(void *module) { clear(static_cast<PyObject *>(module)); }

    // A name, borrowed from the state of `module`, which outlives the calls of
    // its functions; `which` counts in the order of the texts.
    template <class Index> static py::handle get(py::handle module, Index which) {
        PyObject *name = of(module.ptr()).names[static_cast<std::size_t>(which)];
        if (name == nullptr)
            raise_formatted(PyExc_SystemError, "the module %R has been cleared", module.ptr());
        return name;
    }

  private:
    static InternedNames &of(PyObject *module) {
        return *static_cast<InternedNames *>(PyModule_GetState(module));
    }
};

} // namespace interpreter

// Objects that never change kept in a module's state, as CPython's own modules
// keep theirs (_bisect its interned "insert"). Each module object makes its own
// as its body starts, and so each interpreter has its own.
#pragma once

#include "interpreter.hpp"

#include <array>
#include <cstddef>

namespace interpreter {

// The state: `count` strong references, cleared with the module.
template <std::size_t count> struct HeldObjects {
    std::array<PyObject *, count> objects;

    // For the module definition's m_traverse, m_clear and m_free.
    static int traverse(PyObject *module, visitproc visit, void *arg) {
        for (PyObject *object : of(module).objects)
            Py_VISIT(object);
        return 0;
    }
    static int clear(PyObject *module) {
        for (PyObject *&object : of(module).objects)
            Py_CLEAR(object);
        return 0;
    }
    static void free(void *module) { clear(static_cast<PyObject *>(module)); }

    // An object, borrowed from the state of `module`, which outlives the calls
    // of its functions; `which` counts in the order the objects were made.
    template <class Index> static py::handle get(py::handle module, Index which) {
        PyObject *object = of(module.ptr()).objects[static_cast<std::size_t>(which)];
        if (object == nullptr)
            raise_formatted(PyExc_SystemError, "the module %R has been cleared", module.ptr());
        return object;
    }

  protected:
    static HeldObjects &of(PyObject *module) {
        return *static_cast<HeldObjects *>(PyModule_GetState(module));
    }
};

// The names a module looks things up by, interned in the order of `texts`; a
// look-up by one compares by identity. What a name names is still looked up at
// each use.
template <const auto &texts> struct InternedNames : HeldObjects<texts.size()> {
    // For the module's body, before anything else.
    static void make(PyObject *module) {
        auto &state = InternedNames::of(module);
        for (std::size_t i = 0; i < texts.size(); ++i)
            state.objects[i] = checked(PyUnicode_InternFromString(texts[i])).release();
    }
};

// `from module import name`.
struct Imported {
    const char *module, *name;
};

// The standard library's objects a module reads values with, taken from their
// modules as these are loaded, without importing them: a value of such a type
// means its module is loaded already. Each is kept from the first call that
// finds it, so that what the caller's code rebinds later is not what the
// module's own reading of a value goes by.
template <const auto &imports> struct LoadedObjects : HeldObjects<imports.size()> {
    // The object, or a null handle while its module is not in sys.modules;
    // borrowed from the state of `module`, as HeldObjects::get lends it.
    template <class Index> static py::handle find(py::handle module, Index which) {
        return taken(module, static_cast<std::size_t>(which), false);
    }
    // The object, its module imported where it is not loaded yet.
    template <class Index> static py::handle imported(py::handle module, Index which) {
        return taken(module, static_cast<std::size_t>(which), true);
    }

  private:
    static py::handle taken(py::handle module, std::size_t which, bool import) {
        PyObject *&held = LoadedObjects::of(module.ptr()).objects[which];
        if (held != nullptr)
            return held;
        const Imported &source = imports[which];
        // The import machinery itself, not a rebindable builtins.__import__.
        py::object from =
            import
                ? checked(PyImport_ImportModuleLevel(source.module, nullptr, nullptr, nullptr, 0))
                : py::steal(PyImport_GetModule(py::str(source.module).ptr()));
        if (!from) {
            if (PyErr_Occurred() != nullptr)
                raise_pending();
            return {};
        }
        py::object object = checked(PyObject_GetAttrString(from.ptr(), source.name));
        // The look-up may run code that called the module and took it first.
        if (held == nullptr)
            held = object.release();
        return held;
    }
};

} // namespace interpreter

// What a namespace holds under one name, read at every use as Python code
// reads a global: a loop that reads it again and again finds what a rebinding
// put there meanwhile.
//
// The full build looks the name up again only once the namespace may have
// changed: a dictionary watcher counts the changes of the namespaces it watches.
// The limited API has no watchers: the stable-ABI build looks the name up at
// each use, and keeps only what it found, so that the value it lends takes no
// reference count while it stays the same object.
#pragma once

#include "interpreter.hpp"

#ifndef Py_LIMITED_API
#include <atomic>
#include <cstdint>
#endif

namespace interpreter {

#ifndef Py_LIMITED_API

// How many changes the interpreter has reported, through a dictionary watcher,
// to the namespaces that the entries watch, in any interpreter of the process.
// A value read stands while this count stays the same.
inline std::atomic<std::uint64_t> namespace_changes{0};

inline std::uint64_t changes_so_far() {
    // The GIL orders a change and the look-ups of its interpreter.
    return namespace_changes.load(std::memory_order_relaxed);
}

// This interpreter's watcher, which counts the changes of a namespace from now on.
class NamespaceWatcher {
  public:
    NamespaceWatcher();
    void watch(PyObject *namespace_) const { check_status(PyDict_Watch(id_, namespace_)); }

  private:
    int id_;
};

#endif

// value() lends what the entry holds, which only the next value() of the same
// entry replaces. A host that rebinds the name meanwhile drops the namespace's
// reference, never this one.
class NamespaceEntry {
  public:
    explicit NamespaceEntry(py::handle name) : name_(py::borrow(name)) {}

    // Reads from this namespace from now on: one that outlives the entry's
    // use, as a module's does while a function of it runs.
    void read_from(PyObject *dict) {
        namespace_ = dict;
#ifndef Py_LIMITED_API
        watcher_.watch(dict);
        current_ = false;
#endif
    }

    // What the namespace holds under the name now, lent; null when it holds nothing there.
    PyObject *value() {
#ifdef Py_LIMITED_API
        // find_in(), spelt out here: it runs at every spin.
        PyObject *found = PyDict_GetItemWithError(namespace_, name_.ptr());
        if (found != value_.ptr()) [[unlikely]] {
            if (found == nullptr && PyErr_Occurred() != nullptr)
                raise_pending();
            value_ = py::borrow(found);
        }
        return value_.ptr();
#else
        if (current_ && changes_so_far() == seen_)
            return value_.ptr();
        return look_up();
#endif
    }

  private:
    py::object name_;
    PyObject *namespace_ = nullptr;
    py::object value_;
#ifndef Py_LIMITED_API
    PyObject *look_up();

    NamespaceWatcher watcher_;
    bool current_ = false;
    std::uint64_t seen_ = 0;
#endif
};

} // namespace interpreter

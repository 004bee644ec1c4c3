#include "namespace_entry.hpp"

#ifndef Py_LIMITED_API

namespace interpreter {

namespace {

// Called before each change of a watched namespace; the change may not be
// refused, and nothing is raised.
int count_change(PyDict_WatchEvent, PyObject *, PyObject *, PyObject *) {
    namespace_changes.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// An interpreter has only eight dictionary watchers, so all the entries and
// every import of the module share one, kept in the interpreter's own
// dictionary. The key names this copy of the counter: a module built from
// the same sources into another file has its own.
int watcher_of_interpreter() {
    PyObject *store = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (store == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "the interpreter has no dictionary for modules");
        raise_pending();
    }
    py::object key = checked(PyUnicode_FromFormat("escalon namespace watcher %p",
                                                  static_cast<void *>(&namespace_changes)));
    if (PyObject *known = find_in(store, key.borrow()))
        return static_cast<int>(checked_integer(PyLong_AsLong(known)));
    const int id = PyDict_AddWatcher(count_change);
    check_status(id);
    check_status(PyDict_SetItem(store, key.ptr(), py::int_(id).ptr()));
    return id;
}

} // namespace

NamespaceWatcher::NamespaceWatcher() : id_(watcher_of_interpreter()) {
}

PyObject *NamespaceEntry::look_up() {
    current_ = false;
    // Counted before the look-up: a change that the drop of the old value
    // makes is seen at the next use.
    const std::uint64_t seen = changes_so_far();
    value_ = py::borrow(find_in(namespace_, name_.borrow()));
    seen_ = seen;
    current_ = true;
    return value_.ptr();
}

} // namespace interpreter

#endif

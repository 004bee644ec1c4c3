#include "names.hpp"

namespace escalon {

namespace {

// Called before each change of a watched namespace; the change may not be
// refused, and nothing is raised.
int count_change(PyDict_WatchEvent, PyObject *, PyObject *, PyObject *) {
    namespace_changes.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// An interpreter has only eight dictionary watchers, so all the lookups and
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

Global::Global(py::handle module, Name which)
    : module_(module), namespace_(PyModule_GetDict(module.ptr())),
      name_(py::borrow(name(module, which))) {
    NamespaceWatcher().watch(namespace_);
}

py::handle Global::look_up() {
    current_ = false;
    const std::uint64_t seen = changes_so_far();
    // Only a name the namespace itself holds is kept; the built-ins may change.
    PyObject *value = find_in(namespace_, name_.borrow());
    current_ = value != nullptr;
    seen_ = seen;
    value_ = current_ ? py::borrow(value) : global(module_, name_.borrow());
    return value_.borrow();
}

Attribute::Attribute(py::handle name) : name_(py::borrow(name)) {
}

py::handle Attribute::look_up(py::handle owner) {
    owner_ = py::object();
    // Only what a plain module's namespace holds is kept; a module's
    // __getattr__ or another owner's lookup may answer differently each time.
    PyObject *namespace_ =
        PyModule_CheckExact(owner.ptr()) ? PyModule_GetDict(owner.ptr()) : nullptr;
    if (namespace_ != nullptr)
        watcher_.watch(namespace_);
    const std::uint64_t seen = changes_so_far();
    PyObject *value = namespace_ ? find_in(namespace_, name_.borrow()) : nullptr;
    owner_ = value ? py::borrow(owner) : py::object();
    seen_ = seen;
    value_ = value ? py::borrow(value) : checked(PyObject_GetAttr(owner.ptr(), name_.ptr()));
    return value_.borrow();
}

void print_line(const char *text) {
    print(py::str(text).borrow());
}

} // namespace escalon

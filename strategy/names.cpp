#include "names.hpp"

namespace escalon {

py::str name(const char *text) {
    return py::steal<py::str>(checked(PyUnicode_InternFromString(text)).release());
}

static PyObject *find_in(PyObject *dict, py::handle name) {
    PyObject *value = PyDict_GetItemWithError(dict, name.ptr());
    if (value == nullptr && PyErr_Occurred())
        raise_pending();
    return value;
}

py::object global(py::handle module, py::handle name) {
    PyObject *value = find_in(PyModule_GetDict(module.ptr()), name);
    if (value == nullptr)
        value = find_in(PyEval_GetBuiltins(), name);
    if (value == nullptr) {
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", name.ptr());
        raise_pending();
    }
    return py::borrow(value);
}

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
    if (PyObject *known = find_in(store, key)) {
        const long id = PyLong_AsLong(known);
        if (id == -1 && PyErr_Occurred())
            raise_pending();
        return static_cast<int>(id);
    }
    const int id = PyDict_AddWatcher(count_change);
    check_status(id);
    check_status(PyDict_SetItem(store, key.ptr(), py::int_(id).ptr()));
    return id;
}

} // namespace

NamespaceWatcher::NamespaceWatcher() : id_(watcher_of_interpreter()) {
}

Global::Global(py::handle module, const char *text)
    : module_(module), namespace_(PyModule_GetDict(module.ptr())), name_(name(text)) {
    NamespaceWatcher().watch(namespace_);
}

py::handle Global::look_up() {
    current_ = false;
    const std::uint64_t seen = changes_so_far();
    // Only a name the namespace itself holds is kept; the built-ins may change.
    PyObject *value = find_in(namespace_, name_);
    current_ = value != nullptr;
    seen_ = seen;
    value_ = current_ ? py::borrow(value) : global(module_, name_);
    return value_;
}

Attribute::Attribute(const char *text) : name_(name(text)) {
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
    PyObject *value = namespace_ ? find_in(namespace_, name_) : nullptr;
    owner_ = value ? py::borrow(owner) : py::object();
    seen_ = seen;
    value_ = value ? py::borrow(value) : checked(PyObject_GetAttr(owner.ptr(), name_.ptr()));
    return value_;
}

void print_line(const char *text) {
    print(py::str(text));
}

} // namespace escalon

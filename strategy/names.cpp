#include "names.hpp"

namespace escalon {

py::str name(const char *text) {
    return py::reinterpret_steal<py::str>(checked(PyUnicode_InternFromString(text)).release());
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
    return py::reinterpret_borrow<py::object>(value);
}

Global::Global(py::handle module, const char *text)
    : module_(module), namespace_(PyModule_GetDict(module.ptr())), name_(name(text)) {
}

py::handle Global::look_up() {
    current_ = false;
    const std::uint64_t version = version_of(namespace_);
    // Only a name the namespace itself holds is kept; the built-ins may change.
    PyObject *value = find_in(namespace_, name_);
    current_ = value != nullptr;
    version_ = version;
    value_ = current_ ? py::reinterpret_borrow<py::object>(value) : global(module_, name_);
    return value_;
}

Attribute::Attribute(const char *text) : name_(name(text)) {
}

py::handle Attribute::look_up(py::handle owner) {
    owner_ = py::object();
    // Only what a plain module's namespace holds is kept; a module's
    // __getattr__ or another owner's lookup may answer differently each time.
    namespace_ = PyModule_CheckExact(owner.ptr()) ? PyModule_GetDict(owner.ptr()) : nullptr;
    const std::uint64_t version = namespace_ ? version_of(namespace_) : 0;
    PyObject *value = namespace_ ? find_in(namespace_, name_) : nullptr;
    owner_ = value ? py::reinterpret_borrow<py::object>(owner) : py::object();
    version_ = version;
    value_ = value ? py::reinterpret_borrow<py::object>(value)
                   : checked(PyObject_GetAttr(owner.ptr(), name_.ptr()));
    return value_;
}

void print_line(const char *text) {
    print(py::str(text));
}

} // namespace escalon

#include "names.hpp"

#include <vector>

namespace escalon {

py::object checked(PyObject *result) {
    if (result == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

py::str name(const char *text) {
    return py::reinterpret_steal<py::str>(checked(PyUnicode_InternFromString(text)).release());
}

static PyObject *find_in(PyObject *dict, py::handle name) {
    PyObject *value = PyDict_GetItemWithError(dict, name.ptr());
    if (value == nullptr && PyErr_Occurred())
        throw py::error_already_set();
    return value;
}

py::object global(py::handle module, py::handle name) {
    PyObject *value = find_in(PyModule_GetDict(module.ptr()), name);
    if (value == nullptr)
        value = find_in(PyEval_GetBuiltins(), name);
    if (value == nullptr) {
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", name.ptr());
        throw py::error_already_set();
    }
    return py::reinterpret_borrow<py::object>(value);
}

py::object attribute(py::handle owner, py::handle name) {
    if (PyModule_CheckExact(owner.ptr())) {
        if (PyObject *value = find_in(PyModule_GetDict(owner.ptr()), name))
            return py::reinterpret_borrow<py::object>(value);
    }
    return checked(PyObject_GetAttr(owner.ptr(), name.ptr()));
}

py::object builtin(const char *text) {
    PyObject *value = PyDict_GetItemString(PyEval_GetBuiltins(), text);
    if (value == nullptr) {
        PyErr_Format(PyExc_NameError, "name '%s' is not defined", text);
        throw py::error_already_set();
    }
    return py::reinterpret_borrow<py::object>(value);
}

py::object call(py::handle function, std::initializer_list<py::handle> arguments) {
    std::vector<PyObject *> raw;
    raw.reserve(arguments.size());
    for (py::handle argument : arguments)
        raw.push_back(argument.ptr());
    return checked(PyObject_Vectorcall(function.ptr(), raw.data(), raw.size(), nullptr));
}

bool truth(py::handle value) {
    int result = PyObject_IsTrue(value.ptr());
    if (result < 0)
        throw py::error_already_set();
    return result != 0;
}

void print_line(const char *text) {
    py::str line(text);
    call(builtin("print"), {line});
}

} // namespace escalon

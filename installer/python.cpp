#include "python.hpp"

namespace installer {

Py_ssize_t count(py::handle haystack, const char *needle) {
    py::object result = call_method(haystack, "count", {py::str(needle)});
    const Py_ssize_t value = PyLong_AsSsize_t(result.ptr());
    if (value == -1 && PyErr_Occurred())
        raise_pending();
    return value;
}

py::str string_form(py::handle value) {
    py::str empty("");
    return checked_as<py::str>(PyObject_Format(value.ptr(), empty.ptr()));
}

} // namespace installer

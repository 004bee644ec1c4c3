#include "python.hpp"

namespace installer {

Py_ssize_t count(py::handle module, py::handle haystack, const char *needle) {
    py::object result =
        call_method(haystack, name(module, Name::count), {py::str(needle).borrow()});
    return checked_integer(PyLong_AsSsize_t(result.ptr()));
}

py::str string_form(py::handle value) {
    py::str empty("");
    return checked_as<py::str>(PyObject_Format(value.ptr(), empty.ptr()));
}

py::object standard_module(const char *module_name) {
    return checked(PyImport_ImportModule(module_name));
}

} // namespace installer

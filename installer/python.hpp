// The few interpreter operations the installer is written in.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <new>

namespace installer {

namespace py = pybind11;

// Turns a NULL result of the C API into the pending Python exception.
py::object checked(PyObject *result);

// The same for a result known to be of type T.
template <class T> T checked_as(PyObject *result) {
    return py::reinterpret_steal<T>(checked(result).release());
}

// A built-in by name, fetched when it is needed, as a Python function would.
py::object builtin(const char *name);

py::object call(py::handle function, std::initializer_list<py::handle> arguments);

py::object call_method(py::handle owner, const char *method,
                       std::initializer_list<py::handle> arguments);

bool truth(py::handle value);

// `needle in haystack`, with Python's TypeError for a needle the haystack refuses.
bool contains(py::handle haystack, py::handle needle);

// `haystack.count(needle)`.
Py_ssize_t count(py::handle haystack, const char *needle);

// `format(value, "")`, the string form an f-string gives.
py::str string_form(py::handle value);

// `print(text)` through the interpreter's own print.
void print(py::handle text);

// Binds required parameters given by position or keyword, and refuses a wrong
// call with the TypeError Python gives for a function of required parameters.
bool bind_arguments(const char *function, const char *const *names, std::size_t size,
                    PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames, PyObject **bound);

template <std::size_t N> struct Arguments {
    std::array<PyObject *, N> values{};

    bool bind(const char *function, const std::array<const char *, N> &names, PyObject *const *args,
              Py_ssize_t nargs, PyObject *kwnames) {
        return bind_arguments(function, names.data(), N, args, nargs, kwnames, values.data());
    }
    py::handle operator[](std::size_t index) const { return values[index]; }
};

// Any C++ failure inside becomes the Python exception it stands for.
template <class Body> void as_python(Body &&body) {
    try {
        body();
    } catch (py::error_already_set &) {
        throw;
    } catch (py::builtin_exception &error) {
        error.set_error();
        throw py::error_already_set();
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
        throw py::error_already_set();
    }
}

// The boundary of every module function: the Python exception raised inside
// reaches the caller as the very same object.
template <class Body> PyObject *guarded(Body &&body) noexcept {
    try {
        as_python(body);
        Py_RETURN_NONE;
    } catch (py::error_already_set &error) {
        error.restore();
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unexpected C++ exception");
    }
    return nullptr;
}

} // namespace installer

// The interpreter operations both modules are written in, and the boundary
// through which every module function returns to Python.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <new>
#include <span>
#include <type_traits>

namespace interpreter {

namespace py = pybind11;

// Turns a NULL result of the C API into the pending Python exception.
py::object checked(PyObject *result);

// The same for a result known to be of type T.
template <class T> T checked_as(PyObject *result) {
    return py::reinterpret_steal<T>(checked(result).release());
}

// A built-in by name (round, range, print, open ...), fetched when needed.
py::object builtin(const char *name);

py::object call(py::handle function, std::initializer_list<py::handle> arguments);

py::object call_method(py::handle owner, const char *method,
                       std::initializer_list<py::handle> arguments);

bool truth(py::handle value);

// `needle in haystack`, with Python's TypeError for a needle the haystack refuses.
bool contains(py::handle haystack, py::handle needle);

// `print(text)` through the interpreter's own print.
void print(py::handle text);

// Binds parameters given by position or keyword, the first `required` of them
// required and the rest left NULL when not given, and refuses a wrong call with
// the TypeError Python gives.
bool bind_arguments(const char *function, std::span<const char *const> names, std::size_t required,
                    PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames,
                    std::span<PyObject *> bound);

template <std::size_t N> struct Arguments {
    std::array<PyObject *, N> values{};

    bool bind(const char *function, const std::array<const char *, N> &names, PyObject *const *args,
              Py_ssize_t nargs, PyObject *kwnames, std::size_t required = N) {
        return bind_arguments(function, names, required, args, nargs, kwnames, values);
    }
    py::handle operator[](std::size_t index) const { return values[index]; }
};

// Any C++ failure inside becomes the Python exception it stands for.
template <class Body> decltype(auto) as_python(Body &&body) {
    try {
        return body();
    } catch (py::error_already_set &) {
        throw;
    } catch (py::builtin_exception &error) {
        error.set_error();
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    }
    throw py::error_already_set();
}

// The boundary of every module function: a Python exception raised inside
// reaches the caller as the very same object. A body without a result gives None.
template <class Body> PyObject *guarded(Body &&body) noexcept {
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            as_python(body);
            Py_RETURN_NONE;
        } else {
            return as_python(body).release().ptr();
        }
    } catch (py::error_already_set &error) {
        error.restore();
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unexpected C++ exception");
    }
    return nullptr;
}

} // namespace interpreter

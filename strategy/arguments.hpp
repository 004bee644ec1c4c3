// Required parameters by position or keyword, refused the way Python refuses a
// wrong call to a function of only required parameters.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <span>

namespace escalon {

bool bind_arguments(const char *function, std::span<const char *const> names, PyObject *const *args,
                    Py_ssize_t nargs, PyObject *kwnames, std::span<PyObject *> bound);

template <std::size_t N> struct Arguments {
    std::array<PyObject *, N> values{};

    bool bind(const char *function, const std::array<const char *, N> &names, PyObject *const *args,
              Py_ssize_t nargs, PyObject *kwnames) {
        return bind_arguments(function, names, args, nargs, kwnames, values);
    }
    PyObject *operator[](std::size_t index) const { return values[index]; }
};

} // namespace escalon

// Text inserted after the first line that holds an anchor.
#pragma once

#include <Python.h>

namespace installer {

PyObject *add_code_after_line(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                              PyObject *kwnames);
PyObject *add_code_after_two_lines(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                                   PyObject *kwnames);
PyObject *add_code_after_three_lines(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                                     PyObject *kwnames);

} // namespace installer

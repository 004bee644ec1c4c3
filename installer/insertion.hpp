// Text inserted after the first line that holds an anchor.
#pragma once

#include "python.hpp"

namespace installer {

// Prints an error of the `Exception` family as the insertion functions report
// it: "An error occurred: <error>".
void report_error(py::handle error);

PyObject *add_code_after_line(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                              PyObject *kwnames);
PyObject *add_code_after_two_lines(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                                   PyObject *kwnames);
PyObject *add_code_after_three_lines(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                                     PyObject *kwnames);

} // namespace installer

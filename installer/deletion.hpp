// Blocks of lines removed from a marker line to the line that closes it.
#pragma once

#include <Python.h>

namespace installer {

PyObject *delete_blocks_from_html_file(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                                       PyObject *kwnames);
PyObject *delete_blocks_from_js_file(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                                     PyObject *kwnames);

} // namespace installer

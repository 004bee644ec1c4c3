// The goal probability from 10000 simulated runs, and the base unit search.
#pragma once

#include <Python.h>

namespace escalon {

PyObject *percentage_function(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                              PyObject *kwnames);

PyObject *optimal_base_unit_function(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                                     PyObject *kwnames);

} // namespace escalon

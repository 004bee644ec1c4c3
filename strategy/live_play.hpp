// Escalon_Strategy: plays for real at one table until the goal, the loss limit
// or the table limit stops it, then closes the run.
#pragma once

#include <Python.h>

namespace escalon {

PyObject *strategy_function(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                            PyObject *kwnames);

} // namespace escalon

// round_to_cents(buffer of doubles) -> bytes: each value rounded as the
// strategy's fast path rounds it, with the built-in round where it declines.
#include "money.hpp"

#include <cstring>
#include <vector>

namespace {

PyObject *round_many(PyObject *, PyObject *buffer) {
    return escalon::guarded([&] {
        Py_buffer view;
        if (PyObject_GetBuffer(buffer, &view, PyBUF_SIMPLE) < 0)
            interpreter::raise_pending();
        std::vector<double> values(static_cast<std::size_t>(view.len) / sizeof(double));
        std::memcpy(values.data(), view.buf, values.size() * sizeof(double));
        PyBuffer_Release(&view);
        const escalon::Rounder round;
        for (double &value : values) {
            if (auto rounded = escalon::round_to_cents(value))
                value = *rounded;
            else
                value = PyFloat_AsDouble(round(py::float_(value)).ptr());
        }
        return py::object(py::bytes(reinterpret_cast<const char *>(values.data()),
                                    values.size() * sizeof(double)));
    });
}

PyObject *declines(PyObject *, PyObject *value) {
    const double x = PyFloat_AsDouble(value);
    if (x == -1.0 && PyErr_Occurred())
        return nullptr;
    return PyBool_FromLong(!escalon::round_to_cents(x).has_value());
}

PyMethodDef functions[] = {
    {"round_to_cents", round_many, METH_O, nullptr},
    {"declines", declines, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot slots[] = {
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "_escalon_rounding_probe",
    nullptr,
    0,
    functions,
    slots,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

PyMODINIT_FUNC PyInit__escalon_rounding_probe() {
    return PyModuleDef_Init(&definition);
}

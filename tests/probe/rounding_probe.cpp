// round_to_cents(buffer of doubles) -> bytes: each value rounded as the
// strategy's fast path rounds it, with the built-in round where it declines.
#include "money.hpp"

#include <cstring>
#include <vector>

namespace {

PyObject *round_many(PyObject *, PyObject *buffer) {
    return escalon::guarded([&] {
        Py_buffer view;
        // PyBUF_SIMPLE asks for plain contiguous bytes and no item format, so the caller must pass
        // native doubles; other item types would be reinterpreted, not converted.
        if (PyObject_GetBuffer(buffer, &view, PyBUF_SIMPLE) < 0)
            interpreter::raise_pending();
        // The division rounds down, so a trailing partial double is dropped: 20 bytes give two
        // values and a result of 16 bytes. Working on a copy leaves the caller's buffer unchanged
        // and lets the view be released before any rounding.
        std::vector<double> values(static_cast<std::size_t>(view.len) / sizeof(double));
        std::memcpy(values.data(), view.buf, values.size() * sizeof(double));
        PyBuffer_Release(&view);
        const escalon::Rounder round;
        for (double &value : values) {
            if (auto rounded = escalon::round_to_cents(value))
                value = *rounded;
            else
                value = PyFloat_AsDouble(round(py::float_(value).borrow()).ptr());
        }
        return py::object(py::bytes(reinterpret_cast<const char *>(values.data()),
                                    values.size() * sizeof(double)));
    });
}

PyObject *declines(PyObject *, PyObject *value) {
    const double x = PyFloat_AsDouble(value);
    // -1.0 is both a valid input and PyFloat_AsDouble's error result; only a pending exception
    // tells them apart.
    if (x == -1.0 && PyErr_Occurred())
        return nullptr;
    // True marks the values for which round_many falls back on the built-in round.
    return PyBool_FromLong(!escalon::round_to_cents(x).has_value());
}

PyMethodDef functions[] = {
    {.ml_name = "round_to_cents", .ml_meth = round_many, .ml_flags = METH_O},
    {.ml_name = "declines", .ml_meth = declines, .ml_flags = METH_O},
    {},
};

PyModuleDef_Slot slots[] = {
    {.slot = Py_mod_multiple_interpreters, .value = Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {.slot = 0, .value = nullptr},
};

PyModuleDef definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "_escalon_rounding_probe",
    .m_methods = functions,
    .m_slots = slots,
};

} // namespace

PyMODINIT_FUNC PyInit__escalon_rounding_probe() {
    return PyModuleDef_Init(&definition);
}

/*
 * Works on amounts through Python's number and comparison protocols, so each type keeps its own
 * rules, and converts exact ints and floats to and from Fast.
 */
#include "money.hpp"

namespace escalon {

py::object add(py::handle a, py::handle b) {
    return checked(PyNumber_Add(a.ptr(), b.ptr()));
}

py::object subtract(py::handle a, py::handle b) {
    return checked(PyNumber_Subtract(a.ptr(), b.ptr()));
}

py::object multiply(py::handle a, py::handle b) {
    return checked(PyNumber_Multiply(a.ptr(), b.ptr()));
}

bool less(py::handle a, py::handle b) {
    return compare(a, b, Py_LT);
}
bool less_equal(py::handle a, py::handle b) {
    return compare(a, b, Py_LE);
}
bool greater(py::handle a, py::handle b) {
    return compare(a, b, Py_GT);
}
bool greater_equal(py::handle a, py::handle b) {
    return compare(a, b, Py_GE);
}

// The builtin is looked up once, so one Rounder keeps the same round function for its whole life.
Rounder::Rounder() : round_(builtin("round")), two_(checked(PyLong_FromLong(2))) {
}

py::object Rounder::operator()(py::handle value) const {
    return call(round_.borrow(), {value, two_.borrow()});
}

// A bool is a subclass of int, so it is declined like any other subclass.
std::optional<Fast> Fast::from(py::handle value) {
    PyObject *object = value.ptr();
    if (PyFloat_CheckExact(object))
        return real(PyFloat_AsDouble(object));
    if (PyLong_CheckExact(object)) {
        if (auto small = small_int_value(object))
            return integer(*small);
        int overflow = 0;
        const long long wide = PyLong_AsLongLongAndOverflow(object, &overflow);
        // -1 is also a valid value, and means failure only with an error pending. An int of 2**63
        // sets overflow and ends as nullopt.
        if (overflow == 0 && !(wide == -1 && PyErr_Occurred()))
            return integer(wide);
        PyErr_Clear();
    }
    return std::nullopt;
}

py::object Fast::object() const {
    return checked(is_integer ? PyLong_FromLongLong(i) : PyFloat_FromDouble(d));
}

} // namespace escalon

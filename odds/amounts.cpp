#include "amounts.hpp"

#include <cmath>
#include <limits>

namespace escalon_odds {

namespace {

// A session's working memory may take this much.
constexpr std::size_t memory_limit = std::size_t{1} << 30;
// A Decimal's exponent is turned into 10**exponent; beyond this it would take long.
constexpr long longest_decimal = 1000;

py::object attribute(const char *module, const char *name) {
    py::object imported = checked(PyImport_ImportModule(module));
    return checked(PyObject_GetAttrString(imported.ptr(), name));
}

[[noreturn]] void refuse(PyObject *type, const char *what, py::handle value, const char *why) {
    PyErr_Format(type, "%s %R %s", what, value.ptr(), why);
    raise_pending();
}

bool is_instance(py::handle value, py::handle type) {
    const int result = PyObject_IsInstance(value.ptr(), type.ptr());
    check_status(result);
    return result != 0;
}

py::int_ hundred() {
    return py::int_(100);
}

// A float is a whole number of cents when it is the float nearest to one.
py::object float_cents(const char *what, py::handle value) {
    if (!std::isfinite(PyFloat_AsDouble(value.ptr())))
        refuse(PyExc_ValueError, what, value, "is not an amount of money");
    py::object exact = call(attribute("fractions", "Fraction"), {value});
    py::object cents =
        call(builtin("round"), {checked(PyNumber_Multiply(exact.ptr(), hundred().ptr()))});
    py::object back = checked(PyNumber_TrueDivide(cents.ptr(), hundred().ptr()));
    if (!truth(checked(PyObject_RichCompare(back.ptr(), value.ptr(), Py_EQ))))
        refuse(PyExc_ValueError, what, value, "has more than two decimals");
    return cents;
}

py::object exact_cents(const char *what, py::handle value, bool is_decimal) {
    if (is_decimal) {
        if (!truth(call_method(value, "is_finite", {})))
            refuse(PyExc_ValueError, what, value, "is not an amount of money");
        const long digits = PyLong_AsLong(call_method(value, "adjusted", {}).ptr());
        if (digits == -1 && PyErr_Occurred())
            raise_pending();
        if (digits > longest_decimal)
            refuse(PyExc_ValueError, what, value, "is too large an amount of money");
        if (digits < -longest_decimal && !truth(call_method(value, "is_zero", {})))
            refuse(PyExc_ValueError, what, value, "has more than two decimals");
    }
    py::object exact = call(attribute("fractions", "Fraction"), {value});
    py::object cents = checked(PyNumber_Multiply(exact.ptr(), hundred().ptr()));
    py::object denominator = checked(PyObject_GetAttrString(cents.ptr(), "denominator"));
    if (!truth(checked(PyObject_RichCompare(denominator.ptr(), py::int_(1).ptr(), Py_EQ))))
        refuse(PyExc_ValueError, what, value, "has more than two decimals");
    return checked(PyObject_GetAttrString(cents.ptr(), "numerator"));
}

py::object cents_of(const char *what, py::handle value) {
    if (PyFloat_Check(value.ptr()))
        return float_cents(what, value);
    if (PyLong_Check(value.ptr()))
        return checked(PyNumber_Multiply(value.ptr(), hundred().ptr()));
    const bool is_decimal = is_instance(value, attribute("decimal", "Decimal"));
    if (is_decimal || is_instance(value, attribute("numbers", "Rational")))
        return exact_cents(what, value, is_decimal);
    PyErr_Format(PyExc_TypeError, "%s must be an int, float, Decimal or Fraction, not %s", what,
                 Py_TYPE(value.ptr())->tp_name);
    raise_pending();
}

// A count beyond 64 bits is too large to hold anyway, and below zero as
// good as any negative count.
std::int64_t clamped(py::handle count) {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(count.ptr(), &overflow);
    if (value == -1 && PyErr_Occurred())
        raise_pending();
    if (overflow != 0)
        return overflow > 0 ? std::numeric_limits<std::int64_t>::max() : -1;
    return value;
}

int zeros_of(py::handle zeros) {
    if (!PyLong_Check(zeros.ptr())) {
        PyErr_Format(PyExc_TypeError, "zeros must be an int, not %s",
                     Py_TYPE(zeros.ptr())->tp_name);
        raise_pending();
    }
    const long count = PyLong_AsLong(zeros.ptr());
    if (count == -1 && PyErr_Occurred())
        PyErr_Clear();
    if (count != 1 && count != 2)
        refuse(PyExc_ValueError, "zeros", zeros, "must be 1 or 2");
    return static_cast<int>(count);
}

} // namespace

Scaled scale(const Amounts &amounts) {
    py::object unit = cents_of("base_unit", amounts.base_unit);
    cents_of("initial_balance", amounts.initial_balance);
    py::object goal = cents_of("goal", amounts.goal);
    py::object max_loss = cents_of("max_loss", amounts.max_loss);
    const int zeros = zeros_of(amounts.zeros);
    if (!truth(checked(PyObject_RichCompare(unit.ptr(), py::int_(0).ptr(), Py_GT))))
        refuse(PyExc_ValueError, "base_unit", amounts.base_unit, "must be more than 0");
    // ceil(goal / unit) is -((-goal) // unit).
    py::object minus_goal = checked(PyNumber_Negative(goal.ptr()));
    py::object goal_units = checked(
        PyNumber_Negative(checked(PyNumber_FloorDivide(minus_goal.ptr(), unit.ptr())).ptr()));
    py::object loss_room = checked(PyNumber_FloorDivide(max_loss.ptr(), unit.ptr()));
    const Session session{clamped(loss_room), clamped(goal_units), zeros};
    const auto memory = working_memory(session);
    if (!memory || *memory > memory_limit) {
        PyErr_Format(PyExc_ValueError,
                     "goal %R and max_loss %R at base_unit %R make a state space too large to "
                     "hold: more than %zu MiB",
                     amounts.goal.ptr(), amounts.max_loss.ptr(), amounts.base_unit.ptr(),
                     memory_limit >> 20);
        raise_pending();
    }
    const double unit_money =
        PyFloat_AsDouble(checked(PyNumber_TrueDivide(unit.ptr(), hundred().ptr())).ptr());
    if (unit_money == -1.0 && PyErr_Occurred())
        raise_pending();
    return {session, unit_money};
}

} // namespace escalon_odds

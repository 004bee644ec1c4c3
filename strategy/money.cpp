#include "money.hpp"

#include <cmath>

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

static bool compare(py::handle a, py::handle b, int op) {
    return truth(checked(PyObject_RichCompare(a.ptr(), b.ptr(), op)));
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

Rounder::Rounder() : round_(builtin("round")), two_(checked(PyLong_FromLong(2))) {
}

py::object Rounder::operator()(py::handle value) const {
    return call(round_, {value, two_});
}

std::optional<double> round_to_cents(double x) {
    constexpr double whole = 4503599627370496.0;      // 2**52: every double from here on is whole
    constexpr double exact_limit = 90071992547409.92; // 2**53 / 100
    const double magnitude = std::fabs(x);
    if (!std::isfinite(x) || magnitude >= whole)
        return x;
    if (magnitude >= exact_limit)
        return std::nullopt;
    if (magnitude == 0.0)
        return x;
    // magnitude = mantissa * 2**exponent exactly, so 100 * magnitude is an exact
    // integer scaled by a power of two; round it half to even, as Python does.
    int exponent = 0;
    const double fraction = std::frexp(magnitude, &exponent);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const std::uint64_t scaled = mantissa * 100U;
    const int shift = 53 - exponent;
    std::uint64_t cents = 0;
    if (shift < 64) {
        cents = scaled >> shift;
        const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1U);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (rest > half || (rest == half && (cents & 1U) != 0))
            ++cents;
    }
    return std::copysign(static_cast<double>(cents) / 100.0, x);
}

std::optional<Fast> Fast::from(py::handle value) {
    PyObject *object = value.ptr();
    if (PyFloat_CheckExact(object))
        return real(PyFloat_AS_DOUBLE(object));
    if (PyLong_CheckExact(object)) {
        int overflow = 0;
        const long long number = PyLong_AsLongLongAndOverflow(object, &overflow);
        if (overflow == 0 && !(number == -1 && PyErr_Occurred()))
            return integer(number);
        PyErr_Clear();
    }
    return std::nullopt;
}

py::object Fast::object() const {
    return checked(kind == Kind::integer ? PyLong_FromLongLong(i) : PyFloat_FromDouble(d));
}

// An int meets a float as Python's float(int): exact up to 2**53.
static std::optional<double> as_real(Fast x) {
    if (x.kind == Fast::Kind::real)
        return x.d;
    constexpr std::int64_t exact = std::int64_t{1} << 53;
    if (x.i > exact || x.i < -exact)
        return std::nullopt;
    return static_cast<double>(x.i);
}

template <class IntegerOp, class RealOp>
static std::optional<Fast> arithmetic(Fast a, Fast b, IntegerOp on_integers, RealOp on_reals) {
    if (a.kind == Fast::Kind::integer && b.kind == Fast::Kind::integer) {
        std::int64_t result = 0;
        if (on_integers(a.i, b.i, &result))
            return std::nullopt;
        return Fast::integer(result);
    }
    auto x = as_real(a);
    auto y = as_real(b);
    if (!x || !y)
        return std::nullopt;
    return Fast::real(on_reals(*x, *y));
}

std::optional<Fast> add(Fast a, Fast b) {
    return arithmetic(
        a, b, [](auto x, auto y, auto *r) { return __builtin_add_overflow(x, y, r); },
        [](double x, double y) { return x + y; });
}

std::optional<Fast> subtract(Fast a, Fast b) {
    return arithmetic(
        a, b, [](auto x, auto y, auto *r) { return __builtin_sub_overflow(x, y, r); },
        [](double x, double y) { return x - y; });
}

std::optional<Fast> multiply(Fast a, Fast b) {
    return arithmetic(
        a, b, [](auto x, auto y, auto *r) { return __builtin_mul_overflow(x, y, r); },
        [](double x, double y) { return x * y; });
}

std::optional<Fast> round_to_cents(Fast x) {
    if (x.kind == Fast::Kind::integer)
        return x;
    auto rounded = round_to_cents(x.d);
    if (!rounded)
        return std::nullopt;
    return Fast::real(*rounded);
}

template <class Op> static std::optional<bool> comparison(Fast a, Fast b, Op op) {
    if (a.kind == Fast::Kind::integer && b.kind == Fast::Kind::integer)
        return op(a.i, b.i);
    auto x = as_real(a);
    auto y = as_real(b);
    if (!x || !y)
        return std::nullopt;
    return op(*x, *y);
}

std::optional<bool> less(Fast a, Fast b) {
    return comparison(a, b, [](auto x, auto y) { return x < y; });
}

std::optional<bool> greater(Fast a, Fast b) {
    return comparison(a, b, [](auto x, auto y) { return x > y; });
}

std::optional<bool> greater_equal(Fast a, Fast b) {
    return comparison(a, b, [](auto x, auto y) { return x >= y; });
}

} // namespace escalon

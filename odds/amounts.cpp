#include "amounts.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace escalon_odds {

namespace {

// A Decimal whose leading digit is above 10**this is refused as too large: no
// session needs such amounts, and its cents stay quick to convert.
constexpr long long longest_decimal = 1000;

bool is_instance(py::handle value, py::handle type) {
    const int result = PyObject_IsInstance(value.ptr(), type.ptr());
    check_status(result);
    return result != 0;
}

// The interpreter turns an int of more digits than this into text only when
// its limit is raised (sys.set_int_max_str_digits); 14284 bits hold 4300 digits.
constexpr long long longest_shown_digits = 4300;
constexpr long long longest_shown_bits = 14284;

// type.method(value): the type's own method, which a subclass cannot replace,
// so that a value is read as what it is, not as it says.
py::object own_method(py::handle type, const char *method, py::handle value) {
    return call(checked(PyObject_GetAttrString(type.ptr(), method)).borrow(), {value});
}

// A Decimal, of the type or a subclass: what a __class__ says does not count,
// as Decimal's own methods would refuse the value.
bool is_decimal(const StandardTypes &types, py::handle value) {
    py::object decimal = types.decimal();
    if (!decimal)
        return false;
    if (!PyType_Check(decimal.ptr()))
        return is_instance(value, decimal.borrow());
    return PyObject_TypeCheck(value.ptr(), reinterpret_cast<PyTypeObject *>(decimal.ptr())) != 0;
}

// A Decimal's sign, digits and exponent, as Decimal.as_tuple() gives them.
py::object decimal_parts(const StandardTypes &types, py::handle value) {
    return own_method(types.decimal().borrow(), "as_tuple", value);
}

py::object part(py::handle parts, Py_ssize_t index) {
    return checked(PySequence_GetItem(parts.ptr(), index));
}

Py_ssize_t digit_count(py::handle digits) {
    const Py_ssize_t count = PyTuple_Size(digits.ptr());
    if (count < 0)
        raise_pending();
    return count;
}

long long bits_of(py::handle integer) {
    return checked_integer(PyLong_AsLongLong(
        own_method(reinterpret_cast<PyObject *>(&PyLong_Type), "bit_length", integer).ptr()));
}

// The attribute, or a null object where it has none; any error but an
// AttributeError goes on.
py::object optional_attribute(py::handle owner, const char *name) {
    PyObject *value = PyObject_GetAttrString(owner.ptr(), name);
    if (value == nullptr && PyErr_ExceptionMatches(PyExc_AttributeError))
        PyErr_Clear();
    else if (value == nullptr)
        raise_pending();
    return py::steal(value);
}

// How many digits a value is written with, where that passes the interpreter's
// default limit on int text (an int, a fraction of ints, a Decimal); 0 for any
// other value.
long long long_digits(const StandardTypes &types, py::handle value) {
    long long bits = 0;
    if (PyLong_Check(value.ptr())) {
        bits = bits_of(value);
    } else if (PyFloat_Check(value.ptr())) {
        return 0;
    } else if (is_decimal(types, value)) {
        const long long digits =
            digit_count(part(decimal_parts(types, value).borrow(), 1).borrow());
        return digits > longest_shown_digits ? digits : 0;
    } else {
        py::object denominator = optional_attribute(value, "denominator");
        py::object numerator = denominator ? optional_attribute(value, "numerator") : py::object();
        for (py::handle integer : {numerator.borrow(), denominator.borrow()}) {
            if (integer && PyLong_Check(integer.ptr()))
                bits = std::max(bits, bits_of(integer));
        }
    }
    if (bits <= longest_shown_bits)
        return 0;
    return static_cast<long long>(static_cast<double>(bits) * std::log10(2.0)) + 1;
}

py::int_ hundred() {
    return py::int_(100);
}

// round(value) or round(value, digits) as the built-in rounds: by the
// __round__ of the value's type, not through builtins.round, which a host may
// rebind.
py::object rounded(py::handle value, py::handle digits = {}) {
    py::object method = checked(
        PyObject_GetAttrString(reinterpret_cast<PyObject *>(Py_TYPE(value.ptr())), "__round__"));
    return digits ? call(method.borrow(), {value, digits}) : call(method.borrow(), {value});
}

// round() of the exact ratio: to the nearest int, half to even, as it
// rounds a Fraction.
py::object rounded_ratio(py::handle numerator, py::handle denominator) {
    py::object split = checked(PyNumber_Divmod(numerator.ptr(), denominator.ptr()));
    py::object floor = part(split.borrow(), 0);
    py::object twice_rest =
        checked(PyNumber_Multiply(part(split.borrow(), 1).ptr(), py::int_(2).ptr()));
    const bool odd = compare(checked(PyNumber_And(floor.ptr(), py::int_(1).ptr())).borrow(),
                             py::int_(0).borrow(), Py_NE);
    if (compare(twice_rest.borrow(), denominator, Py_GT) ||
        (odd && compare(twice_rest.borrow(), denominator, Py_EQ)))
        return checked(PyNumber_Add(floor.ptr(), py::int_(1).ptr()));
    return floor;
}

// A float is a whole number of cents when it is the float nearest to one: its
// exact value in cents, rounded, over 100 is the float again. Read from its
// ratio of ints, as a Fraction of it would be, so that a float brings in no
// fractions module (and a call with four float amounts takes 4.4 us, not the
// 14.6 us of Fractions). What is read is the float a subclass holds, not what
// its methods say.
py::object float_cents(const StandardTypes &types, const char *what, py::handle value) {
    const double amount = PyFloat_AsDouble(value.ptr());
    if (!std::isfinite(amount))
        refuse(types, PyExc_ValueError, what, value, "is not an amount of money");
    const py::float_ number(amount);
    py::object ratio = call_method(number.borrow(), "as_integer_ratio", {});
    py::object cents = rounded_ratio(
        checked(PyNumber_Multiply(part(ratio.borrow(), 0).ptr(), hundred().ptr())).borrow(),
        part(ratio.borrow(), 1).borrow());
    py::object back = checked(PyNumber_TrueDivide(cents.ptr(), hundred().ptr()));
    if (!compare(back.borrow(), number.borrow(), Py_EQ))
        refuse(types, PyExc_ValueError, what, value, "has more than two decimals");
    return cents;
}

py::object rational_cents(const StandardTypes &types, const char *what, py::handle value) {
    py::object exact = call(types.fraction().borrow(), {value});
    py::object cents = checked(PyNumber_Multiply(exact.ptr(), hundred().ptr()));
    py::object denominator = checked(PyObject_GetAttrString(cents.ptr(), "denominator"));
    if (!compare(denominator.borrow(), py::int_(1).borrow(), Py_EQ))
        refuse(types, PyExc_ValueError, what, value, "has more than two decimals");
    return checked(PyObject_GetAttrString(cents.ptr(), "numerator"));
}

// An exponent beyond 64 bits (the pure-Python decimal has no bound) is as far
// out of reach as the largest one of its sign.
long long saturated(py::handle exponent) {
    int overflow = 0;
    const long long value =
        checked_integer(PyLong_AsLongLongAndOverflow(exponent.ptr(), &overflow));
    if (overflow != 0)
        return overflow > 0 ? std::numeric_limits<long long>::max()
                            : std::numeric_limits<long long>::min();
    return value;
}

// a + b, or nullopt where it would pass the range of long long.
std::optional<long long> sum(long long a, long long b) {
    long long result = 0;
    if (__builtin_add_overflow(a, b, &result))
        return std::nullopt;
    return result;
}

// A Decimal's cents from its digits, in time linear in their number: the
// interpreter turns a coefficient into an int in quadratic time (44 s for 10**6
// digits), so only the digits down to the cents are converted, at most
// longest_decimal + 3 of them once trailing zeros are dropped. The digits are
// Decimal's own reading of the value, whatever a subclass's methods say.
py::object decimal_cents(const StandardTypes &types, const char *what, py::handle value) {
    if (!truth(own_method(types.decimal().borrow(), "is_finite", value).borrow()))
        refuse(types, PyExc_ValueError, what, value, "is not an amount of money");
    py::object parts = decimal_parts(types, value);
    py::object sign = part(parts.borrow(), 0);
    py::object digits = part(parts.borrow(), 1);
    const long long exponent = saturated(part(parts.borrow(), 2).borrow());
    const Py_ssize_t count = digit_count(digits.borrow());
    // The exponent of the leading digit, as Decimal.adjusted() gives it.
    const auto adjusted = sum(exponent, count - 1);
    if (!adjusted || *adjusted > longest_decimal)
        refuse(types, PyExc_ValueError, what, value, "is too large an amount of money");
    Py_ssize_t kept = count;
    while (kept > 0 &&
           checked_integer(PyLong_AsLongLong(PyTuple_GetItem(digits.ptr(), kept - 1))) == 0)
        --kept;
    if (kept == 0)
        return py::int_(0);
    // The exponent of the lowest digit that is not 0, in cents: at most
    // longest_decimal + 2 here, so only a negative one can pass the range.
    const auto lowest = sum(exponent, count - kept + 2);
    if (!lowest || *lowest < 0)
        refuse(types, PyExc_ValueError, what, value, "has more than two decimals");
    py::object significant = checked(PyTuple_GetSlice(digits.ptr(), 0, kept));
    py::object shifted = py::int_(*lowest);
    py::object whole = checked(PyTuple_Pack(3, sign.ptr(), significant.ptr(), shifted.ptr()));
    return checked(PyNumber_Long(call(types.decimal().borrow(), {whole.borrow()}).ptr()));
}

} // namespace

// A value as a refusal shows it: its repr, but one too long for the
// interpreter's default limit on int text is described by its size, so that
// the message is short and the same whatever the limit.
py::object shown(const StandardTypes &types, py::handle value) {
    const long long digits = long_digits(types, value);
    if (digits > 0) {
        py::object type_name = checked(PyType_GetName(Py_TYPE(value.ptr())));
        return checked(PyUnicode_FromFormat("%U of about %lld digits", type_name.ptr(), digits));
    }
    return checked(PyObject_Repr(value.ptr()));
}

py::object refusal(const StandardTypes &types, const char *what, py::handle value,
                   const char *why) {
    return checked(PyUnicode_FromFormat("%s %U %s", what, shown(types, value).ptr(), why));
}

[[noreturn]] void refuse(const StandardTypes &types, PyObject *type, const char *what,
                         py::handle value, const char *why) {
    PyErr_SetObject(type, refusal(types, what, value, why).ptr());
    raise_pending();
}

void raise_refusal(py::handle text) {
    assert(text);
    PyErr_SetObject(PyExc_ValueError, text.ptr());
    raise_pending();
}

py::object cents_of(const StandardTypes &types, const char *what, py::handle value) {
    if (PyFloat_Check(value.ptr()))
        return float_cents(types, what, value);
    if (PyLong_Check(value.ptr())) {
        // The int a subclass holds, whatever its own arithmetic does.
        py::object integer = checked(PyNumber_Index(value.ptr()));
        return checked(PyNumber_Multiply(integer.ptr(), hundred().ptr()));
    }
    if (is_decimal(types, value))
        return decimal_cents(types, what, value);
    if (py::object rational = types.rational(); rational && is_instance(value, rational.borrow()))
        return rational_cents(types, what, value);
    raise_formatted(PyExc_TypeError, "%s must be an int, float, Decimal or Fraction, not %s", what,
                    type_name(value).text());
}

// Live play adds stakes without rounding the sum (0.1 + 0.1 + 0.1 is
// 0.30000000000000004), an ulp or so a step: 10^-11 of the amount (a
// thousandth of a cent at a million) holds every sum a run can make and still
// refuses an amount with a third decimal.
py::object live_cents(const StandardTypes &types, const char *what, py::handle value) {
    if (!PyFloat_Check(value.ptr()) || !std::isfinite(PyFloat_AsDouble(value.ptr())))
        return cents_of(types, what, value);
    py::object two_decimals = rounded(value, py::int_(2).borrow());
    const double held = PyFloat_AsDouble(value.ptr()), near = PyFloat_AsDouble(two_decimals.ptr());
    if (std::fabs(held - near) > 1e-11 * std::max(1.0, std::fabs(near)))
        refuse(types, PyExc_ValueError, what, value, "has more than two decimals");
    return cents_of(types, what, two_decimals.borrow());
}

std::int64_t clamped(py::handle count) {
    int overflow = 0;
    const long long value = checked_integer(PyLong_AsLongLongAndOverflow(count.ptr(), &overflow));
    if (overflow != 0)
        return overflow > 0 ? std::numeric_limits<std::int64_t>::max() : -1;
    return value;
}

namespace {

int zeros_of(const StandardTypes &types, py::handle zeros) {
    if (!PyLong_Check(zeros.ptr())) {
        raise_formatted(PyExc_TypeError, "zeros must be an int, not %s", type_name(zeros).text());
    }
    const long count = PyLong_AsLong(zeros.ptr());
    if (count == -1 && PyErr_Occurred())
        PyErr_Clear();
    if (count != 1 && count != 2)
        refuse(types, PyExc_ValueError, "zeros", zeros, "must be 1 or 2");
    return static_cast<int>(count);
}

// A limit: a whole number of cents above 0, or infinite for none (nullopt).
std::optional<py::object> limit_cents(const StandardTypes &types, const char *what,
                                      py::handle value) {
    if (PyFloat_Check(value.ptr()) && std::isinf(PyFloat_AsDouble(value.ptr()))) {
        if (PyFloat_AsDouble(value.ptr()) < 0)
            refuse(types, PyExc_ValueError, what, value, "must be more than 0");
        return std::nullopt;
    }
    py::object cents = cents_of(types, what, value);
    if (!compare(cents.borrow(), py::int_(0).borrow(), Py_GT))
        refuse(types, PyExc_ValueError, what, value, "must be more than 0");
    return cents;
}

py::object floor_divide(py::handle a, py::handle b) {
    return checked(PyNumber_FloorDivide(a.ptr(), b.ptr()));
}

// ceil(a / b) is -((-a) // b).
py::object ceil_divide(py::handle a, py::handle b) {
    py::object minus_a = checked(PyNumber_Negative(a.ptr()));
    return checked(PyNumber_Negative(floor_divide(minus_a.borrow(), b).ptr()));
}

struct Cents {
    py::object unit, start, goal, max_loss;
};

Cents session_cents(const StandardTypes &types, const Amounts &amounts) {
    py::object unit = cents_of(types, "base_unit", amounts.base_unit);
    py::object start = cents_of(types, "initial_balance", amounts.initial_balance);
    py::object goal = cents_of(types, "goal", amounts.goal);
    py::object max_loss = cents_of(types, "max_loss", amounts.max_loss);
    if (!compare(unit.borrow(), py::int_(0).borrow(), Py_GT))
        refuse(types, PyExc_ValueError, "base_unit", amounts.base_unit, "must be more than 0");
    return {unit, start, goal, max_loss};
}

py::object memory_refusal(const StandardTypes &types, const Amounts &amounts, const Game &game,
                          bool distribution) {
    const auto memory = working_memory(game, distribution);
    if (memory && *memory <= memory_limit)
        return {};
    return checked(PyUnicode_FromFormat(
        "goal %U and max_loss %U at base_unit %U make a state space too large to hold: more than "
        "%zu MiB",
        shown(types, amounts.goal).ptr(), shown(types, amounts.max_loss).ptr(),
        shown(types, amounts.base_unit).ptr(), memory_limit >> 20));
}

void check_memory(const StandardTypes &types, const Amounts &amounts, const Game &game,
                  bool distribution) {
    if (py::object refused = memory_refusal(types, amounts, game, distribution))
        raise_refusal(refused.borrow());
}

// The game in ticks of `tick` cents.
Game game_in_ticks(const Cents &cents, py::handle tick, int zeros, bool la_partage) {
    return Game{clamped(floor_divide(cents.max_loss.borrow(), tick).borrow()),
                clamped(ceil_divide(cents.goal.borrow(), tick).borrow()),
                clamped(floor_divide(cents.unit.borrow(), tick).borrow()),
                no_limit,
                no_limit,
                zeros,
                la_partage};
}

std::int64_t units_of(const std::optional<py::object> &limit, py::handle unit) {
    return limit ? clamped(floor_divide(limit->borrow(), unit).borrow()) : no_limit;
}

// Integers up to 2**53 are exact doubles, and one division of exact doubles
// rounds as Python's int / int does: below it the money is found without ints.
constexpr std::int64_t exact_in_double = std::int64_t{1} << 53;

bool exact(std::int64_t count) {
    return count <= exact_in_double && count >= -exact_in_double;
}

// The tick as an int, whatever a look-alike's arithmetic made of its parts:
// the session keeps nothing of the caller's.
InTicks with_tick(const StandardTypes &types, const Game &game, const Cents &cents, py::handle tick,
                  py::handle base_unit) {
    py::object tick_int = checked(PyNumber_Index(tick.ptr()));
    const std::int64_t tick_cents = clamped(tick_int.borrow());
    const bool small = exact(tick_cents);
    return {game, cents.start, std::move(tick_int),
            small ? std::optional(tick_cents) : std::nullopt,
            small ? py::object()
                  : refusal(types, "base_unit", base_unit, "makes amounts too large for a float")};
}

double over_hundred(const InTicks &in_ticks, py::handle cents) {
    PyObject *money = PyNumber_TrueDivide(cents.ptr(), hundred().ptr());
    if (money == nullptr && PyErr_ExceptionMatches(PyExc_OverflowError)) {
        PyErr_Clear();
        raise_refusal(in_ticks.too_large.borrow());
    }
    return PyFloat_AsDouble(checked(money).ptr());
}

} // namespace

double money(const InTicks &in_ticks, std::int64_t ticks) {
    std::int64_t cents = 0;
    if (in_ticks.small_tick && !__builtin_mul_overflow(ticks, *in_ticks.small_tick, &cents) &&
        exact(cents))
        return static_cast<double>(cents) / 100.0;
    return over_hundred(
        in_ticks, checked(PyNumber_Multiply(py::int_(ticks).ptr(), in_ticks.tick.ptr())).borrow());
}

double money(const InTicks &in_ticks, double ticks) {
    if (ticks == 0) // whatever the tick: a session without a spin
        return ticks;
    const double tick = in_ticks.small_tick ? static_cast<double>(*in_ticks.small_tick) / 100.0
                                            : over_hundred(in_ticks, in_ticks.tick.borrow());
    const double result = ticks * tick;
    if (!std::isfinite(result))
        raise_refusal(in_ticks.too_large.borrow());
    return result;
}

InTicks counted_in_ticks(const StandardTypes &types, const Amounts &amounts) {
    const Cents cents = session_cents(types, amounts);
    const int zeros = zeros_of(types, amounts.zeros);
    const Game game = game_in_ticks(cents, cents.unit.borrow(), zeros, false);
    check_memory(types, amounts, game, false);
    return with_tick(types, game, cents, cents.unit.borrow(), amounts.base_unit);
}

InTicks counted_in_ticks(const StandardTypes &types, const TableAmounts &table, bool distribution) {
    const Cents cents = session_cents(types, table.amounts);
    const auto stake_limit = limit_cents(types, "stake_limit", table.stake_limit);
    const auto outcome_limit = table.outcome_limit
                                   ? limit_cents(types, "outcome_limit", table.outcome_limit)
                                   : stake_limit;
    const int zeros = zeros_of(types, table.amounts.zeros);
    const int la_partage = PyObject_IsTrue(table.la_partage.ptr());
    check_status(la_partage);
    if (la_partage != 0 && zeros != 1)
        refuse(types, PyExc_ValueError, "la_partage", table.la_partage,
               "is a single-zero rule: zeros must be 1");
    // A zero returns half the stake: in cents when they are odd, else in half units.
    py::object tick = cents.unit;
    if (la_partage != 0) {
        const bool even =
            compare(checked(PyNumber_Remainder(cents.unit.ptr(), py::int_(2).ptr())).borrow(),
                    py::int_(0).borrow(), Py_EQ);
        tick = even ? floor_divide(cents.unit.borrow(), py::int_(2).borrow())
                    : py::object(py::int_(1));
    }
    Game game = game_in_ticks(cents, tick.borrow(), zeros, la_partage != 0);
    game.cap = units_of(stake_limit, cents.unit.borrow());
    game.outcome_limit = units_of(outcome_limit, cents.unit.borrow());
    check_memory(types, table.amounts, game, distribution);
    return with_tick(types, game, cents, tick.borrow(), table.amounts.base_unit);
}

py::object distribution_refusal(const StandardTypes &types, const TableAmounts &table,
                                const Game &game) {
    return memory_refusal(types, table.amounts, game, true);
}

} // namespace escalon_odds

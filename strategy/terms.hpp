// The terms a run is played on: its fixed amounts and the arithmetic they are
// worked in. ObjectTerms works the caller's own numbers through the
// interpreter; ExactTerms works exact int and float values, and any step of it
// may decline (nullopt), which then carries through to the rule's end. Both
// spell the same operations, so that each rule is written once for the two.
#pragma once

#include "money.hpp"

#include <utility>

namespace escalon {

inline constexpr long short_step = 1;
inline constexpr long long_step = 5;

// The fixed amounts borrowed from whoever holds them for the run: the caller's
// arguments in live play, the run's rounded copies in the simulated run.
struct ObjectTerms {
    using Value = py::object;
    using Number = py::object;
    using Truth = bool;

    const Rounder *rounder;
    py::handle base_unit, initial_balance, goal, max_loss;

    static constexpr bool known(const auto &) { return true; }
    static py::object value(py::object number) { return number; }
    static bool holds(bool truth) { return truth; }

    // On the numbers of the rules, which these lend for the operation.
    using Operand = const py::object &;
    py::object add(Operand a, Operand b) const { return escalon::add(a.borrow(), b.borrow()); }
    py::object subtract(Operand a, Operand b) const {
        return escalon::subtract(a.borrow(), b.borrow());
    }
    py::object multiply(Operand a, Operand b) const {
        return escalon::multiply(a.borrow(), b.borrow());
    }
    py::object round(Operand value) const { return (*rounder)(value.borrow()); }
    bool less(Operand a, Operand b) const { return escalon::less(a.borrow(), b.borrow()); }
    bool greater(Operand a, Operand b) const { return escalon::greater(a.borrow(), b.borrow()); }
    bool greater_equal(Operand a, Operand b) const {
        return escalon::greater_equal(a.borrow(), b.borrow());
    }
    // a and then(), then() asked only when a holds.
    template <class Then> bool both(bool a, Then &&then) const { return a && then(); }
    static py::object constant(long value) { return py::int_(value); }

    // Worked out at each use, as the progression writes them.
    py::object loss_floor() const { return escalon::subtract(initial_balance, max_loss); }
    py::object goal_line() const { return escalon::add(initial_balance, goal); }
    // round(base_unit, 2): the stake of a cycle's start.
    py::object unit() const { return (*rounder)(base_unit); }
    // unit(), or round(units * base_unit, 2) for more than one unit.
    py::object step(long units) const {
        return units == short_step
                   ? unit()
                   : (*rounder)(escalon::multiply(constant(units).borrow(), base_unit).borrow());
    }
};

// The exact values of a run's fixed amounts, the steps and lines worked out
// once: the same at every spin of a run.
struct ExactAmounts {
    Fast unit, five_units, initial, max_loss, goal;
    Fast loss_floor, goal_line;
};

// K is what the run knows of its values' kinds (money.hpp).
template <Kinds K> struct ExactTerms {
    using Value = Fast;
    using Number = std::optional<Fast>;
    using Truth = std::optional<bool>;

    ExactAmounts amounts;

    template <class T> static bool known(const std::optional<T> &x) { return x.has_value(); }
    static Fast value(const Number &number) { return *number; }
    static bool holds(Truth truth) { return *truth; }

    static Number add(Number a, Number b) {
        return a && b ? escalon::add<K>(*a, *b) : std::nullopt;
    }
    static Number subtract(Number a, Number b) {
        return a && b ? escalon::subtract<K>(*a, *b) : std::nullopt;
    }
    static Number multiply(Number a, Number b) {
        return a && b ? escalon::multiply<K>(*a, *b) : std::nullopt;
    }
    static Number round(Number value) { return value ? round_to_cents<K>(*value) : std::nullopt; }
    static Truth less(Number a, Number b) {
        return a && b ? escalon::less<K>(*a, *b) : std::nullopt;
    }
    static Truth greater(Number a, Number b) {
        return a && b ? escalon::greater<K>(*a, *b) : std::nullopt;
    }
    static Truth greater_equal(Number a, Number b) {
        return a && b ? escalon::greater_equal<K>(*a, *b) : std::nullopt;
    }
    template <class Then> static Truth both(Truth a, Then &&then) {
        return a && *a ? std::forward<Then>(then)() : a;
    }
    // The constant of Python's expression, as a float where the run meets it
    // only among floats; float(2) and float(0) are exact.
    static Fast constant(long value) {
        return K == Kinds::real ? Fast::real(static_cast<double>(value)) : Fast::integer(value);
    }

    Fast loss_floor() const { return amounts.loss_floor; }
    Fast goal_line() const { return amounts.goal_line; }
    Fast unit() const { return amounts.unit; }
    Fast step(long units) const { return units == short_step ? amounts.unit : amounts.five_units; }
};

} // namespace escalon

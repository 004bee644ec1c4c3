// Money is the caller's own numbers. The generic operations are Python's; the
// Fast type is a shortcut for exact int and float values that gives the very
// results Python gives, or declines so that the caller takes the generic path.
#pragma once

#include "names.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

namespace escalon {

// Python's binary operators, rich comparisons (truth-tested) and round(x, 2).
py::object add(py::handle a, py::handle b);
py::object subtract(py::handle a, py::handle b);
py::object multiply(py::handle a, py::handle b);
bool less(py::handle a, py::handle b);
bool less_equal(py::handle a, py::handle b);
bool greater(py::handle a, py::handle b);
bool greater_equal(py::handle a, py::handle b);

class Rounder {
  public:
    Rounder();
    py::object operator()(py::handle value) const;

  private:
    py::object round_;
    py::object two_;
};

// round(x, 2) on a double, exact where |x| * 100 stays below 2**53 or x is
// whole; nullopt elsewhere. Inline: the fast run calls it on every spin.
inline std::optional<double> round_to_cents(double x) {
    constexpr double whole = 4503599627370496.0;      // 2**52: every double from here on is whole
    constexpr double exact_limit = 90071992547409.92; // 2**53 / 100
    const double magnitude = std::fabs(x);
    if (!(magnitude < whole)) // also inf and nan, which round to themselves
        return x;
    if (magnitude >= exact_limit)
        return std::nullopt;
    // magnitude = mantissa * 2**-shift exactly, so 100 * magnitude is an exact
    // integer scaled by a power of two; round it half to even, as Python does.
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const auto biased = static_cast<int>(bits >> 52);
    constexpr std::uint64_t fraction_bits = (std::uint64_t{1} << 52) - 1U;
    const std::uint64_t mantissa =
        biased == 0 ? bits : (bits & fraction_bits) | (std::uint64_t{1} << 52);
    const int shift = biased == 0 ? 1074 : 1075 - biased;
    const std::uint64_t scaled = mantissa * 100U;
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

struct Fast {
    bool is_integer;
    union {
        std::int64_t i;
        double d;
    };

    static Fast integer(std::int64_t value) {
        Fast x{true, {}};
        x.i = value;
        return x;
    }
    static Fast real(double value) {
        Fast x{false, {}};
        x.d = value;
        return x;
    }
    static std::optional<Fast> from(py::handle value);
    py::object object() const;
};

// An int meets a float as Python's float(int): exact up to 2**53.
inline std::optional<double> as_real(Fast x) {
    if (!x.is_integer)
        return x.d;
    constexpr std::int64_t exact = std::int64_t{1} << 53;
    if (x.i > exact || x.i < -exact)
        return std::nullopt;
    return static_cast<double>(x.i);
}

// What the caller knows of the operands: nothing, that both are ints (a run of
// whole amounts), or that both are floats (a run of float amounts).
enum class Kinds { mixed, whole, real };

template <Kinds K, class IntegerOp, class RealOp>
inline std::optional<Fast> arithmetic(Fast a, Fast b, IntegerOp on_integers, RealOp on_reals) {
    if constexpr (K == Kinds::real)
        return Fast::real(on_reals(a.d, b.d));
    if (K == Kinds::whole || (a.is_integer && b.is_integer)) {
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

template <Kinds K = Kinds::mixed> inline std::optional<Fast> add(Fast a, Fast b) {
    return arithmetic<K>(
        a, b, [](auto x, auto y, auto *r) { return __builtin_add_overflow(x, y, r); },
        [](double x, double y) { return x + y; });
}

template <Kinds K = Kinds::mixed> inline std::optional<Fast> subtract(Fast a, Fast b) {
    return arithmetic<K>(
        a, b, [](auto x, auto y, auto *r) { return __builtin_sub_overflow(x, y, r); },
        [](double x, double y) { return x - y; });
}

template <Kinds K = Kinds::mixed> inline std::optional<Fast> multiply(Fast a, Fast b) {
    return arithmetic<K>(
        a, b, [](auto x, auto y, auto *r) { return __builtin_mul_overflow(x, y, r); },
        [](double x, double y) { return x * y; });
}

template <Kinds K = Kinds::mixed> inline std::optional<Fast> round_to_cents(Fast x) {
    if (K == Kinds::whole || (K == Kinds::mixed && x.is_integer))
        return x;
    auto rounded = round_to_cents(x.d);
    if (!rounded)
        return std::nullopt;
    return Fast::real(*rounded);
}

template <Kinds K, class Op> inline std::optional<bool> comparison(Fast a, Fast b, Op op) {
    if constexpr (K == Kinds::real)
        return op(a.d, b.d);
    if (K == Kinds::whole || (a.is_integer && b.is_integer))
        return op(a.i, b.i);
    auto x = as_real(a);
    auto y = as_real(b);
    if (!x || !y)
        return std::nullopt;
    return op(*x, *y);
}

template <Kinds K = Kinds::mixed> inline std::optional<bool> less(Fast a, Fast b) {
    return comparison<K>(a, b, [](auto x, auto y) { return x < y; });
}

template <Kinds K = Kinds::mixed> inline std::optional<bool> greater(Fast a, Fast b) {
    return comparison<K>(a, b, [](auto x, auto y) { return x > y; });
}

template <Kinds K = Kinds::mixed> inline std::optional<bool> greater_equal(Fast a, Fast b) {
    return comparison<K>(a, b, [](auto x, auto y) { return x >= y; });
}

} // namespace escalon

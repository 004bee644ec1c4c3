// Money is the caller's own numbers. The generic operations are Python's; the
// Fast type is a shortcut for exact int and float values that gives the very
// results Python gives, or declines so that the caller takes the generic path.
#pragma once

#include "names.hpp"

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
// whole; nullopt elsewhere.
std::optional<double> round_to_cents(double x);

struct Fast {
    enum class Kind : std::uint8_t { integer, real };
    Kind kind;
    std::int64_t i;
    double d;

    static Fast integer(std::int64_t value) { return {Kind::integer, value, 0.0}; }
    static Fast real(double value) { return {Kind::real, 0, value}; }
    static std::optional<Fast> from(py::handle value);
    py::object object() const;
};

std::optional<Fast> add(Fast a, Fast b);
std::optional<Fast> subtract(Fast a, Fast b);
std::optional<Fast> multiply(Fast a, Fast b);
std::optional<Fast> round_to_cents(Fast x);
std::optional<bool> less(Fast a, Fast b);
std::optional<bool> greater(Fast a, Fast b);
std::optional<bool> greater_equal(Fast a, Fast b);

} // namespace escalon

// The standard library's types that amounts are read as, in the module's state.
#pragma once

#include "vocabulary.hpp"

#include <array>
#include <cstddef>

namespace escalon_odds {

using namespace vocabulary;

enum class Standard : std::size_t { Decimal, Fraction, Rational };
inline constexpr std::array<Imported, 3> standard_imports{{
    {"decimal", "Decimal"},
    {"fractions", "Fraction"},
    {"numbers", "Rational"},
}};

// Never imported with the module: decimal (which fractions imports) crashes
// CPython 3.12 when isolated subinterpreters import it at once, and an amount
// that is a Decimal or a Fraction has its module loaded already.
using ModuleTypes = LoadedObjects<standard_imports>;

// The types, from the state of the module whose function runs, a null one
// while its module is not loaded (no amount can be of it then). The module is
// held strongly, as a solved session reads later amounts and makes its
// refusals after the call.
struct StandardTypes {
    py::object module;

    py::object decimal() const {
        return py::borrow(ModuleTypes::find(module.borrow(), Standard::Decimal));
    }
    py::object rational() const {
        return py::borrow(ModuleTypes::find(module.borrow(), Standard::Rational));
    }
    // Fraction, which reads any Rational: one that is not a Fraction can come
    // without the module, and has it imported.
    py::object fraction() const {
        return py::borrow(ModuleTypes::imported(module.borrow(), Standard::Fraction));
    }
};

inline StandardTypes standard_types(py::handle module) {
    return {py::borrow(module)};
}

} // namespace escalon_odds

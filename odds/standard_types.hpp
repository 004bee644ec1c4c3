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

using ModuleTypes = ImportedObjects<standard_imports>;

// The types, from the state of the module whose function runs, held strongly
// for the call.
struct StandardTypes {
    py::object decimal, fraction, rational;
};

inline StandardTypes standard_types(py::handle module) {
    return {py::borrow(ModuleTypes::get(module, Standard::Decimal)),
            py::borrow(ModuleTypes::get(module, Standard::Fraction)),
            py::borrow(ModuleTypes::get(module, Standard::Rational))};
}

} // namespace escalon_odds

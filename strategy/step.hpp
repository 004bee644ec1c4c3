// The stake's step after a loss: one rule for live play and the simulated run.
#pragma once

#include "money.hpp"

namespace escalon {

inline constexpr long short_step = 1;
inline constexpr long long_step = 5;

// One base unit, or five after every third loss in a row; live play clicks as
// many extra chips.
constexpr long step_units(long cons_losses) {
    return cons_losses % 3 == 0 ? long_step : short_step;
}

// The step in money, as the progression writes it: round(base_unit, 2), or
// round(units * base_unit, 2) for more than one unit.
inline py::object step_amount(const Rounder &round, long units, py::handle base_unit) {
    return units == short_step ? round(base_unit) : round(multiply(py::int_(units), base_unit));
}

} // namespace escalon

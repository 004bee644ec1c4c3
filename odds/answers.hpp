// The solver's answers as the Python objects the package turns into its own.
#pragma once

#include "amounts.hpp"
#include "solver/chain.hpp"

#include <initializer_list>

namespace escalon_odds {

py::object floats(std::initializer_list<double> values);
// won, lost, table limit and tied in percent, the expected result in money, the spins.
py::object table_figures(const InTicks &in_ticks, const Figures &figures);
// A list of (result in money, probability).
py::object distribution_list(const InTicks &in_ticks, const Distribution &distribution);

} // namespace escalon_odds

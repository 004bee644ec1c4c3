// The cycles joined: what each reference is worth, and how often it is reached.
#pragma once

#include "pass.hpp"
#include "rules.hpp"

#include <array>
#include <vector>

namespace escalon_odds {

// From the start of a cycle: won, lost, table limit, tied (chances), the final
// balance minus the start in ticks and the spins, all expected.
using Values = std::array<double, 6>;

// values[r] for every reference r, back-substituted from the goal down; from
// the goal up, a balance that has won (goal plus the longest exits of any cycle).
std::vector<Values> values_by_reference(const Game &game, const std::vector<Cycle> &cycles);

// The chance that a run reaches the start of cycle r, for every reference r,
// from the lowest up; from the goal up, the chance that it wins there.
std::vector<double> reach_chances(const Game &game, const std::vector<Cycle> &cycles);

} // namespace escalon_odds

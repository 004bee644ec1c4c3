// The cycles joined: what each reference is worth, and how often it is reached.
#pragma once

#include "pass.hpp"
#include "rules.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace escalon_odds {

// From the start of a cycle: won, lost, table limit, tied (chances), the final
// balance minus the start in ticks and the spins, all expected.
using Values = std::array<double, 6>;

// What a cycle passed from `reference` is worth: its stops (in `cycle`) and
// its exits, the chance exits[j] of ending j ticks above the reference for j
// in 1..held - 1, each weighed by above(reference + j), what that balance is worth.
template <typename Above>
Values cycle_value(std::int64_t reference, const Cycle &cycle, const double *exits,
                   std::size_t held, const Above &above) {
    const double stops = cycle.lost + cycle.table_limit + cycle.tied;
    Values value{0.0,
                 cycle.lost,
                 cycle.table_limit,
                 cycle.tied,
                 static_cast<double>(reference) * stops - cycle.stop_deficits,
                 cycle.spins};
    for (std::size_t j = 1; j < held; ++j) {
        const Values &worth = above(reference + static_cast<std::int64_t>(j));
        for (std::size_t q = 0; q < value.size(); ++q)
            value[q] += exits[j] * worth[q];
    }
    return value;
}

// values[r] for every reference r, back-substituted from the goal down; from
// the goal up, a balance that has won (goal plus the longest exits of any cycle).
std::vector<Values> values_by_reference(const Game &game, const std::vector<Cycle> &cycles);

// The chance that a run reaches the start of cycle r, for every reference r,
// from the lowest up; from the goal up, the chance that it wins there.
std::vector<double> reach_chances(const Game &game, const std::vector<Cycle> &cycles);

} // namespace escalon_odds

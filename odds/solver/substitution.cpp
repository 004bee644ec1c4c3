/*
 * Joins cycles through their exits, which lead only upwards: one sweep runs down from the goal for
 * worths, the other up from the start for chances.
 */
#include "substitution.hpp"

#include <algorithm>
#include <cstddef>

namespace escalon_odds {

namespace {

// The longest exits of any cycle, and so how far above the goal a win can end.
std::size_t longest_exits(const std::vector<Cycle> &cycles) {
    // At least 1, so that entry 0, which reach_chances sets unconditionally, exists even for a
    // goal of 0 without cycles.
    std::size_t longest = 1;
    for (const Cycle &cycle : cycles)
        longest = std::max(longest, cycle.exits.size());
    return longest;
}

} // namespace

std::vector<Values> values_by_reference(const Game &game, const std::vector<Cycle> &cycles) {
    const std::size_t goal = static_cast<std::size_t>(game.goal);
    std::vector<Values> values(goal + longest_exits(cycles));
    for (std::size_t x = goal; x < values.size(); ++x)
        values[x] = {1.0, 0.0, 0.0, 0.0, static_cast<double>(x), 0.0};
    // Downwards, because a cycle reads only higher entries, which must be final: with goal 5 and
    // longest 3, r = 4 reads 5 and 6 of 0..7.
    for (std::size_t r = goal; r-- > 0;) {
        const Cycle &cycle = cycles[r];
        values[r] = cycle_value(
            static_cast<std::int64_t>(r), cycle, cycle.exits.data(), cycle.exits.size(),
            [&](std::int64_t x) -> const Values & { return values[static_cast<std::size_t>(x)]; });
    }
    return values;
}

std::vector<double> reach_chances(const Game &game, const std::vector<Cycle> &cycles) {
    const std::size_t goal = static_cast<std::size_t>(game.goal);
    std::vector<double> reached(goal + longest_exits(cycles));
    reached[0] = 1.0;
    // Upwards, so reached[r] has its full sum before it is spread further.
    for (std::size_t r = 0; r < goal; ++r) {
        const Cycle &cycle = cycles[r];
        for (std::size_t j = 1; j < cycle.exits.size(); ++j)
            reached[r + j] += reached[r] * cycle.exits[j];
    }
    return reached;
}

} // namespace escalon_odds

#include "goal_curve.hpp"

#include "substitution.hpp"

#include <algorithm>
#include <cstddef>

namespace escalon_odds {

std::vector<Figures> figures_by_goal(const Game &game, const std::vector<Cycle> &cycles,
                                     const Figures &start) {
    const std::size_t goals = static_cast<std::size_t>(std::max<std::int64_t>(game.goal, 0));
    if (cycles.empty()) // no spin at any goal
        return std::vector<Figures>(goals, start);
    const std::vector<double> reached = reach_chances(game, cycles);
    // won[g], won_at[g]: the chance of a win that reaches a goal of g ticks, and
    // that chance times where the win ends.
    std::vector<double> won(goals + 1), won_at(goals + 1);
    for (std::size_t r = 0; r < goals; ++r) {
        const std::vector<double> &exits = cycles[r].exits;
        double tail = 0, tail_at = 0;
        for (std::size_t j = exits.size(); j-- > 1;) {
            tail += exits[j];
            tail_at += exits[j] * static_cast<double>(r + j);
            if (r + j <= goals) {
                won[r + j] += reached[r] * tail;
                won_at[r + j] += reached[r] * tail_at;
            }
        }
    }
    std::vector<Figures> curve(goals);
    Figures below{}; // the stops and spins of the cycles below the goal
    for (std::size_t g = 1; g <= goals; ++g) {
        const Cycle &cycle = cycles[g - 1];
        const double weight = reached[g - 1];
        const double stops = cycle.lost + cycle.table_limit + cycle.tied;
        below.lost += weight * cycle.lost;
        below.table_limit += weight * cycle.table_limit;
        below.tied += weight * cycle.tied;
        below.result_ticks += weight * (static_cast<double>(g - 1) * stops - cycle.stop_deficits);
        below.spins += weight * cycle.spins;
        curve[g - 1] = {
            won[g],     below.lost, below.table_limit, below.tied, below.result_ticks + won_at[g],
            below.spins};
    }
    return curve;
}

} // namespace escalon_odds

#include "chain.hpp"

#include "scheduler.hpp"
#include "substitution.hpp"

#include <cstddef>

namespace escalon_odds {

// The reference (the balance at the start of the current cycle) only rises, so
// a run is a chain of cycles, each starting at one unit with no deficit. Within
// a cycle of reference r the state is the deficit D below r, the stake and the
// losses in a row mod 3; a spin is played while D + stake <= R, the room
// loss_room + r. Whatever another cycle does, one forward pass of probability
// mass from a cycle's start gives its exits (the wins that end it, by how far
// above r), its stops and its spins (pass.cpp). The cycles are passed
// independently, on all cores (scheduler.cpp), and joined by one
// back-substitution over the references, from the goal down (substitution.cpp).

std::optional<Figures> solve(const Game &game, const KeepGoing &keep_going) {
    if (game.goal <= 0)
        return Figures{1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    if (!plays(game)) // the start is not the loss of a stake: "Table Limit" or "Tied"
        return game.outcome_limit < 1 ? Figures{0.0, 0.0, 1.0, 0.0, 0.0, 0.0}
                                      : Figures{0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    auto passes = pass_cycles(game, checked_sizes(game, false), nullptr, keep_going);
    if (!passes)
        return std::nullopt;
    const Values start = values_by_reference(game, passes->cycles)[0];
    return Figures{start[0], start[1], start[2], start[3], start[4], start[5]};
}

std::optional<Distribution> distribute(const Game &game, const KeepGoing &keep_going) {
    if (!plays(game))
        return Distribution{{0, 1.0}};
    const Sizes sizes = checked_sizes(game, true);
    std::vector<double> reached;
    {
        auto passes = pass_cycles(game, sizes, nullptr, keep_going);
        if (!passes)
            return std::nullopt;
        reached = reach_chances(game, passes->cycles);
    }
    return distribute(game, reached, keep_going);
}

std::optional<Distribution> distribute(const Game &game, const std::vector<double> &reached,
                                       const KeepGoing &keep_going) {
    if (!plays(game))
        return Distribution{{0, 1.0}};
    const Sizes sizes = checked_sizes(game, true);
    // A second pass weighs each cycle's stops by the chance of reaching it.
    const std::size_t goal = static_cast<std::size_t>(game.goal);
    const auto offset = static_cast<std::int64_t>(sizes.lowest);
    std::vector<Tally> tallies(goal);
    for (std::size_t r = 0; r < goal; ++r)
        tallies[r] = Tally{reached[r], offset};
    auto weighed = pass_cycles(game, sizes, tallies.data(), keep_going);
    if (!weighed)
        return std::nullopt;
    std::vector<double> &by_balance = weighed->by_balance;
    weighed->cycles = {};
    by_balance.resize(
        std::max(by_balance.size(), static_cast<std::size_t>(offset) + reached.size()));
    for (std::size_t x = goal; x < reached.size(); ++x)
        by_balance[static_cast<std::size_t>(offset) + x] += reached[x];
    Distribution distribution;
    for (std::size_t i = 0; i < by_balance.size(); ++i) {
        if (by_balance[i] != 0)
            distribution.emplace_back(static_cast<std::int64_t>(i) - offset, by_balance[i]);
    }
    return distribution;
}

} // namespace escalon_odds

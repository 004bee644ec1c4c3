// The exact figures of one session: its run is a finite acyclic Markov chain.
#pragma once

#include "rules.hpp"
#include "workspace.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace escalon_odds {

struct Figures {
    double won, lost, table_limit, tied; // chances, adding up to 1
    double result_ticks;                 // expected final balance minus the start, in ticks
    double spins;                        // expected number of spins
};

// (final balance minus the start in ticks, probability), by increasing balance.
using Distribution = std::vector<std::pair<std::int64_t, double>>;

// keep_going is asked from the calling thread: every millisecond while threads
// pass the cycles, every 2^20 states or so where the calling thread passes
// them itself. The solve gives up, returning nullopt, when it says no.
std::optional<Figures> solve(const Game &game, const std::function<bool()> &keep_going);
std::optional<Distribution> distribute(const Game &game, const std::function<bool()> &keep_going);
// The same from the chances of reaching each reference (reach_chances), which
// a solved session holds: one more pass of the cycles.
std::optional<Distribution> distribute(const Game &game, const std::vector<double> &reached,
                                       const std::function<bool()> &keep_going);

} // namespace escalon_odds

// A cycle of a session (the play from a reference, the balance it started at,
// until a win ends it above that reference or the run stops): what a pass of
// it takes and what it gives.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace escalon_odds {

// What one cycle contributes, whatever the cycles above it are worth.
struct Cycle {
    std::vector<double> exits; // exits[j]: the chance it ends in a win j ticks above its reference
    double spins = 0, lost = 0, table_limit = 0, tied = 0;
    double stop_deficits = 0; // the sum of chance times deficit over the stops
};

// Asked now and then during a pass; the pass gives up when it says no.
using KeepGoing = std::function<bool()>;

// Where the stops of a pass are tallied by final balance, and with what weight.
struct Tally {
    double weight;
    std::int64_t offset; // index of a final balance of 0
};

// Where a pass puts the mass of 1 it carries: a state of its cycle, the
// deficit below the reference, the stake in units and the losses in a row mod 3.
struct Start {
    std::int64_t deficit, stake;
    int streak;
};
inline constexpr Start cycle_start{0, 1, 0};

} // namespace escalon_odds

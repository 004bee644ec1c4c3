// The exact figures of one session: its run is a finite acyclic Markov chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace escalon_odds {

// A session counted in base units: every balance of a run is the starting
// balance plus a whole number of units, so the stop tests become tests on
// whole numbers of units.
struct Session {
    // The largest number of units a spin may leave at stake below the start:
    // floor(max_loss / base_unit). A spin is played while stake - balance <= loss_room.
    std::int64_t loss_room;
    // The fewest units above the start that reach the goal: ceil(goal / base_unit).
    std::int64_t goal_units;
    // 36 numbers plus this many zero pockets; 18 pockets win.
    int zeros;
};

struct Figures {
    double chance;       // of reaching the goal, 0 to 1
    double result_units; // expected final balance minus the start, in units
    double spins;        // expected number of spins
};

// The bytes solve() holds at once; nullopt when the count does not fit a size_t.
std::optional<std::size_t> working_memory(const Session &session);

// Asks keep_going every million states or so, and gives up when it says no.
std::optional<Figures> solve(const Session &session, const std::function<bool()> &keep_going);

} // namespace escalon_odds

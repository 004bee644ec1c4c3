// The cycles of a session passed on as many threads as its memory allows.
#pragma once

#include "pass.hpp"
#include "rules.hpp"
#include "workspace.hpp"

#include <optional>
#include <vector>

namespace escalon_odds {

// Every cycle of a session, passed.
struct Passes {
    std::vector<Cycle> cycles;      // by reference, 0..goal - 1
    std::vector<double> by_balance; // with tallies: the stops by final balance, from -lowest up
};

// Passes every cycle of `game`, weighing cycle r's stops by tallies[r] where
// tallies are given (a cycle of weight 0 is left empty); a long session on
// threads, while the calling thread asks keep_going. nullopt when it said no.
// The workspaces are freed before it returns.
std::optional<Passes> pass_cycles(const Game &game, const Sizes &sizes, const Tally *tallies,
                                  const KeepGoing &keep_going);

} // namespace escalon_odds

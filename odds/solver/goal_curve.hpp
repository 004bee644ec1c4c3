// A solved session's figures for every goal up to its own. The cycles below a
// goal are the same whatever the goal, and so are the chances of reaching
// them; a goal only decides which exits are wins. So every goal's figures are
// sums over the cycles below it: prefix sums of their stops and spins, and for
// the wins, each cycle's exits from the highest down, the chance of ending at
// or above a goal being the tail of them.
#pragma once

#include "chain.hpp"
#include "cycle.hpp"
#include "rules.hpp"

#include <vector>

namespace escalon_odds {

// Index g - 1 for a goal of g ticks, from the session's cycles (by reference;
// none when it plays no spin, whose figures at every goal are `start`).
std::vector<Figures> figures_by_goal(const Game &game, const std::vector<Cycle> &cycles,
                                     const Figures &start);

} // namespace escalon_odds

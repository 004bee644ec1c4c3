// The forward pass of one cycle: the mass of its start carried up the stakes.
#pragma once

#include "cycle.hpp"
#include "pass/copies.hpp"
#include "rules.hpp"
#include "workspace.hpp"

#include <cstdint>

namespace escalon_odds {

// Passes the cycle whose reference is `reference` ticks above the start into
// `out` (a fresh Cycle) and `space`, from `start`, a state that plays (its
// stake fits the room and the cap), allocating nothing: its exits are the
// first space.exits_held[k] of space.exit_row(k), k = space.exits_now, for the
// caller to keep; with a tally, its stops are added to space.by_balance.
// False when keep_going said no.
bool pass_cycle(const Game &game, std::int64_t reference, Workspace &space, Cycle &out,
                const Tally *tally, const KeepGoing &keep_going, const Start &start = cycle_start);

// Chooses the widest copy the processor runs, up to `widest`, for every pass
// of the process: only the first call chooses, and the module's execution
// makes it, so the choice is made once, before any pass, and returned.
Loops choose_loops(Loops widest);

// The copy of the loops that runs: "avx512", "avx2" or "plain" (for the
// tests, which compare them).
const char *loops_name();

} // namespace escalon_odds

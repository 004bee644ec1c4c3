// The caller's amounts as a session counted in ticks.
#pragma once

#include "chain.hpp"

#include "interpreter.hpp"

namespace escalon_odds {

using interpreter::Arguments;
using interpreter::builtin;
using interpreter::call;
using interpreter::call_method;
using interpreter::check_status;
using interpreter::checked;
using interpreter::guarded;
using interpreter::guarded_status;
using interpreter::raise_pending;
using interpreter::truth;

// The session of odds(): the simulator's run, no table limit, no rule for zero.
struct Amounts {
    py::handle base_unit, initial_balance, goal, max_loss, zeros;
};

// The session of table_odds() and results(): live play at a table. A null
// outcome_limit is the stake limit; la_partage is a truth value.
struct TableAmounts {
    Amounts amounts;
    py::handle stake_limit, outcome_limit, la_partage;
};

struct Scaled {
    Game game;
    std::int64_t tick_cents; // to turn ticks back into money
};

// Every amount must be a whole number of cents (a limit may also be infinite:
// none); ValueError or TypeError names the value that is not, and a session
// too large to hold.
Scaled scale(const Amounts &amounts);
Scaled scale(const TableAmounts &amounts, bool distribution);

} // namespace escalon_odds

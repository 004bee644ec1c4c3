// The caller's amounts as a session counted in ticks.
#pragma once

#include "chain.hpp"

#include "interpreter.hpp"

#include <cstdint>
#include <optional>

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
    py::object tick;                        // its cents, to turn ticks back into money
    std::optional<std::int64_t> small_tick; // the same when a double holds it exactly
    py::handle base_unit;                   // where the tick comes from, for a refusal
};

// Every amount must be a whole number of cents (a limit may also be infinite:
// none); ValueError or TypeError names the value that is not, and a session
// too large to hold.
Scaled scale(const Amounts &amounts);
Scaled scale(const TableAmounts &amounts, bool distribution);

// A count of ticks in money: the float nearest its cents over 100. A result
// beyond the largest float is a ValueError naming the base unit.
double money(const Scaled &scaled, std::int64_t ticks);
// An expected count of ticks in money: the count times the float nearest a tick.
double money(const Scaled &scaled, double ticks);

} // namespace escalon_odds

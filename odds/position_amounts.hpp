// A position of live play read from Escalon_Strategy's own variables.
#pragma once

#include "amounts.hpp"
#include "session.hpp"

namespace escalon_odds {

struct LiveAmounts {
    py::handle balance, initial_balance_1, bet_amount, cons_losses;
};

// The position in the session's ticks, the amounts read as `types` read them;
// ValueError, naming the value, for one that live play cannot be at, TypeError
// for a value that is not an amount.
Position position_of(const StandardTypes &types, const InTicks &in_ticks,
                     const SolvedSession &session, const LiveAmounts &live);

} // namespace escalon_odds

// The bet state of a live run: what the next bet is, how it is clicked onto the
// table, and how the ledger moves when it is placed and when it is settled.
#pragma once

#include "play.hpp"
#include "rules.hpp"

namespace escalon {

// The ledger of the progression, and how the stake goes on the table: the half
// it goes on, a repeated placement or a fresh one with the chip it selected
// last (base_unit_1; none yet at start) and the extra chips of a repeat.
// base_unit_1, bet_on_low and bet_on_high are the host's names for this state.
struct Bet : Ledger<py::object> {
    py::object base_unit_1;
    bool bet_on_low = false;
    bool bet_on_high = true;
    bool repeat = false;
    long clicks = 0;

    static Bet start(const Play &play);
};

// Clicks the stake onto the table, then charges it to the ledger.
void place_bet(const Play &play, Bet &bet);

void settle_result(const Play &play, Bet &bet, py::handle result);

} // namespace escalon

// The bet state of a live run: what the next bet is, how it is clicked onto the
// table, and how the ledger moves when it is placed and when it is settled.
#pragma once

#include "play.hpp"
#include "step.hpp"

namespace escalon {

// initial_balance_1, base_unit_1, bet_on_low and bet_on_high, and cons_losses
// (the losses in a row) are the host's names for this state, kept as it has them.
struct Bet {
    py::object balance;
    py::object bet_amount;
    py::object initial_balance_1; // balance at the start of the current cycle
    py::object base_unit_1;       // chip selected last by a fresh placement; none yet at start
    bool bet_on_low = false;
    bool bet_on_high = true;
    bool repeat = false;
    long clicks = 0;
    long cons_losses = 0;

    static Bet start(const Play &play);
};

// Clicks the stake onto the table, then charges it to the ledger.
void place_bet(const Play &play, Bet &bet);

void settle_result(const Play &play, Bet &bet, py::handle result);

} // namespace escalon

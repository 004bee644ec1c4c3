// What every part of a cycle's pass reads: the game, the cycle and its rows.
// Included by a copy of the passes inside its target region (copies.hpp
// includes what it needs before it).
#pragma once

namespace escalon_odds {
namespace {

struct PassContext {
    const Game &game;
    Chances chances;
    std::int64_t reference, room; // the cycle's reference, and its room loss_room + reference
    Workspace &space;
    Start start;
    // Whether the start is put in its stake's own rows, or below (place_start_below).
    bool start_in_row;

    std::int64_t ticks(std::int64_t stake) const { return stake * game.unit; }
    std::int64_t half(std::int64_t stake) const { return half_stake_cents(ticks(stake)); }
};

} // namespace
} // namespace escalon_odds

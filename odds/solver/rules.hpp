// The game's rules counted in ticks: what a spin does to a balance and a stake.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace escalon_odds {

inline constexpr std::int64_t no_limit = std::numeric_limits<std::int64_t>::max();

// The progression. A run starts at one unit, and a win puts the stake back to
// one unit. A loss raises it by `step_after_loss` units, and the loss that
// makes `loss_period` in a row by `step_after_period`; the count of losses in
// a row starts over after it (1, 2, 3, 8, 9, 10, 15, ... units).
inline constexpr std::int64_t step_after_loss = 1, step_after_period = 5;
inline constexpr int loss_period = 3;

// The units a loss adds to the stake, where it makes `losses` in a row.
constexpr std::int64_t step_after(std::int64_t losses) {
    return losses % loss_period == 0 ? step_after_period : step_after_loss;
}

// The units that `losses` losses in a row add to the stake they start from
// (a Count wide enough for any count of losses).
template <typename Count> constexpr Count steps_of(Count losses) {
    return losses * step_after_loss + losses / loss_period * (step_after_period - step_after_loss);
}

// The largest step of all: as far as a loss moves a stake up.
inline constexpr std::int64_t longest_step = std::max(step_after_loss, step_after_period);

// A session counted in ticks: every balance of a run is the starting balance
// plus a whole number of ticks. A tick is the base unit, or with la partage the
// greatest common divisor of the unit and the half stakes a zero returns (half
// a unit for an even number of cents, a cent for an odd one).
struct Game {
    // The largest number of ticks a spin may leave at stake below the start:
    // a spin is played while stake - balance <= loss_room.
    std::int64_t loss_room;
    // The fewest ticks above the start that reach the goal.
    std::int64_t goal;
    // Ticks in one base unit.
    std::int64_t unit;
    // The highest stake, in units, that a pass places (the table limit); no_limit for none.
    std::int64_t cap;
    // In units: a run that ends with a next stake above it is "Table Limit".
    std::int64_t outcome_limit;
    // 36 numbers plus this many zero pockets; 18 pockets win.
    int zeros;
    // A zero returns half the stake. The tick is then a cent where the unit's
    // cents are odd (the only case where halves round), half a unit where even.
    bool la_partage;
};

struct Chances {
    double win, loss, zero; // zero: the la partage zero, a loss that returns half
};

Chances chances_of(const Game &game);

// The half stake, in cents, that a zero returns on a stake of `cents` under la
// partage: round(0.5 * stake, 2) of the stake as the float nearest it. An even
// count halves exactly, so with ticks of half a unit it halves the ticks.
std::int64_t half_stake_cents(std::int64_t cents);

// A run that places no bet: the goal is reached, or the first stake does not
// fit under the loss limit or the table limit.
bool plays(const Game &game);

// The highest stake, in units, that a cycle of `room` ticks can reach.
unsigned __int128 highest_stake(const Game &game, unsigned __int128 room);

} // namespace escalon_odds

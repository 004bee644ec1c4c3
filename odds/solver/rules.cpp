#include "rules.hpp"

#include <algorithm>
#include <cmath>

namespace escalon_odds {

namespace {

// A wheel's pockets besides its zeros, and those of them an even-money bet wins on.
constexpr double numbered_pockets = 36.0, winning_pockets = 18.0;

} // namespace

Chances chances_of(const Game &game) {
    const double pockets = numbered_pockets + game.zeros;
    const int zero = game.la_partage ? 1 : 0;
    return {winning_pockets / pockets,
            (numbered_pockets - winning_pockets + game.zeros - zero) / pockets, zero / pockets};
}

std::int64_t half_stake_cents(std::int64_t cents) {
    if (cents % 2 == 0)
        return cents / 2;
    // The stake as a float is above or below its cents (never equal for an odd
    // count below 2**53 but at multiples of 25); the half rounds the same way.
    const double stake = static_cast<double>(cents) / 100.0;
    const double above = std::fma(stake, 100.0, -static_cast<double>(cents));
    const std::int64_t down = (cents - 1) / 2;
    if (above > 0)
        return down + 1;
    if (above < 0)
        return down;
    return down % 2 == 0 ? down : down + 1; // an exact tie rounds half to even
}

bool plays(const Game &game) {
    return game.goal > 0 && game.loss_room >= game.unit && game.cap >= 1;
}

// A stake's row must hold the deficit of the losses that led to it. One loss
// in a row at stake s leaves a deficit of at least s - 1 units, three at s + 5
// at least 3s - 18 ((R + 1) / 2 and (R + 18) / 4 below); a la partage zero
// halves a loss.
static_assert(step_after_loss == 1 && step_after_period == 5 && loss_period == 3,
              "highest_stake's reach is worked out for steps of 1, 1 and 5 units");
unsigned __int128 highest_stake(const Game &game, unsigned __int128 room) {
    using Count = unsigned __int128;
    const Count units = room / static_cast<Count>(game.unit);
    const Count reach =
        game.la_partage ? (2 * units + 7) / 3 : std::max<Count>((units + 1) / 2, (units + 18) / 4);
    return std::max<Count>(1, std::min(units, reach));
}

} // namespace escalon_odds

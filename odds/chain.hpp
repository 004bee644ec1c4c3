// The exact figures of one session: its run is a finite acyclic Markov chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace escalon_odds {

inline constexpr std::int64_t no_limit = std::numeric_limits<std::int64_t>::max();
// A session's working memory may take this much, its threads' included.
inline constexpr std::size_t memory_limit = std::size_t{1} << 30;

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
    // A run that ends with a next stake of more units than this is "Table Limit".
    std::int64_t outcome;
    // 36 numbers plus this many zero pockets; 18 pockets win.
    int zeros;
    // A zero returns half the stake. The tick is then a cent where the unit's
    // cents are odd (the only case where halves round), half a unit where even.
    bool la_partage;
};

struct Figures {
    double won, lost, table_limit, tied; // chances, adding up to 1
    double result_ticks;                 // expected final balance minus the start, in ticks
    double spins;                        // expected number of spins
};

// (final balance minus the start in ticks, probability), by increasing balance.
using Distribution = std::vector<std::pair<std::int64_t, double>>;

// The half stake, in cents, that a zero returns on a stake of `cents` under la
// partage: round(0.5 * stake, 2) of the stake as the float nearest it. An even
// count halves exactly, so with ticks of half a unit it halves the ticks.
std::int64_t half_stake_cents(std::int64_t cents);

// A run that places no bet: the goal is reached, or the first stake does not
// fit under the loss limit or the table limit.
bool plays(const Game &game);

// The bytes the solver holds at once; nullopt when the count does not fit a size_t.
std::optional<std::size_t> working_memory(const Game &game, bool distribution);

// keep_going is asked from the calling thread every millisecond or so; the
// solve gives up, returning nullopt, when it says no.
std::optional<Figures> solve(const Game &game, const std::function<bool()> &keep_going);
std::optional<Distribution> distribute(const Game &game, const std::function<bool()> &keep_going);

// Whether the loops run in their AVX2 copy (for the tests, which compare both).
bool uses_avx2();

} // namespace escalon_odds

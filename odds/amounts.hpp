// The caller's amounts as a session counted in ticks.
#pragma once

#include "chain.hpp"
#include "standard_types.hpp"

#include "vocabulary.hpp"

#include <cstdint>
#include <optional>

namespace escalon_odds {

using namespace vocabulary;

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

// A session counted in ticks, and what turns its ticks back into money: ints
// and texts, nothing of the caller's but, for a look-alike, what its own
// arithmetic made of the start; a solved session, which alone reads the start,
// keeps it as an int.
struct InTicks {
    Game game;
    py::object start;                       // the cents of initial_balance
    py::object tick;                        // its cents, an int, to turn ticks back into money
    std::optional<std::int64_t> small_tick; // the same when a double holds it exactly
    // The refusal of money past the largest float, where the tick can give
    // such money: only one past 2**53 cents can, so the text is made for none
    // other. Null for any other tick.
    py::object too_large;
};

// Every amount must be a whole number of cents (a limit may also be infinite:
// none); ValueError or TypeError names the value that is not, and a session
// too large to hold. `types` are what a Decimal or a fraction is read as.
InTicks counted_in_ticks(const StandardTypes &types, const Amounts &amounts);
InTicks counted_in_ticks(const StandardTypes &types, const TableAmounts &amounts,
                         bool distribution);

// An amount's cents; `what` names it in a refusal.
py::object cents_of(const StandardTypes &types, const char *what, py::handle value);
// The same for an amount as live play holds it: a float that its sums left a
// hair off its cents is read as those cents, as live play's rounding reads it.
py::object live_cents(const StandardTypes &types, const char *what, py::handle value);
// A count beyond 64 bits is too large to hold anyway, and below zero as
// good as any negative count.
std::int64_t clamped(py::handle count);
// A value as a refusal shows it: its repr, but an int (or a fraction of ints)
// too long for the interpreter's default limit on int text is described by its
// size, so that the message is the same whatever the limit.
py::object shown(const StandardTypes &types, py::handle value);
// The text "<what> <value> <why>", the value as a refusal shows it.
py::object refusal(const StandardTypes &types, const char *what, py::handle value, const char *why);
// A ValueError or TypeError of that text.
[[noreturn]] void refuse(const StandardTypes &types, PyObject *type, const char *what,
                         py::handle value, const char *why);
// The ValueError of a refusal made beforehand.
[[noreturn]] void raise_refusal(py::handle text);
// The refusal of the distribution of `game`, counted from `table`, where it is
// too large to hold; null where it fits.
py::object distribution_refusal(const StandardTypes &types, const TableAmounts &table,
                                const Game &game);

// A count of ticks in money: the float nearest its cents over 100. A result
// beyond the largest float is a ValueError naming the base unit.
double money(const InTicks &in_ticks, std::int64_t ticks);
// An expected count of ticks in money: the count times the float nearest a tick.
double money(const InTicks &in_ticks, double ticks);

} // namespace escalon_odds

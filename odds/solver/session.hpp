// A session solved once, kept to answer from any position of live play and for
// every goal up to its own.
#pragma once

#include "chain.hpp"
#include "pass.hpp"
#include "rules.hpp"
#include "substitution.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace escalon_odds {

// A moment of live play after a settled spin, in ticks above the start: the
// reference (the balance the cycle started at), the balance, the next stake in
// units and the losses in a row.
struct Position {
    std::int64_t reference, balance, stake, losses;
};

// Why live play cannot be at a position whose amounts are on the grid, within
// the loss floor and below the goal, with the balance at or below its reference.
enum class Unreachable {
    none,
    stake_below_streak,  // fewer units than the losses in a row add to one
    stake_past_cap,      // more than the stake limit, or a loss at it, gives
    stake_past_room,     // more than the loss limit leaves room for, or a loss then gives
    balance_past_streak, // above what the losses in a row leave below the reference
    no_spin,             // the session plays no spin: it has only its start
};

class SolvedSession {
  public:
    // nullopt when keep_going said no.
    static std::optional<SolvedSession> solve(const Game &game, const KeepGoing &keep_going);

    const Game &game() const { return game_; }
    Figures from_start() const { return start_; }
    Unreachable unreachable(const Position &position) const;
    // From a position that is not unreachable: the expected result counts from
    // its balance and the spins are those to come. nullopt when keep_going said no.
    std::optional<Figures> from(const Position &position, const KeepGoing &keep_going) const;
    // The figures with every goal from one tick up to the session's own, index
    // g - 1 for a goal of g ticks: the cycles below a goal do not depend on it.
    std::vector<Figures> by_goal() const;
    std::optional<Distribution> distribution(const KeepGoing &keep_going) const;

  private:
    explicit SolvedSession(const Game &game) : game_(game) {}
    Values value_at(std::int64_t reference) const;
    Figures stopped_at(const Position &position) const;

    Game game_;
    Figures start_{};
    std::vector<Cycle> cycles_; // by reference; none when the session plays no spin
    std::vector<Values> values_;
};

} // namespace escalon_odds

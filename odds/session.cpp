#include "session.hpp"

#include "scheduler.hpp"
#include "workspace.hpp"

#include <algorithm>
#include <utility>

namespace escalon_odds {

namespace {

Figures figures_of(const Values &value) {
    return {value[0], value[1], value[2], value[3], value[4], value[5]};
}

// The stake before the last of `losses` losses in a row, `stake` after it.
std::int64_t before_loss(std::int64_t stake, std::int64_t losses) {
    return stake - (losses % 3 == 0 ? 5 : 1);
}

} // namespace

std::optional<SolvedSession> SolvedSession::solve(const Game &game, const KeepGoing &keep_going) {
    SolvedSession session(game);
    if (!plays(game)) { // no pass: the start is all there is
        session.start_ = *escalon_odds::solve(game, keep_going);
        return session;
    }
    auto passes = pass_cycles(game, checked_sizes(game, false), nullptr, keep_going);
    if (!passes)
        return std::nullopt;
    session.cycles_ = std::move(passes->cycles);
    session.values_ = values_by_reference(game, session.cycles_);
    session.start_ = figures_of(session.values_[0]);
    return session;
}

Unreachable SolvedSession::unreachable(const Position &position) const {
    const auto [reference, balance, stake, losses] = position;
    if (!plays(game_))
        return reference == 0 && balance == 0 && stake == 1 && losses == 0 ? Unreachable::none
                                                                           : Unreachable::no_spin;
    // The losses in a row add 1 + 4 units, then 1 + 4 again ..., to a stake of one or more.
    using Wide = __int128; // a count near 2**63 of each would overflow
    if (static_cast<Wide>(stake) - losses - Wide{4} * (losses / 3) < 1)
        return Unreachable::stake_below_streak;
    // A stake without losses in a row was played (after a reset it is one unit),
    // one after a loss is a step above a stake that was.
    const std::int64_t room = game_.loss_room + reference;
    const std::int64_t played = losses == 0 ? stake : before_loss(stake, losses);
    if (played > 1 && played > game_.cap)
        return Unreachable::stake_past_cap;
    if (played > 1 && played > room / game_.unit)
        return Unreachable::stake_past_room;
    // Each loss in a row took its stake, or with a la partage zero half of it.
    std::int64_t taken = 0;
    for (std::int64_t left = losses, at = stake; left > 0; --left) {
        at = before_loss(at, left);
        const std::int64_t ticks = at * game_.unit;
        taken += game_.la_partage ? ticks - half_stake_cents(ticks) : ticks;
        if (taken > reference - balance)
            return Unreachable::balance_past_streak;
    }
    return Unreachable::none;
}

Figures SolvedSession::stopped_at(const Position &position) const {
    const std::int64_t deficit = position.reference - position.balance;
    const bool no_room =
        deficit + position.stake * game_.unit > game_.loss_room + position.reference;
    if (no_room && position.balance != 0)
        return {0.0, 1.0, 0.0, 0.0, 0.0, 0.0};
    if (position.stake > game_.outcome_limit)
        return {0.0, 0.0, 1.0, 0.0, 0.0, 0.0};
    return {0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
}

Values SolvedSession::value_at(std::int64_t reference) const {
    if (reference >= game_.goal)
        return {1.0, 0.0, 0.0, 0.0, static_cast<double>(reference), 0.0};
    return values_[static_cast<std::size_t>(reference)];
}

std::optional<Figures> SolvedSession::from(const Position &position,
                                           const KeepGoing &keep_going) const {
    const auto [reference, balance, stake, losses] = position;
    const std::int64_t deficit = reference - balance;
    const bool fits = deficit + stake * game_.unit <= game_.loss_room + reference;
    if (!plays(game_) || !fits || stake > game_.cap)
        return stopped_at(position);
    // One pass of the position's cycle from there; above it, what each reference is worth.
    Workspace space(checked_sizes(game_, false).width, game_.la_partage, 0);
    Cycle rest;
    const Start start{deficit, stake, static_cast<int>(losses % 3)};
    if (!pass_cycle(game_, reference, space, rest, nullptr, keep_going, start))
        return std::nullopt;
    const double stops = rest.lost + rest.table_limit + rest.tied;
    Values value{0.0,
                 rest.lost,
                 rest.table_limit,
                 rest.tied,
                 static_cast<double>(reference) * stops - rest.stop_deficits,
                 rest.spins};
    const double *exits = space.exit_row(space.exits_now);
    for (std::size_t j = 1; j < space.exits_held[space.exits_now]; ++j) {
        const Values above = value_at(reference + static_cast<std::int64_t>(j));
        for (std::size_t q = 0; q < value.size(); ++q)
            value[q] += exits[j] * above[q];
    }
    value[4] -= static_cast<double>(balance);
    return figures_of(value);
}

std::optional<Distribution> SolvedSession::distribution(const KeepGoing &keep_going) const {
    if (!plays(game_))
        return Distribution{{0, 1.0}};
    return distribute(game_, reach_chances(game_, cycles_), keep_going);
}

} // namespace escalon_odds

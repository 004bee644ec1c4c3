#include "chain.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace escalon_odds {

// Within one cycle (one reference balance) a state is the deficit D below the
// reference, the stake s and the losses in a row mod 3. A loss adds the stake
// to D and raises it; a win takes the stake off D, and a win that takes D below
// 0 starts the cycle of a higher reference at one unit. The reference only
// rises, and within a cycle the stake never falls, so the cycles are solved
// from the goal down and each cycle from the highest stake down.
//
// A cycle's room R is loss_room plus the reference: a spin is played while
// D + s <= R. After a loss at stake t the deficit is at least t, so with one
// loss in a row D >= s - 1 and with two D >= 2s - 3; this bounds the stakes a
// cycle can reach by max((R + 1) / 2, (R + 18) / 4).

namespace {

constexpr std::int64_t cells_between_checkpoints = std::int64_t{1} << 20;

// Rows kept at once: the losses of stake s lead to stake s + 1 (one or two
// losses in a row) or s + 5 (three), so six rows of the first kind and two of
// each other.
constexpr std::size_t fresh_rows = 6, streak_rows = 2;
constexpr std::size_t window_rows = fresh_rows + 2 * streak_rows;

// chance, result_units, spins: each is p * (its value after a win) + q * (its
// value after a loss) + what one spin adds.
constexpr std::size_t quantities = 3;

std::int64_t highest_stake(std::int64_t room) {
    return std::max((room + 1) / 2, (room + 18) / 4);
}

// What one quantity is worth where the run ends, and what a spin adds to it.
struct Quantity {
    double per_spin;
    double at_goal;      // at a cycle start at or above the goal, unless...
    bool counts_balance; // ...the quantity is the final balance itself (there and at a stop)
    double goal_value(std::int64_t units) const {
        return counts_balance ? static_cast<double>(units) : at_goal;
    }
};

constexpr std::array<Quantity, quantities> kinds{{
    {0.0, 1.0, false}, // chance
    {0.0, 0.0, true},  // result_units
    {1.0, 0.0, false}, // spins
}};

inline void add_scaled(double *__restrict out, const double *__restrict in, double scale,
                       std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i)
        out[i] += scale * in[i];
}

struct Odds {
    double win, lose;
};

// One stake row of one cycle for one quantity, over the deficits lo..R - s.
class RowSolver {
  public:
    RowSolver(Odds odds, const Quantity &kind, std::int64_t reference, std::int64_t room,
              std::int64_t stake, const double *starts)
        : odds_(odds), kind_(kind), reference_(reference), room_(room), stake_(stake),
          last_(room - stake), starts_(starts) {}

    // The loss term: into `next` (deficit D + s) while the next stake fits,
    // the stop value beyond.
    void losses(double *out, std::int64_t lo, std::int64_t step, const double *next) const {
        const std::int64_t live = std::min(last_, room_ - 2 * stake_ - step);
        for (std::int64_t d = lo; d <= live; ++d)
            out[d] = kind_.per_spin + odds_.lose * next[d + stake_];
        // The balance after the losing spin is reference - (D + s).
        const double stop_base =
            kind_.counts_balance ? static_cast<double>(reference_ - stake_) : 0.0;
        const double stop_slope = kind_.counts_balance ? -1.0 : 0.0;
        for (std::int64_t d = std::max(lo, live + 1); d <= last_; ++d)
            out[d] =
                kind_.per_spin + odds_.lose * (stop_base + stop_slope * static_cast<double>(d));
    }

    // The win term of the rows with a loss in a row; `fresh` is the row
    // without one, where a win leads.
    void wins(double *out, std::int64_t lo, const double *fresh) const {
        closing_wins(out, lo);
        const std::int64_t from = std::max(lo, stake_);
        if (from <= last_)
            add_scaled(out + from, fresh + from - stake_, odds_.win, last_ - from + 1);
    }

    // The row without a loss in a row wins into itself, D - s, so it is
    // completed by blocks of s.
    void fresh_wins(double *row) const {
        closing_wins(row, 0);
        for (std::int64_t from = stake_; from <= last_; from += stake_)
            add_scaled(row + from, row + from - stake_, odds_.win,
                       std::min(stake_, last_ - from + 1));
    }

  private:
    // A win with D < s starts the cycle of reference + s - D.
    void closing_wins(double *out, std::int64_t lo) const {
        const double *start = starts_ + reference_ + stake_;
        const std::int64_t closing = std::min(last_, stake_ - 1);
        for (std::int64_t d = lo; d <= closing; ++d)
            out[d] += odds_.win * start[-d];
    }

    Odds odds_;
    const Quantity &kind_;
    std::int64_t reference_, room_, stake_, last_;
    const double *starts_;
};

struct Sizes {
    std::size_t width;  // one row: deficits 0..highest room
    std::size_t starts; // the cycle starts up to the highest a win can open
};

std::optional<Sizes> sizes_of(const Session &session) {
    using Wide = unsigned __int128;
    const Wide width = static_cast<Wide>(session.loss_room) + session.goal_units;
    const Wide room = width - 1;
    const Wide starts =
        static_cast<Wide>(session.goal_units) + std::max((room + 1) / 2, (room + 18) / 4) + 1;
    const Wide doubles = window_rows * quantities * width + quantities * starts;
    if (doubles * sizeof(double) > std::numeric_limits<std::size_t>::max())
        return std::nullopt;
    return Sizes{static_cast<std::size_t>(width), static_cast<std::size_t>(starts)};
}

bool plays(const Session &session) {
    return session.goal_units > 0 && session.loss_room >= 1;
}

} // namespace

std::optional<std::size_t> working_memory(const Session &session) {
    if (!plays(session))
        return 0;
    auto sizes = sizes_of(session);
    if (!sizes)
        return std::nullopt;
    return (window_rows * quantities * sizes->width + quantities * sizes->starts) * sizeof(double);
}

Figures solve(const Session &session, const std::function<void()> &checkpoint) {
    if (session.goal_units <= 0)
        return {1.0, 0.0, 0.0};
    if (session.loss_room < 1)
        return {0.0, 0.0, 0.0};
    const Sizes sizes = *sizes_of(session);
    const double pockets = 36.0 + session.zeros;
    const Odds odds{18.0 / pockets, (18.0 + session.zeros) / pockets};

    std::vector<double> window(window_rows * quantities * sizes.width);
    auto row = [&](std::size_t slot, std::size_t quantity) {
        return window.data() + (slot * quantities + quantity) * sizes.width;
    };
    auto fresh = [&](std::int64_t stake, std::size_t q) {
        return row(static_cast<std::size_t>(stake) % fresh_rows, q);
    };
    auto streak = [&](int losses, std::int64_t stake, std::size_t q) {
        return row(fresh_rows + (losses - 1) * streak_rows +
                       static_cast<std::size_t>(stake) % streak_rows,
                   q);
    };

    std::array<std::vector<double>, quantities> starts;
    for (std::size_t q = 0; q < quantities; ++q) {
        starts[q].resize(sizes.starts);
        for (std::size_t units = session.goal_units; units < sizes.starts; ++units)
            starts[q][units] = kinds[q].goal_value(static_cast<std::int64_t>(units));
    }

    std::int64_t since_checkpoint = 0;
    for (std::int64_t reference = session.goal_units - 1; reference >= 0; --reference) {
        const std::int64_t room = session.loss_room + reference;
        for (std::int64_t stake = std::min(room, highest_stake(room)); stake >= 1; --stake) {
            for (std::size_t q = 0; q < quantities; ++q) {
                const RowSolver solver(odds, kinds[q], reference, room, stake, starts[q].data());
                double *none = fresh(stake, q);
                double *one = streak(1, stake, q);
                double *two = streak(2, stake, q);
                solver.losses(none, 0, 1, streak(1, stake + 1, q));
                solver.fresh_wins(none);
                const std::int64_t one_from = std::max<std::int64_t>(0, stake - 1);
                solver.losses(one, one_from, 1, streak(2, stake + 1, q));
                solver.wins(one, one_from, none);
                const std::int64_t two_from = std::max<std::int64_t>(0, 2 * stake - 3);
                solver.losses(two, two_from, 5, fresh(stake + 5, q));
                solver.wins(two, two_from, none);
            }
            since_checkpoint += 3 * (room - stake + 1);
            if (since_checkpoint >= cells_between_checkpoints) {
                checkpoint();
                since_checkpoint = 0;
            }
        }
        for (std::size_t q = 0; q < quantities; ++q)
            starts[q][reference] = fresh(1, q)[0];
    }
    return {starts[0][0], starts[1][0], starts[2][0]};
}

} // namespace escalon_odds

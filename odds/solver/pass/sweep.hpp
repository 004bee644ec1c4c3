// A stake's sweep: its blocks of deficits from the highest down, each run of
// them through the copy of the loop for the rows arriving there (kernel.hpp).
// Included by a copy of the passes inside its target region.
#pragma once

#include "arrivals.hpp"
#include "kernel.hpp"

namespace escalon_odds {
namespace {

// How often, in states, a pass on the calling thread lets keep_going look.
constexpr std::int64_t cells_between_checkpoints = std::int64_t{1} << 20;

// keep_going looks after every block that ends a run of
// cells_between_checkpoints states: a stake at the largest sessions is
// millions of states.
bool may_go_on(Workspace &space, const KeepGoing &go, std::int64_t states) {
    space.since_checkpoint += states;
    if (space.since_checkpoint < cells_between_checkpoints)
        return true;
    space.since_checkpoint = 0;
    return go();
}

// The sums of a stake's states, all streaks together, are read only by the
// block below (its wins) and, for the lowest deficits, by the stake's exits:
// two blocks of them are held at a time, in turns at the start of the sums
// row, so that they stay in the closest cache instead of streaming a row out.
// Block `k` from the top (deficits lo..hi) keeps its sums at
// sums_of_block(k)[d - lo]. A second block exists only where the room holds
// two stakes, so the row is wide enough for both.
double *sums_of_block(const PassContext &pass, std::int64_t k, std::int64_t st) {
    return pass.space.row(Workspace::sums) + (k % 2) * st;
}

// The stake's blocks, each a stake long, from the highest down: a block
// reads the wins of the block above, so its rows fill in one sweep. Adds
// the mass of the states passed to `mass`; false when keep_going said no.
template <bool Partage>
[[gnu::always_inline]] inline bool sweep_blocks(const PassContext &pass, std::int64_t stake,
                                                const Arrivals<Partage> &arriving, double &mass,
                                                const KeepGoing &go) {
    constexpr std::size_t per_streak = Arrivals<Partage>::per_streak;
    Workspace &space = pass.space;
    const Start &start = pass.start;
    const std::int64_t st = pass.ticks(stake), top = arriving.top;
    double *fresh = space.row(space.fresh(stake));
    double *one = Partage ? space.row(space.one(stake)) : nullptr;
    double *two = Partage ? space.row(space.two(stake)) : nullptr;
    const double *zeros = space.row(Workspace::zeros);
    const double win = pass.chances.win;
    for (std::int64_t hi = top, k = 0; hi >= 0; hi -= st, ++k) {
        const std::int64_t lo = std::max<std::int64_t>(0, hi - st + 1);
        double *sums = sums_of_block(pass, k, st);
        // Deficit d wins into d - st: the block above began at hi + 1.
        const double *above =
            k == 0 ? zeros + lo : sums_of_block(pass, k - 1, st) + (st - hi - 1 + lo);
        for (std::int64_t d = lo; d <= hi;) {
            Segment at{fresh + d,
                       sums + (d - lo),
                       Partage ? one + d : nullptr,
                       Partage ? two + d : nullptr,
                       above + (d - lo),
                       {},
                       {},
                       {},
                       0,
                       win};
            std::array<int, loss_period> rows{}; // the sources arriving from d, by losses in a row
            std::int64_t next = hi + 1;
            for (std::size_t n = 0; n < arriving.in.size(); ++n) {
                const std::int64_t from = arriving.starts[n], end = arriving.ends[n];
                if (from > d || end < d) {
                    next = std::min(next, from > d ? from : no_limit);
                    continue;
                }
                next = std::min(next, end + 1);
                const std::size_t streak = n / per_streak;
                auto &group = streak == 0 ? at.fresh_in : streak == 1 ? at.one_in : at.two_in;
                // Through data(): std::array's operator[] for three sources and for
                // six is one function to GCC's identical code folding, and its
                // -Warray-bounds then took this read of the plain pass's three for
                // one of la partage's six, which no pass makes (24 reports of GCC 12).
                const Source &source = arriving.in.data()[n];
                group[static_cast<std::size_t>(rows[streak]++)] = {source.row - source.shift + d,
                                                                   source.weight};
            }
            at.count = next - d;
            mass += pass_segment_of<Partage>(segment_shape(rows[0], rows[1], rows[2]),
                                             std::make_integer_sequence<int, segment_shapes>{}, at);
            // A gap between its sources (a short row read at two shifts) holds nothing.
            for (std::size_t streak = 1; streak < loss_period && Partage; ++streak) {
                const std::int64_t from = std::max(d, arriving.held[streak][0]);
                const std::int64_t to = std::min(next - 1, arriving.held[streak][1]);
                if (rows[streak] == 0 && from <= to)
                    std::fill((streak == 1 ? one : two) + from, (streak == 1 ? one : two) + to + 1,
                              0.0);
            }
            d = next;
        }
        // The start, once its block is passed: its wins go to a block below.
        if (stake == start.stake && pass.start_in_row && start.deficit >= lo &&
            start.deficit <= hi) {
            double *row = start.streak == 0 ? fresh : start.streak == 1 ? one : two;
            row[start.deficit] += 1.0;
            sums[start.deficit - lo] += 1.0;
            mass += 1.0;
        }
        if (!may_go_on(space, go, hi - lo + 1))
            return false;
    }
    return true;
}

} // namespace
} // namespace escalon_odds

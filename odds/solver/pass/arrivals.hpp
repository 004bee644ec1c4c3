// The rows arriving at a stake of a pass, and over which deficits each brings
// mass. Included by a copy of the passes inside its target region.
#pragma once

#include "context.hpp"

namespace escalon_odds {
namespace {

// Mass arriving at a stake from a row below: at deficit D, weight * row[D - shift].
struct Source {
    const double *row;
    std::int64_t shift, top; // top: the row's highest deficit, -1 when it holds none
    double weight;
    std::int64_t bottom = 0; // the row's lowest deficit: nothing arrives below shift + bottom
};

// Without la partage the rows with losses in a row are never stored: one loss
// in a row at stake k is the fresh row of k - 1 moved up by its stake, two in
// a row the fresh row of k - 2 moved twice.
//
// A source is read only over the deficits where its row holds mass (from its
// bottom to its top, both shifted): the rows of a loss in a row start a stake
// or more above deficit 0, and a row's top is cut where its mass becomes
// negligible. Skipping the dead sources alone gains nothing (the zeros they
// read stay in cache); the cut tops are what gain (see `negligible`).
template <bool Partage> struct Arrivals {
    static constexpr std::size_t per_streak = Partage ? 2 : 1; // a plain loss, and a zero
    static constexpr std::size_t source_count = loss_period * per_streak;
    // How many stakes below a stake its sources are at most (see sources_at()).
    static constexpr std::int64_t farthest_source =
        Partage ? longest_step : steps_of<std::int64_t>(loss_period);

    std::array<Source, source_count> in;
    // The deficits in play where each source arrives; none: no_limit and -1.
    std::array<std::int64_t, source_count> starts, ends;
    // The highest deficit any brings: above it the row holds nothing (the
    // wins only go down); -1 when none does.
    std::int64_t top;
    // With la partage the rows with losses in a row hold what their own
    // sources bring: from the lowest start to the highest end of them.
    std::array<std::array<std::int64_t, 2>, loss_period> held;
};

// The row of `slot` if it holds the stake `stake` (which a pass filled), else none.
Source source_from(const PassContext &pass, std::size_t slot, std::int64_t stake,
                   std::int64_t shift, double weight) {
    const std::int64_t top = stake >= 1 ? pass.space.tops[slot] : -1;
    return {pass.space.row(slot), shift, top, weight, pass.space.bottoms[slot]};
}

// A loss at `stake` from a row: where a plain loss and a zero land.
template <bool Partage>
void losses_from(const PassContext &pass, Source *to, const Source &row, std::int64_t stake) {
    const double loss = pass.chances.loss, zero = pass.chances.zero;
    to[0] = {row.row, row.shift + pass.ticks(stake), row.top, loss * row.weight, row.bottom};
    if constexpr (Partage)
        to[1] = {row.row, row.shift + pass.ticks(stake) - pass.half(stake), row.top,
                 zero * row.weight, row.bottom};
}

// The mass arriving at `stake`, by the losses in a row it comes with: with
// la partage from the rows of each streak a step below, without it from the
// fresh rows the steps of one, two or three losses in a row below.
template <bool Partage>
std::array<Source, Arrivals<Partage>::source_count> sources_at(const PassContext &pass,
                                                               std::int64_t stake) {
    constexpr std::size_t per_streak = Arrivals<Partage>::per_streak;
    std::array<Source, Arrivals<Partage>::source_count> in{};
    const Source none{pass.space.row(Workspace::zeros), 0, -1, 0.0};
    in.fill(none);
    // Losses at a stake above the cap never happen: their pass was the stop.
    const auto played = [&](std::int64_t s) { return s >= 1 && s <= pass.game.cap; };
    if constexpr (Partage) {
        for (int arriving = 0; arriving < loss_period; ++arriving) {
            const int streak = (arriving + loss_period - 1) % loss_period;
            const std::int64_t below = stake - step_after(streak + 1);
            if (played(below))
                losses_from<Partage>(
                    pass, &in[per_streak * static_cast<std::size_t>(arriving)],
                    source_from(pass, pass.space.streak_row(streak, below), below, 0, 1.0), below);
        }
    } else {
        for (int losses = 1; losses <= loss_period; ++losses) {
            const std::int64_t origin = stake - steps_of<std::int64_t>(losses);
            bool reached = true;
            std::int64_t shift = 0;
            double weight = 1.0;
            for (int lost = 0; lost < losses; ++lost) {
                const std::int64_t at = origin + steps_of<std::int64_t>(lost);
                reached = reached && played(at);
                shift += pass.ticks(at);
                weight *= pass.chances.loss;
            }
            if (reached)
                in[static_cast<std::size_t>(losses % loss_period)] =
                    source_from(pass, pass.space.fresh(origin), origin, shift, weight);
        }
    }
    return in;
}

// Without la partage a start with losses in a row is put where its stake
// reads them from: one loss in a row at stake k is the fresh row of k - 1
// moved up a stake and weighed by a loss, so the start is that row's mass
// there over the loss; two in a row, the row of k - 2 moved twice. The rows
// are put after the stakes that would pass them, so they only arrive.
void place_start_below(const PassContext &pass) {
    const double q = pass.chances.loss;
    std::int64_t stake = pass.start.stake, deficit = pass.start.deficit;
    double mass = 1.0;
    for (int streak = pass.start.streak; streak > 0; --streak) {
        stake -= step_after(streak);
        deficit -= pass.ticks(stake);
        mass /= q;
    }
    const std::size_t slot = pass.space.fresh(stake);
    pass.space.row(slot)[deficit] = mass;
    pass.space.tops[slot] = pass.space.bottoms[slot] = deficit;
}

// The sources of a stake with their reach in play (none where the stake is
// not `played`); the stake's rows are marked empty until its blocks fill them.
template <bool Partage>
[[gnu::always_inline]] inline Arrivals<Partage> arrivals_at(const PassContext &pass,
                                                            std::int64_t stake, bool played) {
    const bool starts_here = stake == pass.start.stake;
    if (starts_here && !pass.start_in_row)
        place_start_below(pass);
    Arrivals<Partage> arriving{sources_at<Partage>(pass, stake), {}, {}, -1, {}};
    const std::int64_t roomy = pass.room - pass.ticks(stake); // the deficits with room for it
    arriving.top = starts_here && pass.start_in_row ? pass.start.deficit : -1;
    for (std::size_t n = 0; n < arriving.in.size(); ++n) {
        // Through data(): std::array's operator[] for three sources and for
        // six is one function to GCC's identical code folding, and its
        // -Warray-bounds then took this read of the plain pass's three for
        // one of la partage's six, which no pass makes (24 reports of GCC 12).
        const Source &source = arriving.in.data()[n];
        std::int64_t &start = arriving.starts[n], &end = arriving.ends[n];
        start = source.shift + source.bottom;
        end = std::min(roomy, source.shift + source.top);
        if (!played || source.top < 0 || start > end)
            start = no_limit, end = -1;
        arriving.top = std::max(arriving.top, end);
    }
    pass.space.tops[pass.space.fresh(stake)] = -1;
    if constexpr (Partage) {
        pass.space.tops[pass.space.one(stake)] = -1;
        pass.space.tops[pass.space.two(stake)] = -1;
        for (std::size_t streak = 1; streak < loss_period; ++streak) {
            const std::size_t a = 2 * streak, b = 2 * streak + 1;
            arriving.held[streak] = {std::min(arriving.starts[a], arriving.starts[b]),
                                     std::max(arriving.ends[a], arriving.ends[b])};
        }
        if (starts_here && pass.start.streak > 0) {
            auto &[first, last] = arriving.held[static_cast<std::size_t>(pass.start.streak)];
            first = std::min(first, pass.start.deficit);
            last = std::max(last, pass.start.deficit);
        }
    }
    return arriving;
}

} // namespace
} // namespace escalon_odds

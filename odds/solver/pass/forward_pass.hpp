// The forward pass of one cycle, stake by stake: what arrives at a stake
// (arrivals.hpp), its sweep (sweep.hpp), its stops (stops.hpp) and how high its
// rows are read above it (row_cut.hpp). Included by a copy of the passes
// inside its target region.
#pragma once

#include "arrivals.hpp"
#include "row_cut.hpp"
#include "stops.hpp"
#include "sweep.hpp"

namespace escalon_odds {
namespace {

// A pass goes up the stakes. At stake s (st ticks) the mass of every deficit,
// from the highest down, wins into deficit D - st of the same stake (no loss
// in a row) or out of the cycle, and loses into the stake a step above (see
// step_after) at D + st, or at D + st - half with a la partage zero; a loss
// whose next stake does not fit is a stop.

// The longest step from the highest stake a cycle plays is the farthest any
// mass goes: there it stops.
constexpr std::int64_t stakes_past_highest = longest_step;

template <bool Partage> class Pass {
  public:
    Pass(const Game &game, std::int64_t reference, Workspace &space, Cycle &out, const Tally *tally,
         const KeepGoing &go, const Start &start)
        : pass_{game,
                chances_of(game),
                reference,
                game.loss_room + reference,
                space,
                start,
                Partage || start.streak == 0},
          out_(out), stops_(pass_, out, tally), go_(go), exits_(space.exit_row(space.exits_now)) {
        // The deficits a stop counts from the start on: the spins add the rest.
        out_.stop_deficits = static_cast<double>(start.deficit);
    }

    [[gnu::always_inline]] bool run() {
        const Game &game = pass_.game;
        Workspace &space = pass_.space;
        std::size_t &held = space.exits_held[space.exits_now];
        held = 0;
        if (game.unit > pass_.room) {
            stops_.at(0, 1, 1.0);
            return true;
        }
        std::fill(space.tops.begin(), space.tops.end(), -1);
        std::fill(space.bottoms.begin(), space.bottoms.end(), 0);
        // Stakes past the highest a cycle reaches hold nothing and cost nothing.
        const std::int64_t highest = std::min(game.cap, pass_.room / game.unit);
        double *exits = exits_;
        std::fill(exits, exits + pass_.ticks(highest) + 1, 0.0);
        // Once the rows of the stakes that feed a stake are empty, so is every
        // stake above: most of the stakes of a long cycle hold nothing. Below
        // the start the rows are empty, but for a start put below its stake.
        std::int64_t last_held = pass_.start.stake - 1;
        const std::int64_t last = highest + stakes_past_highest;
        for (std::int64_t stake = 1;
             stake <= std::min(last, last_held + Arrivals<Partage>::farthest_source); ++stake) {
            if (!level(stake, stake <= game.cap))
                return false;
            if (holds(stake))
                last_held = stake;
        }
        held = static_cast<std::size_t>(pass_.ticks(highest)) + 1;
        while (held > 1 && exits[held - 1] == 0)
            --held;
        // The mass that did not exit stopped, and the deficits it stopped at add
        // up to what the spins added to the deficit plus how far the exits rose.
        double exited = 0;
        for (std::size_t j = 1; j < held; ++j) {
            exited += exits[j];
            out_.stop_deficits += exits[j] * static_cast<double>(j);
        }
        out_.lost = std::max(0.0, 1.0 - exited - out_.table_limit - out_.tied);
        return true;
    }

  private:
    // Whether a row of the stake (after its level) holds mass.
    bool holds(std::int64_t stake) const {
        const Workspace &space = pass_.space;
        if (space.tops[space.fresh(stake)] >= 0)
            return true;
        return Partage && (space.tops[space.one(stake)] >= 0 || space.tops[space.two(stake)] >= 0);
    }

    // One stake: the mass arriving at it, its stops (all of it when the stake
    // is above the cap: not `played`), its wins from the highest deficit down.
    // False when keep_going said no.
    [[gnu::always_inline]] bool level(std::int64_t stake, bool played) {
        const Arrivals<Partage> arriving = arrivals_at<Partage>(pass_, stake, played);
        for (const Source &source : arriving.in)
            stops_.arriving(source, stake, played);
        if (arriving.top < 0)
            return true;
        double mass = 0;
        if (!sweep_blocks<Partage>(pass_, stake, arriving, mass, go_))
            return false;
        settle(stake, arriving, mass);
        return true;
    }

    // What the stake's passed mass adds to the cycle: its exits, where its
    // rows end for the stakes above, its spins and deficits.
    [[gnu::always_inline]] void settle(std::int64_t stake, const Arrivals<Partage> &arriving,
                                       double mass) {
        Workspace &space = pass_.space;
        const std::int64_t st = pass_.ticks(stake), top = arriving.top;
        const std::size_t fresh_slot = space.fresh(stake);
        double *fresh = space.row(fresh_slot);
        const double win = pass_.chances.win;
        // The lowest block holds 0..top % st, the one above it the rest below st.
        const std::int64_t last = top / st, lowest_top = top % st;
        for (std::int64_t d = 0; d <= std::min(top, st - 1); ++d) {
            const double sum = d <= lowest_top
                                   ? sums_of_block(pass_, last, st)[d]
                                   : sums_of_block(pass_, last - 1, st)[d - lowest_top - 1];
            exits_[st - d] += win * sum;
        }
        // Later stakes read these rows only up to where they hold more than the
        // cut (see `coarse_cut`).
        space.tops[fresh_slot] = cut_.highest_held(fresh, 0, top);
        space.bottoms[fresh_slot] = 0;
        if constexpr (Partage) {
            for (std::size_t streak = 1; streak < loss_period; ++streak) {
                const std::size_t slot = streak == 1 ? space.one(stake) : space.two(stake);
                const auto &[first, last] = arriving.held[streak];
                space.tops[slot] = cut_.highest_held(space.row(slot), first, last);
                space.bottoms[slot] = space.tops[slot] >= 0 ? first : 0;
            }
        }
        out_.spins += mass;
        // What a spin at this stake adds to the deficit on average (see run()).
        const double zero_loss = Partage ? static_cast<double>(st - pass_.half(stake)) : 0.0;
        const Chances &chances = pass_.chances;
        out_.stop_deficits +=
            mass * ((chances.loss - win) * static_cast<double>(st) + chances.zero * zero_loss);
    }

    PassContext pass_;
    Cycle &out_;
    Stops stops_;
    const KeepGoing &go_;
    double *exits_;
    RowCut cut_;
};

[[gnu::always_inline]] inline bool pass_either(const Game &game, std::int64_t reference,
                                               Workspace &space, Cycle &out, const Tally *tally,
                                               const KeepGoing &go, const Start &start) {
    if (game.la_partage)
        return Pass<true>(game, reference, space, out, tally, go, start).run();
    return Pass<false>(game, reference, space, out, tally, go, start).run();
}

} // namespace

template <Loops copy>
bool pass_copy(const Game &game, std::int64_t reference, Workspace &space, Cycle &out,
               const Tally *tally, const KeepGoing &go, const Start &start) {
    return pass_either(game, reference, space, out, tally, go, start);
}

} // namespace escalon_odds

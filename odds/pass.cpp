#include "pass.hpp"

#include "kernel.hpp"

#include <algorithm>
#include <array>

namespace escalon_odds {

// A pass goes up the stakes. At stake s (st ticks) the mass of every deficit,
// from the highest down, wins into deficit D - st of the same stake (no loss
// in a row) or out of the cycle, and loses into stake s + 1 (one or two losses
// in a row) or s + 5 (three) at D + st, or at D + st - half with a la partage
// zero; a loss whose next stake does not fit is a stop.

namespace {

// How often, in states, a pass on the calling thread lets keep_going look.
constexpr std::int64_t cells_between_checkpoints = std::int64_t{1} << 20;
// The longest step from the highest stake a cycle plays is the farthest any
// mass goes: there it stops.
constexpr std::int64_t stakes_past_highest = longest_step;
// A row's top is cut down to its highest deficit holding at least a cut of
// mass; the stakes above read nothing beyond it. Reaching a high deficit at a
// low stake is all but impossible, so about half of the states hold less. With
// la partage each row with losses in a row is cut on its own: cut together with
// the fresh row, they would keep most of their states. A state cut holds less
// than the cut of its cycle's mass, and its mass is all that is lost with it
// (it is counted as "Lost"), so a cycle loses at most the mass it cuts. A pass
// cuts at `coarse_cut` while what it cut so stays within `cut_budget` of its
// cycle's mass, then at `negligible`. A session enters each cycle at most once
// (a cycle ends above its reference): over the largest session's 4000 cycles
// (2^12) the coarse cut moves the chances by at most 2^-45, and the fine cut
// over its 1.2·10^10 states (2^34) by at most 2^-46; so at most 2^-44 of the
// chances, 2^-31 ticks of the result for a balance at most 2^13 ticks from the
// start, and as little of the spins: 4e-13 of the bench's figures at most,
// which in fact agree with an uncut pass to 1e-15. There a cycle's coarse cut
// holds at most 4.3e-18 of its mass (2^-57 is 6.9e-18), 9.1e-15 over all of
// them; cut at 2^-70 instead, 613 of its cycles would reach 2^-56. Cut at
// 2^-64 throughout, the figures move by 6e-14, at 2^-60 by 1.4e-12.
constexpr double coarse_cut = 0x1p-72, cut_budget = 0x1p-57, negligible = 0x1p-80;

// Mass arriving at a stake from a row below: at deficit D, weight * row[D - shift].
struct Source {
    const double *row;
    std::int64_t shift, top; // top: the row's highest deficit, -1 when it holds none
    double weight;
    std::int64_t bottom = 0; // the row's lowest deficit: nothing arrives below shift + bottom
};

// The forward pass of one cycle. Without la partage the rows with losses in a
// row are never stored: one loss in a row at stake k is the fresh row of k - 1
// moved up by its stake, two in a row the fresh row of k - 2 moved twice.
//
// A source is read only over the deficits where its row holds mass (from its
// bottom to its top, both shifted): the rows of a loss in a row start a stake
// or more above deficit 0, and a row's top is cut where its mass becomes
// negligible. Skipping the dead sources alone gains nothing (the zeros they
// read stay in cache); the cut tops are what gain (see `negligible`).
template <bool Partage> class Pass {
  public:
    Pass(const Game &game, std::int64_t reference, Workspace &space, Cycle &out, const Tally *tally,
         const KeepGoing &go, const Start &start)
        : game_(game), chances_(chances_of(game)), reference_(reference),
          room_(game.loss_room + reference), space_(space), out_(out), tally_(tally), go_(go),
          exits_(space.exit_row(space.exits_now)), start_(start),
          start_in_row_(Partage || start.streak == 0) {
        // The deficits a stop counts from the start on: the spins add the rest.
        out_.stop_deficits = static_cast<double>(start.deficit);
    }

    [[gnu::always_inline]] bool run() {
        std::size_t &held = space_.exits_held[space_.exits_now];
        held = 0;
        if (game_.unit > room_) {
            stop(0, 1, 1.0);
            return true;
        }
        std::fill(space_.tops.begin(), space_.tops.end(), -1);
        std::fill(space_.bottoms.begin(), space_.bottoms.end(), 0);
        // Stakes past the highest a cycle reaches hold nothing and cost nothing.
        const std::int64_t highest = std::min(game_.cap, room_ / game_.unit);
        double *exits = exits_;
        std::fill(exits, exits + ticks(highest) + 1, 0.0);
        // Once the rows of the stakes that feed a stake are empty, so is every
        // stake above: most of the stakes of a long cycle hold nothing. Below
        // the start the rows are empty, but for a start put below its stake.
        std::int64_t last_held = start_.stake - 1;
        const std::int64_t last = highest + stakes_past_highest;
        for (std::int64_t stake = 1; stake <= std::min(last, last_held + farthest_source);
             ++stake) {
            if (!level(stake, stake <= game_.cap))
                return false;
            if (holds(stake))
                last_held = stake;
        }
        held = static_cast<std::size_t>(ticks(highest)) + 1;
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
    static constexpr std::size_t per_streak = Partage ? 2 : 1; // a plain loss, and a zero
    static constexpr std::size_t source_count = 3 * per_streak;
    // How many stakes below a stake its sources are at most (see sources()).
    static constexpr std::int64_t farthest_source =
        Partage ? longest_step : steps_of<std::int64_t>(loss_period);

    // The rows arriving at a stake, and where in its row each brings mass.
    struct Arrivals {
        std::array<Source, source_count> in;
        // The deficits in play where each source arrives; none: no_limit and -1.
        std::array<std::int64_t, source_count> starts, ends;
        // The highest deficit any brings: above it the row holds nothing (the
        // wins only go down); -1 when none does.
        std::int64_t top;
        // With la partage the rows with losses in a row hold what their own
        // sources bring: from the lowest start to the highest end of them.
        std::array<std::array<std::int64_t, 2>, 3> held;
    };

    std::int64_t ticks(std::int64_t stake) const { return stake * game_.unit; }

    // Whether a row of the stake (after its level) holds mass.
    bool holds(std::int64_t stake) const {
        if (space_.tops[space_.fresh(stake)] >= 0)
            return true;
        return Partage &&
               (space_.tops[space_.one(stake)] >= 0 || space_.tops[space_.two(stake)] >= 0);
    }
    std::int64_t half(std::int64_t stake) const { return half_stake_cents(ticks(stake)); }

    // The row of `slot` if it holds the stake `stake` (which a pass filled), else none.
    Source from(std::size_t slot, std::int64_t stake, std::int64_t shift, double weight) {
        const std::int64_t top = stake >= 1 ? space_.tops[slot] : -1;
        return {space_.row(slot), shift, top, weight, space_.bottoms[slot]};
    }

    // A loss at `stake` from a row: where a plain loss and a zero land.
    void losses(Source *to, const Source &row, std::int64_t stake, double scale) {
        const double loss = chances_.loss * scale, zero = chances_.zero * scale;
        to[0] = {row.row, row.shift + ticks(stake), row.top, loss * row.weight, row.bottom};
        if constexpr (Partage)
            to[1] = {row.row, row.shift + ticks(stake) - half(stake), row.top, zero * row.weight,
                     row.bottom};
    }

    // The mass arriving at `stake`, by the losses in a row it comes with: with
    // la partage from the rows of each streak a step below, without it from
    // the fresh rows the steps of one, two or three losses in a row below.
    std::array<Source, source_count> sources(std::int64_t stake) {
        std::array<Source, source_count> in{};
        const Source none{space_.row(Workspace::zeros), 0, -1, 0.0};
        in.fill(none);
        // Losses at a stake above the cap never happen: their pass was the stop.
        const auto played = [&](std::int64_t s) { return s >= 1 && s <= game_.cap; };
        if constexpr (Partage) {
            for (int arriving = 0; arriving < loss_period; ++arriving) {
                const int streak = (arriving + loss_period - 1) % loss_period;
                const std::int64_t below = stake - step_after(streak + 1);
                if (played(below))
                    losses(&in[per_streak * static_cast<std::size_t>(arriving)],
                           from(space_.streak_row(streak, below), below, 0, 1.0), below, 1.0);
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
                    shift += ticks(at);
                    weight *= chances_.loss;
                }
                if (reached)
                    in[static_cast<std::size_t>(losses % loss_period)] =
                        from(space_.fresh(origin), origin, shift, weight);
            }
        }
        return in;
    }

    // keep_going looks after every block that ends a run of
    // cells_between_checkpoints states: a level at the largest sessions is
    // millions of states.
    bool may_go_on(std::int64_t states) {
        space_.since_checkpoint += states;
        if (space_.since_checkpoint < cells_between_checkpoints)
            return true;
        space_.since_checkpoint = 0;
        return go_();
    }

    // One stake: the mass arriving at it, its wins from the highest deficit
    // down, and the stops of what cannot be played (all of it when the stake is
    // above the cap: not `played`). False when keep_going said no.
    [[gnu::always_inline]] bool level(std::int64_t stake, bool played) {
        const Arrivals arriving = arrivals(stake, played);
        if (arriving.top < 0)
            return true;
        double mass = 0;
        if (!blocks(stake, arriving, mass))
            return false;
        settle(stake, arriving, mass);
        return true;
    }

    // Without la partage a start with losses in a row is put where its stake
    // reads them from: one loss in a row at stake k is the fresh row of k - 1
    // moved up a stake and weighed by a loss, so the start is that row's mass
    // there over the loss; two in a row, the row of k - 2 moved twice. The rows
    // are put after the stakes that would pass them, so they only arrive.
    void place_start_below() {
        const double q = chances_.loss;
        std::int64_t stake = start_.stake, deficit = start_.deficit;
        double mass = 1.0;
        for (int streak = start_.streak; streak > 0; --streak) {
            stake -= step_after(streak);
            deficit -= ticks(stake);
            mass /= q;
        }
        const std::size_t slot = space_.fresh(stake);
        space_.row(slot)[deficit] = mass;
        space_.tops[slot] = space_.bottoms[slot] = deficit;
    }

    // The sources of a stake, with their stops counted and their reach in play;
    // the stake's rows are marked empty until its blocks fill them.
    [[gnu::always_inline]] Arrivals arrivals(std::int64_t stake, bool played) {
        const bool starts_here = stake == start_.stake;
        if (starts_here && !start_in_row_)
            place_start_below();
        Arrivals arriving{sources(stake), {}, {}, -1, {}};
        const std::int64_t roomy = room_ - ticks(stake); // the deficits with room for this stake
        for (const Source &source : arriving.in)
            stops(source, stake, played);
        arriving.top = starts_here && start_in_row_ ? start_.deficit : -1;
        for (std::size_t n = 0; n < source_count; ++n) {
            const Source &source = arriving.in[n];
            std::int64_t &start = arriving.starts[n], &end = arriving.ends[n];
            start = source.shift + source.bottom;
            end = std::min(roomy, source.shift + source.top);
            if (!played || source.top < 0 || start > end)
                start = no_limit, end = -1;
            arriving.top = std::max(arriving.top, end);
        }
        space_.tops[space_.fresh(stake)] = -1;
        if constexpr (Partage) {
            space_.tops[space_.one(stake)] = -1;
            space_.tops[space_.two(stake)] = -1;
            for (std::size_t streak = 1; streak <= 2; ++streak) {
                const std::size_t a = 2 * streak, b = 2 * streak + 1;
                arriving.held[streak] = {std::min(arriving.starts[a], arriving.starts[b]),
                                         std::max(arriving.ends[a], arriving.ends[b])};
            }
            if (starts_here && start_.streak > 0) {
                auto &[first, last] = arriving.held[static_cast<std::size_t>(start_.streak)];
                first = std::min(first, start_.deficit);
                last = std::max(last, start_.deficit);
            }
        }
        return arriving;
    }

    // The sums of a stake's states, all streaks together, are read only by the
    // block below (its wins) and, for the lowest deficits, by settle(): two
    // blocks of them are held at a time, in turns at the start of the sums row,
    // so that they stay in the closest cache instead of streaming a row out.
    // Block `k` from the top (deficits lo..hi) keeps its sums at
    // sums_of_block(k)[d - lo]. A second block exists only where the room holds
    // two stakes, so the row is wide enough for both.
    double *sums_of_block(std::int64_t k, std::int64_t st) const {
        return space_.row(Workspace::sums) + (k % 2) * st;
    }

    // The stake's blocks, each a stake long, from the highest down: a block
    // reads the wins of the block above, so its rows fill in one sweep. Adds
    // the mass of the states passed to `mass`; false when keep_going said no.
    [[gnu::always_inline]] bool blocks(std::int64_t stake, const Arrivals &arriving, double &mass) {
        const std::int64_t st = ticks(stake), top = arriving.top;
        double *fresh = space_.row(space_.fresh(stake));
        double *one = Partage ? space_.row(space_.one(stake)) : nullptr;
        double *two = Partage ? space_.row(space_.two(stake)) : nullptr;
        const double *zeros = space_.row(Workspace::zeros);
        const double win = chances_.win;
        for (std::int64_t hi = top, k = 0; hi >= 0; hi -= st, ++k) {
            const std::int64_t lo = std::max<std::int64_t>(0, hi - st + 1);
            double *sums = sums_of_block(k, st);
            // Deficit d wins into d - st: the block above began at hi + 1.
            const double *above =
                k == 0 ? zeros + lo : sums_of_block(k - 1, st) + (st - hi - 1 + lo);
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
                std::array<int, 3> rows{}; // the sources arriving from d, by losses in a row
                std::int64_t next = hi + 1;
                for (std::size_t n = 0; n < source_count; ++n) {
                    const std::int64_t start = arriving.starts[n], end = arriving.ends[n];
                    if (start > d || end < d) {
                        next = std::min(next, start > d ? start : no_limit);
                        continue;
                    }
                    next = std::min(next, end + 1);
                    const std::size_t streak = n / per_streak;
                    auto &group = streak == 0 ? at.fresh_in : streak == 1 ? at.one_in : at.two_in;
                    const Source &source = arriving.in[n];
                    group[static_cast<std::size_t>(rows[streak]++)] = {
                        source.row - source.shift + d, source.weight};
                }
                at.count = next - d;
                mass +=
                    pass_segment_of<Partage>(segment_shape(rows[0], rows[1], rows[2]),
                                             std::make_integer_sequence<int, segment_shapes>{}, at);
                // A gap between its sources (a short row read at two shifts) holds nothing.
                for (std::size_t streak = 1; streak <= 2 && Partage; ++streak) {
                    const std::int64_t from = std::max(d, arriving.held[streak][0]);
                    const std::int64_t to = std::min(next - 1, arriving.held[streak][1]);
                    if (rows[streak] == 0 && from <= to)
                        std::fill((streak == 1 ? one : two) + from,
                                  (streak == 1 ? one : two) + to + 1, 0.0);
                }
                d = next;
            }
            // The start, once its block is passed: its wins go to a block below.
            if (stake == start_.stake && start_in_row_ && start_.deficit >= lo &&
                start_.deficit <= hi) {
                double *row = start_.streak == 0 ? fresh : start_.streak == 1 ? one : two;
                row[start_.deficit] += 1.0;
                sums[start_.deficit - lo] += 1.0;
                mass += 1.0;
            }
            if (!may_go_on(hi - lo + 1))
                return false;
        }
        return true;
    }

    // What the stake's passed mass adds to the cycle: its exits, where its
    // rows end for the stakes above, its spins and deficits.
    [[gnu::always_inline]] void settle(std::int64_t stake, const Arrivals &arriving, double mass) {
        const std::int64_t st = ticks(stake), top = arriving.top;
        const std::size_t fresh_slot = space_.fresh(stake);
        double *fresh = space_.row(fresh_slot);
        const double win = chances_.win;
        // The lowest block holds 0..top % st, the one above it the rest below st.
        const std::int64_t last = top / st, lowest_top = top % st;
        for (std::int64_t d = 0; d <= std::min(top, st - 1); ++d) {
            const double sum = d <= lowest_top ? sums_of_block(last, st)[d]
                                               : sums_of_block(last - 1, st)[d - lowest_top - 1];
            exits_[st - d] += win * sum;
        }
        // Later stakes read these rows only up to where they hold more than the
        // cut (see `coarse_cut`).
        space_.tops[fresh_slot] = highest_held(fresh, 0, top);
        space_.bottoms[fresh_slot] = 0;
        if constexpr (Partage) {
            for (std::size_t streak = 1; streak <= 2; ++streak) {
                const std::size_t slot = streak == 1 ? space_.one(stake) : space_.two(stake);
                const auto &[first, last] = arriving.held[streak];
                space_.tops[slot] = highest_held(space_.row(slot), first, last);
                space_.bottoms[slot] = space_.tops[slot] >= 0 ? first : 0;
            }
        }
        out_.spins += mass;
        // What a spin at this stake adds to the deficit on average (see run()).
        const double zero_loss = Partage ? static_cast<double>(st - half(stake)) : 0.0;
        out_.stop_deficits +=
            mass * ((chances_.loss - win) * static_cast<double>(st) + chances_.zero * zero_loss);
    }

    // The arriving mass that is a stop, beyond the room for the stake or, above
    // the cap, all of it. A stop is "Lost" but where the balance is back at the
    // start or the stake was within the room: those are counted here, the rest
    // at the end of the pass (run()) from what is left once the exits are out.
    void stops(const Source &source, std::int64_t stake, bool played) {
        if (source.top < 0 || source.weight == 0)
            return;
        const std::int64_t roomy = room_ - ticks(stake);
        // A deficit past the room itself was a stop at an earlier stake.
        const std::int64_t lowest = source.shift + source.bottom;
        const std::int64_t first = played ? std::max(lowest, roomy + 1) : lowest;
        const std::int64_t last = std::min(source.shift + source.top, room_);
        if (first > last)
            return;
        const double *row = source.row - source.shift;
        double &not_lost = stake > game_.outcome_limit ? out_.table_limit : out_.tied;
        if (reference_ >= std::max(first, roomy + 1) && reference_ <= last)
            not_lost += source.weight * row[reference_];
        if (!played)
            not_lost += source.weight * sum(row, first, std::min(last, roomy));
        if (tally_ != nullptr) {
            for (std::int64_t d = first; d <= last; ++d)
                space_.by_balance[static_cast<std::size_t>(tally_->offset + reference_ - d)] +=
                    tally_->weight * source.weight * row[d];
        }
    }

    // The highest deficit in first..last where a row holds at least the cut,
    // or -1; the coarse cut gives way to the fine one where what it took would
    // pass the budget.
    std::int64_t highest_held(const double *row, std::int64_t first, std::int64_t last) {
        std::int64_t top = last;
        double cut = 0;
        for (; top >= first && row[top] < cut_; --top)
            cut += row[top];
        if (cut_ == coarse_cut && cut_mass_ + cut > cut_budget) {
            cut_ = negligible;
            for (top = last; top >= first && row[top] < cut_;)
                --top;
        }
        cut_mass_ += cut_ == coarse_cut ? cut : 0;
        return top >= first ? top : -1;
    }

    static double sum(const double *row, std::int64_t first, std::int64_t last) {
        double total = 0;
#pragma omp simd reduction(+ : total)
        for (std::int64_t d = first; d <= last; ++d)
            total += row[d];
        return total;
    }

    // A run that ends at this deficit with this next stake: "Lost" when the
    // stake does not fit above the loss floor and the balance is not the start,
    // else "Table Limit" or "Tied" by the stake.
    void stop(std::int64_t deficit, std::int64_t next, double mass) {
        if (deficit + next * game_.unit > room_ && deficit != reference_)
            out_.lost += mass;
        else if (next > game_.outcome_limit)
            out_.table_limit += mass;
        else
            out_.tied += mass;
        out_.stop_deficits += mass * static_cast<double>(deficit);
        if (tally_ != nullptr)
            space_.by_balance[static_cast<std::size_t>(tally_->offset + reference_ - deficit)] +=
                tally_->weight * mass;
    }

    const Game &game_;
    Chances chances_;
    std::int64_t reference_, room_;
    Workspace &space_;
    Cycle &out_;
    const Tally *tally_;
    const KeepGoing &go_;
    double *exits_;
    Start start_;
    // Whether the start is put in its stake's own rows, or below (place_start_below).
    bool start_in_row_;
    double cut_ = coarse_cut; // the cut of the rows passed next
    double cut_mass_ = 0;     // the mass the coarse cut took so far
};

[[gnu::always_inline]] inline bool pass_either(const Game &game, std::int64_t reference,
                                               Workspace &space, Cycle &out, const Tally *tally,
                                               const KeepGoing &go, const Start &start) {
    if (game.la_partage)
        return Pass<true>(game, reference, space, out, tally, go, start).run();
    return Pass<false>(game, reference, space, out, tally, go, start).run();
}

#if defined(__x86_64__)
// Copies for AVX-512 and for AVX2 (with FMA), chosen at run time, not by
// target_clones: a clone is entered through an ifunc resolver, which an
// exception (a failed allocation) cannot unwind through. The AVX-512 copy
// works on eight doubles at a time: GCC is told so in the target, Clang, which
// would ignore the whole target for that, by an attribute of its own.
#if defined(__clang__)
#define ESCALON_AVX512 target("avx512f,avx512vl,avx512dq,avx2,fma"), min_vector_width(512)
#else
#define ESCALON_AVX512 target("avx512f,avx512vl,avx512dq,avx2,fma,prefer-vector-width=512")
#endif
__attribute__((ESCALON_AVX512)) bool pass_avx512(const Game &game, std::int64_t reference,
                                                 Workspace &space, Cycle &out, const Tally *tally,
                                                 const KeepGoing &go, const Start &start) {
    return pass_either(game, reference, space, out, tally, go, start);
}

__attribute__((target("avx2,fma"))) bool pass_avx2(const Game &game, std::int64_t reference,
                                                   Workspace &space, Cycle &out, const Tally *tally,
                                                   const KeepGoing &go, const Start &start) {
    return pass_either(game, reference, space, out, tally, go, start);
}
#endif

bool pass_plain(const Game &game, std::int64_t reference, Workspace &space, Cycle &out,
                const Tally *tally, const KeepGoing &go, const Start &start) {
    return pass_either(game, reference, space, out, tally, go, start);
}

// The widest copy the processor runs, up to `widest`.
Loops loops_run(Loops widest) {
#if defined(__x86_64__)
    if (widest == Loops::plain || !__builtin_cpu_supports("avx2"))
        return Loops::plain;
    if (widest == Loops::avx2 || !__builtin_cpu_supports("avx512f") ||
        !__builtin_cpu_supports("avx512vl") || !__builtin_cpu_supports("avx512dq"))
        return Loops::avx2;
    return Loops::avx512;
#else
    static_cast<void>(widest);
    return Loops::plain;
#endif
}

// Made by the first call, which the module's execution is (choose_loops),
// before any pass; kept for the process.
Loops loops_chosen(Loops widest = Loops::avx512) {
    static const Loops chosen = loops_run(widest);
    return chosen;
}

} // namespace

bool pass_cycle(const Game &game, std::int64_t reference, Workspace &space, Cycle &out,
                const Tally *tally, const KeepGoing &keep_going, const Start &start) {
    switch (loops_chosen()) {
#if defined(__x86_64__)
    case Loops::avx512:
        return pass_avx512(game, reference, space, out, tally, keep_going, start);
    case Loops::avx2:
        return pass_avx2(game, reference, space, out, tally, keep_going, start);
#endif
    default:
        return pass_plain(game, reference, space, out, tally, keep_going, start);
    }
}

Loops choose_loops(Loops widest) {
    return loops_chosen(widest);
}

const char *loops_name() {
    switch (loops_chosen()) {
    case Loops::avx512:
        return "avx512";
    case Loops::avx2:
        return "avx2";
    default:
        return "plain";
    }
}

} // namespace escalon_odds

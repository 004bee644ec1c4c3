#include "chain.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <sched.h>
#include <sys/mman.h>

namespace escalon_odds {

// The reference (the balance at the start of the current cycle) only rises, so
// a run is a chain of cycles, each starting at one unit with no deficit. Within
// a cycle of reference r the state is the deficit D below r, the stake and the
// losses in a row mod 3; a spin is played while D + stake <= R, the room
// loss_room + r. Whatever another cycle does, one forward pass of probability
// mass from a cycle's start gives its exits (the wins that end it, by how far
// above r), its stops and its spins. The cycles are passed independently, on
// all cores, and joined by one back-substitution over the references, from the
// goal down.
//
// A pass goes up the stakes. At stake s (st ticks) the mass of every deficit,
// from the highest down, wins into deficit D - st of the same stake (no loss
// in a row) or out of the cycle, and loses into stake s + 1 (one or two losses
// in a row) or s + 5 (three) at D + st, or at D + st - half with a la partage
// zero; a loss whose next stake does not fit is a stop.

namespace {

// Rows held at once: the row of stake s without a loss in a row feeds stake
// s + 1 (one loss in a row), s + 2 (two) and s + 7 (three, then s + 7 - 5 + 5),
// so eight of them; with la partage the streak rows are kept too, two with one
// loss in a row and six with two.
constexpr std::size_t fresh_rows = 8, one_rows = 2, two_rows = 6;
// How often, in states, a pass on the calling thread lets keep_going look.
constexpr std::int64_t cells_between_checkpoints = std::int64_t{1} << 20;
// Sessions whose G·W² (about three times their states) is below this are
// passed on the calling thread: starting threads would cost more than they save.
constexpr double parallel_work = 1 << 21;
constexpr std::chrono::milliseconds poll_interval{1};
// A row's top is cut down to its highest deficit holding at least this much
// mass; the stakes above read nothing beyond it. Reaching a high deficit at a
// low stake is all but impossible, so about half of the states hold less
// (46% of them at (1, 10000, 500, 500), 52% at 1000/1000). With la partage
// each row with losses in a row is cut on its own: cut together with the
// fresh row, a la partage pass at 500/500 left 465 of its 518 million states;
// cut apart, 255 million (a plain pass: 61 of 109 million). On one core
// (1, 10000, 1000, 1000) took 0.43 s against 1.0 s, with la partage 3.5 s
// against 6.4 s. What is left out is at most 2^-100 per state, about 2^-66
// over the largest session's 10^10 states, far below the rounding of the
// figures: those of the bench's sessions agree to all 17 digits.
constexpr double negligible = 0x1p-100;

struct Chances {
    double win, loss, zero; // zero: the la partage zero, a loss that returns half
};

Chances chances_of(const Game &game) {
    const double pockets = 36.0 + game.zeros;
    const int zero = game.la_partage ? 1 : 0;
    return {18.0 / pockets, (18.0 + game.zeros - zero) / pockets, zero / pockets};
}

// The highest stake a cycle of room R can reach, in units: its row must hold
// the deficit of the losses that led to it. One loss in a row at stake s
// leaves a deficit of at least s - 1 units, three at s + 5 at least 3s - 18
// ((R + 1) / 2 and (R + 18) / 4 below); a la partage zero halves a loss.
template <class Count> Count highest_stake(const Game &game, Count room) {
    const Count units = room / static_cast<Count>(game.unit);
    const Count reach =
        game.la_partage ? (2 * units + 7) / 3 : std::max<Count>((units + 1) / 2, (units + 18) / 4);
    return std::max<Count>(1, std::min(units, reach));
}

// What one cycle contributes, whatever the cycles above it are worth.
struct Cycle {
    std::vector<double> exits; // exits[j]: the chance it ends in a win j ticks above its reference
    double spins = 0, lost = 0, table_limit = 0, tied = 0;
    double stop_deficits = 0; // the sum of chance times deficit over the stops
};

// Doubles of 0 from calloc, which maps a large block fresh from the kernel and
// writes nothing up front: a session's start is not half a second of writing
// zeros that Ctrl-C cannot stop. The block asks for 2 MiB pages, a hint the
// kernel may ignore: freeing a GiB of them took 2.5 ms, of 4 KiB pages 95 ms,
// which Ctrl-C at the largest sessions waited for.
class Zeroed {
  public:
    explicit Zeroed(std::size_t count)
        : cells_(
              static_cast<double *>(std::calloc(std::max<std::size_t>(count, 1), sizeof(double)))) {
        if (!cells_)
            throw std::bad_alloc();
        constexpr std::uintptr_t huge_page = std::uintptr_t{1} << 21;
        const auto start = reinterpret_cast<std::uintptr_t>(cells_.get());
        const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
        const std::uintptr_t end = (start + count * sizeof(double)) & ~(huge_page - 1);
        if (end > first)
            madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
    }
    double *data() const { return cells_.get(); }
    double &operator[](std::size_t i) const { return cells_[i]; }

  private:
    struct Free {
        void operator()(double *cells) const { std::free(cells); }
    };
    std::unique_ptr<double[], Free> cells_;
};

// A thread's rows. Each has `pad` zeros before its deficit 0, so that a row
// read at a deficit below 0 reads 0; a row holds its stake's deficits 0..top.
struct Workspace {
    std::size_t pad, width;
    Zeroed cells;
    std::vector<std::int64_t> tops;    // per row: its highest deficit, or -1 when it holds none
    std::vector<std::int64_t> bottoms; // per row: its lowest deficit; below it the row reads 0
    Zeroed by_balance;                 // the stops by final balance, when a distribution is wanted
    std::int64_t since_checkpoint = 0; // states passed since keep_going last looked

    // The fresh rows, the sums of the stake being passed, a row of zeros, and
    // with la partage the rows with losses in a row.
    static constexpr std::size_t sums = fresh_rows, zeros = fresh_rows + 1;
    static constexpr std::size_t rows(bool partage) {
        return fresh_rows + 2 + (partage ? one_rows + two_rows : 0);
    }
    Workspace(std::size_t row_pad, std::size_t row_width, bool partage, std::size_t balances)
        : pad(row_pad), width(row_pad + row_width), cells(rows(partage) * width),
          tops(rows(partage), -1), bottoms(rows(partage), 0), by_balance(balances) {}
    std::size_t fresh(std::int64_t stake) const { return static_cast<std::size_t>(stake) % 8; }
    std::size_t one(std::int64_t stake) const {
        return fresh_rows + 2 + static_cast<std::size_t>(stake) % one_rows;
    }
    std::size_t two(std::int64_t stake) const {
        return fresh_rows + 2 + one_rows + static_cast<std::size_t>(stake) % two_rows;
    }
    double *row(std::size_t slot) { return cells.data() + slot * width + pad; }
};

// Where the stops of a pass are tallied by final balance, and with what weight.
struct Tally {
    double weight;
    std::int64_t offset; // index of a final balance of 0
};

// Mass arriving at a stake from a row below: at deficit D, weight * row[D - shift].
struct Source {
    const double *row;
    std::int64_t shift, top; // top: the row's highest deficit, -1 when it holds none
    double weight;
    std::int64_t bottom = 0; // the row's lowest deficit: nothing arrives below shift + bottom
};

// A source's row seen from the stake it feeds: at[D] is its row at D - shift.
struct Live {
    const double *at;
    double weight;
};

// A run of deficits within one block (no longer than the stake, passed from
// the highest block down) where the same sources arrive: NF without a loss in a
// row, NO with one, NT with two (up to two each with la partage: a plain loss
// and a zero), plus the wins of the block above (its sums). __restrict holds
// although `sums` and `above` are one row: the block is at most a stake long,
// so the block above, a stake higher, never overlaps it; every other row read
// is another array. So the loop vectorises.
//
// A source is read only over the deficits where its row holds mass (from its
// bottom to its top, both shifted): the rows of a loss in a row start a stake
// or more above deficit 0, and a row's top is cut where its mass becomes
// negligible. Skipping the dead sources alone gained nothing measurable (the
// zeros they read stay in cache); the cut tops are what gain (see
// `negligible`).
struct Segment {
    double *fresh, *sums, *one, *two;
    const double *above;
    std::array<Live, 2> f, o, t;
    std::int64_t count;
    double win;
};

template <bool Partage, int NF, int NO, int NT>
[[gnu::always_inline]] inline double segment(const Segment &s) {
    double *__restrict fresh_out = s.fresh;
    double *__restrict sums = s.sums;
    double *__restrict one_out = s.one;
    double *__restrict two_out = s.two;
    const double *__restrict above = s.above;
    const double *__restrict f0 = s.f[0].at;
    const double *__restrict f1 = s.f[1].at;
    const double *__restrict o0 = s.o[0].at;
    const double *__restrict o1 = s.o[1].at;
    const double *__restrict t0 = s.t[0].at;
    const double *__restrict t1 = s.t[1].at;
    const double wf0 = s.f[0].weight, wf1 = s.f[1].weight, wo0 = s.o[0].weight;
    const double wo1 = s.o[1].weight, wt0 = s.t[0].weight, wt1 = s.t[1].weight;
    const double win = s.win;
    double mass = 0;
#pragma omp simd reduction(+ : mass)
    for (std::int64_t i = 0; i < s.count; ++i) {
        double fresh = win * above[i];
        if constexpr (NF > 0)
            fresh += wf0 * f0[i];
        if constexpr (NF > 1)
            fresh += wf1 * f1[i];
        double one = 0, two = 0;
        if constexpr (NO > 0)
            one = wo0 * o0[i];
        if constexpr (NO > 1)
            one += wo1 * o1[i];
        if constexpr (NT > 0)
            two = wt0 * t0[i];
        if constexpr (NT > 1)
            two += wt1 * t1[i];
        if constexpr (Partage && NO > 0)
            one_out[i] = one;
        if constexpr (Partage && NT > 0)
            two_out[i] = two;
        const double here = fresh + one + two;
        fresh_out[i] = fresh;
        sums[i] = here;
        mass += here;
    }
    return mass;
}

// The loop of `kinds` = 9 NF + 3 NO + NT, each copy inlined into its pass.
template <bool Partage, int... Kinds>
[[gnu::always_inline]] inline double segment_of(int kinds, std::integer_sequence<int, Kinds...>,
                                                const Segment &s) {
    double mass = 0;
    static_cast<void>(((kinds == Kinds &&
                        (mass = segment<Partage, Kinds / 9, Kinds / 3 % 3, Kinds % 3>(s), true)) ||
                       ...));
    return mass;
}

// The forward pass of one cycle. Without la partage the rows with losses in a
// row are never stored: one loss in a row at stake k is the fresh row of k - 1
// moved up by its stake, two in a row the fresh row of k - 2 moved twice.
template <bool Partage> class Pass {
  public:
    Pass(const Game &game, std::int64_t reference, Workspace &space, Cycle &out, const Tally *tally)
        : game_(game), chances_(chances_of(game)), reference_(reference),
          room_(game.loss_room + reference), space_(space), out_(out), tally_(tally) {}

    template <class Go> [[gnu::always_inline]] bool run(const Go &go) {
        if (game_.unit > room_) {
            stop(0, 1, 1.0);
            return true;
        }
        std::fill(space_.tops.begin(), space_.tops.end(), -1);
        std::fill(space_.bottoms.begin(), space_.bottoms.end(), 0);
        // Stakes past the highest a cycle reaches hold nothing and cost nothing.
        const std::int64_t highest = std::min(game_.cap, room_ / game_.unit);
        out_.exits.assign(static_cast<std::size_t>(ticks(highest)) + 1, 0.0);
        for (std::int64_t stake = 1; stake <= highest + 6; ++stake) {
            if (!level(stake, stake <= game_.cap, go))
                return false;
        }
        std::size_t kept = out_.exits.size();
        while (kept > 1 && out_.exits[kept - 1] == 0)
            --kept;
        out_.exits.resize(kept);
        out_.exits.shrink_to_fit();
        // The mass that did not exit stopped, and the deficits it stopped at add
        // up to what the spins added to the deficit plus how far the exits rose.
        double exits = 0;
        for (std::size_t j = 1; j < out_.exits.size(); ++j) {
            exits += out_.exits[j];
            out_.stop_deficits += out_.exits[j] * static_cast<double>(j);
        }
        out_.lost = std::max(0.0, 1.0 - exits - out_.table_limit - out_.tied);
        return true;
    }

  private:
    static constexpr std::size_t per_streak = Partage ? 2 : 1; // a plain loss, and a zero

    std::int64_t ticks(std::int64_t stake) const { return stake * game_.unit; }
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

    // The mass arriving at `stake`, by the losses in a row it comes with.
    std::array<Source, 3 * per_streak> sources(std::int64_t stake) {
        std::array<Source, 3 * per_streak> in{};
        const Source none{space_.row(Workspace::zeros), 0, -1, 0.0};
        in.fill(none);
        const std::int64_t k = stake;
        // Losses at a stake above the cap never happen: their pass was the stop.
        const auto played = [&](std::int64_t s) { return s >= 1 && s <= game_.cap; };
        if constexpr (Partage) {
            if (played(k - 5))
                losses(&in[0], from(space_.two(k - 5), k - 5, 0, 1.0), k - 5, 1.0);
            if (played(k - 1)) {
                losses(&in[2], from(space_.fresh(k - 1), k - 1, 0, 1.0), k - 1, 1.0);
                losses(&in[4], from(space_.one(k - 1), k - 1, 0, 1.0), k - 1, 1.0);
            }
        } else {
            const double q = chances_.loss;
            if (played(k - 5) && played(k - 6) && k - 7 >= 1)
                in[0] = from(space_.fresh(k - 7), k - 7, ticks(k - 7) + ticks(k - 6) + ticks(k - 5),
                             q * q * q);
            if (played(k - 1)) {
                in[1] = from(space_.fresh(k - 1), k - 1, ticks(k - 1), q);
                if (k - 2 >= 1)
                    in[2] = from(space_.fresh(k - 2), k - 2, ticks(k - 2) + ticks(k - 1), q * q);
            }
        }
        return in;
    }

    // keep_going looks after every block that ends a run of
    // cells_between_checkpoints states: a level at the largest sessions is
    // millions of states, 16 to 43 ms of them.
    template <class Go> bool passed(std::int64_t states, const Go &go) {
        space_.since_checkpoint += states;
        if (space_.since_checkpoint < cells_between_checkpoints)
            return true;
        space_.since_checkpoint = 0;
        return go();
    }

    // One stake: the mass arriving at it, its wins from the highest deficit
    // down, and the stops of what cannot be played (all of it when the stake is
    // above the cap: not `played`). False when keep_going said no.
    template <class Go>
    [[gnu::always_inline]] bool level(std::int64_t stake, bool played, const Go &go) {
        std::array<Source, 3 * per_streak> in = sources(stake);
        const std::int64_t st = ticks(stake);
        const std::int64_t roomy = room_ - st; // the deficits with room for this stake
        for (const Source &source : in)
            stops(source, stake, played);
        // Where each source arrives in play, and the highest deficit any
        // brings: above it the row holds nothing (the wins only go down).
        constexpr std::size_t count = 3 * per_streak;
        std::array<std::int64_t, count> starts{}, ends{};
        std::int64_t top = played && stake == 1 ? std::min<std::int64_t>(roomy, 0) : -1;
        for (std::size_t n = 0; n < count; ++n) {
            const Source &source = in[n];
            starts[n] = source.shift + source.bottom;
            ends[n] = std::min(roomy, source.shift + source.top);
            if (!played || source.top < 0 || starts[n] > ends[n])
                starts[n] = no_limit, ends[n] = -1;
            top = std::max(top, ends[n]);
        }
        const std::size_t fresh_slot = space_.fresh(stake);
        space_.tops[fresh_slot] = -1;
        if constexpr (Partage) {
            space_.tops[space_.one(stake)] = -1;
            space_.tops[space_.two(stake)] = -1;
        }
        if (top < 0)
            return true;
        // With la partage the rows with losses in a row hold what their own
        // sources bring: from the lowest start to the highest end of them.
        std::array<std::array<std::int64_t, 2>, 3> held{};
        for (std::size_t streak = 1; streak <= 2 && Partage; ++streak) {
            const std::size_t a = 2 * streak, b = 2 * streak + 1;
            held[streak] = {std::min(starts[a], starts[b]), std::max(ends[a], ends[b])};
        }
        double *fresh = space_.row(fresh_slot);
        double *sums = space_.row(Workspace::sums);
        double *one = Partage ? space_.row(space_.one(stake)) : nullptr;
        double *two = Partage ? space_.row(space_.two(stake)) : nullptr;
        const double *zeros = space_.row(Workspace::zeros);
        const double win = chances_.win;
        double mass = 0;
        for (std::int64_t hi = top; hi >= 0; hi -= st) {
            const std::int64_t lo = std::max<std::int64_t>(0, hi - st + 1);
            const double *above = hi == top ? zeros : sums + st;
            for (std::int64_t d = lo; d <= hi;) {
                Segment at{fresh + d,
                           sums + d,
                           Partage ? one + d : nullptr,
                           Partage ? two + d : nullptr,
                           above + d,
                           {},
                           {},
                           {},
                           0,
                           win};
                std::array<int, 3> kinds{}; // the sources arriving from d, by losses in a row
                std::int64_t next = hi + 1;
                for (std::size_t n = 0; n < count; ++n) {
                    if (starts[n] > d || ends[n] < d) {
                        next = std::min(next, starts[n] > d ? starts[n] : no_limit);
                        continue;
                    }
                    next = std::min(next, ends[n] + 1);
                    const std::size_t streak = n / per_streak;
                    auto &group = streak == 0 ? at.f : streak == 1 ? at.o : at.t;
                    group[static_cast<std::size_t>(kinds[streak]++)] = {in[n].row - in[n].shift + d,
                                                                        in[n].weight};
                }
                at.count = next - d;
                mass += segment_of<Partage>(9 * kinds[0] + 3 * kinds[1] + kinds[2],
                                            std::make_integer_sequence<int, 27>{}, at);
                // A gap between its sources (a short row read at two shifts) holds nothing.
                for (std::size_t streak = 1; streak <= 2 && Partage; ++streak) {
                    const std::int64_t from = std::max(d, held[streak][0]);
                    const std::int64_t to = std::min(next - 1, held[streak][1]);
                    if (kinds[streak] == 0 && from <= to)
                        std::fill((streak == 1 ? one : two) + from,
                                  (streak == 1 ? one : two) + to + 1, 0.0);
                }
                d = next;
            }
            if (!passed(hi - lo + 1, go))
                return false;
        }
        if (stake == 1) { // the cycle's start, in the lowest block: it only exits
            fresh[0] += 1.0;
            sums[0] += 1.0;
            mass += 1.0;
        }
        for (std::int64_t d = 0; d <= std::min(top, st - 1); ++d)
            out_.exits[static_cast<std::size_t>(st - d)] += win * sums[d];
        // Later stakes read these rows only up to where they hold more than a
        // negligible mass (see `negligible`).
        space_.tops[fresh_slot] = highest_held(fresh, 0, top);
        space_.bottoms[fresh_slot] = 0;
        if constexpr (Partage) {
            for (std::size_t streak = 1; streak <= 2; ++streak) {
                const std::size_t slot = streak == 1 ? space_.one(stake) : space_.two(stake);
                space_.tops[slot] =
                    highest_held(streak == 1 ? one : two, held[streak][0], held[streak][1]);
                space_.bottoms[slot] = space_.tops[slot] >= 0 ? held[streak][0] : 0;
            }
        }
        out_.spins += mass;
        // What a spin at this stake adds to the deficit on average (see run()).
        const double zero_loss = Partage ? static_cast<double>(st - half(stake)) : 0.0;
        out_.stop_deficits +=
            mass * ((chances_.loss - win) * static_cast<double>(st) + chances_.zero * zero_loss);
        return true;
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
        double &kept = stake > game_.outcome ? out_.table_limit : out_.tied;
        if (reference_ >= std::max(first, roomy + 1) && reference_ <= last)
            kept += source.weight * row[reference_];
        if (!played)
            kept += source.weight * sum(row, first, std::min(last, roomy));
        if (tally_ != nullptr) {
            for (std::int64_t d = first; d <= last; ++d)
                space_.by_balance[static_cast<std::size_t>(tally_->offset + reference_ - d)] +=
                    tally_->weight * source.weight * row[d];
        }
    }

    // The highest deficit in first..last where a row holds at least a
    // negligible mass, or -1.
    static std::int64_t highest_held(const double *row, std::int64_t first, std::int64_t last) {
        while (last >= first && row[last] < negligible)
            --last;
        return last >= first ? last : -1;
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
        else if (next > game_.outcome)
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
};

template <class Go>
[[gnu::always_inline]] inline bool pass_body(const Game &game, std::int64_t reference,
                                             Workspace &space, Cycle &out, const Tally *tally,
                                             const Go &go) {
    if (game.la_partage)
        return Pass<true>(game, reference, space, out, tally).run(go);
    return Pass<false>(game, reference, space, out, tally).run(go);
}

using Go = std::function<bool()>;

#if defined(__x86_64__)
// A copy for AVX2 (and FMA), chosen at run time, not by target_clones: a clone
// is entered through an ifunc resolver, which an exception (a failed
// allocation) cannot unwind through. Measured on one core at (1, 10000, 1000,
// 1000): 1.26 s against 1.51 s for the plain copy, 1.2 times.
__attribute__((target("avx2,fma"))) bool pass_avx2(const Game &game, std::int64_t reference,
                                                   Workspace &space, Cycle &out, const Tally *tally,
                                                   const Go &go) {
    return pass_body(game, reference, space, out, tally, go);
}
#endif

bool pass_plain(const Game &game, std::int64_t reference, Workspace &space, Cycle &out,
                const Tally *tally, const Go &go) {
    return pass_body(game, reference, space, out, tally, go);
}

bool avx2_chosen() {
#if defined(__x86_64__)
    // ESCALON_ODDS_PLAIN lets the tests run the plain copy on a machine with AVX2.
    static const bool chosen = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                               std::getenv("ESCALON_ODDS_PLAIN") == nullptr;
    return chosen;
#else
    return false;
#endif
}

bool run_cycle(const Game &game, std::int64_t reference, Workspace &space, Cycle &out,
               const Tally *tally, const Go &go) {
#if defined(__x86_64__)
    if (avx2_chosen())
        return pass_avx2(game, reference, space, out, tally, go);
#endif
    return pass_plain(game, reference, space, out, tally, go);
}

// Sizes, counted in 128 bits since the counts of a session come from any ints.
struct Sizes {
    std::size_t width;    // a row: deficits 0..highest room
    std::size_t exits;    // a cycle's exits: 0..highest stake in ticks
    std::size_t balances; // final balances from the lowest stop to the highest win
    std::size_t lowest;   // minus the lowest final balance
    std::size_t fixed;    // bytes held whatever the number of threads
    std::size_t per_thread;
};

std::optional<Sizes> sizes_of(const Game &game, bool distribution) {
    // Past 2**40 ticks the exits alone would take terabytes; below it no count
    // below overflows 128 bits.
    constexpr std::int64_t far_too_many = std::int64_t{1} << 40;
    if (game.goal > far_too_many || game.loss_room > far_too_many)
        return std::nullopt;
    using Wide = unsigned __int128;
    // Only sessions that play come here: loss_room >= unit >= 1 and goal >= 1.
    const Wide highest_room = static_cast<Wide>(game.loss_room) + game.goal - 1;
    const Wide width = highest_room + 1;
    const Wide exits = highest_stake(game, highest_room) * static_cast<Wide>(game.unit) + 1;
    const Wide lowest = static_cast<Wide>(game.loss_room) + exits;
    const Wide balances = lowest + static_cast<Wide>(game.goal) + exits;
    const Wide cycles = static_cast<Wide>(game.goal);
    Wide fixed =
        cycles * (exits * sizeof(double) + sizeof(Cycle)) + (cycles + exits) * sizeof(double) * 6;
    Wide per_thread = Workspace::rows(game.la_partage) * 2 * width * sizeof(double);
    if (distribution) {
        fixed += balances * sizeof(double);
        per_thread += balances * sizeof(double);
    }
    if (fixed + per_thread > std::numeric_limits<std::size_t>::max() / 2)
        return std::nullopt;
    return Sizes{static_cast<std::size_t>(width),    static_cast<std::size_t>(exits),
                 static_cast<std::size_t>(balances), static_cast<std::size_t>(lowest),
                 static_cast<std::size_t>(fixed),    static_cast<std::size_t>(per_thread)};
}

std::size_t cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
    return std::max(1U, std::thread::hardware_concurrency());
}

// About how many states the passes hold: G cycles of up to W^2 / 2.
bool is_long(const Game &game) {
    const double width = static_cast<double>(game.loss_room + game.goal);
    return static_cast<double>(game.goal) * width * width / static_cast<double>(game.unit) >
           parallel_work;
}

// Passes every cycle in `cycles` (the largest first) on as many threads as
// there are cores and the memory limit allows; the calling thread asks
// keep_going meanwhile. Where no thread can start, the calling thread passes
// them itself.
class Cycles {
  public:
    Cycles(const Game &game, const Sizes &sizes, const Tally *tallies)
        : game_(game), sizes_(sizes), tallies_(tallies) {}

    bool pass_all(std::vector<Cycle> &cycles, const Go &keep_going) {
        std::size_t threads = 1;
        if (is_long(game_)) {
            const std::size_t room = (memory_limit - std::min(memory_limit, sizes_.fixed)) /
                                     std::max<std::size_t>(sizes_.per_thread, 1);
            threads = std::clamp<std::size_t>(std::min(cores(), room), 1, cycles.size());
        }
        for (std::size_t t = 0; t < threads; ++t)
            spaces_.emplace_back(sizes_.width, sizes_.width, game_.la_partage,
                                 tallies_ != nullptr ? sizes_.balances : 0);
        next_ = static_cast<std::int64_t>(cycles.size()) - 1;
        if (threads > 1 && in_parallel(cycles, keep_going, threads))
            return !stopped_;
        for (std::int64_t r = next_.fetch_sub(1); r >= 0; r = next_.fetch_sub(1)) {
            if (!one(r, spaces_[0], cycles, keep_going))
                return false;
        }
        return true;
    }

    // The stops by final balance, summed over the threads.
    std::vector<double> by_balance() const {
        std::vector<double> sum(sizes_.balances);
        for (const Workspace &space : spaces_)
            for (std::size_t i = 0; i < sum.size(); ++i)
                sum[i] += space.by_balance[i];
        return sum;
    }

  private:
    bool one(std::int64_t r, Workspace &space, std::vector<Cycle> &cycles, const Go &go) {
        const Tally *tally = tallies_ != nullptr ? &tallies_[r] : nullptr;
        if (tally != nullptr && tally->weight == 0)
            return true;
        cycles[static_cast<std::size_t>(r)] = Cycle{};
        return run_cycle(game_, r, space, cycles[static_cast<std::size_t>(r)], tally, go);
    }

    // False when no thread started, with every cycle left to pass.
    bool in_parallel(std::vector<Cycle> &cycles, const Go &keep_going, std::size_t threads) {
        std::mutex mutex;
        std::condition_variable finished;
        std::size_t running = 0;
        std::atomic<bool> stop{false};
        std::exception_ptr failure;
        const Go go = [&] { return !stop.load(std::memory_order_relaxed); };
        std::vector<std::jthread> workers;
        for (std::size_t t = 0; t < threads; ++t) {
            try {
                const std::lock_guard lock(mutex);
                workers.emplace_back([&, t] {
                    try {
                        for (std::int64_t r = next_.fetch_sub(1); r >= 0; r = next_.fetch_sub(1)) {
                            if (!one(r, spaces_[t], cycles, go))
                                break;
                        }
                    } catch (...) { // a failed allocation: the calling thread raises it
                        const std::lock_guard done(mutex);
                        failure = std::current_exception();
                        stop = true;
                    }
                    const std::lock_guard done(mutex);
                    --running;
                    finished.notify_one();
                });
                ++running;
            } catch (const std::system_error &) {
                break; // the threads that started do it all
            }
        }
        if (workers.empty())
            return false;
        std::unique_lock lock(mutex);
        while (!finished.wait_for(lock, poll_interval, [&] { return running == 0; })) {
            lock.unlock();
            const bool go_on = keep_going();
            lock.lock();
            if (!go_on) {
                stop = true;
                stopped_ = true;
                break;
            }
        }
        lock.unlock();
        for (auto &worker : workers)
            worker.join();
        if (failure)
            std::rethrow_exception(failure);
        return true;
    }

    const Game &game_;
    Sizes sizes_;
    const Tally *tallies_;
    std::vector<Workspace> spaces_;
    std::atomic<std::int64_t> next_{-1};
    bool stopped_ = false;
};

std::optional<std::vector<Cycle>> pass_cycles(const Game &game, Cycles &runner,
                                              const Go &keep_going) {
    std::vector<Cycle> cycles(static_cast<std::size_t>(game.goal));
    if (!runner.pass_all(cycles, keep_going))
        return std::nullopt;
    return cycles;
}

// The longest exits of any cycle, and so how far above the goal a win can end.
std::size_t longest_exits(const std::vector<Cycle> &cycles) {
    std::size_t longest = 1;
    for (const Cycle &cycle : cycles)
        longest = std::max(longest, cycle.exits.size());
    return longest;
}

} // namespace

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

std::optional<std::size_t> working_memory(const Game &game, bool distribution) {
    if (!plays(game))
        return 0;
    auto sizes = sizes_of(game, distribution);
    if (!sizes)
        return std::nullopt;
    return sizes->fixed + sizes->per_thread;
}

bool uses_avx2() {
    return avx2_chosen();
}

std::optional<Figures> solve(const Game &game, const std::function<bool()> &keep_going) {
    if (game.goal <= 0)
        return Figures{1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    if (!plays(game)) // the start is not the loss of a stake: "Table Limit" or "Tied"
        return game.outcome < 1 ? Figures{0.0, 0.0, 1.0, 0.0, 0.0, 0.0}
                                : Figures{0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    Cycles runner(game, *sizes_of(game, false), nullptr);
    auto cycles = pass_cycles(game, runner, keep_going);
    if (!cycles)
        return std::nullopt;
    // values[r]: won, lost, table limit, tied, final balance, spins from the start of cycle r.
    const std::size_t goal = static_cast<std::size_t>(game.goal);
    std::vector<std::array<double, 6>> values(goal + longest_exits(*cycles));
    for (std::size_t x = goal; x < values.size(); ++x)
        values[x] = {1.0, 0.0, 0.0, 0.0, static_cast<double>(x), 0.0};
    for (std::size_t r = goal; r-- > 0;) {
        const Cycle &cycle = (*cycles)[r];
        const double stops = cycle.lost + cycle.table_limit + cycle.tied;
        std::array<double, 6> value{0.0,
                                    cycle.lost,
                                    cycle.table_limit,
                                    cycle.tied,
                                    static_cast<double>(r) * stops - cycle.stop_deficits,
                                    cycle.spins};
        for (std::size_t j = 1; j < cycle.exits.size(); ++j) {
            const double chance = cycle.exits[j];
            for (std::size_t q = 0; q < value.size(); ++q)
                value[q] += chance * values[r + j][q];
        }
        values[r] = value;
    }
    const auto &start = values[0];
    return Figures{start[0], start[1], start[2], start[3], start[4], start[5]};
}

std::optional<Distribution> distribute(const Game &game, const std::function<bool()> &keep_going) {
    if (!plays(game))
        return Distribution{{0, 1.0}};
    const Sizes sizes = *sizes_of(game, true);
    Cycles runner(game, sizes, nullptr);
    auto cycles = pass_cycles(game, runner, keep_going);
    if (!cycles)
        return std::nullopt;
    // The chance of reaching each cycle's start, from the lowest up.
    const std::size_t goal = static_cast<std::size_t>(game.goal);
    std::vector<double> reached(goal + longest_exits(*cycles));
    reached[0] = 1.0;
    for (std::size_t r = 0; r < goal; ++r) {
        const Cycle &cycle = (*cycles)[r];
        for (std::size_t j = 1; j < cycle.exits.size(); ++j)
            reached[r + j] += reached[r] * cycle.exits[j];
    }
    // A second pass weighs each cycle's stops by the chance of reaching it.
    const auto offset = static_cast<std::int64_t>(sizes.lowest);
    std::vector<Tally> tallies(goal);
    for (std::size_t r = 0; r < goal; ++r)
        tallies[r] = Tally{reached[r], offset};
    Cycles weighed(game, sizes, tallies.data());
    if (!pass_cycles(game, weighed, keep_going))
        return std::nullopt;
    std::vector<double> by_balance = weighed.by_balance();
    by_balance.resize(
        std::max(by_balance.size(), static_cast<std::size_t>(offset) + reached.size()));
    for (std::size_t x = goal; x < reached.size(); ++x)
        by_balance[static_cast<std::size_t>(offset) + x] += reached[x];
    Distribution distribution;
    for (std::size_t i = 0; i < by_balance.size(); ++i) {
        if (by_balance[i] != 0)
            distribution.emplace_back(static_cast<std::int64_t>(i) - offset, by_balance[i]);
    }
    return distribution;
}

} // namespace escalon_odds

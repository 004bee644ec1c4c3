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
// cycle can reach by max((R + 1) / 2, (R + 18) / 4). The largest deficit of
// each row follows from the rows that lead to it (Spans below), and is far
// below R - s at the low stakes: only the states a cycle can reach are solved,
// with few more.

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

// The deficits lo..last of one stake row of one cycle.
struct Span {
    std::int64_t lo, last;
};

// One stake row of one cycle for one quantity.
class RowSolver {
  public:
    RowSolver(Odds odds, const Quantity &kind, std::int64_t reference, std::int64_t room,
              std::int64_t stake, const double *starts)
        : odds_(odds), kind_(kind), reference_(reference), room_(room), stake_(stake),
          starts_(starts) {}

    // The loss term: into `next` (deficit D + s) while the next stake fits,
    // the stop value beyond.
    void losses(double *out, Span span, std::int64_t step, const double *next) const {
        const std::int64_t live = std::min(span.last, room_ - 2 * stake_ - step);
        for (std::int64_t d = span.lo; d <= live; ++d)
            out[d] = kind_.per_spin + odds_.lose * next[d + stake_];
        // The balance after the losing spin is reference - (D + s).
        const double stop_base =
            kind_.counts_balance ? static_cast<double>(reference_ - stake_) : 0.0;
        const double stop_slope = kind_.counts_balance ? -1.0 : 0.0;
        for (std::int64_t d = std::max(span.lo, live + 1); d <= span.last; ++d)
            out[d] =
                kind_.per_spin + odds_.lose * (stop_base + stop_slope * static_cast<double>(d));
    }

    // The win term of the rows with a loss in a row; `fresh` is the row
    // without one, where a win leads.
    void wins(double *out, Span span, const double *fresh) const {
        closing_wins(out, span);
        const std::int64_t from = std::max(span.lo, stake_);
        if (from <= span.last)
            add_scaled(out + from, fresh + from - stake_, odds_.win, span.last - from + 1);
    }

    // The row without a loss in a row wins into itself, D - s, so it is
    // completed by blocks of s.
    void fresh_wins(double *row, std::int64_t last) const {
        closing_wins(row, {0, last});
        for (std::int64_t from = stake_; from <= last; from += stake_)
            add_scaled(row + from, row + from - stake_, odds_.win,
                       std::min(stake_, last - from + 1));
    }

  private:
    // A win with D < s starts the cycle of reference + s - D.
    void closing_wins(double *out, Span span) const {
        const double *start = starts_ + reference_ + stake_;
        const std::int64_t closing = std::min(span.last, stake_ - 1);
        for (std::int64_t d = span.lo; d <= closing; ++d)
            out[d] += odds_.win * start[-d];
    }

    Odds odds_;
    const Quantity &kind_;
    std::int64_t reference_, room_, stake_;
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

namespace {

bool is_empty(Span span) {
    return span.last < span.lo;
}

// The deficits each row of a cycle can hold, for the stakes 1..highest: the
// images of the rows that lead to it under the loss D -> D + t at stake t
// (while the next stake fits) and the win D -> D - s, so that every state
// solved leads only to states solved.
class Spans {
  public:
    explicit Spans(std::size_t highest)
        : none_(highest + 1), one_(highest + 1), two_(highest + 1) {}

    void find(std::int64_t room, std::int64_t highest) {
        for (std::int64_t s = 1; s <= highest; ++s) {
            const std::int64_t cap = room - s;
            one_[s] = s >= 2 && !is_empty(none_[s - 1])
                          ? Span{s - 1, std::min(cap, none_[s - 1].last + s - 1)}
                          : Span{0, -1};
            two_[s] = s >= 2 && !is_empty(one_[s - 1])
                          ? Span{std::max<std::int64_t>(0, 2 * s - 3),
                                 std::min(cap, one_[s - 1].last + s - 1)}
                          : Span{0, -1};
            std::int64_t last = s == 1 ? 0 : -1;
            for (Span won : {one_[s], two_[s]}) {
                if (!is_empty(won))
                    last = std::max(last, won.last - s);
            }
            if (s > 5 && !is_empty(two_[s - 5]))
                last = std::max(last, std::min(cap, two_[s - 5].last + s - 5));
            none_[s] = Span{0, last};
        }
    }

    Span none(std::int64_t s) const { return none_[s]; }
    Span one(std::int64_t s) const { return one_[s]; }
    Span two(std::int64_t s) const { return two_[s]; }

  private:
    std::vector<Span> none_, one_, two_;
};

// The window of rows, the values of the cycle starts and the spans of a
// cycle, made before the sweep.
struct Buffers {
    Sizes sizes;
    std::vector<double> window;
    std::array<std::vector<double>, quantities> starts;
    Spans spans;

    explicit Buffers(const Session &session)
        : sizes(*sizes_of(session)), window(window_rows * quantities * sizes.width),
          spans(static_cast<std::size_t>(highest_stake(session.loss_room + session.goal_units))) {
        for (std::size_t q = 0; q < quantities; ++q) {
            starts[q].resize(sizes.starts);
            for (std::size_t units = session.goal_units; units < sizes.starts; ++units)
                starts[q][units] = kinds[q].goal_value(static_cast<std::int64_t>(units));
        }
    }

    double *row(std::size_t slot, std::size_t quantity) {
        return window.data() + (slot * quantities + quantity) * sizes.width;
    }
    double *fresh(std::int64_t stake, std::size_t quantity) {
        return row(static_cast<std::size_t>(stake) % fresh_rows, quantity);
    }
    double *streak(int losses, std::int64_t stake, std::size_t quantity) {
        return row(fresh_rows + static_cast<std::size_t>(losses - 1) * streak_rows +
                       static_cast<std::size_t>(stake) % streak_rows,
                   quantity);
    }
};

// The loops are plain enough for the compiler to vectorise; a second copy for
// AVX2 is picked at load time where the processor has it. Nothing here
// throws: an exception cannot unwind through the copies.
__attribute__((target_clones("avx2", "default"))) bool
sweep(const Session &session, Buffers &buffers, const std::function<bool()> &keep_going) {
    const double pockets = 36.0 + session.zeros;
    const Odds odds{18.0 / pockets, (18.0 + session.zeros) / pockets};
    std::int64_t since_checkpoint = 0;
    for (std::int64_t reference = session.goal_units - 1; reference >= 0; --reference) {
        const std::int64_t room = session.loss_room + reference;
        const std::int64_t highest = std::min(room, highest_stake(room));
        buffers.spans.find(room, highest);
        for (std::int64_t stake = highest; stake >= 1; --stake) {
            const Span none_span = buffers.spans.none(stake);
            const Span one_span = buffers.spans.one(stake);
            const Span two_span = buffers.spans.two(stake);
            for (std::size_t q = 0; q < quantities; ++q) {
                const RowSolver solver(odds, kinds[q], reference, room, stake,
                                       buffers.starts[q].data());
                double *none = buffers.fresh(stake, q);
                double *one = buffers.streak(1, stake, q);
                double *two = buffers.streak(2, stake, q);
                solver.losses(none, none_span, 1, buffers.streak(1, stake + 1, q));
                solver.fresh_wins(none, none_span.last);
                solver.losses(one, one_span, 1, buffers.streak(2, stake + 1, q));
                solver.wins(one, one_span, none);
                solver.losses(two, two_span, 5, buffers.fresh(stake + 5, q));
                solver.wins(two, two_span, none);
            }
            since_checkpoint += 3 * (room - stake + 1);
            if (since_checkpoint >= cells_between_checkpoints) {
                if (!keep_going())
                    return false;
                since_checkpoint = 0;
            }
        }
        for (std::size_t q = 0; q < quantities; ++q)
            buffers.starts[q][reference] = buffers.fresh(1, q)[0];
    }
    return true;
}

} // namespace

std::optional<Figures> solve(const Session &session, const std::function<bool()> &keep_going) {
    if (session.goal_units <= 0)
        return Figures{1.0, 0.0, 0.0};
    if (session.loss_room < 1)
        return Figures{0.0, 0.0, 0.0};
    Buffers buffers(session);
    if (!sweep(session, buffers, keep_going))
        return std::nullopt;
    return Figures{buffers.starts[0][0], buffers.starts[1][0], buffers.starts[2][0]};
}

} // namespace escalon_odds

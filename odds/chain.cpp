#include "chain.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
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
// A session of more states than this is solved on three threads, one per
// quantity; below it, starting them would cost more than they save.
constexpr double parallel_work = 1 << 22;
constexpr std::chrono::milliseconds poll_interval{1};

// Rows kept at once: the losses of stake s lead to stake s + 1 (one or two
// losses in a row) or s + 5 (three), so six rows of the first kind and two of
// each other.
constexpr std::size_t fresh_rows = 6, streak_rows = 2;
constexpr std::size_t window_rows = fresh_rows + 2 * streak_rows;

// chance, result_units, spins: each is p * (its value after a win) + q * (its
// value after a loss) + what one spin adds.
constexpr std::size_t quantities = 3;

// The highest stake a cycle of room R can reach.
template <class Count> Count highest_stake(Count room) {
    return std::max<Count>((room + 1) / 2, (room + 18) / 4);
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

struct Odds {
    double win, lose;
};

// The deficits lo..last of one stake row of one cycle.
struct Span {
    std::int64_t lo, last;
};

// What one spin of a quantity adds and weighs.
struct Step {
    double per_spin, win, lose, stop_slope;
};

// The values of `count` deficits in a row: a win leads to win[WinStride * i],
// a loss to next[i] or, where the next stake does not fit, to a stop whose
// value falls by stop_slope per deficit from stop_first.
template <int WinStride, bool Stops>
[[gnu::always_inline]] inline void spin_values(double *__restrict out, const double *__restrict win,
                                               const double *__restrict next, std::int64_t count,
                                               const Step &step, double stop_first) {
    for (std::int64_t i = 0; i < count; ++i) {
        const double lost = Stops ? stop_first + step.stop_slope * static_cast<double>(i) : next[i];
        out[i] = step.per_spin + step.win * win[WinStride * i] + step.lose * lost;
    }
}

// One stake row of one cycle for one quantity.
class RowSolver {
  public:
    RowSolver(Odds odds, const Quantity &kind, std::int64_t reference, std::int64_t room,
              std::int64_t stake, const double *starts)
        : step_{kind.per_spin, odds.win, odds.lose, kind.counts_balance ? -1.0 : 0.0},
          // The balance after the losing spin is reference - (D + s).
          stop_base_(kind.counts_balance ? static_cast<double>(reference - stake) : 0.0),
          room_(room), stake_(stake), start_(starts + reference + stake) {}

    // A win leads to `fresh` at D - s (the row without a loss in a row, which
    // may be `out` itself) or, when D < s, to the start of the cycle of
    // reference + s - D; a loss leads to `next` at D + s while the next stake,
    // s + raise, fits.
    [[gnu::always_inline]] void solve(double *out, Span span, std::int64_t raise,
                                      const double *next, const double *fresh) const {
        const std::int64_t live = std::min(span.last, room_ - 2 * stake_ - raise);
        for (std::int64_t d = span.lo; d <= span.last;) {
            std::int64_t end = span.last;
            if (d < stake_)
                end = std::min(end, stake_ - 1);
            if (d <= live)
                end = std::min(end, live);
            if (d < stake_)
                piece<-1>(out, d, end - d + 1, start_ - d, next, live);
            else if (fresh != out)
                piece<1>(out, d, end - d + 1, fresh + d - stake_, next, live);
            else // a row that wins into itself is completed by blocks of s
                for (std::int64_t from = d; from <= end; from += stake_)
                    piece<1>(out, from, std::min(stake_, end - from + 1), out + from - stake_, next,
                             live);
            d = end + 1;
        }
    }

  private:
    template <int WinStride>
    [[gnu::always_inline]] void piece(double *out, std::int64_t d, std::int64_t count,
                                      const double *win, const double *next,
                                      std::int64_t live) const {
        if (d <= live)
            spin_values<WinStride, false>(out + d, win, next + d + stake_, count, step_, 0.0);
        else
            spin_values<WinStride, true>(out + d, win, nullptr, count, step_,
                                         stop_base_ + step_.stop_slope * static_cast<double>(d));
    }

    Step step_;
    double stop_base_;
    std::int64_t room_, stake_;
    const double *start_;
};

struct Sizes {
    std::size_t width;   // one row: deficits 0..highest room
    std::size_t starts;  // the cycle starts up to the highest a win can open
    std::size_t highest; // stake of the highest room
    std::size_t bytes;   // all of it
};

// Counted in 128 bits, since the counts of a session come from any two ints.
std::optional<Sizes> sizes_of(const Session &session) {
    using Wide = unsigned __int128;
    const Wide width = static_cast<Wide>(session.loss_room) + session.goal_units;
    const Wide room = width - 1;
    const Wide highest = highest_stake(room);
    const Wide starts = static_cast<Wide>(session.goal_units) + highest + 1;
    const Wide bytes = quantities * ((window_rows * width + starts) * sizeof(double) +
                                     3 * (highest + 1) * sizeof(Span));
    if (bytes > std::numeric_limits<std::size_t>::max())
        return std::nullopt;
    return Sizes{static_cast<std::size_t>(width), static_cast<std::size_t>(starts),
                 static_cast<std::size_t>(highest), static_cast<std::size_t>(bytes)};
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
    return sizes->bytes;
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

// One quantity's window of rows, its values at the cycle starts and the
// spans of a cycle, made before the sweep.
struct Buffers {
    const Quantity &kind;
    Sizes sizes;
    std::vector<double> window;
    std::vector<double> starts;
    Spans spans;

    Buffers(const Session &session, const Quantity &kind_of)
        : kind(kind_of), sizes(*sizes_of(session)), window(window_rows * sizes.width),
          starts(sizes.starts), spans(sizes.highest) {
        for (std::size_t units = session.goal_units; units < sizes.starts; ++units)
            starts[units] = kind.goal_value(static_cast<std::int64_t>(units));
    }

    double *row(std::size_t slot) { return window.data() + slot * sizes.width; }
    double *fresh(std::int64_t stake) { return row(static_cast<std::size_t>(stake) % fresh_rows); }
    double *streak(int losses, std::int64_t stake) {
        return row(fresh_rows + static_cast<std::size_t>(losses - 1) * streak_rows +
                   static_cast<std::size_t>(stake) % streak_rows);
    }
};

// The loops are plain enough for the compiler to vectorise; on x86 it is
// compiled twice, for any processor and for AVX2 (sweep below).
[[gnu::always_inline]] inline bool sweep_body(const Session &session, Buffers &buffers,
                                              const std::function<bool()> &keep_going) {
    const double pockets = 36.0 + session.zeros;
    const Odds odds{18.0 / pockets, (18.0 + session.zeros) / pockets};
    std::int64_t since_checkpoint = 0;
    for (std::int64_t reference = session.goal_units - 1; reference >= 0; --reference) {
        const std::int64_t room = session.loss_room + reference;
        const std::int64_t highest = std::min(room, highest_stake(room));
        buffers.spans.find(room, highest);
        for (std::int64_t stake = highest; stake >= 1; --stake) {
            const RowSolver solver(odds, buffers.kind, reference, room, stake,
                                   buffers.starts.data());
            double *none = buffers.fresh(stake);
            solver.solve(none, buffers.spans.none(stake), 1, buffers.streak(1, stake + 1), none);
            solver.solve(buffers.streak(1, stake), buffers.spans.one(stake), 1,
                         buffers.streak(2, stake + 1), none);
            solver.solve(buffers.streak(2, stake), buffers.spans.two(stake), 5,
                         buffers.fresh(stake + 5), none);
            since_checkpoint += room - stake + 1;
            if (since_checkpoint >= cells_between_checkpoints) {
                if (!keep_going())
                    return false;
                since_checkpoint = 0;
            }
        }
        buffers.starts[reference] = buffers.fresh(1)[0];
    }
    return true;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) bool sweep_avx2(const Session &session, Buffers &buffers,
                                                const std::function<bool()> &keep_going) {
    return sweep_body(session, buffers, keep_going);
}
#endif

bool sweep_plain(const Session &session, Buffers &buffers,
                 const std::function<bool()> &keep_going) {
    return sweep_body(session, buffers, keep_going);
}

bool sweep(const Session &session, Buffers &buffers, const std::function<bool()> &keep_going) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has_avx2 = __builtin_cpu_supports("avx2");
    if (has_avx2)
        return sweep_avx2(session, buffers, keep_going);
#endif
    return sweep_plain(session, buffers, keep_going);
}

// About how many states a session has: G cycles of up to (L + G)^2 / 2.
bool is_long(const Session &session) {
    const double width = static_cast<double>(session.loss_room + session.goal_units);
    return static_cast<double>(session.goal_units) * width * width > parallel_work;
}

// The three quantities on a thread each; the calling thread asks keep_going
// meanwhile, as often as a sweep would, and stops the others when it says no.
bool sweep_in_parallel(const Session &session, std::array<Buffers, quantities> &buffers,
                       const std::function<bool()> &keep_going) {
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t running = quantities;
    std::array<std::jthread, quantities> workers;
    for (std::size_t q = 0; q < quantities; ++q)
        workers[q] = std::jthread([&, q](const std::stop_token &stop) {
            sweep(session, buffers[q], [&] { return !stop.stop_requested(); });
            const std::lock_guard lock(mutex);
            --running;
            finished.notify_one();
        });
    std::unique_lock lock(mutex);
    while (!finished.wait_for(lock, poll_interval, [&] { return running == 0; })) {
        lock.unlock();
        const bool go_on = keep_going();
        lock.lock();
        if (!go_on) {
            for (auto &worker : workers)
                worker.request_stop();
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<Figures> solve(const Session &session, const std::function<bool()> &keep_going) {
    if (session.goal_units <= 0)
        return Figures{1.0, 0.0, 0.0};
    if (session.loss_room < 1)
        return Figures{0.0, 0.0, 0.0};
    std::array<Buffers, quantities> buffers{Buffers(session, kinds[0]), Buffers(session, kinds[1]),
                                            Buffers(session, kinds[2])};
    if (is_long(session)) {
        if (!sweep_in_parallel(session, buffers, keep_going))
            return std::nullopt;
    } else {
        for (Buffers &quantity : buffers) {
            if (!sweep(session, quantity, keep_going))
                return std::nullopt;
        }
    }
    return Figures{buffers[0].starts[0], buffers[1].starts[0], buffers[2].starts[0]};
}

} // namespace escalon_odds

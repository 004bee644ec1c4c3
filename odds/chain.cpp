#include "chain.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include <sched.h>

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

// Rows held at once: stake s's losses reach s + 1 (one or two in a row) and
// s + 5 (three), so six rows without a loss in a row and two of each other.
constexpr std::size_t fresh_rows = 6, streak_rows = 2;
constexpr std::size_t window_rows = fresh_rows + 2 * streak_rows;
// How often, in states, a pass on the calling thread lets keep_going look.
constexpr std::int64_t cells_between_checkpoints = std::int64_t{1} << 20;
// Below this many states, starting threads would cost more than they save.
constexpr double parallel_work = 1 << 21;
constexpr std::chrono::milliseconds poll_interval{1};

struct Chances {
    double win, loss, zero; // zero: the la partage zero, a loss that returns half
};

Chances chances_of(const Game &game) {
    const double pockets = 36.0 + game.zeros;
    const int zero = game.la_partage ? 1 : 0;
    return {18.0 / pockets, (18.0 + game.zeros - zero) / pockets, zero / pockets};
}

// The highest stake a cycle of room R can reach, in units: its row must hold
// a deficit of at least the half of the stake lost before it.
template <class Count> Count highest_stake(const Game &game, Count room) {
    const Count units = room / static_cast<Count>(game.unit);
    return std::max<Count>(1, game.la_partage ? (2 * units + 7) / 3 : (units + 5) / 2);
}

struct Span {
    std::int64_t lo, hi;
    bool empty() const { return hi < lo; }
    void cover(std::int64_t from, std::int64_t to) {
        if (to < from)
            return;
        if (empty())
            *this = {from, to};
        else
            *this = {std::min(lo, from), std::max(hi, to)};
    }
};
constexpr Span nothing{1, 0};

// What one cycle contributes, whatever the cycles above it are worth.
struct Cycle {
    std::vector<double> exits; // exits[j]: the chance it ends in a win j ticks above its reference
    double spins = 0, lost = 0, table_limit = 0, tied = 0;
    double stop_deficits = 0; // the sum of chance times deficit over the stops
};

// A thread's rows (zero outside their spans between two stakes), and the stops
// by final balance when a distribution is wanted.
struct Workspace {
    std::size_t width;
    std::vector<double> cells;
    std::array<Span, window_rows> spans;
    std::vector<double> by_balance;
    std::int64_t since_checkpoint = 0; // states passed since keep_going last looked

    Workspace(std::size_t row_width, std::size_t balances)
        : width(row_width), cells(window_rows * row_width), by_balance(balances) {
        spans.fill(nothing);
    }
    std::size_t fresh(std::int64_t stake) const { return static_cast<std::size_t>(stake) % 6; }
    std::size_t streak(int losses, std::int64_t stake) const {
        return fresh_rows + static_cast<std::size_t>(losses - 1) * streak_rows +
               static_cast<std::size_t>(stake) % streak_rows;
    }
    double *row(std::size_t slot) { return cells.data() + slot * width; }
    void clear(std::size_t slot, Span span) {
        if (!span.empty())
            std::fill(row(slot) + span.lo, row(slot) + span.hi + 1, 0.0);
        spans[slot] = nothing;
    }
};

// Where the stops of a pass are tallied by final balance, and with what weight.
struct Tally {
    double weight;
    std::int64_t offset; // index of a final balance of 0
};

// The three inner loops. Plain enough for the compiler to vectorise; the pass is
// compiled twice on x86 (see run_cycle).

// A block of deficits no longer than the stake: its wins land below it.
[[gnu::always_inline]] inline double win_block(double *__restrict to, const double *__restrict f,
                                               const double *__restrict a,
                                               const double *__restrict b, std::int64_t count,
                                               double win) {
    double mass = 0;
#pragma omp simd reduction(+ : mass)
    for (std::int64_t i = 0; i < count; ++i) {
        const double here = f[i] + a[i] + b[i];
        mass += here;
        to[i] += win * here;
    }
    return mass;
}

[[gnu::always_inline]] inline void add_scaled(double *__restrict to, const double *__restrict from,
                                              std::int64_t count, double weight) {
    for (std::int64_t i = 0; i < count; ++i)
        to[i] += weight * from[i];
}

class Pass {
  public:
    Pass(const Game &game, std::int64_t reference, Workspace &space, Cycle &out, const Tally *tally)
        : game_(game), chances_(chances_of(game)), reference_(reference),
          room_(game.loss_room + reference), space_(space), out_(out), tally_(tally) {}

    template <class Go> [[gnu::always_inline]] bool run(const Go &go) {
        if (game_.unit > room_) {
            stop(0, 1, 1.0);
            return true;
        }
        const std::size_t first = space_.fresh(1);
        space_.row(first)[0] = 1.0;
        space_.spans[first] = {0, 0};
        std::int64_t last = 1;
        for (std::int64_t stake = 1; stake <= last; ++stake) {
            space_.since_checkpoint += level(stake, last);
            if (space_.since_checkpoint >= cells_between_checkpoints) {
                space_.since_checkpoint = 0;
                if (!go())
                    return false;
            }
        }
        return true;
    }

  private:
    // One stake: its wins, then its losses into the rows above. The states it passed.
    [[gnu::always_inline]] std::int64_t level(std::int64_t stake, std::int64_t &last) {
        const std::size_t f_slot = space_.fresh(stake), a_slot = space_.streak(1, stake),
                          b_slot = space_.streak(2, stake);
        const Span f_span = space_.spans[f_slot], a_span = space_.spans[a_slot],
                   b_span = space_.spans[b_slot];
        std::int64_t top = -1;
        for (Span span : {f_span, a_span, b_span}) {
            if (!span.empty())
                top = std::max(top, span.hi);
        }
        if (top < 0)
            return 0;
        double *f = space_.row(f_slot);
        const double *a = space_.row(a_slot);
        const double *b = space_.row(b_slot);
        const std::int64_t st = stake * game_.unit;
        if (out_.exits.size() <= static_cast<std::size_t>(st))
            out_.exits.resize(static_cast<std::size_t>(st) + 1);
        double mass = 0;
        std::int64_t d = top;
        while (d >= st) {
            const std::int64_t lo = std::max(st, d - st + 1);
            mass += win_block(f + lo - st, f + lo, a + lo, b + lo, d - lo + 1, chances_.win);
            d = lo - 1;
        }
        for (; d >= 0; --d) {
            const double here = f[d] + a[d] + b[d];
            mass += here;
            out_.exits[static_cast<std::size_t>(st - d)] += chances_.win * here;
        }
        out_.spins += mass;
        const Span fresh_span{0, top};
        const std::int64_t half = game_.la_partage ? half_stake_cents(st) : 0;
        lose(f, fresh_span, st, half, stake + 1, space_.streak(1, stake + 1), last);
        lose(a, a_span, st, half, stake + 1, space_.streak(2, stake + 1), last);
        lose(b, b_span, st, half, stake + 5, space_.fresh(stake + 5), last);
        space_.clear(f_slot, fresh_span);
        space_.clear(a_slot, a_span);
        space_.clear(b_slot, b_span);
        return top + 1;
    }

    // The losses of one row at stake st ticks into the row of `next` units.
    [[gnu::always_inline]] void lose(const double *from, Span span, std::int64_t st,
                                     std::int64_t half, std::int64_t next, std::size_t to_slot,
                                     std::int64_t &last) {
        if (span.empty())
            return;
        const std::int64_t live = next > game_.cap ? -1 : room_ - next * game_.unit;
        double *to = space_.row(to_slot);
        Span &to_span = space_.spans[to_slot];
        const auto move = [&](std::int64_t shift, double chance) {
            const std::int64_t end = std::min(span.hi, live - shift);
            if (end >= span.lo) {
                add_scaled(to + span.lo + shift, from + span.lo, end - span.lo + 1, chance);
                to_span.cover(span.lo + shift, end + shift);
                last = std::max(last, next);
            }
            for (std::int64_t i = std::max(span.lo, end + 1); i <= span.hi; ++i)
                stop(i + shift, next, chance * from[i]);
        };
        move(st, chances_.loss);
        if (game_.la_partage)
            move(st - half, chances_.zero);
    }

    // A run that ends at this deficit with this next stake: "Lost" when the
    // stake does not fit above the loss floor and the balance is not the start,
    // else "Table Limit" or "Tied" by the stake.
    void stop(std::int64_t deficit, std::int64_t next, double mass) {
        if (mass == 0)
            return;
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
    return Pass(game, reference, space, out, tally).run(go);
}

using Go = std::function<bool()>;

#if defined(__x86_64__)
// A copy for AVX2, chosen at run time, not target_clones: an exception (a
// failed allocation) cannot pass out of a clone's resolver-chosen body.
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
    Wide per_thread = window_rows * width * sizeof(double);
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
            spaces_.emplace_back(sizes_.width, tallies_ != nullptr ? sizes_.balances : 0);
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
        const Go go = [&] { return !stop.load(std::memory_order_relaxed); };
        std::vector<std::jthread> workers;
        for (std::size_t t = 0; t < threads; ++t) {
            try {
                const std::lock_guard lock(mutex);
                workers.emplace_back([&, t] {
                    for (std::int64_t r = next_.fetch_sub(1); r >= 0; r = next_.fetch_sub(1)) {
                        if (!one(r, spaces_[t], cycles, go))
                            break;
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
        return true; // the workers join here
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

#include "scheduler.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include <sched.h>

namespace escalon_odds {

namespace {

// Sessions whose G·W² (about three times their states) is below this are
// passed on the calling thread: starting threads would cost more than they save.
constexpr double parallel_work = 1 << 21;
constexpr std::chrono::milliseconds poll_interval{1};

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
class Scheduler {
  public:
    Scheduler(const Game &game, const Sizes &sizes, const Tally *tallies)
        : game_(game), sizes_(sizes), tallies_(tallies) {}

    bool pass_all(std::vector<Cycle> &cycles, const KeepGoing &keep_going) {
        std::size_t threads = 1;
        if (is_long(game_)) {
            const std::size_t room = (memory_limit - std::min(memory_limit, sizes_.fixed)) /
                                     std::max<std::size_t>(sizes_.per_thread, 1);
            threads = std::clamp<std::size_t>(std::min(cores(), room), 1, cycles.size());
        }
        for (std::size_t t = 0; t < threads; ++t)
            spaces_.emplace_back(sizes_.width, game_.la_partage,
                                 tallies_ != nullptr ? sizes_.balances : 0);
        next_ = static_cast<std::int64_t>(cycles.size()) - 1;
        if (threads > 1 && in_parallel(cycles, keep_going, threads))
            return !stopped_;
        for (std::int64_t r = next_.fetch_sub(1); r >= 0; r = next_.fetch_sub(1)) {
            if (!pass_reference(r, spaces_[0], cycles, keep_going))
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
    bool pass_reference(std::int64_t r, Workspace &space, std::vector<Cycle> &cycles,
                        const KeepGoing &go) {
        const Tally *tally = tallies_ != nullptr ? &tallies_[r] : nullptr;
        if (tally != nullptr && tally->weight == 0)
            return true;
        cycles[static_cast<std::size_t>(r)] = Cycle{};
        return pass_cycle(game_, r, space, cycles[static_cast<std::size_t>(r)], tally, go);
    }

    // False when no thread started, with every cycle left to pass.
    bool in_parallel(std::vector<Cycle> &cycles, const KeepGoing &keep_going, std::size_t threads) {
        std::mutex mutex;
        std::condition_variable finished;
        std::size_t running = 0;
        std::atomic<bool> stop{false};
        std::exception_ptr failure;
        const KeepGoing go = [&] { return !stop.load(std::memory_order_relaxed); };
        std::vector<std::jthread> workers;
        for (std::size_t t = 0; t < threads; ++t) {
            try {
                const std::lock_guard lock(mutex);
                workers.emplace_back([&, t] {
                    try {
                        for (std::int64_t r = next_.fetch_sub(1); r >= 0; r = next_.fetch_sub(1)) {
                            if (!pass_reference(r, spaces_[t], cycles, go))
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

} // namespace

std::optional<Passes> pass_cycles(const Game &game, const Sizes &sizes, const Tally *tallies,
                                  const KeepGoing &keep_going) {
    Passes passes{std::vector<Cycle>(static_cast<std::size_t>(game.goal)), {}};
    Scheduler scheduler(game, sizes, tallies);
    if (!scheduler.pass_all(passes.cycles, keep_going))
        return std::nullopt;
    if (tallies != nullptr)
        passes.by_balance = scheduler.by_balance();
    return passes;
}

} // namespace escalon_odds

#include "scheduler.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace escalon_odds {

namespace {

// Sessions whose G·W² (about three times their states) is below this are
// passed on the calling thread: starting threads would cost more than they save.
constexpr double parallel_work = 1 << 21;
constexpr std::chrono::milliseconds poll_interval{1};
// A worker's stack. A pass needs little of it, and a limit on the address
// space (RLIMIT_AS) counts all of it, used or not.
constexpr std::size_t worker_stack = std::size_t{512} << 10;
// Kept free under such a limit beside what the solver counts: the
// interpreter's own allocations while the passes run, and the stacks of
// ended threads, which the C library keeps for its next threads.
constexpr std::size_t spare_room = std::size_t{16} << 20;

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

// The bytes the process may still map under its limits on address space and
// on data, the max of size_t when it has none; 0 when it cannot tell.
std::size_t mappable_bytes() {
    rlimit space{}, data{};
    const bool space_limited = getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY;
    const bool data_limited = getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur != RLIM_INFINITY;
    if (!space_limited && !data_limited)
        return std::numeric_limits<std::size_t>::max();
    // The pages mapped, resident, shared, of text, 0, and of data and stack.
    std::array<char, 256> text{};
    const int file = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    const ssize_t length = read(file, text.data(), text.size() - 1);
    close(file);
    if (length <= 0)
        return 0;
    std::array<std::uint64_t, 6> pages{};
    const char *at = text.data();
    const char *end = text.data() + length;
    for (std::uint64_t &count : pages) {
        while (at < end && *at == ' ')
            ++at;
        const auto [next, error] = std::from_chars(at, end, count);
        if (error != std::errc())
            return 0;
        at = next;
    }
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const auto left = [](rlim_t limit, std::uint64_t used) {
        return static_cast<std::uint64_t>(limit) > used ? static_cast<std::uint64_t>(limit) - used
                                                        : 0;
    };
    std::uint64_t room = std::numeric_limits<std::uint64_t>::max();
    if (space_limited)
        room = std::min(room, left(space.rlim_cur, pages[0] * page));
    if (data_limited)
        room = std::min(room, left(data.rlim_cur, pages[5] * page));
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(room, std::numeric_limits<std::size_t>::max()));
}

// Passes every cycle (the largest first) on as many threads as there are
// cores and as the memory allows; the calling thread asks keep_going
// meanwhile, and keeps what each worker passed: the workers allocate nothing
// and throw nothing, so that a failed allocation is the calling thread's. Where
// no thread can start, the calling thread passes the cycles itself.
class Scheduler {
  public:
    Scheduler(const Game &game, const Sizes &sizes, const Tally *tallies, Passes &passes)
        : game_(game), sizes_(sizes), tallies_(tallies), passes_(passes),
          next_(static_cast<std::int64_t>(passes.cycles.size()) - 1),
          next_kept_(static_cast<std::int64_t>(passes.cycles.size()) - 1) {}

    Scheduler(const Scheduler &) = delete;
    Scheduler &operator=(const Scheduler &) = delete;

    // False when keep_going said no.
    bool pass_all(const KeepGoing &keep_going) {
        make_spaces(threads_wanted());
        if (spaces_.size() > 1 && start_workers() > 0)
            return watch_workers(keep_going);
        for (std::int64_t r = next_.fetch_sub(1); r >= 0; r = next_.fetch_sub(1)) {
            if (!pass_reference(r, spaces_[0], keep_going))
                return false;
            keep(0, spaces_[0].exits_now, r);
        }
        return true;
    }

  private:
    // Stops the workers and waits for them, however the calling thread leaves;
    // without the GIL, which a checkpoint that said no has let go again.
    struct Joiner {
        Scheduler &scheduler;
        ~Joiner() {
            {
                const std::lock_guard lock(scheduler.mutex_);
                scheduler.stop_ = true;
            }
            scheduler.kept_.notify_all();
            for (pthread_t worker : scheduler.workers_)
                pthread_join(worker, nullptr);
        }
    };

    std::size_t threads_wanted() const {
        if (!is_long(game_))
            return 1;
        const std::size_t per_thread = std::max<std::size_t>(sizes_.per_thread, 1);
        const std::size_t by_limit =
            (memory_limit - std::min(memory_limit, sizes_.fixed)) / per_thread;
        // Under a limit on the address space, what the first thread and the
        // rest of the session need stays free; each further thread costs its
        // workspace and its stack.
        const std::size_t room = mappable_bytes();
        const std::size_t reserved = sizes_.fixed + sizes_.per_thread + spare_room;
        const std::size_t by_room =
            room > reserved ? 1 + (room - reserved) / (per_thread + worker_stack) : 1;
        return std::clamp<std::size_t>(std::min({cores(), by_limit, by_room}), 1,
                                       passes_.cycles.size());
    }

    // Every allocation of the passes, made before any worker starts; fewer
    // workspaces than wanted where memory runs short, so fewer threads.
    void make_spaces(std::size_t count) {
        spaces_.reserve(count);
        ready_.assign(count * Workspace::exit_rows, -1);
        starts_.reserve(count);
        workers_.reserve(count);
        const std::size_t balances = tallies_ != nullptr ? sizes_.balances : 0;
        for (std::size_t t = 0; t < count; ++t) {
            try {
                spaces_.emplace_back(sizes_.width, game_.la_partage, balances);
            } catch (const std::bad_alloc &) {
                if (t == 0)
                    throw;
                break;
            }
            starts_.push_back({this, t});
        }
    }

    bool pass_reference(std::int64_t r, Workspace &space, const KeepGoing &go) {
        const Tally *tally = tallies_ != nullptr ? &tallies_[r] : nullptr;
        space.exits_held[space.exits_now] = 0;
        if (tally != nullptr && tally->weight == 0)
            return true;
        return pass_cycle(game_, r, space, passes_.cycles[static_cast<std::size_t>(r)], tally, go);
    }

    // Keeps what the workspace of `slot` holds of cycle r, in its exit row k:
    // its exits, and its stops by final balance, added from the highest
    // reference down whatever thread passed them, so that their sums are the
    // same on any number of threads. The workspace's tally is left at 0 for
    // its next cycle.
    void keep(std::size_t slot, std::size_t k, std::int64_t r) {
        Workspace &space = spaces_[slot];
        const double *exits = space.exit_row(k);
        passes_.cycles[static_cast<std::size_t>(r)].exits.assign(exits,
                                                                 exits + space.exits_held[k]);
        if (tallies_ != nullptr) {
            // A cycle's stops lie from the deepest deficit it allows up to the start.
            const std::size_t offset = static_cast<std::size_t>(tallies_[r].offset);
            const std::size_t first = offset - static_cast<std::size_t>(game_.loss_room);
            const std::size_t last = offset + static_cast<std::size_t>(r);
            double *tally = space.by_balance.data();
            for (std::size_t i = first; i <= last; ++i)
                passes_.by_balance[i] += std::exchange(tally[i], 0.0);
        }
        ready_[slot * Workspace::exit_rows + k] = -1;
        next_kept_ = r - 1;
    }

    // The number of workers that started; the mutex is held meanwhile, so
    // that none reports before the count is known.
    std::size_t start_workers() {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0)
            return 0;
        pthread_attr_setstacksize(&attributes, worker_stack);
        const std::lock_guard lock(mutex_);
        for (auto &start : starts_) {
            pthread_t worker;
            if (pthread_create(&worker, &attributes, &Scheduler::work, &start) != 0)
                break; // the threads that started do it all
            workers_.push_back(worker);
            ++running_;
        }
        pthread_attr_destroy(&attributes);
        return workers_.size();
    }

    struct Start {
        Scheduler *scheduler;
        std::size_t slot;
    };

    static void *work(void *start) noexcept {
        const auto [scheduler, slot] = *static_cast<Start *>(start);
        scheduler->work_on(slot);
        return nullptr;
    }

    // A worker: passes cycles into its workspace, into its exit rows in turn;
    // it waits only where the calling thread has not kept the cycle of the
    // row it is to fill, or with tallies the cycle it passed last.
    void work_on(std::size_t slot) noexcept {
        Workspace &space = spaces_[slot];
        for (std::int64_t r = next_.fetch_sub(1); r >= 0; r = next_.fetch_sub(1)) {
            if (!pass_reference(r, space, workers_go_))
                break;
            const std::size_t now = space.exits_now;
            const std::size_t next = (now + 1) % Workspace::exit_rows;
            std::int64_t *ready = &ready_[slot * Workspace::exit_rows];
            std::unique_lock lock(mutex_);
            ready[now] = r;
            reported_.notify_one();
            // wait_for, not wait: libstdc++ 12 gives wait() a new symbol version
            // (GLIBCXX_3.4.30), which would lift the wheels' floor from glibc 2.34
            // to 2.35; wait_for is inline, over the C library's own call.
            while (!((ready[next] < 0 && (tallies_ == nullptr || ready[now] < 0)) || stop_))
                kept_.wait_for(lock, std::chrono::seconds(1));
            if (stop_)
                break;
            space.exits_now = next;
        }
        const std::lock_guard lock(mutex_);
        --running_;
        reported_.notify_one();
    }

    // The calling thread while the workers run: keeps what they passed and
    // asks keep_going about every poll_interval.
    bool watch_workers(const KeepGoing &keep_going) {
        const Joiner joiner{*this};
        auto poll = std::chrono::steady_clock::now() + poll_interval;
        std::unique_lock lock(mutex_);
        for (;;) {
            bool progressed = false;
            for (std::size_t i = 0; i < ready_.size(); ++i) {
                const std::int64_t r = ready_[i];
                if (r >= 0 && (tallies_ == nullptr || r == next_kept_)) {
                    keep(i / Workspace::exit_rows, i % Workspace::exit_rows, r);
                    progressed = true;
                }
            }
            if (progressed) {
                kept_.notify_all();
                continue;
            }
            if (running_ == 0)
                return true;
            if (reported_.wait_until(lock, poll) == std::cv_status::timeout) {
                lock.unlock();
                const bool go_on = keep_going();
                lock.lock();
                if (!go_on)
                    return false;
                poll = std::chrono::steady_clock::now() + poll_interval;
            }
        }
    }

    const Game &game_;
    const Sizes &sizes_;
    const Tally *tallies_;
    Passes &passes_;
    std::vector<Workspace> spaces_;
    std::vector<Start> starts_;
    std::vector<pthread_t> workers_;
    std::atomic<std::int64_t> next_; // the next reference to pass
    std::mutex mutex_;
    std::condition_variable reported_; // a worker has a cycle to keep, or ended
    std::condition_variable kept_;     // the calling thread kept cycles, or stops the workers
    // Under the mutex: per exit row of each workspace, the reference it holds
    // for keeping, or -1.
    std::vector<std::int64_t> ready_;
    std::int64_t next_kept_; // with tallies, the only reference that may be kept next
    std::size_t running_ = 0;
    std::atomic<bool> stop_{false};
    // The workers' keep_going, made before they start.
    const KeepGoing workers_go_ = [this] { return !stop_.load(std::memory_order_relaxed); };
};

} // namespace

std::optional<Passes> pass_cycles(const Game &game, const Sizes &sizes, const Tally *tallies,
                                  const KeepGoing &keep_going) {
    Passes passes{std::vector<Cycle>(static_cast<std::size_t>(game.goal)),
                  std::vector<double>(tallies != nullptr ? sizes.balances : 0)};
    Scheduler scheduler(game, sizes, tallies, passes);
    if (!scheduler.pass_all(keep_going))
        return std::nullopt;
    return passes;
}

} // namespace escalon_odds

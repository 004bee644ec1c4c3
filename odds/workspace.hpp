// The rows a pass works in, and the bytes a session holds at once.
#pragma once

#include "rules.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace escalon_odds {

// A session's working memory may take this much, its threads' included.
inline constexpr std::size_t memory_limit = std::size_t{1} << 30;

// Rows held at once: the row of stake s without a loss in a row feeds stake
// s + 1 (one loss in a row), s + 2 (two) and s + 7 (three, then s + 7 - 5 + 5),
// so eight of them; with la partage the streak rows are kept too, two with one
// loss in a row and six with two.
inline constexpr std::size_t fresh_rows = 8, one_rows = 2, two_rows = 6;

// Doubles of 0 from calloc, which maps a large block fresh from the kernel and
// writes nothing up front: a session's start is not a long run of writing zeros
// that Ctrl-C cannot stop. The block asks for 2 MiB pages, a hint the kernel may
// ignore, which are freed many times faster than 4 KiB pages.
class Zeroed {
  public:
    explicit Zeroed(std::size_t count);
    double *data() const { return cells_.get(); }
    double &operator[](std::size_t i) const { return cells_[i]; }

  private:
    struct Free {
        void operator()(double *cells) const;
    };
    std::unique_ptr<double[], Free> cells_;
};

// A thread's rows, each holding its stake's deficits 0..top, `width` apart;
// a row is never read below its deficit 0.
struct Workspace {
    std::size_t width;
    Zeroed cells;
    std::size_t lead; // doubles before the first row, which puts every row on a cache line
    std::vector<std::int64_t> tops;    // per row: its highest deficit, or -1 when it holds none
    std::vector<std::int64_t> bottoms; // per row: its lowest deficit; below it the row reads 0
    Zeroed by_balance;                 // the stops by final balance, when a distribution is wanted
    // Rows of the exits of the cycles passed last, by ticks above their
    // reference, for the calling thread to keep: a worker passes its next cycle
    // into the other row meanwhile. They come first, before the rows above.
    static constexpr std::size_t exit_rows = 2;
    std::array<std::size_t, exit_rows> exits_held{}; // per row: up to the last exit that is not 0
    std::size_t exits_now = 0;                       // the row the next pass fills
    std::int64_t since_checkpoint = 0;               // states passed since keep_going last looked

    // The fresh rows, the sums of the stake being passed, a row of zeros, and
    // with la partage the rows with losses in a row.
    static constexpr std::size_t sums = fresh_rows, zeros = fresh_rows + 1;
    static constexpr std::size_t rows(bool partage) {
        return fresh_rows + 2 + (partage ? one_rows + two_rows : 0);
    }
    // Rows of `row_width` deficits.
    Workspace(std::size_t row_width, bool partage, std::size_t balances);
    // The bytes the constructor allocates for these sizes.
    static unsigned __int128 bytes(unsigned __int128 row_width, bool partage,
                                   unsigned __int128 balances);
    // The bytes the memory limit counts for a thread: its rows as they were when
    // the limit was set, each with a pad of zeros as wide as itself. The rows
    // have lost their pads since, but the sessions refused stay the same ones.
    static unsigned __int128 counted_bytes(unsigned __int128 row_width, bool partage,
                                           unsigned __int128 balances);

    std::size_t fresh(std::int64_t stake) const {
        return static_cast<std::size_t>(stake) % fresh_rows;
    }
    std::size_t one(std::int64_t stake) const {
        return fresh_rows + 2 + static_cast<std::size_t>(stake) % one_rows;
    }
    std::size_t two(std::int64_t stake) const {
        return fresh_rows + 2 + one_rows + static_cast<std::size_t>(stake) % two_rows;
    }
    double *row(std::size_t slot) { return cells.data() + lead + (exit_rows + slot) * width; }
    double *exit_row(std::size_t k) { return cells.data() + lead + k * width; }
};

// What a session holds, counted in 128 bits since its counts come from any ints.
struct Sizes {
    std::size_t width;      // a row: deficits 0..highest room
    std::size_t balances;   // final balances from the lowest stop to the highest win
    std::size_t lowest;     // minus the lowest final balance
    std::size_t fixed;      // bytes held whatever the number of threads
    std::size_t per_thread; // bytes of one thread's workspace
};

// nullopt when a count does not fit a size_t.
std::optional<Sizes> sizes_of(const Game &game, bool distribution);
// The sizes of a session that every solve passes: the module refuses one past
// the memory limit before the call, and the passes rely on it; std::bad_alloc
// for one that got by.
Sizes checked_sizes(const Game &game, bool distribution);

} // namespace escalon_odds

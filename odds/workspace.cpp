#include "workspace.hpp"

#include "pass.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#include <sys/mman.h>

namespace escalon_odds {

Zeroed::Zeroed(std::size_t count)
    : cells_(static_cast<double *>(std::calloc(std::max<std::size_t>(count, 1), sizeof(double)))) {
    if (!cells_)
        throw std::bad_alloc();
    constexpr std::uintptr_t huge_page = std::uintptr_t{1} << 21;
    const auto start = reinterpret_cast<std::uintptr_t>(cells_.get());
    const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t end = (start + count * sizeof(double)) & ~(huge_page - 1);
    if (end > first)
        madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
}

void Zeroed::Free::operator()(double *cells) const {
    std::free(cells);
}

namespace {

// Doubles in a cache line.
constexpr std::size_t line = 64 / sizeof(double);

template <typename Count> Count lines_for(Count doubles) {
    return (doubles + line - 1) / line * line;
}

// Rows an odd number of cache lines apart: rows a multiple of 4 KiB apart
// would put the states a pass reads and writes at one deficit in the same
// cache sets.
template <typename Count> Count row_stride(Count row_width) {
    const Count whole = lines_for(row_width);
    return whole / line % 2 == 0 ? whole + line : whole;
}

} // namespace

Workspace::Workspace(std::size_t row_width, bool partage, std::size_t balances)
    : width(row_stride(row_width)), cells((exit_rows + rows(partage)) * width + line), lead(0),
      tops(rows(partage), -1), bottoms(rows(partage), 0), by_balance(balances) {
    const auto misaligned = reinterpret_cast<std::uintptr_t>(cells.data()) % 64 / sizeof(double);
    lead = (line - misaligned) % line;
}

unsigned __int128 Workspace::bytes(unsigned __int128 row_width, bool partage,
                                   unsigned __int128 balances) {
    return ((exit_rows + rows(partage)) * row_stride(row_width) + line + balances) * sizeof(double);
}

unsigned __int128 Workspace::counted_bytes(unsigned __int128 row_width, bool partage,
                                           unsigned __int128 balances) {
    return (rows(partage) * 2 * row_width + balances) * sizeof(double);
}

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
    const Wide balances = distribution ? lowest + static_cast<Wide>(game.goal) + exits : 0;
    const Wide cycles = static_cast<Wide>(game.goal);
    // The cycles' exits, and the values of the back-substitution.
    Wide fixed =
        cycles * (exits * sizeof(double) + sizeof(Cycle)) + (cycles + exits) * sizeof(double) * 6;
    // The stops by final balance, summed over the threads.
    fixed += balances * sizeof(double);
    const Wide per_thread = Workspace::bytes(width, game.la_partage, balances);
    if (fixed + per_thread > std::numeric_limits<std::size_t>::max() / 2)
        return std::nullopt;
    return Sizes{static_cast<std::size_t>(width), static_cast<std::size_t>(balances),
                 static_cast<std::size_t>(lowest), static_cast<std::size_t>(fixed),
                 static_cast<std::size_t>(per_thread)};
}

Sizes checked_sizes(const Game &game, bool distribution) {
    const auto sizes = sizes_of(game, distribution);
    if (!sizes || sizes->fixed + sizes->per_thread > memory_limit)
        throw std::bad_alloc();
    return *sizes;
}

std::optional<std::size_t> working_memory(const Game &game, bool distribution) {
    if (!plays(game))
        return 0;
    auto sizes = sizes_of(game, distribution);
    if (!sizes)
        return std::nullopt;
    const unsigned __int128 counted =
        Workspace::counted_bytes(sizes->width, game.la_partage, sizes->balances);
    return sizes->fixed +
           std::max<std::size_t>(sizes->per_thread, static_cast<std::size_t>(counted));
}

} // namespace escalon_odds

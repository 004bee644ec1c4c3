// Where a pass's runs stop, and what they end as: "Lost", "Table Limit" or
// "Tied", and, with a tally, by final balance. Included by a copy of the
// passes inside its target region.
#pragma once

#include "arrivals.hpp"

namespace escalon_odds {
namespace {

class Stops {
  public:
    Stops(const PassContext &pass, Cycle &out, const Tally *tally)
        : pass_(pass), out_(out), tally_(tally) {}

    // The arriving mass that is a stop, beyond the room for the stake or, above
    // the cap, all of it. A stop is "Lost" but where the balance is back at the
    // start or the stake was within the room: those are counted here, the rest
    // at the end of the pass (Pass::run()) from what is left once the exits are out.
    void arriving(const Source &source, std::int64_t stake, bool played) {
        if (source.top < 0 || source.weight == 0)
            return;
        const std::int64_t room = pass_.room, reference = pass_.reference;
        const std::int64_t roomy = room - pass_.ticks(stake);
        // A deficit past the room itself was a stop at an earlier stake.
        const std::int64_t lowest = source.shift + source.bottom;
        const std::int64_t first = played ? std::max(lowest, roomy + 1) : lowest;
        const std::int64_t last = std::min(source.shift + source.top, room);
        if (first > last)
            return;
        const double *row = source.row - source.shift;
        double &not_lost = stake > pass_.game.outcome_limit ? out_.table_limit : out_.tied;
        if (reference >= std::max(first, roomy + 1) && reference <= last)
            not_lost += source.weight * row[reference];
        if (!played)
            not_lost += source.weight * sum(row, first, std::min(last, roomy));
        if (tally_ != nullptr) {
            for (std::int64_t d = first; d <= last; ++d)
                pass_.space.by_balance[static_cast<std::size_t>(tally_->offset + reference - d)] +=
                    tally_->weight * source.weight * row[d];
        }
    }

    // A run that ends at this deficit with this next stake: "Lost" when the
    // stake does not fit above the loss floor and the balance is not the start,
    // else "Table Limit" or "Tied" by the stake.
    void at(std::int64_t deficit, std::int64_t next, double mass) {
        if (deficit + next * pass_.game.unit > pass_.room && deficit != pass_.reference)
            out_.lost += mass;
        else if (next > pass_.game.outcome_limit)
            out_.table_limit += mass;
        else
            out_.tied += mass;
        out_.stop_deficits += mass * static_cast<double>(deficit);
        if (tally_ != nullptr)
            pass_.space
                .by_balance[static_cast<std::size_t>(tally_->offset + pass_.reference - deficit)] +=
                tally_->weight * mass;
    }

  private:
    static double sum(const double *row, std::int64_t first, std::int64_t last) {
        double total = 0;
#pragma omp simd reduction(+ : total)
        for (std::int64_t d = first; d <= last; ++d)
            total += row[d];
        return total;
    }

    const PassContext &pass_;
    Cycle &out_;
    const Tally *tally_;
};

} // namespace
} // namespace escalon_odds

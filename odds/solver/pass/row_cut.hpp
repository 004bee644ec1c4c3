// How high the rows of a pass are read: a row's top is cut where its mass
// becomes negligible. Included by a copy of the passes inside its target region.
#pragma once

namespace escalon_odds {
namespace {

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

class RowCut {
  public:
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

  private:
    double cut_ = coarse_cut; // the cut of the rows passed next
    double cut_mass_ = 0;     // the mass the coarse cut took so far
};

} // namespace
} // namespace escalon_odds

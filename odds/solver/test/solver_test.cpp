// The solver on its own, without Python: sessions whose figures are known, and
// the copies of the passes against each other.
#include "chain.hpp"
#include "pass.hpp"
#include "pass/copies.hpp"
#include "rules.hpp"
#include "workspace.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using namespace escalon_odds;

int failures = 0;

void expect(bool holds, const char *what) {
    if (!holds) {
        std::fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

bool near(double a, double b, double within) {
    return std::fabs(a - b) <= within * std::max({std::fabs(a), std::fabs(b), 1.0});
}

const KeepGoing go_on = [] { return true; };

// Game{loss_room, goal, unit, cap, outcome_limit, zeros, la_partage}, in ticks.
void one_spin_sessions() {
    // A win reaches the goal; a loss leaves no room for the next stake of two units.
    const auto plain = solve(Game{1, 1, 1, no_limit, no_limit, 1, false}, go_on);
    expect(plain && plain->won == 18.0 / 37 && near(plain->lost, 19.0 / 37, 1e-15) &&
               plain->spins == 1 && near(plain->result_ticks, -1.0 / 37, 1e-15),
           "one spin without la partage");
    // Ticks of half a unit: a zero takes half the stake, and stops the run all the same.
    const auto partage = solve(Game{2, 2, 2, no_limit, no_limit, 1, true}, go_on);
    expect(partage && partage->won == 18.0 / 37 && near(partage->lost, 19.0 / 37, 1e-15) &&
               near(partage->result_ticks, -1.0 / 37, 1e-15),
           "one spin with la partage");
}

// odds(1, 100, 5, 50): the module's figure, within what the copies differ by.
const Game small{50, 5, 1, no_limit, no_limit, 1, false};

void a_session_and_its_distribution() {
    const auto figures = solve(small, go_on);
    expect(figures && near(figures->won * 100, 85.82433241471969, 1e-12), "odds(1, 100, 5, 50)");
    const auto distribution = distribute(small, go_on);
    double total = 0, mean = 0;
    for (const auto &[ticks, chance] : distribution.value()) {
        total += chance;
        mean += chance * static_cast<double>(ticks);
    }
    expect(near(total, 1, 1e-13) && near(mean, figures->result_ticks, 1e-12),
           "the distribution adds up to 1 and has the expected result as its mean");
}

void a_solve_told_to_stop_stops() {
    const KeepGoing stop = [] { return false; };
    expect(!solve(Game{800, 200, 1, no_limit, no_limit, 1, false}, stop),
           "a long solve gives up when keep_going says no");
}

// Each copy the processor runs passes every cycle of a session as the plain one does.
void the_copies_agree() {
    const Loops widest = choose_loops(Loops::avx512);
    for (const bool la_partage : {false, true}) {
        const Game game{120, 30, la_partage ? 2 : 1, 40, no_limit, 1, la_partage};
        const Sizes sizes = sizes_of(game, false).value();
        for (std::int64_t reference = 0; reference < game.goal; ++reference) {
            Workspace space(sizes.width, la_partage, 0);
            Cycle plain;
            pass_copy<Loops::plain>(game, reference, space, plain, nullptr, go_on, cycle_start);
            const std::vector<double> exits(space.exit_row(0),
                                            space.exit_row(0) + space.exits_held[0]);
#if defined(__x86_64__)
            for (const bool wide : {false, true}) {
                if (widest < (wide ? Loops::avx512 : Loops::avx2))
                    continue;
                Workspace other(sizes.width, la_partage, 0);
                Cycle copy;
                (wide ? pass_copy<Loops::avx512> : pass_copy<Loops::avx2>)(game, reference, other,
                                                                           copy, nullptr, go_on,
                                                                           cycle_start);
                bool same = other.exits_held[0] == exits.size() &&
                            near(copy.spins, plain.spins, 1e-13) &&
                            near(copy.lost, plain.lost, 1e-13);
                for (std::size_t j = 0; same && j < exits.size(); ++j)
                    same = near(other.exit_row(0)[j], exits[j], 1e-13);
                expect(same, wide ? "the AVX-512 copy passes as the plain one"
                                  : "the AVX2 copy passes as the plain one");
            }
#endif
        }
    }
}

} // namespace

int main() {
    one_spin_sessions();
    a_session_and_its_distribution();
    a_solve_told_to_stop_stops();
    the_copies_agree();
    if (failures == 0)
        std::puts("the solver's checks pass");
    return failures == 0 ? 0 : 1;
}

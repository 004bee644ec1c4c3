// Which copy of the passes runs, chosen once.
#include "pass.hpp"

namespace escalon_odds {

namespace {

// Copies for AVX-512 and for AVX2, chosen at run time, not by target_clones: a
// clone is entered through an ifunc resolver, which an exception (a failed
// allocation) cannot unwind through.

// The widest copy the processor runs, up to `widest`.
Loops loops_run(Loops widest) {
#if defined(__x86_64__)
    if (widest == Loops::plain || !__builtin_cpu_supports("avx2"))
        return Loops::plain;
    if (widest == Loops::avx2 || !__builtin_cpu_supports("avx512f") ||
        !__builtin_cpu_supports("avx512vl") || !__builtin_cpu_supports("avx512dq"))
        return Loops::avx2;
    return Loops::avx512;
#else
    static_cast<void>(widest);
    return Loops::plain;
#endif
}

// Made by the first call, which the module's execution is (choose_loops),
// before any pass; kept for the process.
Loops loops_chosen(Loops widest = Loops::avx512) {
    static const Loops chosen = loops_run(widest);
    return chosen;
}

} // namespace

bool pass_cycle(const Game &game, std::int64_t reference, Workspace &space, Cycle &out,
                const Tally *tally, const KeepGoing &keep_going, const Start &start) {
    switch (loops_chosen()) {
#if defined(__x86_64__)
    case Loops::avx512:
        return pass_copy<Loops::avx512>(game, reference, space, out, tally, keep_going, start);
    case Loops::avx2:
        return pass_copy<Loops::avx2>(game, reference, space, out, tally, keep_going, start);
#endif
    default:
        return pass_copy<Loops::plain>(game, reference, space, out, tally, keep_going, start);
    }
}

Loops choose_loops(Loops widest) {
    return loops_chosen(widest);
}

const char *loops_name() {
    switch (loops_chosen()) {
    case Loops::avx512:
        return "avx512";
    case Loops::avx2:
        return "avx2";
    default:
        return "plain";
    }
}

} // namespace escalon_odds

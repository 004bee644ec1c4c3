// The copies of the passes, one for each width of vectors, each compiled whole
// in a file of its own (pass_plain.cpp, pass_avx2.cpp, pass_avx512.cpp):
// pass.cpp runs the one it chose.
//
// A copy's file includes this first, and then, inside the target region of
// its processors, forward_pass.hpp and what it includes, which include nothing
// else: every function of the pass, and so every one its loops call, is built
// for the copy's target. Everything else is included here, outside any
// region: an inline function of the library compiled for AVX2 could be the one
// the linker keeps for every caller. The pass's own functions are in an
// unnamed namespace, so no copy's function is another's.
#pragma once

#include "cycle.hpp"
#include "rules.hpp"
#include "workspace.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace escalon_odds {

// pass_cycle's work, in the plain copy and (on x86-64) the two wider ones.
bool pass_plain(const Game &game, std::int64_t reference, Workspace &space, Cycle &out,
                const Tally *tally, const KeepGoing &go, const Start &start);
#if defined(__x86_64__)
bool pass_avx2(const Game &game, std::int64_t reference, Workspace &space, Cycle &out,
               const Tally *tally, const KeepGoing &go, const Start &start);
bool pass_avx512(const Game &game, std::int64_t reference, Workspace &space, Cycle &out,
                 const Tally *tally, const KeepGoing &go, const Start &start);
#endif

} // namespace escalon_odds

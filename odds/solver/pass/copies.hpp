// The copies of the passes, one for each width of vectors, each compiled whole
// in a file of its own (plain.cpp, avx2.cpp, avx512.cpp) that
// instantiates pass_copy for it: solver/pass.cpp runs the one it chose.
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

// The copies of the passes' loops, each compiled for its processors.
enum class Loops { plain, avx2, avx512 };

// pass_cycle's work in one copy (on x86-64 only the wider ones), defined by
// forward_pass.hpp and instantiated by the copy's own file, in its region.
template <Loops copy>
bool pass_copy(const Game &game, std::int64_t reference, Workspace &space, Cycle &out,
               const Tally *tally, const KeepGoing &go, const Start &start);

} // namespace escalon_odds

// The passes for processors with AVX-512 (F, VL and DQ), compiled whole for it,
// on eight doubles at a time: GCC is told so in the target, Clang, which would
// ignore the whole target for that, by an attribute of its own. No FMA is
// asked, as in pass_avx2.cpp.
#include "pass_copies.hpp"

#if defined(__x86_64__)

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512vl,avx512dq,avx2"))),            \
                             apply_to = function)
#pragma clang attribute push(__attribute__((min_vector_width(512))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,avx512dq,avx2,prefer-vector-width=512")
#endif

#include "forward_pass.hpp"

namespace escalon_odds {

bool pass_avx512(const Game &game, std::int64_t reference, Workspace &space, Cycle &out,
                 const Tally *tally, const KeepGoing &go, const Start &start) {
    return pass_either(game, reference, space, out, tally, go, start);
}

} // namespace escalon_odds

#if defined(__clang__)
#pragma clang attribute pop
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif

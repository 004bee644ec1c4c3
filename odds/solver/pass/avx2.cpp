// The passes for processors with AVX2, compiled whole for it. No FMA is asked:
// money follows Python's float arithmetic (-ffp-contract=off), so no multiply
// and add would be fused, and the passes call no fma().
#include "copies.hpp"

#if defined(__x86_64__)

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "forward_pass.hpp"

template bool escalon_odds::pass_copy<escalon_odds::Loops::avx2>(const Game &, std::int64_t,
                                                                 Workspace &, Cycle &,
                                                                 const Tally *, const KeepGoing &,
                                                                 const Start &);

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif

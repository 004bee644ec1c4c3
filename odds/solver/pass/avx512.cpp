// The passes for processors with AVX-512 (F, VL and DQ), compiled whole for it,
// on eight doubles at a time: GCC is told so in the target, Clang, which would
// ignore the whole target for that, by an attribute of its own. No FMA is
// asked, as in avx2.cpp.
#include "copies.hpp"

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

template bool escalon_odds::pass_copy<escalon_odds::Loops::avx512>(const Game &, std::int64_t,
                                                                   Workspace &, Cycle &,
                                                                   const Tally *, const KeepGoing &,
                                                                   const Start &);

#if defined(__clang__)
#pragma clang attribute pop
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif

// The loop over a run of deficits that every state of a pass goes through.
// Included by a copy of the passes inside its target region, and inlined into
// its sweeps.
#pragma once

namespace escalon_odds {
namespace {

// A row of a lower stake as the block being passed reads it: at[i] is the
// mass it brings to the block's i-th deficit, before its weight.
struct ShiftedRow {
    const double *at;
    double weight;
};

// A run of deficits within one block (no longer than the stake, passed from
// the highest block down) where the same rows arrive: `fresh_in` without a loss
// in a row, `one_in` with one, `two_in` with two (up to two each with la
// partage: a plain loss and a zero), plus the wins of the block above (its
// sums). __restrict holds although `sums` and `above` are one row: the block is
// at most a stake long, so the block above, a stake higher, never overlaps it;
// every other row read is another array. So the loop vectorises.
struct Segment {
    double *fresh, *sums, *one, *two;
    const double *above;
    std::array<ShiftedRow, 2> fresh_in, one_in, two_in;
    std::int64_t count;
    double win;
};

// The mass of the segment's states; NF, NO and NT rows arrive with no, one and
// two losses in a row.
template <bool Partage, int NF, int NO, int NT>
[[gnu::always_inline]] inline double pass_segment(const Segment &s) {
    double *__restrict fresh_out = s.fresh;
    double *__restrict sums = s.sums;
    double *__restrict one_out = s.one;
    double *__restrict two_out = s.two;
    const double *__restrict above = s.above;
    const double *__restrict f0 = s.fresh_in[0].at;
    const double *__restrict f1 = s.fresh_in[1].at;
    const double *__restrict o0 = s.one_in[0].at;
    const double *__restrict o1 = s.one_in[1].at;
    const double *__restrict t0 = s.two_in[0].at;
    const double *__restrict t1 = s.two_in[1].at;
    const double wf0 = s.fresh_in[0].weight, wf1 = s.fresh_in[1].weight;
    const double wo0 = s.one_in[0].weight, wo1 = s.one_in[1].weight;
    const double wt0 = s.two_in[0].weight, wt1 = s.two_in[1].weight;
    const double win = s.win;
    double mass = 0;
#pragma omp simd reduction(+ : mass)
    for (std::int64_t i = 0; i < s.count; ++i) {
        double fresh = win * above[i];
        if constexpr (NF > 0)
            fresh += wf0 * f0[i];
        if constexpr (NF > 1)
            fresh += wf1 * f1[i];
        double one = 0, two = 0;
        if constexpr (NO > 0)
            one = wo0 * o0[i];
        if constexpr (NO > 1)
            one += wo1 * o1[i];
        if constexpr (NT > 0)
            two = wt0 * t0[i];
        if constexpr (NT > 1)
            two += wt1 * t1[i];
        if constexpr (Partage && NO > 0)
            one_out[i] = one;
        if constexpr (Partage && NT > 0)
            two_out[i] = two;
        const double here = fresh + one + two;
        fresh_out[i] = fresh;
        sums[i] = here;
        mass += here;
    }
    return mass;
}

// A segment's shape: how many rows arrive with no loss in a row, with one and
// with two (up to `rows_per_streak` each), as the three digits of a number in
// base shape_base; there is a copy of the loop for each shape.
inline constexpr int rows_per_streak = 2; // a plain loss and, with la partage, a zero
inline constexpr int shape_base = rows_per_streak + 1;
inline constexpr int segment_shapes = shape_base * shape_base * shape_base;
constexpr int segment_shape(int fresh, int one, int two) {
    return (fresh * shape_base + one) * shape_base + two;
}

// The copy of the loop for `shape`, each inlined into its pass.
template <bool Partage, int... Shapes>
[[gnu::always_inline]] inline double
pass_segment_of(int shape, std::integer_sequence<int, Shapes...>, const Segment &s) {
    constexpr int base = shape_base;
    double mass = 0;
    static_cast<void>((
        (shape == Shapes &&
         (mass =
              pass_segment<Partage, Shapes / (base * base), Shapes / base % base, Shapes % base>(s),
          true)) ||
        ...));
    return mass;
}

} // namespace
} // namespace escalon_odds

/*
 * Solved figures and distributions, counted in ticks, become plain Python floats in tuples and
 * lists, with money() turning the ticks into amounts.
 */
#include "answers.hpp"

namespace escalon_odds {

py::object floats(std::initializer_list<double> values) {
    py::object tuple = checked(PyTuple_New(static_cast<Py_ssize_t>(values.size())));
    Py_ssize_t i = 0;
    for (double value : values)
        fill_new(tuple.borrow(), i++, checked(PyFloat_FromDouble(value)));
    return tuple;
}

py::object table_figures(const InTicks &in_ticks, const Figures &figures) {
    // The chances add up to 100 here, and a fractional tick count takes the double overload of
    // money().
    return floats({figures.won * 100.0, figures.lost * 100.0, figures.table_limit * 100.0,
                   figures.tied * 100.0, money(in_ticks, figures.result_ticks), figures.spins});
}

py::object distribution_list(const InTicks &in_ticks, const Distribution &distribution) {
    // PyList_New leaves the slots null, so the loop must fill every one.
    py::object list = checked(PyList_New(static_cast<Py_ssize_t>(distribution.size())));
    Py_ssize_t i = 0;
    // Whole ticks go through integer cents: -3 ticks of 50 cents give -1.5. The chance stays a
    // fraction of 1.
    for (const auto &[ticks, chance] : distribution)
        fill_new(list.borrow(), i++, floats({money(in_ticks, ticks), chance}));
    return list;
}

} // namespace escalon_odds

// The parameters of a session at a table, which table_odds, results and
// Session share: their names, their signature and their defaults.
#pragma once

#include "amounts.hpp"

#include <array>

namespace escalon_odds {

inline constexpr std::array<const char *, 8> table_names{
    "base_unit",   "initial_balance", "goal",  "max_loss",
    "stake_limit", "outcome_limit",   "zeros", "la_partage"};
#define TABLE_PARAMETERS                                                                           \
    "base_unit, initial_balance, goal, max_loss, stake_limit, outcome_limit=None, zeros=1, "       \
    "la_partage=False"

// The arguments of a call bound to those names, the defaults filled in.
struct TableArguments {
    std::array<py::object, table_names.size()> values;

    TableArguments(const char *function, PyObject *const *args, Py_ssize_t nargs,
                   PyObject *kwnames);
    TableAmounts amounts() const;
};

} // namespace escalon_odds

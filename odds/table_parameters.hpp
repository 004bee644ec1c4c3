// The parameters of a session at a table, which table_odds, results and
// Session share: their names, their signature and their defaults.
#pragma once

#include "amounts.hpp"

#include <array>

namespace escalon_odds {

constexpr auto table_signature(const char *function) {
    return signature(parameter_texts, function,
                     {{"base_unit"},
                      {"initial_balance"},
                      {"goal"},
                      {"max_loss"},
                      {"stake_limit"},
                      {"outcome_limit", none_by_default},
                      {"zeros", by_default(1)},
                      {"la_partage", false_by_default}});
}
inline constexpr auto table_odds_signature = table_signature("table_odds");
inline constexpr auto results_signature = table_signature("results");
// Named as the class that calls it, which a wrong call's message names.
inline constexpr auto session_signature = table_signature("Session");
using TableSignature = decltype(table_odds_signature);

// The arguments of a call bound to those names, the defaults filled in.
struct TableArguments {
    std::array<py::object, TableSignature::size()> values;

    // The module is the one whose function is called, the names interned in its state.
    TableArguments(py::handle module, const TableSignature &signature, PyObject *const *args,
                   Py_ssize_t nargs, PyObject *kwnames);
    TableAmounts amounts() const;
};

} // namespace escalon_odds

#include "table_parameters.hpp"

namespace escalon_odds {

namespace {

constexpr std::size_t outcome_limit = 5, zeros = 6, la_partage = 7;

} // namespace

TableArguments::TableArguments(const TableSignature &signature, PyObject *const *args,
                               Py_ssize_t nargs, PyObject *kwnames) {
    const auto arguments = bound(signature, args, nargs, kwnames);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = py::borrow(arguments[i]);
}

TableAmounts TableArguments::amounts() const {
    return {{values[0], values[1], values[2], values[3], values[zeros]},
            values[4],
            values[outcome_limit].ptr() == Py_None ? py::handle()
                                                   : py::handle(values[outcome_limit]),
            values[la_partage]};
}

} // namespace escalon_odds

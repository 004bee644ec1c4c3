/*
 * Binds a Python call to the eight table parameters, fills in those left out and passes them on as
 * TableAmounts.
 */
#include "table_parameters.hpp"

namespace escalon_odds {

namespace {

// Positions in the parameter list of table_signature, to be changed together with it.
constexpr std::size_t outcome_limit = 5, zeros = 6, la_partage = 7;

} // namespace

TableArguments::TableArguments(const TableSignature &signature, PyObject *const *args,
                               Py_ssize_t nargs, PyObject *kwnames) {
    const auto arguments = bound(signature, args, nargs, kwnames);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = arguments[i] ? py::borrow(arguments[i]) : py::object();
    // Empty means the argument was left out; a None that was passed is not empty.
    if (!values[outcome_limit])
        values[outcome_limit] = py::none();
    if (!values[zeros])
        values[zeros] = py::int_(1);
    if (!values[la_partage])
        values[la_partage] = py::borrow(Py_False);
}

TableAmounts TableArguments::amounts() const {
    // A None outcome_limit becomes a null handle, whether passed or filled in.
    return {{values[0].borrow(), values[1].borrow(), values[2].borrow(), values[3].borrow(),
             values[zeros].borrow()},
            values[4].borrow(),
            values[outcome_limit].ptr() == Py_None ? py::handle() : values[outcome_limit].borrow(),
            values[la_partage].borrow()};
}

} // namespace escalon_odds

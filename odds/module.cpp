// The escalon_odds._odds module: the solver's figures as plain tuples, which
// the package turns into its named tuples.
#include "amounts.hpp"
#include "released.hpp"

#include <array>

namespace escalon_odds {

namespace {

// Runs the solve without the GIL, Ctrl-C and the other threads let through.
template <class Solve> auto without_gil(Solve &&solve) {
    WithoutGil released;
    auto answer = solve([&] { return released.checkpoint(); });
    released.retake();
    if (!answer)
        raise_pending();
    return *answer;
}

py::object floats(std::initializer_list<double> values) {
    py::object tuple = checked(PyTuple_New(static_cast<Py_ssize_t>(values.size())));
    Py_ssize_t i = 0;
    for (double value : values)
        PyTuple_SET_ITEM(tuple.ptr(), i++, checked(PyFloat_FromDouble(value)).release());
    return tuple;
}

PyObject *odds_function(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    return guarded([&] {
        const Arguments<5> arguments("odds",
                                     {"base_unit", "initial_balance", "goal", "max_loss", "zeros"},
                                     args, nargs, kwnames, 4);
        py::object one_zero = py::int_(1);
        const Scaled scaled = scale(Amounts{arguments[0], arguments[1], arguments[2], arguments[3],
                                            arguments[4] ? arguments[4] : one_zero});
        const Figures figures = without_gil([&](const auto &go) { return solve(scaled.game, go); });
        return floats({figures.won * 100.0, money(scaled, figures.result_ticks), figures.spins});
    });
}

constexpr std::array<const char *, 8> table_names{"base_unit", "initial_balance", "goal",
                                                  "max_loss",  "stake_limit",     "outcome_limit",
                                                  "zeros",     "la_partage"};

Scaled table_session(const char *function, PyObject *const *args, Py_ssize_t nargs,
                     PyObject *kwnames, bool distribution) {
    const Arguments<8> arguments(function, table_names, args, nargs, kwnames, 5);
    py::object one_zero = py::int_(1);
    const TableAmounts amounts{{arguments[0], arguments[1], arguments[2], arguments[3],
                                arguments[6] ? arguments[6] : one_zero},
                               arguments[4],
                               arguments[5].ptr() == Py_None ? py::handle() : arguments[5],
                               arguments[7] ? arguments[7] : py::handle(Py_False)};
    return scale(amounts, distribution);
}

PyObject *table_odds_function(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                              PyObject *kwnames) {
    return guarded([&] {
        const Scaled scaled = table_session("table_odds", args, nargs, kwnames, false);
        const Figures figures = without_gil([&](const auto &go) { return solve(scaled.game, go); });
        return floats({figures.won * 100.0, figures.lost * 100.0, figures.table_limit * 100.0,
                       figures.tied * 100.0, money(scaled, figures.result_ticks), figures.spins});
    });
}

PyObject *results_function(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    return guarded([&] {
        const Scaled scaled = table_session("results", args, nargs, kwnames, true);
        const Distribution distribution =
            without_gil([&](const auto &go) { return distribute(scaled.game, go); });
        py::object list = checked(PyList_New(static_cast<Py_ssize_t>(distribution.size())));
        Py_ssize_t i = 0;
        for (const auto &[ticks, chance] : distribution) {
            PyList_SET_ITEM(list.ptr(), i++, floats({money(scaled, ticks), chance}).release());
        }
        return list;
    });
}

PyObject *loops_function(PyObject *, PyObject *) {
    return guarded([] { return py::object(py::str(loops_name())); });
}

PyMethodDef functions[] = {
    MODULE_FUNCTION("odds", odds_function,
                    TEXT_SIGNATURE("odds", "base_unit, initial_balance, goal, max_loss, zeros=1")),
    MODULE_FUNCTION("table_odds", table_odds_function,
                    TEXT_SIGNATURE("table_odds", "base_unit, initial_balance, goal, max_loss, "
                                                 "stake_limit, outcome_limit=None, zeros=1, "
                                                 "la_partage=False")),
    MODULE_FUNCTION("results", results_function,
                    TEXT_SIGNATURE("results", "base_unit, initial_balance, goal, max_loss, "
                                              "stake_limit, outcome_limit=None, zeros=1, "
                                              "la_partage=False")),
    {"loops", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(loops_function)),
     METH_NOARGS, "Which copy of the solver's loops runs: \"avx512\", \"avx2\" or \"plain\"."},
    {nullptr, nullptr, 0, nullptr},
};

int exec_module(PyObject *module) {
    return guarded_status([&] { check_status(PyModule_AddFunctions(module, functions)); });
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(exec_module)},
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "escalon_odds._odds",
    "The solver of escalon_odds; the package's functions are the public ones.",
    0,
    nullptr,
    slots,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

} // namespace escalon_odds

PyMODINIT_FUNC PyInit__odds() {
    return PyModuleDef_Init(&escalon_odds::definition);
}

// The escalon_odds._odds module: the solver's figures as plain tuples, which
// the package turns into its named tuples.
#include "amounts.hpp"
#include "answers.hpp"
#include "released.hpp"
#include "session_functions.hpp"
#include "table_parameters.hpp"

namespace escalon_odds {

namespace {

constexpr auto odds_signature =
    signature("odds", {{"base_unit"}, {"initial_balance"}, {"goal"}, {"max_loss"}, {"zeros", "1"}});

PyObject *odds_function(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    return guarded([&] {
        const auto arguments = bound(odds_signature, args, nargs, kwnames);
        py::object one_zero = py::int_(1);
        const Scaled scaled = scale(Amounts{arguments[0], arguments[1], arguments[2], arguments[3],
                                            arguments[4] ? arguments[4] : one_zero});
        const Figures figures = without_gil([&](const auto &go) { return solve(scaled.game, go); });
        return floats({figures.won * 100.0, money(scaled, figures.result_ticks), figures.spins});
    });
}

Scaled table_session(const TableSignature &signature, PyObject *const *args, Py_ssize_t nargs,
                     PyObject *kwnames, bool distribution) {
    return scale(TableArguments(signature, args, nargs, kwnames).amounts(), distribution);
}

PyObject *table_odds_function(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                              PyObject *kwnames) {
    return guarded([&] {
        const Scaled scaled = table_session(table_odds_signature, args, nargs, kwnames, false);
        const Figures figures = without_gil([&](const auto &go) { return solve(scaled.game, go); });
        return table_figures(scaled, figures);
    });
}

PyObject *results_function(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    return guarded([&] {
        const Scaled scaled = table_session(results_signature, args, nargs, kwnames, true);
        const Distribution distribution =
            without_gil([&](const auto &go) { return distribute(scaled.game, go); });
        return distribution_list(scaled, distribution);
    });
}

PyObject *loops_function(PyObject *, PyObject *) {
    return guarded([] { return py::object(py::str(loops_name())); });
}

PyMethodDef functions[] = {
    module_function<odds_signature>(odds_function),
    module_function<table_odds_signature>(table_odds_function),
    module_function<results_signature>(results_function),
    {"loops", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(loops_function)),
     METH_NOARGS, "Which copy of the solver's loops runs: \"avx512\", \"avx2\" or \"plain\"."},
    {nullptr, nullptr, 0, nullptr},
};

int exec_module(PyObject *module) {
    return guarded_status([&] {
        check_status(PyModule_AddFunctions(module, functions));
        check_status(PyModule_AddFunctions(module, session_functions));
    });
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

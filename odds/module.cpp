// The escalon_odds._odds module: the solver's figures as plain tuples, which
// the package turns into its named tuples.
#include "amounts.hpp"
#include "answers.hpp"
#include "session_functions.hpp"
#include "table_parameters.hpp"

namespace escalon_odds {

namespace {

// The "1" given with zeros and the one_zero that odds_function puts in for an empty slot state the
// same default, so the two have to change together.
constexpr auto odds_signature =
    signature("odds", {{"base_unit"}, {"initial_balance"}, {"goal"}, {"max_loss"}, {"zeros", "1"}});

PyObject *odds_function(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                        PyObject *kwnames) {
    return guarded([&] {
        const auto arguments = bound(odds_signature, args, nargs, kwnames);
        // Owns the default count of zeros: Amounts gets it only as a borrowed reference, so it has
        // to live until the conversion below is over.
        py::object one_zero = py::int_(1);
        const InTicks in_ticks = counted_in_ticks(
            standard_types(module), Amounts{arguments[0], arguments[1], arguments[2], arguments[3],
                                            arguments[4] ? arguments[4] : one_zero.borrow()});
        // The solver runs without the GIL, so it is handed only the game in ticks. Whatever needs
        // Python objects comes before this call, reading the arguments, or after it, building the
        // answer.
        const Figures figures =
            without_gil([&](const auto &go) { return solve(in_ticks.game, go); });
        // The chance leaves the solver as a fraction and is returned in percent: 0.25 becomes
        // 25.0. The result is still in ticks, and money needs the same in_ticks that counted them
        // to turn it back.
        return floats({figures.won * 100.0, money(in_ticks, figures.result_ticks), figures.spins});
    });
}

// Shared by the two table functions, which differ here in their signature and in the last flag:
// true when the whole distribution is wanted, false for the figures alone.
InTicks table_session(py::handle module, const TableSignature &signature, PyObject *const *args,
                      Py_ssize_t nargs, PyObject *kwnames, bool distribution) {
    return counted_in_ticks(standard_types(module),
                            TableArguments(signature, args, nargs, kwnames).amounts(),
                            distribution);
}

PyObject *table_odds_function(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                              PyObject *kwnames) {
    return guarded([&] {
        const InTicks in_ticks =
            table_session(module, table_odds_signature, args, nargs, kwnames, false);
        const Figures figures =
            without_gil([&](const auto &go) { return solve(in_ticks.game, go); });
        return table_figures(in_ticks, figures);
    });
}

PyObject *results_function(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                           PyObject *kwnames) {
    return guarded([&] {
        const InTicks in_ticks =
            table_session(module, results_signature, args, nargs, kwnames, true);
        // Same split as for the figures: distribute sees only the game, and in_ticks stays alive
        // for distribution_list to read afterwards.
        const Distribution distribution =
            without_gil([&](const auto &go) { return distribute(in_ticks.game, go); });
        return distribution_list(in_ticks, distribution);
    });
}

// The answer stays the same for the whole process, since loops_chosen keeps its first choice in a
// static.
PyObject *loops_function(PyObject *, PyObject *) {
    return guarded([] { return py::object(py::str(loops_name())); });
}

// The empty last entry ends the table. The function objects keep pointing at these entries, so the
// array has to last as long as they do.
PyMethodDef functions[] = {
    module_function<odds_signature>(odds_function),
    module_function<table_odds_signature>(table_odds_function),
    module_function<results_signature>(results_function),
    {.ml_name = "loops",
     .ml_meth = loops_function,
     .ml_flags = METH_NOARGS,
     .ml_doc = "Which copy of the solver's loops runs: \"avx512\", \"avx2\" or \"plain\"."},
    {},
};

// Adding the functions here binds each to this module object, which they then get back as their
// first argument and pass to standard_types.
int exec_module(PyObject *module) {
    return guarded_status([&] {
        check_status(PyModule_AddFunctions(module, functions));
        check_status(PyModule_AddFunctions(module, session_functions));
    });
}

PyModuleDef_Slot slots[] = MODULE_SLOTS(exec_module);

// A positive m_size gives every module object its own ModuleTypes, which the three hooks below
// visit, clear and free.
PyModuleDef definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "escalon_odds._odds",
    .m_doc = "The solver of escalon_odds; the package's functions are the public ones.",
    .m_size = sizeof(ModuleTypes),
    .m_slots = slots,
    .m_traverse = ModuleTypes::traverse,
    .m_clear = ModuleTypes::clear,
    .m_free = ModuleTypes::free,
};

} // namespace

} // namespace escalon_odds

// Only hands over the definition: the import machinery creates the module from it and then runs
// exec_module through the slots.
PyMODINIT_FUNC PyInit__odds() {
    return PyModuleDef_Init(&escalon_odds::definition);
}

// The escalon_odds._odds module: odds() and the type of its result.
#include "amounts.hpp"
#include "released.hpp"

namespace escalon_odds {

namespace {

struct State {
    PyObject *odds_type;
};

State &state_of(PyObject *module) {
    return *static_cast<State *>(PyModule_GetState(module));
}

PyStructSequence_Field odds_fields[] = {
    {"percentage", "the chance of reaching the goal, in percent, not rounded"},
    {"expected_result", "the expected final balance minus the initial balance"},
    {"expected_spins", "the expected number of spins"},
    {nullptr, nullptr},
};

PyStructSequence_Desc odds_description = {
    "escalon_odds.Odds",
    "The exact odds of one Escalon_Simulator run.",
    odds_fields,
    3,
};

py::object odds_result(PyObject *module, const Figures &figures, double base_unit) {
    py::object result =
        checked(PyStructSequence_New(reinterpret_cast<PyTypeObject *>(state_of(module).odds_type)));
    const double values[] = {figures.chance * 100.0, figures.result_units * base_unit,
                             figures.spins};
    for (Py_ssize_t i = 0; i < 3; ++i)
        PyStructSequence_SetItem(result.ptr(), i, checked(PyFloat_FromDouble(values[i])).release());
    return result;
}

PyObject *odds_function(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                        PyObject *kwnames) {
    return guarded([&] {
        const Arguments<5> arguments("odds",
                                     {"base_unit", "initial_balance", "goal", "max_loss", "zeros"},
                                     args, nargs, kwnames, 4);
        py::object one_zero = py::int_(1);
        const Scaled scaled = scale({arguments[0], arguments[1], arguments[2], arguments[3],
                                     arguments[4] ? arguments[4] : one_zero});
        std::optional<Figures> figures;
        {
            WithoutGil released;
            figures = solve(scaled.session, [&] { return released.checkpoint(); });
            released.retake();
        }
        if (!figures)
            raise_pending();
        return odds_result(module, *figures, scaled.base_unit);
    });
}

PyMethodDef functions[] = {
    MODULE_FUNCTION(
        "odds", odds_function,
        "odds(base_unit, initial_balance, goal, max_loss, zeros=1)\n--\n\n"
        "The exact chance in percent that one Escalon_Simulator run with these amounts reaches\n"
        "the goal, its expected result and its expected number of spins, on a wheel of 36\n"
        "numbers and `zeros` zero pockets."),
    {nullptr, nullptr, 0, nullptr},
};

int exec_module(PyObject *module) {
    return guarded_status([&] {
        auto *type = reinterpret_cast<PyObject *>(PyStructSequence_NewType(&odds_description));
        if (type == nullptr)
            raise_pending();
        state_of(module).odds_type = type;
        check_status(PyModule_AddObjectRef(module, "Odds", type));
        check_status(PyModule_AddFunctions(module, functions));
    });
}

int traverse(PyObject *module, visitproc visit, void *arg) {
    Py_VISIT(state_of(module).odds_type);
    return 0;
}

int clear(PyObject *module) {
    Py_CLEAR(state_of(module).odds_type);
    return 0;
}

void free_module(void *module) {
    clear(static_cast<PyObject *>(module));
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(exec_module)},
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "escalon_odds._odds",
    "Exact odds of an Escalon session.",
    sizeof(State),
    nullptr,
    slots,
    traverse,
    clear,
    free_module,
};

} // namespace

} // namespace escalon_odds

PyMODINIT_FUNC PyInit__odds() {
    return PyModuleDef_Init(&escalon_odds::definition);
}

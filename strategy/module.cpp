// The Escalon module: its body binds the host's modules, then the functions.
#include "estimate.hpp"
#include "live_play.hpp"
#include "names.hpp"
#include "simulator.hpp"

namespace escalon {

namespace {

// `from datetime import datetime`
py::object import_from(PyObject *namespace_, const char *module_name, const char *attribute_name,
                       py::handle interned_attribute) {
    py::tuple fromlist = py::make_tuple(interned_attribute);
    py::object module = import(namespace_, module_name, fromlist.ptr());
    PyObject *value = PyObject_GetAttrString(module.ptr(), attribute_name);
    if (value == nullptr && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s'", attribute_name,
                     module_name);
    }
    return checked(value);
}

PyMethodDef functions[] = {
    MODULE_FUNCTION("Escalon_Strategy", strategy_function,
                    TEXT_SIGNATURE("Escalon_Strategy",
                                   "casino, table, currency, base_unit, initial_balance, goal, "
                                   "max_loss, number, to_addr, version, liveStats")),
    MODULE_FUNCTION(
        "Escalon_Simulator", simulator_function,
        TEXT_SIGNATURE("Escalon_Simulator", "base_unit, initial_balance, goal, max_loss")),
    MODULE_FUNCTION(
        "Escalon_Percentage", percentage_function,
        TEXT_SIGNATURE("Escalon_Percentage", "base_unit, initial_balance, goal, max_loss")),
    MODULE_FUNCTION("Escalon_Optimal_Base_Unit", optimal_base_unit_function,
                    TEXT_SIGNATURE("Escalon_Optimal_Base_Unit",
                                   "casino, table, currency, initial_balance, goal, max_loss")),
    {},
};

int exec_module(PyObject *module) {
    return guarded_status([&] {
        ModuleNames::make(module);
        PyObject *namespace_ = PyModule_GetDict(module);
        bind(namespace_, "Spinhall", import(namespace_, "Spinhall"));
        bind(namespace_, "Tickertape", import(namespace_, "Tickertape"));
        bind(namespace_, "time", import(namespace_, "time"));
        bind(namespace_, "datetime",
             import_from(namespace_, "datetime", "datetime", name(module, Name::datetime)));
        bind(namespace_, "Quotient", import(namespace_, "Quotient"));
        check_status(PyModule_AddFunctions(module, functions));
    });
}

PyModuleDef_Slot slots[] = MODULE_SLOTS(exec_module);

PyModuleDef definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "Escalon",
    .m_size = sizeof(ModuleNames),
    .m_slots = slots,
    .m_clear = ModuleNames::clear,
    .m_free = ModuleNames::free,
};

} // namespace

} // namespace escalon

PyMODINIT_FUNC PyInit_Escalon() {
    return PyModuleDef_Init(&escalon::definition);
}

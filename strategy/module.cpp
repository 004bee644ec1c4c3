// The Escalon module: its body binds the host's modules, then the functions.
#include "estimate.hpp"
#include "live_play.hpp"
#include "names.hpp"
#include "simulator.hpp"

namespace escalon {

namespace {

// `import name`, with the module's own namespace as the importing globals.
py::object import(PyObject *namespace_, const char *module_name, PyObject *fromlist = nullptr) {
    py::str module = name(module_name);
    return checked(
        PyImport_ImportModuleLevelObject(module.ptr(), namespace_, namespace_, fromlist, 0));
}

void bind(PyObject *namespace_, const char *binding, py::handle value) {
    if (PyDict_SetItemString(namespace_, binding, value.ptr()) < 0)
        throw py::error_already_set();
}

// `from datetime import datetime`
py::object import_from(PyObject *namespace_, const char *module_name, const char *attribute_name) {
    py::tuple fromlist = py::make_tuple(name(attribute_name));
    py::object module = import(namespace_, module_name, fromlist.ptr());
    PyObject *value = PyObject_GetAttrString(module.ptr(), attribute_name);
    if (value == nullptr && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s'", attribute_name,
                     module_name);
    }
    return checked(value);
}

// The doc field holds only the signature, which help() and inspect.signature
// read; with nothing after it, __doc__ stays None.
#define ESCALON_FUNCTION(python_name, function, parameters)                                        \
    {python_name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function)),           \
     METH_FASTCALL | METH_KEYWORDS, python_name "($module, " parameters ")\n--\n\n"}

PyMethodDef functions[] = {
    ESCALON_FUNCTION("Escalon_Strategy", strategy_function,
                     "casino, table, currency, base_unit, initial_balance, goal, max_loss, number, "
                     "to_addr, version, liveStats"),
    ESCALON_FUNCTION("Escalon_Simulator", simulator_function,
                     "base_unit, initial_balance, goal, max_loss"),
    ESCALON_FUNCTION("Escalon_Percentage", percentage_function,
                     "base_unit, initial_balance, goal, max_loss"),
    ESCALON_FUNCTION("Escalon_Optimal_Base_Unit", optimal_base_unit_function,
                     "casino, table, currency, initial_balance, goal, max_loss"),
    {nullptr, nullptr, 0, nullptr},
};

int exec_module(PyObject *module) {
    try {
        PyObject *namespace_ = PyModule_GetDict(module);
        bind(namespace_, "Spinhall", import(namespace_, "Spinhall"));
        bind(namespace_, "Tickertape", import(namespace_, "Tickertape"));
        bind(namespace_, "time", import(namespace_, "time"));
        bind(namespace_, "datetime", import_from(namespace_, "datetime", "datetime"));
        bind(namespace_, "Quotient", import(namespace_, "Quotient"));
        return PyModule_AddFunctions(module, functions);
    } catch (py::error_already_set &error) {
        error.restore();
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    }
    return -1;
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(exec_module)},
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "Escalon", nullptr, 0, nullptr, slots, nullptr, nullptr, nullptr,
};

} // namespace

} // namespace escalon

PyMODINIT_FUNC PyInit_Escalon() {
    return PyModuleDef_Init(&escalon::definition);
}

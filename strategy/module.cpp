// The Escalon module: its body binds the host's modules, then the functions.
#include "estimate.hpp"
#include "live_play.hpp"
#include "names.hpp"
#include "signatures.hpp"
#include "simulator.hpp"

namespace escalon {

namespace {

// `from datetime import datetime`
py::object import_from(PyObject *namespace_, const char *module_name, const char *attribute_name,
                       py::handle interned_attribute) {
    py::tuple fromlist = py::make_tuple(interned_attribute);
    py::object module = import(namespace_, module_name, fromlist.ptr());
    PyObject *value = PyObject_GetAttrString(module.ptr(), attribute_name);
    // Only a missing attribute becomes ImportError, as in Python's own from-import. Any other
    // error stays as it was raised, and checked sees the null value in both cases.
    if (value == nullptr && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s'", attribute_name,
                     module_name);
    }
    return checked(value);
}

// The empty entry ends the table. It has static storage because the function objects keep pointing
// into it.
PyMethodDef functions[] = {
    module_function<strategy_signature>(strategy_function),
    module_function<simulator_signature>(simulator_function),
    module_function<percentage_signature>(percentage_function),
    module_function<optimal_base_unit_signature>(optimal_base_unit_function),
    {},
};

// The interned names are made first, since name() needs them during the imports. The functions are
// added last, so an import that fails leaves the module without them.
int exec_module(PyObject *module) {
    return guarded_status([&] {
        ModuleNames::make(module);
        PyObject *namespace_ = PyModule_GetDict(module);
        bind(namespace_, "Spinhall", import(namespace_, "Spinhall").borrow());
        bind(namespace_, "Tickertape", import(namespace_, "Tickertape").borrow());
        bind(namespace_, "time", import(namespace_, "time").borrow());
        bind(
            namespace_, "datetime",
            import_from(namespace_, "datetime", "datetime", name(module, Name::datetime)).borrow());
        bind(namespace_, "Quotient", import(namespace_, "Quotient").borrow());
        check_status(PyModule_AddFunctions(module, functions));
    });
}

PyModuleDef_Slot slots[] = MODULE_SLOTS(exec_module);

// m_size gives each module object a ModuleNames of its own, so interpreters do not share these
// names.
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
    // Hands back the definition, not a module: the interpreter creates the module from it and then
    // runs exec_module.
    return PyModuleDef_Init(&escalon::definition);
}

// fail(kind): throws a C++ exception of that kind inside the modules'
// boundary, which must turn it into a Python exception; "no exception" raises
// the pending exception where there is none. `asserts` tells whether a
// failure without an exception stops a build with assertions.
#include "interpreter.hpp"

#include <new>
#include <stdexcept>
#include <string_view>

namespace {

PyObject *fail(PyObject *, PyObject *kind) {
    return interpreter::guarded([&]() -> py::object {
        const char *text = PyUnicode_AsUTF8AndSize(kind, nullptr);
        if (text == nullptr)
            interpreter::raise_pending();
        const std::string_view wanted(text);
        if (wanted == "std::runtime_error")
            throw std::runtime_error("the failure's own words");
        if (wanted == "std::bad_alloc")
            throw std::bad_alloc();
        if (wanted == "no exception")
            interpreter::raise_pending();
        throw 0; // not derived from std::exception
    });
}

PyMethodDef functions[] = {
    {.ml_name = "fail", .ml_meth = fail, .ml_flags = METH_O},
    {},
};

#ifdef NDEBUG
constexpr bool asserts = false;
#else
constexpr bool asserts = true;
#endif

int define(PyObject *module) {
    return PyModule_AddObjectRef(module, "asserts", asserts ? Py_True : Py_False);
}

PyModuleDef_Slot slots[] = {
    {.slot = Py_mod_exec, .value = reinterpret_cast<void *>(define)},
    {.slot = Py_mod_multiple_interpreters, .value = Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {.slot = 0, .value = nullptr},
};

PyModuleDef definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "_escalon_boundary_probe",
    .m_methods = functions,
    .m_slots = slots,
};

} // namespace

PyMODINIT_FUNC PyInit__escalon_boundary_probe() {
    return PyModuleDef_Init(&definition);
}

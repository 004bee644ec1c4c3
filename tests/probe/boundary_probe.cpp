// fail(kind): throws a C++ exception of that kind inside the modules'
// boundary, which must turn it into a Python exception.
#include "interpreter.hpp"

#include <new>
#include <stdexcept>
#include <string_view>

namespace {

PyObject *fail(PyObject *, PyObject *kind) {
    return interpreter::guarded([&]() -> py::object {
        const char *text = PyUnicode_AsUTF8(kind);
        if (text == nullptr)
            interpreter::raise_pending();
        const std::string_view wanted(text);
        if (wanted == "std::runtime_error")
            throw std::runtime_error("the failure's own words");
        if (wanted == "std::bad_alloc")
            throw std::bad_alloc();
        throw 0; // not derived from std::exception
    });
}

PyMethodDef functions[] = {
    {"fail", fail, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot slots[] = {
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "_escalon_boundary_probe",
    nullptr,
    0,
    functions,
    slots,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

PyMODINIT_FUNC PyInit__escalon_boundary_probe() {
    return PyModuleDef_Init(&definition);
}

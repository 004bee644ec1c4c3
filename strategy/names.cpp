#include "names.hpp"

namespace escalon {

Global::Global(py::handle module, Name which)
    : module_(module), name_(name(module, which)), entry_(name_) {
    entry_.read_from(PyModule_GetDict(module.ptr()));
}

Attribute::Attribute(py::handle name) : name_(py::borrow(name)), entry_(name) {
}

py::handle Attribute::look_up(py::handle owner) {
    owner_ = py::object();
    // Only what a plain module's namespace holds is kept; a module's
    // __getattr__ or another owner's lookup may answer differently each time.
    if (PyModule_CheckExact(owner.ptr())) {
        entry_.read_from(PyModule_GetDict(owner.ptr()));
        if (PyObject *value = entry_.value()) {
            owner_ = py::borrow(owner);
            return value;
        }
    }
    attribute_ = checked(PyObject_GetAttr(owner.ptr(), name_.ptr()));
    return attribute_.borrow();
}

void print_line(const char *text) {
    print(py::str(text).borrow());
}

} // namespace escalon

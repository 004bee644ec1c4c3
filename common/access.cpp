#include "access.hpp"

#include "interpreter.hpp"

namespace interpreter {

#ifdef Py_LIMITED_API

// The limited API has no tp_name: it is made again from __module__ and
// __name__. A type made in C is named module.name (the module left out for
// builtins), a class statement's by its __name__ alone; C's types are the
// immutable ones, as Python's classes never are. Only a mutable heap type
// made in C (rare) loses its module in the text.
TypeName::TypeName(py::handle object) {
    auto *type = Py_TYPE(object.ptr());
    name_ = checked(PyType_GetName(type));
    if ((PyType_GetFlags(type) & Py_TPFLAGS_IMMUTABLETYPE) != 0) {
        PyObject *module = PyObject_GetAttrString(reinterpret_cast<PyObject *>(type), "__module__");
        if (module == nullptr && !PyErr_ExceptionMatches(PyExc_AttributeError))
            raise_pending();
        PyErr_Clear();
        py::object held = py::steal(module);
        if (held && PyUnicode_Check(held.ptr()) &&
            PyUnicode_CompareWithASCIIString(held.ptr(), "builtins") != 0)
            name_ = checked(PyUnicode_FromFormat("%U.%U", held.ptr(), name_.ptr()));
    }
    text_ = PyUnicode_AsUTF8AndSize(name_.ptr(), nullptr);
    if (text_ == nullptr)
        raise_pending();
}

#endif

} // namespace interpreter

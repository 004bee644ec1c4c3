// Reading the interpreter's objects where the two builds differ: the full
// build reads the object structures as CPython's own macros do, where that
// is measurably faster; the stable-ABI build (Py_LIMITED_API: one wheel for
// every CPython from 3.12 on) may not see them and calls the functions of the
// limited API instead. Everywhere else both builds call the functions; the
// only other differences are the thread-state getter (compatibility.hpp) and
// the namespaces' watchers (namespace_entry.hpp).
#pragma once

#include "reference.hpp"

#include <optional>

namespace interpreter {

// The value of an exact int (PyLong_CheckExact) that is quick to read: one
// the interpreter keeps in a single digit; in the stable-ABI build, which
// cannot see the digits, one that fits a long. Nullopt for any other.
inline std::optional<long> small_int_value(PyObject *exact_int) {
#ifdef Py_LIMITED_API
    int overflow = 0;
    const long value = PyLong_AsLongAndOverflow(exact_int, &overflow);
    if (overflow != 0)
        return std::nullopt;
    return value;
#else
    auto *number = reinterpret_cast<PyLongObject *>(exact_int);
    if (!PyUnstable_Long_IsCompact(number))
        return std::nullopt;
    return PyUnstable_Long_CompactValue(number);
#endif
}

// The name of an object's type as the interpreter's own messages give it
// ("int", "decimal.Decimal", "Posing"), for a "%s" of PyErr_Format: text()
// lives as long as the TypeName.
class TypeName {
  public:
    explicit TypeName(py::handle object);
    const char *text() const { return text_; }

  private:
#ifdef Py_LIMITED_API
    py::object name_; // made from __module__ and __name__ (access.cpp)
#endif
    const char *text_;
};

#ifndef Py_LIMITED_API
inline TypeName::TypeName(py::handle object) : text_(Py_TYPE(object.ptr())->tp_name) {
}
#endif

inline TypeName type_name(py::handle object) {
    return TypeName(object);
}

} // namespace interpreter

// Reading the interpreter's objects where the two builds differ: the full
// build reads the object structures as CPython's own macros do; the stable-ABI
// build (Py_LIMITED_API: one wheel for every CPython from 3.12 on) may not see
// them and calls the functions of the limited API instead, which cannot fail
// where these are used. The modules name these, never the macros.
#pragma once

#include <Python.h>

#include <cassert>
#include <optional>

namespace interpreter {

// list[index], borrowed, for an index within the list.
inline PyObject *list_item(PyObject *list, Py_ssize_t index) {
#ifdef Py_LIMITED_API
    return PyList_GetItem(list, index);
#else
    return PyList_GET_ITEM(list, index);
#endif
}

// len() of a list.
inline Py_ssize_t list_size(PyObject *list) {
#ifdef Py_LIMITED_API
    return PyList_Size(list);
#else
    return PyList_GET_SIZE(list);
#endif
}

// Fills the place `index` of a tuple or list that PyTuple_New or PyList_New has
// just made, taking over the reference to the item.
inline void fill_tuple(PyObject *tuple, Py_ssize_t index, PyObject *item) {
#ifdef Py_LIMITED_API
    [[maybe_unused]] const int status = PyTuple_SetItem(tuple, index, item);
    assert(status == 0);
#else
    PyTuple_SET_ITEM(tuple, index, item);
#endif
}
inline void fill_list(PyObject *list, Py_ssize_t index, PyObject *item) {
#ifdef Py_LIMITED_API
    [[maybe_unused]] const int status = PyList_SetItem(list, index, item);
    assert(status == 0);
#else
    PyList_SET_ITEM(list, index, item);
#endif
}

// The double of an exact float (PyFloat_CheckExact).
inline double float_value(PyObject *exact_float) {
#ifdef Py_LIMITED_API
    return PyFloat_AsDouble(exact_float);
#else
    return PyFloat_AS_DOUBLE(exact_float);
#endif
}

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

// The bytes of a bytes object (PyBytes_Check), writable while it is the
// caller's alone, and their count.
inline char *bytes_data(PyObject *bytes) {
#ifdef Py_LIMITED_API
    return PyBytes_AsString(bytes);
#else
    return PyBytes_AS_STRING(bytes);
#endif
}
inline Py_ssize_t bytes_size(PyObject *bytes) {
#ifdef Py_LIMITED_API
    return PyBytes_Size(bytes);
#else
    return PyBytes_GET_SIZE(bytes);
#endif
}

// Whether an object's type defines __iter__ in C (the tp_iter slot), which
// unpacking tries before the sequence protocol.
inline bool has_iter_slot(PyObject *object) {
#ifdef Py_LIMITED_API
    return PyType_GetSlot(Py_TYPE(object), Py_tp_iter) != nullptr;
#else
    return Py_TYPE(object)->tp_iter != nullptr;
#endif
}

} // namespace interpreter

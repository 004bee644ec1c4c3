// The interpreter operations all modules are written in, and the boundary
// through which every module function and module body returns to Python.
#pragma once

#include "access.hpp"
#include "gil.hpp"
#include "reference.hpp"

#include <array>
#include <concepts>
#include <cstddef>
#include <cxxabi.h>
#include <exception>
#include <initializer_list>
#include <new>
#include <span>
#include <type_traits>

namespace interpreter {

// checked() for a result known to be of type T.
template <class T> T checked_as(PyObject *result, Site site = Site::here()) {
    return py::steal<T>(checked(result, site).release());
}

// A negative status of the C API, as the pending Python exception.
inline void check_status(int status, Site site = Site::here()) {
    if (status < 0)
        raise_pending(site);
}

// The result of the C API's int conversions (PyLong_AsLong ...), where -1 with
// an exception set is a failure.
template <std::integral Integer> Integer checked_integer(Integer value, Site site = Site::here()) {
    if (value == -1 && PyErr_Occurred() != nullptr)
        raise_pending(site);
    return value;
}

// Raises `type` with the message that PyErr_Format makes of the format and the values.
[[noreturn]] void raise_formatted(PyObject *type, const char *format, ...);

// list[index], borrowed; IndexError for an index outside the list.
inline PyObject *list_item(const py::list &list, Py_ssize_t index) {
    PyObject *item = PyList_GetItem(list.ptr(), index);
    if (item == nullptr)
        raise_pending();
    return item;
}

// Fills the place `index` of a tuple or list that PyTuple_New or PyList_New has
// just made, taking over the item.
inline void fill_new(py::handle container, Py_ssize_t index, py::object item) {
    PyObject *raw = container.ptr();
    check_status(PyTuple_Check(raw) ? PyTuple_SetItem(raw, index, item.release())
                                    : PyList_SetItem(raw, index, item.release()));
}

// Whether an object's type defines __iter__ in C (the tp_iter slot), which
// unpacking tries before the sequence protocol.
inline bool has_iter_slot(py::handle object) {
    return PyType_GetSlot(Py_TYPE(object.ptr()), Py_tp_iter) != nullptr;
}

// What a dictionary holds under `key`, borrowed, or null when it holds nothing
// there. Only a missing key gives null: an error of the look-up (a key's own
// __eq__) goes on.
PyObject *find_in(PyObject *dict, py::handle key);

// A name as the code of `module` finds it when it runs: in the module's
// namespace, then among the built-ins; NameError when neither holds it.
py::object global(py::handle module, py::handle name);

// A built-in by name (round, range, print, open ...), fetched when needed.
py::object builtin(const char *name);

py::object call(py::handle function, std::initializer_list<py::handle> arguments);

// owner.method(*arguments), the method named by an interned name or a text.
py::object call_method(py::handle owner, py::handle method,
                       std::initializer_list<py::handle> arguments);
py::object call_method(py::handle owner, const char *method,
                       std::initializer_list<py::handle> arguments);

bool truth(py::handle value);

// `a < b` (Py_LT, and the other operators of rich comparison), truth-tested as
// `if a < b:` tests it.
bool compare(py::handle a, py::handle b, int op);

// for item in iterable: body(item), the item lent for the body's run.
template <class Body> void for_each(py::handle iterable, Body &&body) {
    py::object iterator = checked(PyObject_GetIter(iterable.ptr()));
    while (PyObject *next = PyIter_Next(iterator.ptr())) {
        const py::object item = py::steal(next);
        body(item.borrow());
    }
    if (PyErr_Occurred())
        raise_pending();
}

// `needle in haystack`, with Python's TypeError for a needle the haystack refuses.
bool contains(py::handle haystack, py::handle needle);

// `print(text)` through the interpreter's own print.
void print(py::handle text);

// Binds parameters given by position or keyword, the first `required` of them
// required and the rest left NULL when not given, and refuses a wrong call with
// the TypeError Python gives.
void bind_arguments(const char *function, std::span<const char *const> names, std::size_t required,
                    PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames,
                    std::span<PyObject *> bound);

template <std::size_t N> struct Arguments {
    std::array<PyObject *, N> values{};

    Arguments(const char *function, const std::array<const char *, N> &names, PyObject *const *args,
              Py_ssize_t nargs, PyObject *kwnames, std::size_t required = N) {
        bind_arguments(function, names, required, args, nargs, kwnames, values);
    }
    py::handle operator[](std::size_t index) const { return values[index]; }
};

// `import module_name` (with a fromlist: `from module_name import ...`), with
// the namespace of the module whose body runs as the importing globals.
py::object import(PyObject *namespace_, const char *module_name, PyObject *fromlist = nullptr);

// `binding = value` in a module's namespace.
void bind(PyObject *namespace_, const char *binding, py::handle value);

// The slots of every module: what the build checks first (compatibility.hpp),
// its body, run at exec, and an interpreter with a GIL of its own supported,
// as no Python object of theirs is global (what a module keeps is in its
// state). No Py_mod_gil slot (CPython 3.13's): a module without it has a
// free-threaded interpreter turn the GIL back on as it imports it, which these
// need. They borrow values from dictionaries and lend the ones their caches
// hold, which only the GIL keeps alive meanwhile, and count the changes of a
// namespace in the order the GIL gives them.
// clang-format off: it would join the slots that the build may add to the next.
#define MODULE_SLOTS(exec)                                                                         \
    {                                                                                              \
        INTERPRETER_EXEC_SLOTS                                                                     \
        {.slot = Py_mod_exec, .value = reinterpret_cast<void *>(exec)},                            \
        {.slot = Py_mod_multiple_interpreters, .value = Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},     \
        {.slot = 0, .value = nullptr},                                                             \
    }
// clang-format on

// Any C++ failure inside becomes the Python exception it stands for.
template <class Body> decltype(auto) as_python(Body &&body) {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::exception &error) {
        PyErr_Format(PyExc_SystemError, "unexpected C++ exception: %s", error.what());
    }
    raise_pending();
}

// Runs the body; an error of Python's Exception family that it raises is taken
// off the error indicator and returned, a null object when there was none.
// Interrupts and requests to exit (the other BaseExceptions) go on.
template <class Body> py::object caught_exception(Body &&body) {
    try {
        as_python(body);
        return {};
    } catch (const python_error &) {
        if (!PyErr_ExceptionMatches(PyExc_Exception))
            throw;
        return py::steal(PyErr_GetRaisedException());
    }
}

// Runs the body; false, with the interpreter's error indicator set, when it
// failed. The forced unwind of a thread ended at interpreter exit (gil.hpp)
// goes on. It carries no C++ object, so its handler binds a null reference,
// as the ABI has it. GCC's UBSan reports that binding and can't be told to skip only the
// null check, so UBSan is off in this function (not in the body it runs); the
// GNU spelling is the one GCC and Clang both take.
template <class Body> __attribute__((no_sanitize("undefined"))) bool succeeds(Body &&body) {
    try {
        as_python(body);
        return true;
    } catch (const python_error &) {
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unexpected C++ exception");
    }
    return false;
}

// The boundary of every module function: a Python exception raised inside
// reaches the caller as the very same object. A body without a result gives None.
template <class Body> PyObject *guarded(Body &&body) {
    PyObject *result = nullptr;
    const bool done = succeeds([&] {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            result = Py_NewRef(Py_None);
        } else {
            result = py::object(body()).release();
        }
    });
    return done ? result : nullptr;
}

// The same boundary for a module body, which reports by status.
template <class Body> int guarded_status(Body &&body) {
    return succeeds(body) ? 0 : -1;
}

} // namespace interpreter

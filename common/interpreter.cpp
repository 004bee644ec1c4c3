/*
 * Runs Python operations for the modules through the C API and sends their failures out through
 * raise_pending, with the Python exception set. A name is resolved by way of find_in, first in a
 * module's namespace and then in the built-ins, and print and method calls come down to one
 * vectorcall wrapper. Binding works the other way: it sorts the arguments of an incoming call into
 * the caller's array, as borrowed pointers. Nothing is kept here between calls, and the calling
 * thread must hold the GIL.
 */
#include "interpreter.hpp"

#include <algorithm>
#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

namespace interpreter {

void report_missing_exception(const Site &site) {
    const std::string_view path = site.file;
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path stays.
    // The piece is a suffix, so its data() ends where the path's text ends.
    const std::string_view file = path.substr(path.find_last_of('/') + 1);
    PyErr_Format(PyExc_SystemError, "a failure without an exception at %s:%u, in %s", file.data(),
                 site.line, site.function);
}

void raise_formatted(PyObject *type, const char *format, ...) {
    va_list values;
    va_start(values, format);
    PyErr_FormatV(type, format, values);
    // Ended before raise_pending, which does not return here.
    va_end(values);
    raise_pending();
}

PyObject *find_in(PyObject *dict, py::handle key) {
    PyObject *value = PyDict_GetItemWithError(dict, key.ptr());
    // A null result means either a missing key or a failed look-up, and only the error indicator
    // tells them apart. So no exception may be pending on entry: a missing key would then be taken
    // for a failure.
    if (value == nullptr && PyErr_Occurred() != nullptr)
        raise_pending();
    return value;
}

namespace {

py::object in_builtins(py::handle name) {
    PyObject *value = find_in(PyEval_GetBuiltins(), name);
    if (value == nullptr)
        raise_formatted(PyExc_NameError, "name '%U' is not defined", name.ptr());
    // The dictionary only lends the value; the new reference keeps it alive if the name is rebound
    // while it is in use.
    return py::borrow(value);
}

} // namespace

py::object global(py::handle module, py::handle name) {
    if (PyObject *value = find_in(PyModule_GetDict(module.ptr()), name))
        return py::borrow(value);
    return in_builtins(name);
}

py::object builtin(const char *name) {
    return in_builtins(py::str(name).borrow());
}

py::object call(py::handle function, std::initializer_list<py::handle> arguments) {
    std::vector<PyObject *> raw;
    raw.reserve(arguments.size());
    for (py::handle argument : arguments)
        raw.push_back(argument.ptr());
    // The array holds borrowed pointers, so the caller's handles must stay alive until the call
    // returns. The count is passed without PY_VECTORCALL_ARGUMENTS_OFFSET, so the callee may not
    // write to the place before the first argument.
    return checked(PyObject_Vectorcall(function.ptr(), raw.data(), raw.size(), nullptr));
}

py::object call_method(py::handle owner, py::handle method,
                       std::initializer_list<py::handle> arguments) {
    py::object bound = checked(PyObject_GetAttr(owner.ptr(), method.ptr()));
    return call(bound.borrow(), arguments);
}

py::object call_method(py::handle owner, const char *method,
                       std::initializer_list<py::handle> arguments) {
    return call_method(owner, py::str(method).borrow(), arguments);
}

bool truth(py::handle value) {
    const int result = PyObject_IsTrue(value.ptr());
    // Checked before the conversion to bool, since the failure status -1 would otherwise read as
    // true.
    check_status(result);
    return result != 0;
}

bool compare(py::handle a, py::handle b, int op) {
    // A rich comparison may return an object other than True or False, hence the second step,
    // which can raise as well.
    return truth(checked(PyObject_RichCompare(a.ptr(), b.ptr(), op)).borrow());
}

bool contains(py::handle haystack, py::handle needle) {
    const int result = PySequence_Contains(haystack.ptr(), needle.ptr());
    check_status(result);
    return result != 0;
}

void print(py::handle text) {
    call(builtin("print").borrow(), {text});
}

py::object import(PyObject *namespace_, const char *module_name, PyObject *fromlist) {
    py::object module = checked(PyUnicode_InternFromString(module_name));
    // Level 0 makes the import absolute. For "a.b" without a fromlist the result is the top
    // package a; with a non-empty one it is a.b itself.
    return checked(
        PyImport_ImportModuleLevelObject(module.ptr(), namespace_, namespace_, fromlist, 0));
}

void bind(PyObject *namespace_, const char *binding, py::handle value) {
    check_status(PyDict_SetItemString(namespace_, binding, value.ptr()));
}

namespace {

Py_ssize_t slot_of(std::span<const char *const> names, PyObject *keyword) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (PyUnicode_Check(keyword) && PyUnicode_CompareWithASCIIString(keyword, names[i]) == 0)
            return static_cast<Py_ssize_t>(i);
    }
    return -1;
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'", as the interpreter lists them.
std::string listing(const std::vector<const char *> &missing) {
    std::string text;
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (i > 0)
            text += missing.size() == 2 ? " and " : (i + 1 == missing.size() ? ", and " : ", ");
        text += '\'';
        text += missing[i];
        text += '\'';
    }
    return text;
}

} // namespace

void bind_arguments(const char *function, std::span<const char *const> names, std::size_t required,
                    PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames,
                    std::span<PyObject *> bound) {
    const auto expected = static_cast<Py_ssize_t>(names.size());
    std::fill(bound.begin(), bound.end(), nullptr);
    // Surplus positional arguments are not copied, which keeps the write inside `bound`, but nargs
    // still counts them for the error below. `bound` needs at least as many places as there are
    // names.
    std::copy(args, args + std::min(nargs, expected), bound.begin());
    const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_Size(kwnames);
    if (keywords < 0)
        raise_pending();
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject *keyword = PyTuple_GetItem(kwnames, k);
        if (keyword == nullptr)
            raise_pending();
        const Py_ssize_t slot = slot_of(names, keyword);
        if (slot < 0) {
            raise_formatted(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'",
                            function, keyword);
        }
        // A filled place was taken by position or by an earlier keyword: with names a and b, f(1,
        // a=2) finds place 0 occupied.
        if (bound[slot] != nullptr) {
            raise_formatted(PyExc_TypeError, "%s() got multiple values for argument '%s'", function,
                            names[slot]);
        }
        // Keyword values follow all the positional ones, so the offset is nargs, not `expected`:
        // in f(1, b=2) nargs is 1 and b's value is args[1].
        bound[slot] = args[nargs + k];
    }
    // Keywords are checked first, as the interpreter does.
    if (nargs > expected) {
        const std::string counted =
            required == names.size()
                ? std::to_string(expected)
                : "from " + std::to_string(required) + " to " + std::to_string(expected);
        raise_formatted(PyExc_TypeError, "%s() takes %s positional argument%s but %zd %s given",
                        function, counted.c_str(), expected == 1 ? "" : "s", nargs,
                        nargs == 1 ? "was" : "were");
    }
    std::vector<const char *> missing;
    // Only the first `required` places are examined; a later one left null tells the caller that
    // the argument was not given.
    for (std::size_t i = 0; i < required; ++i) {
        if (bound[i] == nullptr)
            missing.push_back(names[i]);
    }
    if (missing.empty())
        return;
    raise_formatted(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s",
                    function, missing.size(), missing.size() == 1 ? "" : "s",
                    listing(missing).c_str());
}

} // namespace interpreter

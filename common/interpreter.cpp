#include "interpreter.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace interpreter {

void report_missing_exception(const std::source_location &site) {
    const std::string_view path = site.file_name();
    const std::string_view file = path.substr(path.find_last_of('/') + 1);
    PyErr_Format(PyExc_SystemError, "a failure without an exception at %s:%u, in %s", file.data(),
                 static_cast<unsigned>(site.line()), site.function_name());
}

py::object builtin(const char *name) {
    py::str key(name);
    // Only a missing key is a missing name: an error of the look-up (a key's
    // own __eq__) goes on.
    PyObject *value = PyDict_GetItemWithError(PyEval_GetBuiltins(), key.ptr());
    if (value == nullptr) {
        if (PyErr_Occurred() == nullptr)
            PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
        raise_pending();
    }
    return py::borrow(value);
}

py::object call(py::handle function, std::initializer_list<py::handle> arguments) {
    std::vector<PyObject *> raw;
    raw.reserve(arguments.size());
    for (py::handle argument : arguments)
        raw.push_back(argument.ptr());
    return checked(PyObject_Vectorcall(function.ptr(), raw.data(), raw.size(), nullptr));
}

py::object call_method(py::handle owner, const char *method,
                       std::initializer_list<py::handle> arguments) {
    py::object bound = checked(PyObject_GetAttrString(owner.ptr(), method));
    return call(bound, arguments);
}

bool truth(py::handle value) {
    const int result = PyObject_IsTrue(value.ptr());
    check_status(result);
    return result != 0;
}

bool contains(py::handle haystack, py::handle needle) {
    const int result = PySequence_Contains(haystack.ptr(), needle.ptr());
    check_status(result);
    return result != 0;
}

void print(py::handle text) {
    call(builtin("print"), {text});
}

py::object import(PyObject *namespace_, const char *module_name, PyObject *fromlist) {
    py::object module = checked(PyUnicode_InternFromString(module_name));
    return checked(
        PyImport_ImportModuleLevelObject(module.ptr(), namespace_, namespace_, fromlist, 0));
}

void bind(PyObject *namespace_, const char *binding, py::handle value) {
    check_status(PyDict_SetItemString(namespace_, binding, value.ptr()));
}

namespace {

// Lets go of the GIL and takes it back. A thread that has waited a switch
// interval for it, with no switch meanwhile, has asked for it, and the
// interpreter hands it over at this release, as its eval loop does for
// bytecode. Taking it back is where CPython 3.12 and 3.13 end this thread if
// the interpreter is finalising (see drop_reference).
void hand_over_gil() {
    PyThreadState *self = PyEval_SaveThread();
    PyEval_RestoreThread(self);
}

// sys.getswitchinterval, held for the call: the call may rebind the name and so
// drop every other reference to the function it runs in.
py::object switch_interval_function() {
    py::object name = checked(PyUnicode_InternFromString("sys"));
    py::object sys = py::steal(PyImport_GetModule(name.ptr()));
    if (!sys && PyErr_Occurred() != nullptr)
        raise_pending();
    PyObject *function = sys ? PyObject_GetAttrString(sys.ptr(), "getswitchinterval") : nullptr;
    // Only a missing name is lost; any other error of the look-up goes on.
    if (function == nullptr &&
        (PyErr_Occurred() == nullptr || PyErr_ExceptionMatches(PyExc_AttributeError))) {
        PyErr_Clear();
        PyErr_SetString(PyExc_RuntimeError, "lost sys.getswitchinterval");
    }
    return checked(function);
}

std::chrono::microseconds switch_interval() {
    py::object seconds = checked(PyObject_CallNoArgs(switch_interval_function().ptr()));
    const double value = PyFloat_AsDouble(seconds.ptr());
    if (value == -1.0 && PyErr_Occurred())
        raise_pending();
    return std::chrono::microseconds(static_cast<long long>(value * 1e6));
}

} // namespace

// A release within the interval that a waiting thread counts before it asks
// would wake it only to restart its count: two intervals leave it a whole one.
LongLoop::LongLoop() : hand_over_period_(2 * switch_interval()) {
}

void LongLoop::checkpoint() {
    check_status(PyErr_CheckSignals());
    using clock = std::chrono::steady_clock;
    if (clock::now() < next_switch_)
        return;
    if (next_switch_ != clock::time_point{})
        hand_over_gil();
    // Counted from when this thread has the GIL again: a full period of its own.
    next_switch_ = clock::now() + hand_over_period_;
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
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'", function,
                         keyword);
            raise_pending();
        }
        if (bound[slot] != nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function,
                         names[slot]);
            raise_pending();
        }
        bound[slot] = args[nargs + k];
    }
    // Keywords are checked first, as the interpreter does.
    if (nargs > expected) {
        const std::string counted =
            required == names.size()
                ? std::to_string(expected)
                : "from " + std::to_string(required) + " to " + std::to_string(expected);
        PyErr_Format(PyExc_TypeError, "%s() takes %s positional argument%s but %zd %s given",
                     function, counted.c_str(), expected == 1 ? "" : "s", nargs,
                     nargs == 1 ? "was" : "were");
        raise_pending();
    }
    std::vector<const char *> missing;
    for (std::size_t i = 0; i < required; ++i) {
        if (bound[i] == nullptr)
            missing.push_back(names[i]);
    }
    if (missing.empty())
        return;
    PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s", function,
                 missing.size(), missing.size() == 1 ? "" : "s", listing(missing).c_str());
    raise_pending();
}

} // namespace interpreter

#include "gil.hpp"

#include "interpreter.hpp"

namespace interpreter {

namespace {

// Lets go of the GIL and takes it back at once. A thread that has waited a
// switch interval for it, with no switch meanwhile, has asked for it, and the
// interpreter hands it over at this release, as its eval loop does for bytecode.
void hand_over_gil() {
    without_gil([] {});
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

} // namespace interpreter

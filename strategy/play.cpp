/*
 * Sends the host operations of a live run through the module's own namespace: each call looks up
 * Spinhall or time afresh and then calls a method on what it found, so a name rebound between two
 * calls takes effect at the second.
 */
#include "play.hpp"

namespace escalon {

py::object Play::spinhall(const char *operation,
                          std::initializer_list<py::handle> arguments) const {
    return call_method(global(module, name(module, Name::Spinhall)).borrow(), operation, arguments);
}

py::object Play::at_table(const char *operation) const {
    return spinhall(operation, {casino, table});
}

// A fraction such as 0.1 differs from its truncated value and goes as a float.
void Play::pause(double seconds) const {
    // Whole seconds go as ints, the way the pauses are written: sleep(1), sleep(7).
    py::object duration = seconds == static_cast<long>(seconds)
                              ? checked(PyLong_FromLong(static_cast<long>(seconds)))
                              : checked(PyFloat_FromDouble(seconds));
    call_method(global(module, name(module, Name::time)).borrow(), "sleep", {duration.borrow()});
}

py::object Play::now() const {
    return call_method(global(module, name(module, Name::time)).borrow(), "time", {});
}

} // namespace escalon

// The few interpreter operations the installer is written in.
#pragma once

#include "interpreter.hpp"

namespace installer {

using interpreter::Arguments;
using interpreter::as_python;
using interpreter::bind;
using interpreter::builtin;
using interpreter::call;
using interpreter::call_method;
using interpreter::caught_exception;
using interpreter::check_status;
using interpreter::checked;
using interpreter::checked_as;
using interpreter::contains;
using interpreter::for_each;
using interpreter::guarded;
using interpreter::guarded_status;
using interpreter::import;
using interpreter::LongLoop;
using interpreter::print;
using interpreter::python_error;
using interpreter::raise_pending;
using interpreter::truth;

// `haystack.count(needle)`.
Py_ssize_t count(py::handle haystack, const char *needle);

// `format(value, "")`, the string form an f-string gives.
py::str string_form(py::handle value);

} // namespace installer

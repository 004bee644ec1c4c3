// The few interpreter operations the installer is written in.
#pragma once

#include "interpreter.hpp"

namespace installer {

using namespace interpreter;

// `haystack.count(needle)`.
Py_ssize_t count(py::handle haystack, const char *needle);

// `format(value, "")`, the string form an f-string gives.
py::str string_form(py::handle value);

} // namespace installer

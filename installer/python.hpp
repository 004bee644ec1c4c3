// The interpreter operations the installer is written in: those of every
// module, and two of its own.
#pragma once

#include "vocabulary.hpp"

namespace installer {

using namespace vocabulary;

// `haystack.count(needle)`.
Py_ssize_t count(py::handle haystack, const char *needle);

// `format(value, "")`, the string form an f-string gives.
py::str string_form(py::handle value);

} // namespace installer

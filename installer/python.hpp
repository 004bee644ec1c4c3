// The interpreter operations the installer is written in: those of every
// module, and two of its own.
#pragma once

#include "vocabulary.hpp"

#include <array>
#include <cstddef>

namespace installer {

using namespace vocabulary;

// The names of the methods that the functions call on lines and files,
// interned in the module's state (module_state.hpp), in this order.
enum class Name : std::size_t {
    count,
    endswith,
    rstrip,
    TextIOWrapper,
    BytesIO,
    flush,
    getvalue,
    seek,
    truncate,
    close,
};
inline constexpr std::array<const char *, 10> name_texts{
    "count", "endswith", "rstrip", "TextIOWrapper", "BytesIO",
    "flush", "getvalue", "seek",   "truncate",      "close"};

using ModuleNames = InternedNames<name_texts>;

inline py::handle name(py::handle module, Name which) {
    return ModuleNames::get(module, which);
}

// `haystack.count(needle)`.
Py_ssize_t count(py::handle module, py::handle haystack, const char *needle);

// `format(value, "")`, the string form an f-string gives.
py::str string_form(py::handle value);

// `import module_name` for a standard module that a patch works through (`io`,
// `time`), fetched at each use, so that what a host rebinds in it is what runs.
py::object standard_module(const char *module_name);

} // namespace installer

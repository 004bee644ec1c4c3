/*
 * Matches the arguments of a vectorcall to parameter names, with the interpreter's own wording for
 * its errors. Positional values are placed first, then keywords, and a last check looks for names
 * still empty.
 */
#include "arguments.hpp"

#include <algorithm>
#include <string>

namespace escalon {

// Compares by content, so the keyword need not be the same string object; -1 means no such name.
static Py_ssize_t slot_of(std::span<const char *const> names, PyObject *keyword) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (PyUnicode_CompareWithASCIIString(keyword, names[i]) == 0)
            return static_cast<Py_ssize_t>(i);
    }
    return -1;
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'", as the interpreter lists them.
static std::string listing(std::span<const char *const> missing) {
    std::string text;
    for (std::size_t i = 0; i < missing.size(); ++i) {
        // With three names, the second is preceded by a comma and the third by a comma and "and";
        // with two there is no comma.
        if (i > 0)
            text += missing.size() == 2 ? " and " : (i + 1 == missing.size() ? ", and " : ", ");
        text += '\'';
        text += missing[i];
        text += '\'';
    }
    return text;
}

static bool report_missing(const char *function, std::span<const char *const> names,
                           std::span<PyObject *> bound) {
    std::array<const char *, 16> missing{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (bound[i] == nullptr && count < missing.size())
            missing[count++] = names[i];
    }
    if (count == 0)
        return true;
    // The temporary string lives until the end of this statement, so its c_str stays valid for the
    // call.
    PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s", function,
                 count, count == 1 ? "" : "s", listing(std::span(missing.data(), count)).c_str());
    return false;
}

// Returns false with a TypeError set. On success each name has a value, as none is optional here;
// the pointers are borrowed from args. bound needs at least as many slots as there are names.
bool bind_arguments(const char *function, std::span<const char *const> names, PyObject *const *args,
                    Py_ssize_t nargs, PyObject *kwnames, std::span<PyObject *> bound) {
    const auto expected = static_cast<Py_ssize_t>(names.size());
    if (nargs > expected) {
        PyErr_Format(PyExc_TypeError, "%s() takes %zd positional argument%s but %zd %s given",
                     function, expected, expected == 1 ? "" : "s", nargs,
                     nargs == 1 ? "was" : "were");
        return false;
    }
    // Null marks a name not given, which both the duplicate check and report_missing rely on.
    std::fill(bound.begin(), bound.end(), nullptr);
    std::copy(args, args + nargs, bound.begin());
    const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject *keyword = PyTuple_GET_ITEM(kwnames, k);
        const Py_ssize_t slot = slot_of(names, keyword);
        if (slot < 0) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function,
                         keyword);
            return false;
        }
        // Catches a name already filled by position or by an earlier keyword.
        if (bound[slot] != nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function,
                         names[slot]);
            return false;
        }
        // Keyword values follow the positional ones in args, in the order of kwnames: with nargs
        // 2, the first is args[2].
        bound[slot] = args[nargs + k];
    }
    return report_missing(function, names, bound);
}

} // namespace escalon

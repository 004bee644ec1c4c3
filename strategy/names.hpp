// Names resolved at the moment of use, as a Python module resolves them.
#pragma once

#include "interpreter.hpp"

#include <cstdint>

namespace escalon {

using namespace interpreter;

// An interned name: the interpreter keeps one object per text, so a lookup by
// it compares by identity.
py::str name(const char *text);

// The module namespace first, then the built-ins; NameError when neither holds it.
py::object global(py::handle module, py::handle name);

// Reading the version of a dictionary is deprecated API in 3.12, kept there.
inline std::uint64_t version_of(PyObject *dict) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return reinterpret_cast<PyDictObject *>(dict)->ma_version_tag;
#pragma GCC diagnostic pop
}

// A module-level name read at every use, as global() reads it. A loop that
// reads the same name again and again looks it up afresh only when the
// namespace has changed since: the interpreter gives a dictionary a new
// version number at every change.
class Global {
  public:
    Global(py::handle module, const char *text);
    py::handle get() {
        if (current_ && version_of(namespace_) == version_)
            return value_;
        return look_up();
    }

  private:
    py::handle look_up();

    py::handle module_;
    PyObject *namespace_;
    py::str name_;
    bool current_ = false;
    std::uint64_t version_ = 0;
    py::object value_;
};

// owner.name read at every use. For a plain module that holds the name, the
// value is its namespace's, which is what generic attribute lookup gives for a
// name the module type does not define; it is read again once that changes,
// or once the owner is no longer a plain module (its __class__ was set).
class Attribute {
  public:
    explicit Attribute(const char *text);
    py::handle of(py::handle owner) {
        if (owner.ptr() == owner_.ptr() && PyModule_CheckExact(owner.ptr()) &&
            version_of(namespace_) == version_)
            return value_;
        return look_up(owner);
    }

  private:
    py::handle look_up(py::handle owner);

    py::str name_;
    py::object owner_; // set only while value_ came from its namespace
    PyObject *namespace_ = nullptr;
    std::uint64_t version_ = 0;
    py::object value_;
};

// One line on standard output through the interpreter's print.
void print_line(const char *text);

} // namespace escalon

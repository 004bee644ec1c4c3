// Names resolved at the moment of use, as a Python module resolves them.
#pragma once

#include "vocabulary.hpp"

#include <array>
#include <cstddef>

namespace escalon {

using namespace vocabulary;

// The names that the functions look things up by, interned in the module's
// state (module_state.hpp), in this order.
enum class Name : std::size_t {
    Spinhall,
    Tickertape,
    time,
    datetime,
    Quotient,
    Escalon_Simulator,
    spin_wheel,
    from_addr,
};
inline constexpr std::array<const char *, 8> name_texts{
    "Spinhall", "Tickertape",        "time",       "datetime",
    "Quotient", "Escalon_Simulator", "spin_wheel", "from_addr"};

using ModuleNames = InternedNames<name_texts>;

inline py::handle name(py::handle module, Name which) {
    return ModuleNames::get(module, which);
}

// A module-level name read at every use, as global() reads it; what the
// namespace holds is read as a NamespaceEntry reads it.
//
// get() lends the value, which only the next get() of the same cache
// replaces. No Python code can reach a cache (each is a local of one call, and
// a call that re-enters the module makes its own), so the handle stays valid
// until the caller's next get(), and a caller that keeps the value past that
// takes a reference of its own. Lending spares a reference count and a drop
// at every spin, an eighth of a C-level estimate.
class Global {
  public:
    Global(py::handle module, Name which);
    py::handle get() {
        if (PyObject *value = entry_.value())
            return value;
        builtin_ = global(module_, name_);
        return builtin_.borrow();
    }

  private:
    py::handle module_, name_;
    NamespaceEntry entry_;
    py::object builtin_; // the built-in of that name, where the namespace has none
};

// owner.name read at every use. For a plain module that holds the name, the
// value is its namespace's, which is what generic attribute lookup gives for a
// name the module type does not define; it is read as a NamespaceEntry reads
// it while the owner is the same plain module (its __class__ was not set).
// of() lends the value as get() does, valid until the next of() of the same
// cache; the owner handed in is the caller's to hold.
class Attribute {
  public:
    explicit Attribute(py::handle name);
    py::handle of(py::handle owner) {
        if (owner.ptr() == owner_.ptr() && PyModule_CheckExact(owner.ptr())) {
            if (PyObject *value = entry_.value())
                return value;
        }
        return look_up(owner);
    }

  private:
    py::handle look_up(py::handle owner);

    py::object name_;
    NamespaceEntry entry_;
    py::object owner_;     // set only while entry_ reads from its namespace
    py::object attribute_; // what attribute lookup gave, where the namespace gave nothing
};

// One line on standard output through the interpreter's print.
void print_line(const char *text);

} // namespace escalon

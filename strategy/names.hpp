// Names resolved at the moment of use, as a Python module resolves them.
#pragma once

#include "vocabulary.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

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

// How many changes the interpreter has reported, through a dictionary watcher,
// to the namespaces that the lookups below watch, in any interpreter of the
// process. A cached value stands while this count stays the same.
inline std::atomic<std::uint64_t> namespace_changes{0};

inline std::uint64_t changes_so_far() {
    // The GIL orders a change and the lookups of its interpreter.
    return namespace_changes.load(std::memory_order_relaxed);
}

// This interpreter's watcher, which counts the changes of a namespace from now on.
class NamespaceWatcher {
  public:
    NamespaceWatcher();
    void watch(PyObject *namespace_) const { check_status(PyDict_Watch(id_, namespace_)); }

  private:
    int id_;
};

// A module-level name read at every use, as global() reads it. A loop that
// reads the same name again and again looks it up afresh only when a watched
// namespace has changed since.
//
// get() lends the value the cache holds, which only the next get() of the same
// cache replaces. No Python code can reach a cache (each is a local of one
// call, and a call that re-enters the module makes its own), so a host that
// rebinds the name meanwhile drops the namespace's reference, never this one:
// the handle stays valid until the caller's next get(), and a caller that
// keeps the value past that takes a reference of its own. Lending spares a
// reference count and a drop at every spin, an eighth of a C-level estimate.
class Global {
  public:
    Global(py::handle module, Name which);
    py::handle get() {
        if (current_ && changes_so_far() == seen_)
            return value_.borrow();
        return look_up();
    }

  private:
    py::handle look_up();

    py::handle module_;
    PyObject *namespace_;
    py::object name_;
    bool current_ = false;
    std::uint64_t seen_ = 0;
    py::object value_;
};

// owner.name read at every use. For a plain module that holds the name, the
// value is its namespace's, which is what generic attribute lookup gives for a
// name the module type does not define; it is read again once a watched
// namespace changes, or once the owner is no longer a plain module (its
// __class__ was set). of() lends the value as get() does, valid until the
// next of() of the same cache; the owner handed in is the caller's to hold.
class Attribute {
  public:
    explicit Attribute(py::handle name);
    py::handle of(py::handle owner) {
        if (owner.ptr() == owner_.ptr() && PyModule_CheckExact(owner.ptr()) &&
            changes_so_far() == seen_)
            return value_.borrow();
        return look_up(owner);
    }

  private:
    py::handle look_up(py::handle owner);

    NamespaceWatcher watcher_;
    py::object name_;
    py::object owner_; // set only while value_ came from its namespace
    std::uint64_t seen_ = 0;
    py::object value_;
};

// One line on standard output through the interpreter's print.
void print_line(const char *text);

} // namespace escalon

// References to Python objects: `py::handle` borrows one, `py::object` owns
// one and drops it when it goes. The value types (str, int_, float_, bytes,
// list, tuple) are owned references to a new object of that type.
#pragma once

#include "compatibility.hpp"

#include <cassert>
#include <cstddef>
#include <string_view>
#include <utility>

namespace interpreter {

// Thrown when the interpreter's error indicator holds the exception, as a C
// function returns NULL. It carries nothing: unwinding it never calls into the
// interpreter.
struct python_error {};

// Where a call was made, as std::source_location tells it, from the builtins
// that GCC and Clang both have: Clang 14 cannot compile the <source_location>
// of GCC 12's libstdc++, the pair Debian 12 ships.
struct Site {
    const char *file;
    unsigned line;
    const char *function;

    // As a default argument: the caller's site.
    static constexpr Site here(const char *file = __builtin_FILE(),
                               unsigned line = __builtin_LINE(),
                               const char *function = __builtin_FUNCTION()) {
        return {file, line, function};
    }
};

// Sets a SystemError that names the site which raised nothing: caught at the
// boundary, an empty indicator would surface far away, as "error return
// without exception set".
void report_missing_exception(const Site &site);

// Throws the exception that the interpreter's error indicator holds; `site` is
// the caller's, for the day it holds none.
[[noreturn]] inline void raise_pending(Site site = Site::here()) {
    if (PyErr_Occurred() == nullptr) [[unlikely]] {
        assert(!"raise_pending() with no exception set");
        report_missing_exception(site);
    }
    throw python_error();
}

// Drops a reference, unless this thread has no thread state: the forced unwind
// of a thread ended at interpreter exit runs destructors without one, and the
// references it unwinds past are left alone (gil.hpp).
inline void drop_reference(PyObject *object) noexcept {
    if (object != nullptr && current_thread_state() != nullptr)
        Py_DECREF(object);
}

} // namespace interpreter

namespace py {

class handle {
  public:
    handle() = default;
    handle(PyObject *object) : ptr_(object) {} // NOLINT: a borrowed pointer is a handle
    PyObject *ptr() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

  private:
    PyObject *ptr_ = nullptr;
};

// Marks the constructor that takes over a new reference.
struct stolen_t {};
inline constexpr stolen_t stolen{};

// An owned reference. It is no handle: lending it is an explicit act, borrow(),
// as greenlet's owned references are lent, so that a handle which outlives the
// owner does not pass unnoticed.
class object {
  public:
    object() = default;
    object(PyObject *owned, stolen_t) : ptr_(owned) {}
    object(const object &other) : ptr_(Py_XNewRef(other.ptr_)) {}
    object(object &&other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    object &operator=(object other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~object() { interpreter::drop_reference(ptr_); }

    PyObject *ptr() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    // The object lent, for no longer than this reference holds it.
    handle borrow() const { return ptr_; }
    // Hands the reference over to the caller.
    PyObject *release() { return std::exchange(ptr_, nullptr); }

  protected:
    PyObject *ptr_ = nullptr;
};

// Takes over a new reference (which may be NULL), as the value type T.
template <class T = object> T steal(PyObject *owned) {
    return T(owned, stolen);
}

// A new reference to a borrowed object.
template <class T = object> T borrow(handle borrowed) {
    return T(Py_XNewRef(borrowed.ptr()), stolen);
}

} // namespace py

namespace interpreter {

// Turns a NULL result of the C API into the pending Python exception.
inline py::object checked(PyObject *result, Site site = Site::here()) {
    if (result == nullptr)
        raise_pending(site);
    return py::steal(result);
}

} // namespace interpreter

namespace py {

inline object none() {
    return borrow(Py_None);
}

class str : public object {
  public:
    using object::object;
    explicit str(std::string_view text)
        : object(interpreter::checked(
              PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())))) {}
    explicit str(const char *text) : str(std::string_view(text)) {}
};

class int_ : public object {
  public:
    using object::object;
    explicit int_(long long value) : object(interpreter::checked(PyLong_FromLongLong(value))) {}
};

class float_ : public object {
  public:
    using object::object;
    explicit float_(double value) : object(interpreter::checked(PyFloat_FromDouble(value))) {}
};

class bytes : public object {
  public:
    using object::object;
    bytes(const char *data, std::size_t size)
        : object(interpreter::checked(
              PyBytes_FromStringAndSize(data, static_cast<Py_ssize_t>(size)))) {}
};

class list : public object {
  public:
    using object::object;
    list() : object(interpreter::checked(PyList_New(0))) {}
    void append(handle item) {
        if (PyList_Append(ptr_, item.ptr()) < 0)
            interpreter::raise_pending();
    }
    Py_ssize_t size() const { return PyList_Size(ptr_); }
    // list[index] = item, for an index within the list.
    void set(Py_ssize_t index, object item) { PyList_SetItem(ptr_, index, item.release()); }
};

class tuple : public object {
  public:
    using object::object;
};

template <class... Items> tuple make_tuple(const Items &...items) {
    return steal<tuple>(
        interpreter::checked(PyTuple_Pack(sizeof...(Items), items.ptr()...)).release());
}

} // namespace py

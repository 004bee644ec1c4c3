// A module function's parameters, written once: the argument binding takes
// their names from here, and help() and inspect.signature the text signature
// that is made from them at compile time.
#pragma once

#include "interpreter.hpp"

#include <array>
#include <cstddef>
#include <string>

namespace interpreter {

struct Parameter {
    const char *name;
    // As help() shows the default; none for a required parameter.
    const char *shown_default = nullptr;
};

template <std::size_t N> struct Signature {
    const char *function;
    std::array<Parameter, N> parameters;

    static constexpr std::size_t size() { return N; }

    constexpr std::array<const char *, N> names() const {
        std::array<const char *, N> names{};
        for (std::size_t i = 0; i < N; ++i)
            names[i] = parameters[i].name;
        return names;
    }

    // The required parameters come first, as in any Python signature.
    constexpr std::size_t required() const {
        std::size_t count = 0;
        while (count < N && parameters[count].shown_default == nullptr)
            ++count;
        return count;
    }
};

// signature("f", {{"a"}, {"b", "1"}}): the count comes from the list.
template <std::size_t N>
constexpr Signature<N> signature(const char *function, const Parameter (&parameters)[N]) {
    Signature<N> made{function, {}};
    for (std::size_t i = 0; i < N; ++i)
        made.parameters[i] = parameters[i];
    return made;
}

// The arguments of a call, bound to the signature's parameters.
template <std::size_t N>
Arguments<N> bound(const Signature<N> &signature, PyObject *const *args, Py_ssize_t nargs,
                   PyObject *kwnames) {
    return Arguments<N>(signature.function, signature.names(), args, nargs, kwnames,
                        signature.required());
}

namespace signature_text {

constexpr std::size_t length(const char *text) {
    return std::char_traits<char>::length(text);
}

// "function($module, a, b=1)\n--\n\n" and then the doc: the form of a doc field
// whose first lines the interpreter reads as __text_signature__.
template <std::size_t N>
constexpr std::size_t length(const Signature<N> &signature, const char *doc) {
    std::size_t size = length(signature.function) + length("($module") + length(")\n--\n\n");
    for (const Parameter &parameter : signature.parameters) {
        size += length(", ") + length(parameter.name);
        if (parameter.shown_default != nullptr)
            size += 1 + length(parameter.shown_default);
    }
    return size + length(doc);
}

template <std::size_t Size, std::size_t N>
constexpr std::array<char, Size + 1> text(const Signature<N> &signature, const char *doc) {
    std::array<char, Size + 1> text{};
    std::size_t at = 0;
    auto append = [&](const char *part) {
        while (*part != '\0')
            text[at++] = *part++;
    };
    append(signature.function);
    append("($module");
    for (const Parameter &parameter : signature.parameters) {
        append(", ");
        append(parameter.name);
        if (parameter.shown_default != nullptr) {
            append("=");
            append(parameter.shown_default);
        }
    }
    append(")\n--\n\n");
    append(doc);
    return text;
}

inline constexpr char no_doc[] = "";

} // namespace signature_text

// The doc field of a function with this signature and doc (none by default).
template <const auto &signature, const char *doc = signature_text::no_doc>
inline constexpr auto doc_field =
    signature_text::text<signature_text::length(signature, doc)>(signature, doc);

// The entry of a module's function table for a function with this signature,
// in the fast calling convention.
template <const auto &signature, const char *doc = signature_text::no_doc>
PyMethodDef module_function(PyObject *(*function)(PyObject *, PyObject *const *, Py_ssize_t,
                                                  PyObject *)) {
    return {.ml_name = signature.function,
            .ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function)),
            .ml_flags = METH_FASTCALL | METH_KEYWORDS,
            .ml_doc = doc_field<signature, doc>.data()};
}

} // namespace interpreter

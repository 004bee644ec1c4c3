// A module function's parameters, written once: the argument binding takes
// their names from here, and help() and inspect.signature the text signature
// that is made from them at compile time.
#pragma once

#include "interpreter.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <string>

namespace interpreter {

// A parameter's default, written once: help() shows its text and the binding
// passes its value, both made from it, as Argument Clinic makes both of a
// declaration's default.
struct Default {
    enum class Kind { required, none, false_, count } kind = Kind::required;
    long long count = 0; // for Kind::count: a whole number of 0 or more

    // As help() shows it: "None", "False" or the count's digits; the length
    // of the text, which goes to `text` unless it is null.
    constexpr std::size_t shown(char *text) const {
        const char *word = kind == Kind::none ? "None" : kind == Kind::false_ ? "False" : nullptr;
        std::size_t length = 0;
        if (word != nullptr) {
            for (; word[length] != '\0'; ++length)
                if (text != nullptr)
                    text[length] = word[length];
            return length;
        }
        long long digits = 1;
        while (digits <= count / 10)
            digits *= 10;
        for (; digits > 0; digits /= 10, ++length)
            if (text != nullptr)
                text[length] = static_cast<char>('0' + count / digits % 10);
        return length;
    }
    // The value the binding passes where the call leaves the parameter out.
    py::object value() const {
        switch (kind) {
        case Kind::none:
            return py::none();
        case Kind::false_:
            return py::borrow(Py_False);
        default:
            return py::int_(count);
        }
    }
};
inline constexpr Default none_by_default{Default::Kind::none};
inline constexpr Default false_by_default{Default::Kind::false_};
consteval Default by_default(long long count) {
    if (count < 0)
        throw "a default count is 0 or more";
    return {Default::Kind::count, count};
}

struct Parameter {
    const char *name;
    Default default_ = {}; // required unless given
};

template <std::size_t N> struct Signature {
    const char *function;
    std::array<Parameter, N> parameters;
    // Where each parameter's name is among the names interned in the module's
    // state, for the binding to match a keyword by identity first.
    std::array<std::size_t, N> interned_at{};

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
        while (count < N && parameters[count].default_.kind == Default::Kind::required)
            ++count;
        return count;
    }
};

// signature("f", {{"a"}, {"b", by_default(1)}}): the count comes from the list.
// signature(texts, "f", {{"a"}}): each name also one of the module's interned
// `texts`, the call's keyword matched by identity with it before its text is
// compared, as Argument Clinic matches keywords.
template <std::size_t M, std::size_t N>
constexpr Signature<N> signature(const std::array<const char *, M> &texts, const char *function,
                                 const Parameter (&parameters)[N]) {
    Signature<N> made{function, {}, {}};
    for (std::size_t i = 0; i < N; ++i) {
        made.parameters[i] = parameters[i];
        std::size_t at = 0;
        while (at < M && std::char_traits<char>::compare(
                             texts[at], parameters[i].name,
                             std::char_traits<char>::length(parameters[i].name) + 1) != 0)
            ++at;
        if (at == M)
            throw "a parameter's name is one of the module's interned names";
        made.interned_at[i] = at;
    }
    return made;
}

// The arguments of a call bound to the signature's parameters, each it leaves
// out that has a default given its default's value.
template <std::size_t N> struct BoundArguments {
    Arguments<N> given;
    std::array<py::object, N> defaults;

    py::handle operator[](std::size_t index) const {
        return given.values[index] != nullptr ? given[index] : py::handle(defaults[index].ptr());
    }
};

// `interned` is the module state's objects that the signature's names were
// found among.
template <std::size_t N>
BoundArguments<N> bound(const Signature<N> &signature, std::span<PyObject *const> interned,
                        PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    std::array<PyObject *, N> keywords;
    for (std::size_t i = 0; i < N; ++i)
        keywords[i] = interned[signature.interned_at[i]];
    BoundArguments<N> arguments{Arguments<N>(signature.function, signature.names(), keywords, args,
                                             nargs, kwnames, signature.required()),
                                {}};
    for (std::size_t i = signature.required(); i < N; ++i)
        if (arguments.given.values[i] == nullptr)
            arguments.defaults[i] = signature.parameters[i].default_.value();
    return arguments;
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
        if (parameter.default_.kind != Default::Kind::required)
            size += 1 + parameter.default_.shown(nullptr);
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
        if (parameter.default_.kind != Default::Kind::required) {
            append("=");
            at += parameter.default_.shown(text.data() + at);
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

// fail(kind): throws a C++ exception of that kind inside the modules'
// boundary, which must turn it into a Python exception; "no exception" raises
// the pending exception where there is none. `asserts` tells whether a
// failure without an exception stops a build with assertions.
//
// wind_down(signum): work without the GIL that raises the signal and checks
// for it, then winds down as the solver does once a handler raised (it joins
// its threads): it waits, ten seconds at most, for let_wind_down() on another
// thread, which needs the GIL to get there. It raises what the handler
// raised; wound_down() tells whether the wait ended before its bound.
#include "interpreter.hpp"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace {

PyObject *fail(PyObject *, PyObject *kind) {
    return interpreter::guarded([&]() -> py::object {
        const char *text = PyUnicode_AsUTF8AndSize(kind, nullptr);
        if (text == nullptr)
            interpreter::raise_pending();
        const std::string_view wanted(text);
        if (wanted == "std::runtime_error")
            throw std::runtime_error("the failure's own words");
        if (wanted == "std::bad_alloc")
            throw std::bad_alloc();
        if (wanted == "no exception")
            interpreter::raise_pending();
        throw 0; // not derived from std::exception
    });
}

constexpr std::chrono::seconds wind_down_bound{10};
std::mutex winding_mutex;
std::condition_variable winding_changed;
bool winding = false, let_go = false, wound_down_in_time = false;

PyObject *wind_down(PyObject *, PyObject *signum) {
    return interpreter::guarded([&] {
        const int signal = static_cast<int>(interpreter::checked_integer(PyLong_AsLong(signum)));
        {
            const std::lock_guard lock(winding_mutex);
            winding = let_go = wound_down_in_time = false;
        }
        interpreter::without_gil([&](const auto &go) -> std::optional<bool> {
            std::raise(signal);
            while (go()) {
            }
            std::unique_lock lock(winding_mutex);
            winding = true;
            winding_changed.notify_all();
            wound_down_in_time =
                winding_changed.wait_for(lock, wind_down_bound, [] { return let_go; });
            return std::nullopt;
        });
    });
}

PyObject *let_wind_down(PyObject *, PyObject *) {
    return interpreter::guarded([] {
        interpreter::without_gil([] {
            std::unique_lock lock(winding_mutex);
            winding_changed.wait_for(lock, wind_down_bound, [] { return winding; });
        });
        // With the GIL again, which the winding down has let go.
        const std::lock_guard lock(winding_mutex);
        let_go = true;
        winding_changed.notify_all();
    });
}

PyObject *wound_down(PyObject *, PyObject *) {
    const std::lock_guard lock(winding_mutex);
    return PyBool_FromLong(wound_down_in_time);
}

PyMethodDef functions[] = {
    {.ml_name = "fail", .ml_meth = fail, .ml_flags = METH_O},
    {.ml_name = "wind_down", .ml_meth = wind_down, .ml_flags = METH_O},
    {.ml_name = "let_wind_down", .ml_meth = let_wind_down, .ml_flags = METH_NOARGS},
    {.ml_name = "wound_down", .ml_meth = wound_down, .ml_flags = METH_NOARGS},
    {},
};

#ifdef NDEBUG
constexpr bool asserts = false;
#else
constexpr bool asserts = true;
#endif

int define(PyObject *module) {
    return PyModule_AddObjectRef(module, "asserts", asserts ? Py_True : Py_False);
}

PyModuleDef_Slot slots[] = {
    {.slot = Py_mod_exec, .value = reinterpret_cast<void *>(define)},
    {.slot = Py_mod_multiple_interpreters, .value = Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {.slot = 0, .value = nullptr},
};

PyModuleDef definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "_escalon_boundary_probe",
    .m_methods = functions,
    .m_slots = slots,
};

} // namespace

PyMODINIT_FUNC PyInit__escalon_boundary_probe() {
    return PyModuleDef_Init(&definition);
}

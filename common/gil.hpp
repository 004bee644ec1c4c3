// The GIL: work that runs without it, and long loops that hand it on.
//
// Taking the GIL back is where CPython 3.12 and 3.13 end a thread that finds
// the interpreter finalising (a daemon thread, at exit): with pthread_exit,
// which glibc and libstdc++ carry out as a forced unwind, a C++ unwind of type
// abi::__forced_unwind. It runs the destructors on its way without the GIL.
// Hence the rules the modules follow:
// - the GIL is taken back only here, never in a destructor (a forced unwind
//   out of a destructor ends the process) and never twice;
// - the boundary lets the forced unwind go on (interpreter::succeeds);
// - a reference it unwinds past is left alone, as the interpreter leaves
//   those of a C frame (interpreter::drop_reference).
// From 3.14 on such a thread hangs instead (CPython gh-87135): nothing unwinds.
#pragma once

#include "reference.hpp"

#include <cassert>
#include <chrono>
#include <concepts>
#include <type_traits>
#include <utility>

namespace interpreter {

// The GIL let go for the lifetime of the object, which the work without it
// must outlive.
class WithoutGil {
  public:
    WithoutGil() : state_(PyEval_SaveThread()) {}
    WithoutGil(const WithoutGil &) = delete;
    WithoutGil &operator=(const WithoutGil &) = delete;
    // Taken back by then, by retake(): never in here.
    ~WithoutGil() { assert(state_ == nullptr); }

    // Takes the GIL for a moment to let a signal handler run (Ctrl-C). False
    // once the handler raised: the GIL is let go again, and its exception kept
    // for retake(), so that the work winds down (its threads joined, its
    // memory freed) while other threads run Python code.
    bool checkpoint() {
        if (raised_ != nullptr)
            return false;
        retake();
        if (PyErr_CheckSignals() < 0)
            raised_ = PyErr_GetRaisedException();
        state_ = PyEval_SaveThread();
        return raised_ == nullptr;
    }

    // Takes the GIL back, unless this thread holds it already, and sets the
    // exception a checkpoint kept. The state is forgotten first: if the thread
    // is ended in there, nothing takes it again, and the exception is left
    // alone with the thread's other references.
    void retake() {
        if (state_ != nullptr)
            PyEval_RestoreThread(std::exchange(state_, nullptr));
        if (raised_ != nullptr)
            PyErr_SetRaisedException(std::exchange(raised_, nullptr));
    }

  private:
    PyThreadState *state_;       // null while this thread holds the GIL
    PyObject *raised_ = nullptr; // owned: what a signal handler raised
};

namespace detail {

// Runs work(released), the GIL let go, and takes it back whatever happens.
template <class Work> auto released_while(Work &&work) {
    WithoutGil released;
    try {
        if constexpr (std::is_void_v<decltype(work(released))>) {
            work(released);
            released.retake();
        } else {
            auto result = work(released);
            released.retake();
            return result;
        }
    } catch (...) {
        // Also a forced unwind out of retake(), which has forgotten the state.
        released.retake();
        throw;
    }
}

} // namespace detail

// Runs plain C++ work without the GIL, as the interpreter's own file objects
// read and write, and gives its result: `work` touches no Python object.
template <class Work>
    requires std::invocable<Work &>
auto without_gil(Work &&work) {
    return detail::released_while([&](WithoutGil &) { return work(); });
}

// The same for work long enough to be stopped: it is given a checkpoint, a
// callable that lets Ctrl-C through and says false once a signal handler has
// raised. The work then gives up with nullopt, still without the GIL, and what
// stopped it is raised.
template <class Solve>
    requires std::invocable<Solve &, bool (&)()>
auto without_gil(Solve &&solve) {
    auto answer = detail::released_while(
        [&](WithoutGil &released) { return solve([&] { return released.checkpoint(); }); });
    if (!answer)
        raise_pending();
    return *std::move(answer);
}

// Lets a long C-level loop behave as bytecode does: Ctrl-C stops it, and a
// thread that waits for the GIL gets it within three switch intervals.
class LongLoop {
  public:
    // Reads sys.getswitchinterval() once, as the loop starts.
    LongLoop();
    void tick() {
        if ((++ticks_ & 255U) == 0)
            checkpoint();
    }

  private:
    void checkpoint();

    unsigned ticks_ = 0;
    std::chrono::microseconds hand_over_period_;
    std::chrono::steady_clock::time_point next_switch_{};
};

} // namespace interpreter

// Long C++ work without the GIL: other threads run meanwhile, and each
// checkpoint takes the GIL back for a moment to let Ctrl-C through.
#pragma once

#include "interpreter.hpp"

#include <utility>

namespace escalon_odds {

class WithoutGil {
  public:
    WithoutGil() : state_(PyEval_SaveThread()) {}
    // Only where the work failed: retake() ends the work otherwise, since
    // taking the GIL back may end the thread, which a destructor must not do.
    ~WithoutGil() {
        if (state_ != nullptr)
            PyEval_RestoreThread(state_);
    }
    WithoutGil(const WithoutGil &) = delete;
    WithoutGil &operator=(const WithoutGil &) = delete;

    // False, with the GIL held and the exception set, when a signal handler
    // raised (KeyboardInterrupt for Ctrl-C). Taking the GIL back may end the
    // thread if the interpreter is finalising (CPython 3.12 and 3.13; see
    // drop_reference); the GIL is not taken twice then.
    bool checkpoint() {
        PyEval_RestoreThread(std::exchange(state_, nullptr));
        if (PyErr_CheckSignals() < 0)
            return false;
        state_ = PyEval_SaveThread();
        return true;
    }

    // A checkpoint that said no has taken it back already.
    void retake() {
        if (state_ != nullptr)
            PyEval_RestoreThread(std::exchange(state_, nullptr));
    }

  private:
    PyThreadState *state_;
};

// Runs solve(keep_going) without the GIL, Ctrl-C and the other threads let
// through; a solve that gave up raises what stopped it.
template <class Solve> auto without_gil(Solve &&solve) {
    WithoutGil released;
    auto answer = solve([&] { return released.checkpoint(); });
    released.retake();
    if (!answer)
        interpreter::raise_pending();
    return *std::move(answer);
}

} // namespace escalon_odds

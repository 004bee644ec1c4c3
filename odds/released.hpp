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

} // namespace escalon_odds

// Long C++ work without the GIL: other threads run meanwhile, and each
// checkpoint takes the GIL back for a moment to let Ctrl-C through.
#pragma once

#include "interpreter.hpp"

namespace escalon_odds {

class WithoutGil {
  public:
    WithoutGil() : state_(PyEval_SaveThread()) {}
    ~WithoutGil() {
        if (state_ != nullptr)
            PyEval_RestoreThread(state_);
    }
    WithoutGil(const WithoutGil &) = delete;
    WithoutGil &operator=(const WithoutGil &) = delete;

    // Raises KeyboardInterrupt (or what a signal handler raises) with the GIL held.
    void checkpoint() {
        PyEval_RestoreThread(state_);
        state_ = nullptr;
        if (PyErr_CheckSignals() < 0)
            throw interpreter::py::error_already_set();
        state_ = PyEval_SaveThread();
    }

  private:
    PyThreadState *state_;
};

} // namespace escalon_odds

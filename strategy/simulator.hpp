// One simulated run of the progression against the host's wheel.
#pragma once

#include "money.hpp"

#include <array>

namespace escalon {

// Quotient.spin_wheel, looked up afresh for every spin.
class Wheel {
  public:
    explicit Wheel(py::handle module)
        : module_(module), quotient_(name("Quotient")), spin_wheel_(name("spin_wheel")) {}
    py::object spin() const { return call(attribute(global(module_, quotient_), spin_wheel_), {}); }

  private:
    py::handle module_;
    py::str quotient_;
    py::str spin_wheel_;
};

inline constexpr std::array<const char *, 4> stake_names{"base_unit", "initial_balance", "goal",
                                                         "max_loss"};

struct Stakes {
    py::handle base_unit, initial_balance, goal, max_loss;
};

// A base unit that rounds to 0 or less would make a run that never ends.
void refuse_endless_base_unit(const Rounder &round, py::handle base_unit);

// Plays one run; true when it reached the goal.
bool simulate_run(const Wheel &wheel, const Rounder &round, const Stakes &stakes, SignalPoll &poll);

PyObject *simulator_function(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                             PyObject *kwnames);

} // namespace escalon

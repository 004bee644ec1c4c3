// One simulated run of the progression against the host's wheel.
#pragma once

#include "rules.hpp"

#include <array>
#include <memory>

namespace escalon {

// Quotient.spin_wheel, looked up for every spin.
class Wheel {
  public:
    explicit Wheel(py::handle module)
        : quotient_(module, Name::Quotient), spin_wheel_(name(module, Name::spin_wheel)) {}
    py::object spin() {
        return checked(PyObject_CallNoArgs(spin_wheel_.of(quotient_.get()).ptr()));
    }

  private:
    CachedGlobal quotient_;
    CachedAttribute spin_wheel_;
};

struct Stakes {
    py::handle base_unit, initial_balance, goal, max_loss;
};

// A float holds whole cents only below 2**53 / 100: from there on a stake no
// longer moves a float ledger, and the goal may hold before any spin. True
// when some amount is a float and the starting balance, the goal line or the
// loss floor is finite and that large.
bool ledger_beyond_cents(const Stakes &stakes);

// Raises a ValueError that names the amount, before any play, for a base unit
// that rounds to 0 or less (a run that never ends) and for a ledger beyond
// whole cents (above).
void refuse_unplayable(const Rounder &round, const Stakes &stakes);

// The amounts of a simulator or estimate call, refused as above.
Stakes playable_stakes(const Rounder &round, const BoundArguments<4> &arguments);

struct FastRun;

// The runs of one set of stakes. Exact int and float stakes are turned into
// the fast run's start once, which is what every run would turn them into.
class Runs {
  public:
    Runs(const Rounder &round, const Stakes &stakes);
    ~Runs();
    Runs(const Runs &) = delete;
    Runs &operator=(const Runs &) = delete;

    // Plays one run; true when it reached the goal.
    bool play(Wheel &wheel, LongLoop &loop) const;

  private:
    const Rounder &round_;
    Stakes stakes_;
    std::unique_ptr<const FastRun> fast_start_;
};

PyObject *simulator_function(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                             PyObject *kwnames);

} // namespace escalon

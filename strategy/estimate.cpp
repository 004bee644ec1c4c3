/*
 * Estimates by simulation how often a session reaches its goal, and finds the base unit that does
 * so most often. Both entry points end in goal_probability: one runs it for a single set of
 * stakes, the other once for each eligible unit that Spinhall lists. A run is played directly
 * while the module's simulator name holds its own function, and by a Python call once something
 * else is bound there.
 */
#include "estimate.hpp"

#include "signatures.hpp"

#include "simulator.hpp"

namespace escalon {

namespace {

constexpr long repetition = 10000;

// The module's own simulator, still bound under its name, is run without a call.
bool is_own_simulator(py::handle candidate, py::handle module) {
    // All three tests are needed: a builtin function, the same C entry point, and this very module
    // as its self. The simulator of another instance of the module fails the last one and is
    // called like any other callable.
    PyObject *function = candidate.ptr();
    return PyCFunction_Check(function) &&
           PyCFunction_GetFunction(function) ==
               reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(simulator_function)) &&
           PyCFunction_GetSelf(function) == module.ptr();
}

// Each run goes through whatever the module binds as Escalon_Simulator then.
py::object goal_probability(py::handle module, const Rounder &round, const Stakes &stakes) {
    Wheel wheel(module);
    Global simulator(module, Name::Escalon_Simulator);
    const py::str yes("yes");
    LongLoop loop;
    const Runs runs(round, stakes);
    long reached = 0;
    for (long i = 0; i < repetition; ++i) {
        // Owned, so that the callable outlives its own call even when that call rebinds the name.
        py::object run = py::borrow(simulator.get());
        if (is_own_simulator(run.borrow(), module)) {
            reached += runs.play(wheel, loop) ? 1 : 0;
        } else {
            loop.tick();
            py::object answer = call(run.borrow(), {stakes.base_unit, stakes.initial_balance,
                                                    stakes.goal, stakes.max_loss});
            // A replacement's answer counts as reached when Python's == with "yes" is true; any
            // other answer counts as a miss.
            reached += compare(answer.borrow(), yes.borrow(), Py_EQ) ? 1 : 0;
        }
    }
    // round(reached * 100 / repetition, 2): the quotient is the double nearest
    // to a whole number of hundredths, which the cent rounding gives back.
    const double percentage = static_cast<double>(reached * 100) / repetition;
    // The percentage is at most 100, far below the limit of round_to_cents, so the optional holds
    // a value. 1234 runs that reach the goal give 123400 / 10000 = 12.34.
    return checked(PyFloat_FromDouble(*round_to_cents(percentage)));
}

} // namespace

PyObject *percentage_function(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                              PyObject *kwnames) {
    return guarded([&] {
        const auto arguments = bound(percentage_signature, args, nargs, kwnames);
        print_line("Please wait while calculating the probability ...");
        const Rounder round;
        return goal_probability(module, round, playable_stakes(round, arguments));
    });
}

PyObject *optimal_base_unit_function(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                                     PyObject *kwnames) {
    return guarded([&] {
        const auto arguments = bound(optimal_base_unit_signature, args, nargs, kwnames);
        py::handle casino = arguments[0], table = arguments[1], currency = arguments[2];
        py::handle initial_balance = arguments[3], goal = arguments[4], max_loss = arguments[5];
        print_line("Please wait while calculating the optimal base unit ...");
        const Rounder round;
        py::list percent_values;
        py::object spinhall = global(module, name(module, Name::Spinhall));
        py::object base_units =
            call_method(spinhall.borrow(), "get_base_units", {casino, table, currency});
        for_each(base_units.borrow(), [&](py::handle base_unit) {
            const Stakes stakes{base_unit, initial_balance, goal, max_loss};
            // A unit that rounds to nothing would never end a run, and a float
            // ledger beyond whole cents would not move: not eligible.
            const bool eligible = less_equal(base_unit, goal) &&
                                  less_equal(base_unit, initial_balance) &&
                                  less_equal(base_unit, max_loss) &&
                                  !less_equal(round(base_unit).borrow(), py::int_(0).borrow()) &&
                                  !ledger_beyond_cents(stakes);
            // A unit that is not eligible still gets an entry, so that positions in percent_values
            // match those in base_units.
            py::object percent =
                eligible ? goal_probability(module, round, stakes) : py::float_(0.0);
            percent_values.append(percent.borrow());
        });
        // With no units at all the list is empty and Python's max raises ValueError.
        py::object max_percentage = call(builtin("max").borrow(), {percent_values.borrow()});
        // The first of equal percentages wins: 40.0, 55.5, 55.5 gives index 1. When no unit is
        // eligible all entries are 0.0 and the first unit is returned with 0.0.
        const Py_ssize_t index = PySequence_Index(percent_values.ptr(), max_percentage.ptr());
        if (index < 0)
            raise_pending();
        py::object chosen = checked(PyObject_GetItem(base_units.ptr(), py::int_(index).ptr()));
        return py::object(py::make_tuple(chosen, max_percentage));
    });
}

} // namespace escalon

/*
 * Solves a session once and hands it to Python as an opaque capsule, which the other functions
 * take as their first argument. Those functions only read what it holds, and turn figures in ticks
 * back into the caller's terms. The long work, which is the solve, the pass from a live position
 * and the distribution, runs without the GIL, so it must touch no Python object.
 */
#include "session_functions.hpp"

#include "answers.hpp"
#include "position_amounts.hpp"
#include "session.hpp"
#include "table_parameters.hpp"

#include <memory>

namespace escalon_odds {

namespace {

// PyCapsule_GetPointer compares this name, and refuses a capsule of another kind. The capsule
// keeps the pointer and not a copy, so the string must live as long as the module's capsules.
constexpr const char *capsule_name = "escalon_odds._odds.session";

// What a capsule holds: the session in ticks, its solve, and the refusal of its
// distribution where that is too large to hold. Nothing of the caller's: the
// figures are those of the game solved, and a capsule, which the garbage
// collector does not see into, holds no object that could lead back to it.
struct Held {
    InTicks in_ticks;
    SolvedSession solved;
    py::object distribution_refusal; // null where the distribution fits
};

// Called by CPython when the capsule dies; it also drops the Python references inside Held.
void drop_held(PyObject *capsule) {
    delete static_cast<Held *>(PyCapsule_GetPointer(capsule, capsule_name));
}

// Any object can arrive here: for one that is not our capsule CPython sets the exception, raised
// below. The reference is good only while the capsule lives.
const Held &held_by(py::handle capsule) {
    void *held = PyCapsule_GetPointer(capsule.ptr(), capsule_name);
    if (held == nullptr)
        raise_pending();
    return *static_cast<const Held *>(held);
}

PyObject *session_function(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                           PyObject *kwnames) {
    return guarded([&] {
        const TableArguments arguments(session_signature, args, nargs, kwnames);
        const StandardTypes types = standard_types(module);
        InTicks in_ticks = counted_in_ticks(types, arguments.amounts(), false);
        // Replaces the start by its integer value, so that the capsule does not hold on to an
        // object of the caller's own class.
        in_ticks.start = checked(PyNumber_Index(in_ticks.start.ptr()));
        // Worked out now, while the caller's amounts are at hand, but kept and not raised: a
        // session whose distribution is too large still gives its other figures.
        py::object refusal = distribution_refusal(types, arguments.amounts(), in_ticks.game);
        SolvedSession solved =
            without_gil([&](const auto &go) { return SolvedSession::solve(in_ticks.game, go); });
        // Moved only after the solve, which reads in_ticks.game.
        auto held = std::make_unique<Held>(
            Held{std::move(in_ticks), std::move(solved), std::move(refusal)});
        // Until the capsule exists the unique_ptr owns Held, so a failure here frees it. Releasing
        // it afterwards keeps it from being deleted twice.
        py::object capsule = checked(PyCapsule_New(held.get(), capsule_name, drop_held));
        held.release(); // the capsule's now
        return capsule;
    });
}

PyObject *odds_function(PyObject *, PyObject *capsule) {
    return guarded([&] {
        const Held &held = held_by(capsule);
        return table_figures(held.in_ticks, held.solved.from_start());
    });
}

constexpr auto at_signature =
    signature("session_at",
              {{"session"}, {"balance"}, {"initial_balance_1"}, {"bet_amount"}, {"cons_losses"}});
constexpr char session_doc[] = "A session solved, in a capsule.";
constexpr char at_doc[] = "The session's figures from a position of live play.";

PyObject *at_function(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                      PyObject *kwnames) {
    return guarded([&] {
        const auto arguments = bound(at_signature, args, nargs, kwnames);
        // `held` points into the capsule, so this object keeps it alive through the work without
        // the GIL.
        py::object capsule = py::borrow(arguments[0]);
        const Held &held = held_by(capsule.borrow());
        // Must come before the solve from there, which looks up values by reference: position_of
        // lets through only references from 0 to below the goal. The braces follow the field order
        // of LiveAmounts.
        const Position position =
            position_of(standard_types(module), held.in_ticks, held.solved,
                        {arguments[1], arguments[2], arguments[3], arguments[4]});
        const Figures figures =
            without_gil([&](const auto &go) { return held.solved.from(position, go); });
        return table_figures(held.in_ticks, figures);
    });
}

PyObject *by_goal_function(PyObject *, PyObject *capsule) {
    return guarded([&] {
        const Held &held = held_by(capsule);
        const std::vector<Figures> curve = held.solved.by_goal();
        py::object list = checked(PyList_New(static_cast<Py_ssize_t>(curve.size())));
        for (std::size_t g = 0; g < curve.size(); ++g) {
            // Entry g is for a goal of g + 1 ticks, so the list starts at one tick.
            py::object goal =
                checked(PyFloat_FromDouble(money(held.in_ticks, static_cast<std::int64_t>(g) + 1)));
            py::object figures = table_figures(held.in_ticks, curve[g]);
            // PyList_New leaves its slots null, so each must be filled before the list is
            // returned. The tuple takes references of its own to both parts.
            fill_new(list.borrow(), static_cast<Py_ssize_t>(g),
                     checked(PyTuple_Pack(2, goal.ptr(), figures.ptr())));
        }
        return list;
    });
}

PyObject *results_function(PyObject *, PyObject *capsule) {
    return guarded([&] {
        const Held &held = held_by(capsule);
        // Asked before any work is done. The distribution is not kept, so each call computes it
        // anew.
        if (held.distribution_refusal)
            raise_refusal(held.distribution_refusal.borrow());
        const Distribution distribution =
            without_gil([&](const auto &go) { return held.solved.distribution(go); });
        return distribution_list(held.in_ticks, distribution);
    });
}

} // namespace

// The METH_O functions get the capsule itself as their one argument. The empty entry at the end is
// how CPython finds the end of the table.
PyMethodDef session_functions[] = {
    module_function<session_signature, session_doc>(session_function),
    {.ml_name = "session_odds",
     .ml_meth = odds_function,
     .ml_flags = METH_O,
     .ml_doc = "The session's figures from its start."},
    module_function<at_signature, at_doc>(at_function),
    {.ml_name = "session_by_goal",
     .ml_meth = by_goal_function,
     .ml_flags = METH_O,
     .ml_doc = "(goal, figures) for every goal from one tick up to the session's."},
    {.ml_name = "session_results",
     .ml_meth = results_function,
     .ml_flags = METH_O,
     .ml_doc = "The session's distribution of results."},
    {},
};

} // namespace escalon_odds

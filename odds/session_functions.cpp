#include "session_functions.hpp"

#include "answers.hpp"
#include "position_amounts.hpp"
#include "solver/session.hpp"
#include "table_parameters.hpp"

#include <memory>

namespace escalon_odds {

namespace {

constexpr const char *capsule_name = "escalon_odds._odds.session";

// What a capsule holds: the session in ticks, its solve, and the refusal of its
// distribution where that is too large to hold. Nothing of the caller's: the
// figures are those of the game solved, and a capsule, which the garbage
// collector does not see into, holds no object that could lead back to it.
struct CapsuledSession {
    InTicks in_ticks;
    SolvedSession solved;
    py::object distribution_refusal; // null where the distribution fits
};

void drop_capsuled_session(PyObject *capsule) {
    delete static_cast<CapsuledSession *>(PyCapsule_GetPointer(capsule, capsule_name));
}

const CapsuledSession &capsuled_session(py::handle capsule) {
    void *contents = PyCapsule_GetPointer(capsule.ptr(), capsule_name);
    if (contents == nullptr)
        raise_pending();
    return *static_cast<const CapsuledSession *>(contents);
}

PyObject *session_function(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                           PyObject *kwnames) {
    return guarded([&] {
        const TableArguments arguments(module, session_signature, args, nargs, kwnames);
        const StandardTypes types = standard_types(module);
        InTicks in_ticks = counted_in_ticks(types, arguments.amounts(), false);
        in_ticks.start = checked(PyNumber_Index(in_ticks.start.ptr()));
        py::object refusal = distribution_refusal(types, arguments.amounts(), in_ticks.game);
        SolvedSession solved =
            without_gil([&](const auto &go) { return SolvedSession::solve(in_ticks.game, go); });
        auto session = std::make_unique<CapsuledSession>(
            CapsuledSession{std::move(in_ticks), std::move(solved), std::move(refusal)});
        py::object capsule =
            checked(PyCapsule_New(session.get(), capsule_name, drop_capsuled_session));
        session.release(); // the capsule's now
        return capsule;
    });
}

PyObject *odds_function(PyObject *, PyObject *capsule) {
    return guarded([&] {
        const CapsuledSession &session = capsuled_session(capsule);
        return table_figures(session.in_ticks, session.solved.from_start());
    });
}

constexpr auto at_signature =
    signature(parameter_texts, "session_at",
              {{"session"}, {"balance"}, {"initial_balance_1"}, {"bet_amount"}, {"cons_losses"}});
constexpr char session_doc[] = "A session solved, in a capsule.";
constexpr char at_doc[] = "The session's figures from a position of live play.";

PyObject *at_function(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                      PyObject *kwnames) {
    return guarded([&] {
        const auto arguments =
            bound(at_signature, ModuleTypes::names(module), args, nargs, kwnames);
        py::object capsule = py::borrow(arguments[0]);
        const CapsuledSession &session = capsuled_session(capsule.borrow());
        const Position position =
            position_of(standard_types(module), session.in_ticks, session.solved,
                        {arguments[1], arguments[2], arguments[3], arguments[4]});
        const Figures figures =
            without_gil([&](const auto &go) { return session.solved.from(position, go); });
        return table_figures(session.in_ticks, figures);
    });
}

PyObject *by_goal_function(PyObject *, PyObject *capsule) {
    return guarded([&] {
        const CapsuledSession &session = capsuled_session(capsule);
        const std::vector<Figures> curve = session.solved.by_goal();
        py::object list = checked(PyList_New(static_cast<Py_ssize_t>(curve.size())));
        for (std::size_t g = 0; g < curve.size(); ++g) {
            py::object goal = checked(
                PyFloat_FromDouble(money(session.in_ticks, static_cast<std::int64_t>(g) + 1)));
            py::object figures = table_figures(session.in_ticks, curve[g]);
            fill_new(list.borrow(), static_cast<Py_ssize_t>(g),
                     checked(PyTuple_Pack(2, goal.ptr(), figures.ptr())));
        }
        return list;
    });
}

PyObject *results_function(PyObject *, PyObject *capsule) {
    return guarded([&] {
        const CapsuledSession &session = capsuled_session(capsule);
        if (session.distribution_refusal)
            raise_refusal(session.distribution_refusal.borrow());
        const Distribution distribution =
            without_gil([&](const auto &go) { return session.solved.distribution(go); });
        return distribution_list(session.in_ticks, distribution);
    });
}

} // namespace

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

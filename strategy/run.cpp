/*
 * Passes a run's points to its live graph: update_graph needs run.graph to be set, while
 * feed_graph checks that and liveStats before calling it.
 */
#include "run.hpp"

namespace escalon {

void update_graph(const Run &run, py::handle spins, py::handle balances, py::handle stake) {
    call_method(run.graph.borrow(), "update_graph",
                {py::str(display_name).borrow(), spins, balances, stake});
    call_method(run.graph.borrow(), "keep_alive", {});
}

void feed_graph(const Play &play, const Run &run, py::handle spins, py::handle balances,
                py::handle stake) {
    if (play.live() && run.graph)
        update_graph(run, spins, balances, stake);
}

} // namespace escalon

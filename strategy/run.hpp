// The state of one live run, and the live graph it feeds.
#pragma once

#include "progression.hpp"

namespace escalon {

struct Run {
    py::object start;
    Bet bet;
    py::list spins;    // at each bet, the number of results read so far
    py::list balances; // at each bet, the balance before the stake is charged
    long spin = 1;     // one more than the results read so far
    py::object graph;  // opened only if liveStats held at set-up
};

void update_graph(const Run &run, py::handle spins, py::handle balances, py::handle stake);

// Feeds the live graph, if it is open and liveStats holds now.
void feed_graph(const Play &play, const Run &run, py::handle spins, py::handle balances,
                py::handle stake);

} // namespace escalon

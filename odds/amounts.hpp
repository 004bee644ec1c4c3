// The caller's amounts as a session counted in base units.
#pragma once

#include "chain.hpp"

#include "interpreter.hpp"

namespace escalon_odds {

using interpreter::Arguments;
using interpreter::builtin;
using interpreter::call;
using interpreter::call_method;
using interpreter::check_status;
using interpreter::checked;
using interpreter::guarded;
using interpreter::guarded_status;
using interpreter::raise_pending;
using interpreter::truth;

struct Amounts {
    py::handle base_unit, initial_balance, goal, max_loss, zeros;
};

struct Scaled {
    Session session;
    double base_unit; // in money, to turn units back into money
};

// Every amount must be a whole number of cents; ValueError or TypeError names
// the value that is not, and a session too large to hold.
Scaled scale(const Amounts &amounts);

} // namespace escalon_odds

// The functions of escalon_odds._odds that hold a solved session for the
// package's Session: one solves it into a capsule, the others answer from it.
#pragma once

#include "interpreter.hpp"

namespace escalon_odds {

extern PyMethodDef session_functions[];

} // namespace escalon_odds

// The end of a live run: its outcome, the host's records and the report e-mail.
#pragma once

#include "run.hpp"

namespace escalon {

// The report's sender: ESCALON_FROM_ADDR when set and not empty, read at the
// moment of sending, else the host vendor's support address.
inline constexpr const char *default_from_addr = "support@spinhall.example";
py::object from_addr();

void end_play(const Play &play, Run &run);

} // namespace escalon

// The parameters of the module's four functions, for their argument binding
// and their text signatures alike.
#pragma once

#include "names.hpp"

namespace escalon {

// Declares the parameter lists against which the module's functions bind their arguments. The
// order of the names is part of the contract, since bound values are read back by position.
inline constexpr auto strategy_signature = signature(name_texts, "Escalon_Strategy",
                                                     {{"casino"},
                                                      {"table"},
                                                      {"currency"},
                                                      {"base_unit"},
                                                      {"initial_balance"},
                                                      {"goal"},
                                                      {"max_loss"},
                                                      {"number"},
                                                      {"to_addr"},
                                                      {"version"},
                                                      {"liveStats"}});

// The simulator and the estimate take the same amounts.
constexpr auto stakes_signature(const char *function) {
    // playable_stakes in simulator.cpp reads these four by index, so a change of order or number
    // here has to be made there too.
    return signature(name_texts, function,
                     {{"base_unit"}, {"initial_balance"}, {"goal"}, {"max_loss"}});
}
inline constexpr auto simulator_signature = stakes_signature("Escalon_Simulator");
inline constexpr auto percentage_signature = stakes_signature("Escalon_Percentage");

// There is no base_unit here, so initial_balance sits at index 3 and not at 1 as in
// stakes_signature.
inline constexpr auto optimal_base_unit_signature =
    signature(name_texts, "Escalon_Optimal_Base_Unit",
              {{"casino"}, {"table"}, {"currency"}, {"initial_balance"}, {"goal"}, {"max_loss"}});

} // namespace escalon

// One live call: the caller's arguments and the host operations at its table.
#pragma once

#include "terms.hpp"

#include <array>

namespace escalon {

inline constexpr const char *display_name = "Escalon";

struct Play {
    py::handle module;
    py::handle casino, table, currency, base_unit, initial_balance, goal, max_loss, to_addr,
        version, live_stats;
    Rounder round;

    // Live play takes the amounts as passed.
    ObjectTerms terms() const {
        return {.rounder = &round,
                .base_unit = base_unit,
                .initial_balance = initial_balance,
                .goal = goal,
                .max_loss = max_loss};
    }

    // Spinhall and its operation are both looked up at the moment of the call.
    py::object spinhall(const char *operation, std::initializer_list<py::handle> arguments) const;
    // The many operations that take just the casino and the table.
    py::object at_table(const char *operation) const;
    bool at_table_true(const char *operation) const { return truth(at_table(operation).borrow()); }
    // time.sleep through whatever the namespace binds as time now.
    void pause(double seconds) const;
    py::object now() const;
    // liveStats is asked afresh at every use.
    bool live() const { return truth(live_stats); }
};

} // namespace escalon

// The progression's rules, each written once for live play and the simulated
// run, and once for the caller's own numbers and the exact fast path alike
// (terms.hpp): a step that the exact terms decline changes nothing.
#pragma once

#include "terms.hpp"

namespace escalon {

// Where the simulated run departs from live play in the rules below. The rest
// of its departures are its own code: it rounds initial_balance, goal and
// max_loss to 2 digits at its start, charges each stake as it settles the spin,
// and backs 1 to 18 only, tested as 1 <= result <= 18 (simulator.cpp); live
// play charges a stake as it places it, bets on either half and switches it
// when a cycle closes, gives back half the stake on 0 at la partage tables
// (progression.cpp) and stops at the table limit (live_play.cpp).
struct Game {
    bool rounds_first_stake; // round(base_unit, 2), not base_unit as passed
    bool rounds_win_credit;  // the balance rounded to 2 digits after a win's credit
};
inline constexpr Game live_play{.rounds_first_stake = true, .rounds_win_credit = true};
inline constexpr Game simulated_run{.rounds_first_stake = false, .rounds_win_credit = false};

template <class T> using Value = typename T::Value;
template <class T> using Number = typename T::Number;
template <class T> using Truth = typename T::Truth;

// The money of a run between two spins, under the host's names: the balance,
// the next stake, the balance at the start of the current cycle and the losses
// in a row.
template <class V> struct Ledger {
    V balance;
    V bet_amount;
    V initial_balance_1;
    long cons_losses = 0;
};

// A run's ledger before its first spin: the first cycle starts at initial_balance.
template <Game G> Ledger<py::object> first_ledger(const ObjectTerms &terms, py::object balance) {
    py::object bet_amount = G.rounds_first_stake ? terms.unit() : py::borrow(terms.base_unit);
    return {std::move(balance), std::move(bet_amount), py::borrow(terms.initial_balance)};
}

// balance >= (initial_balance - max_loss) + stake: the loss limit leaves room.
template <class T>
Truth<T> has_room(const T &terms, const Number<T> &balance, const Number<T> &stake) {
    return terms.greater_equal(balance, terms.add(terms.loss_floor(), stake));
}

// balance < (initial_balance - max_loss) + stake: a run lost, by the operator
// it is written with (a value that is not ordered fails both tests).
template <class T>
Truth<T> lacks_room(const T &terms, const Number<T> &balance, const Number<T> &stake) {
    return terms.less(balance, terms.add(terms.loss_floor(), stake));
}

// balance >= initial_balance + goal.
template <class T> Truth<T> reached_goal(const T &terms, const Number<T> &balance) {
    return terms.greater_equal(balance, terms.goal_line());
}

// Another spin while the loss limit leaves room for the stake and the goal is
// not reached (balance < initial_balance + goal), tested in that order.
template <class T> Truth<T> keeps_playing(const T &terms, const Ledger<Value<T>> &ledger) {
    return terms.both(has_room(terms, ledger.balance, ledger.bet_amount),
                      [&] { return terms.less(ledger.balance, terms.goal_line()); });
}

// The stake leaves the balance before its outcome is known.
template <class T> Number<T> charged(const T &terms, const Ledger<Value<T>> &ledger) {
    return terms.round(terms.subtract(ledger.balance, ledger.bet_amount));
}

// A won spin on the charged balance: the stake comes back with equal winnings
// and the losses in a row start again. A balance above the cycle's start
// (difference > 0) closes the cycle: the stake falls back to one unit and a
// new cycle starts from the balance. Gives whether the cycle closed.
template <Game G, class T>
Truth<T> settle_win(const T &terms, Ledger<Value<T>> &ledger, Number<T> charged) {
    Number<T> balance =
        terms.add(charged, terms.multiply(terms.constant(2), terms.round(ledger.bet_amount)));
    if constexpr (G.rounds_win_credit)
        balance = terms.round(balance);
    const Number<T> difference = terms.round(terms.subtract(balance, ledger.initial_balance_1));
    const Truth<T> closed = terms.greater(difference, terms.constant(0));
    if (!T::known(closed))
        return closed;
    ledger.balance = T::value(balance);
    ledger.cons_losses = 0;
    if (T::holds(closed)) {
        ledger.bet_amount = terms.unit();
        ledger.initial_balance_1 = ledger.balance;
    }
    return closed;
}

// One base unit, or five after every third loss in a row; live play clicks as
// many extra chips.
constexpr long step_units(long cons_losses) {
    return cons_losses % 3 == 0 ? long_step : short_step;
}

// A lost spin: one more loss in a row, and the stake grows by its step. False
// only where the exact terms decline.
template <class T> bool raise_stake(const T &terms, Ledger<Value<T>> &ledger) {
    const long losses = ledger.cons_losses + 1;
    Number<T> raised = terms.add(ledger.bet_amount, terms.step(step_units(losses)));
    if (!T::known(raised))
        return false;
    ledger.bet_amount = T::value(std::move(raised));
    ledger.cons_losses = losses;
    return true;
}

} // namespace escalon

/*
 * Turns four Python values of live play into a Position in ticks, or raises for a value the
 * session cannot be at. Each value is first checked alone, in exact Python arithmetic, and only
 * then narrowed to 64 bits. The solved session then judges the four together, and its answer
 * chooses which value the message blames.
 */
#include "position_amounts.hpp"

namespace escalon_odds {

namespace {

py::object subtract(py::handle a, py::handle b) {
    return checked(PyNumber_Subtract(a.ptr(), b.ptr()));
}

// `cents` as whole ticks of `tick` cents, or nullopt off that grid.
std::optional<py::object> whole(py::handle cents, py::handle tick) {
    // Python's divmod rounds down, so the remainder is 0 exactly on the grid, below zero too: -100
    // by 50 gives (-2, 0), while -130 by 50 gives (-3, 20) and is refused.
    py::object parts = checked(PyNumber_Divmod(cents.ptr(), tick.ptr()));
    if (compare(checked(PySequence_GetItem(parts.ptr(), 1)).borrow(), py::int_(0).borrow(), Py_NE))
        return std::nullopt;
    return checked(PySequence_GetItem(parts.ptr(), 0));
}

// A balance of live play in ticks above the start: on the grid, within the
// loss floor and below the goal, so that it fits 64 bits.
std::int64_t balance_ticks(const StandardTypes &types, const char *what, py::handle value,
                           const InTicks &in_ticks) {
    const auto ticks =
        whole(subtract(live_cents(types, what, value).borrow(), in_ticks.start.borrow()).borrow(),
              in_ticks.tick.borrow());
    if (!ticks)
        refuse(types, PyExc_ValueError, what, value,
               "is off the grid of balances live play reaches from initial_balance");
    // Compared as Python ints, before narrowing, so a huge value is refused for what it is. With a
    // loss room of 20 and a goal of 10, -20 to 9 pass.
    if (compare(ticks->borrow(), py::int_(-in_ticks.game.loss_room).borrow(), Py_LT))
        refuse(types, PyExc_ValueError, what, value, "is below the loss floor");
    if (compare(ticks->borrow(), py::int_(in_ticks.game.goal).borrow(), Py_GE))
        refuse(types, PyExc_ValueError, what, value, "is at the goal: play is over");
    return clamped(ticks->borrow());
}

// "... <count> loss(es) in a row <verb>(s) ...", the count as the caller gave it.
[[noreturn]] void refuse_count(const StandardTypes &types, const char *what, py::handle value,
                               const char *format, py::handle losses, bool one) {
    // The format takes the count and then the two endings, in that order: "1 loss in a row makes",
    // "2 losses in a row make".
    py::object why = checked(
        PyUnicode_FromFormat(format, shown(types, losses).ptr(), one ? "" : "es", one ? "s" : ""));
    // The text belongs to `why`, which must stay alive until refuse has used it.
    const char *text = PyUnicode_AsUTF8AndSize(why.ptr(), nullptr);
    if (text == nullptr)
        raise_pending();
    refuse(types, PyExc_ValueError, what, value, text);
}

} // namespace

Position position_of(const StandardTypes &types, const InTicks &in_ticks,
                     const SolvedSession &session, const LiveAmounts &live) {
    const Game &game = in_ticks.game;
    const std::int64_t balance = balance_ticks(types, "balance", live.balance, in_ticks);
    const std::int64_t reference =
        balance_ticks(types, "initial_balance_1", live.initial_balance_1, in_ticks);
    // balance_ticks lets values down to the loss floor through, so the reference needs this
    // narrower bound of its own.
    if (reference < 0)
        refuse(types, PyExc_ValueError, "initial_balance_1", live.initial_balance_1,
               "is below initial_balance: the reference only rises from it");
    if (balance > reference) {
        raise_formatted(PyExc_ValueError,
                        "balance %R is above initial_balance_1 %R: a win above the reference "
                        "becomes the reference",
                        live.balance.ptr(), live.initial_balance_1.ptr());
    }
    // A base unit is game.unit ticks: with ticks of 50 cents and a unit of 2, a bet of 300 cents
    // is 3 units.
    py::object unit_cents =
        checked(PyNumber_Multiply(in_ticks.tick.ptr(), py::int_(game.unit).ptr()));
    const auto units =
        whole(live_cents(types, "bet_amount", live.bet_amount).borrow(), unit_cents.borrow());
    if (!units)
        refuse(types, PyExc_ValueError, "bet_amount", live.bet_amount,
               "is not a whole number of base units");
    // Checked before the comparison, which a float would pass; a bool is an int to Python and is
    // let through.
    if (!PyLong_Check(live.cons_losses.ptr())) {
        raise_formatted(PyExc_TypeError, "cons_losses must be an int, not %s",
                        type_name(live.cons_losses).text());
    }
    if (compare(live.cons_losses, py::int_(0).borrow(), Py_LT))
        refuse(types, PyExc_ValueError, "cons_losses", live.cons_losses, "must be 0 or more");
    // The order is the struct's, reference before balance. A negative stake becomes 0, which is
    // below any streak's least stake and so is refused further down.
    const Position position{reference, balance, std::max<std::int64_t>(clamped(units->borrow()), 0),
                            clamped(live.cons_losses)};
    switch (session.unreachable(position)) {
    case Unreachable::none:
        return position;
    case Unreachable::stake_below_streak:
        // Without losses the least stake is one unit, and a sentence about a streak would say
        // nothing. With 4 losses it is 1 + 4 + 4 = 9 units.
        if (position.losses == 0)
            refuse(types, PyExc_ValueError, "bet_amount", live.bet_amount,
                   "is less than one base unit");
        refuse_count(types, "bet_amount", live.bet_amount, "is less than %U loss%s in a row make%s",
                     live.cons_losses, position.losses == 1);
    case Unreachable::stake_past_cap:
        refuse(types, PyExc_ValueError, "bet_amount", live.bet_amount,
               "is more than the stake limit lets play reach");
    case Unreachable::stake_past_room:
        refuse(types, PyExc_ValueError, "bet_amount", live.bet_amount,
               "is more than the loss limit lets play reach");
    // Two losses that led to a stake of 3 units took 2 + 1 units, without la partage. At one tick
    // a unit, a balance only 2 ticks below the reference is refused.
    case Unreachable::balance_past_streak:
        refuse_count(types, "balance", live.balance,
                     "is above what %U loss%s in a row leave%s below initial_balance_1",
                     live.cons_losses, position.losses == 1);
    case Unreachable::no_spin:
        break;
    }
    refuse(types, PyExc_ValueError, "balance", live.balance,
           "is not the start, the only position of a session that plays no spin");
}

} // namespace escalon_odds

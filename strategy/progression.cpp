/*
 * Takes a live bet through its two steps: place_bet puts the stake on the table and charges it,
 * and settle_result reads the wheel's number and prepares the next bet. The steps meet in Bet:
 * settling sets the stake, the half, the repeat flag and the extra clicks, and the next placement
 * acts on them and leaves the selected chip behind. Settling a win credits twice the stake, which
 * takes for granted that the stake has already left the balance. All clicks go through the host,
 * each followed by a short pause.
 */
#include "progression.hpp"

#include <utility>

namespace escalon {

namespace {

py::object integer(long value) {
    return checked(PyLong_FromLong(value));
}

void click_half(const Play &play, const Bet &bet) {
    if (bet.bet_on_low) {
        play.at_table("click_on_first_half");
        play.pause(0.1);
    } else if (bet.bet_on_high) {
        play.at_table("click_on_second_half");
        play.pause(0.1);
    }
}

// The host is given the balance as it stands before this stake, since place_bet charges only after
// the clicks.
void select_chip(const Play &play, const Bet &bet) {
    play.spinhall("click_at_base_unit",
                  {play.casino, play.table, play.currency, bet.base_unit_1.borrow(),
                   bet.balance.borrow(), play.initial_balance, play.version});
}

// `chip, count = item`, with the interpreter's unpacking errors.
std::pair<py::object, py::object> unpack_pair(py::handle item) {
    // Tested first because PyObject_GetIter words its TypeError differently from a failed
    // unpacking.
    if (!has_iter_slot(item) && !PySequence_Check(item.ptr())) {
        raise_formatted(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                        type_name(item).text());
    }
    py::object values = checked(PyObject_GetIter(item.ptr()));
    std::array<py::object, 2> pair;
    for (std::size_t got = 0; got < pair.size(); ++got) {
        PyObject *next = PyIter_Next(values.ptr());
        if (next == nullptr) {
            // PyIter_Next gives null both at the end and on an error; only a plain end means too
            // few values, and a pending error must pass through unchanged.
            if (!PyErr_Occurred())
                raise_formatted(PyExc_ValueError,
                                "not enough values to unpack (expected 2, got %zu)", got);
            raise_pending();
        }
        pair[got] = py::steal(next);
    }
    // A third item is asked for only to prove that there is none.
    if (py::object extra = py::steal(PyIter_Next(values.ptr()))) {
        PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
        raise_pending();
    }
    if (PyErr_Occurred())
        raise_pending();
    return {std::move(pair[0]), std::move(pair[1])};
}

// A breakdown of {5: 2, 1: 1} selects chip 5 and clicks twice, then selects chip 1 and clicks
// once. Chip 1 stays in base_unit_1, so the extra clicks of a later repeat are made with it.
void place_fresh(const Play &play, Bet &bet) {
    py::object stake = play.round(bet.bet_amount.borrow());
    py::object unit_counts_dict =
        play.spinhall("find_best_combination",
                      {play.casino, play.table, play.currency, stake.borrow(), play.version});
    bool any_chip = false;
    for_each(call_method(unit_counts_dict.borrow(), "items", {}).borrow(), [&](py::handle item) {
        auto [chip, count] = unpack_pair(item);
        bet.base_unit_1 = std::move(chip);
        any_chip = true;
        select_chip(play, bet);
        for_each(call(builtin("range").borrow(), {count.borrow()}).borrow(),
                 [&](py::handle) { click_half(play, bet); });
    });
    // An empty breakdown puts nothing on the table: a stake never placed is not charged.
    if (!any_chip) {
        raise_formatted(
            PyExc_ValueError,
            "the chip breakdown for the stake %R is empty: nothing was put on the table",
            stake.ptr());
    }
}

// After a win that left the cycle open clicks is 0, and the host's repeat alone places the stake.
void place_repeated(const Play &play, const Bet &bet) {
    play.spinhall("click_at_repeat", {play.casino, play.table, play.initial_balance, play.version});
    play.pause(0.1);
    select_chip(play, bet);
    for (long i = 0; i < bet.clicks; ++i)
        click_half(play, bet);
}

// Python's range leaves out stop, so 1 and 19 cover 1 to 18.
bool in_range(py::handle value, long first, long stop) {
    return contains(
        call(builtin("range").borrow(), {integer(first).borrow(), integer(stop).borrow()}).borrow(),
        value);
}

// 0 lies in neither range and loses on both halves.
bool won(const Bet &bet, py::handle result) {
    return (bet.bet_on_low && in_range(result, 1, 19)) ||
           (bet.bet_on_high && in_range(result, 19, 37));
}

bool la_partage(const Play &play, py::handle result) {
    py::object tables = play.spinhall("la_partage_tables", {});
    return contains(tables.borrow(), play.table) && compare(result, integer(0).borrow(), Py_EQ);
}

} // namespace

Bet Bet::start(const Play &play) {
    Bet bet;
    // Assigning through the base reference fills only the ledger part; the fields of Bet keep
    // their defaults, so a run opens on the high half with a fresh placement.
    Ledger<py::object> &ledger = bet;
    ledger = first_ledger<live_play>(play.terms(), py::borrow(play.initial_balance));
    return bet;
}

void place_bet(const Play &play, Bet &bet) {
    // A run that settled a spin before its first bet has no chip to repeat yet.
    if (bet.repeat && bet.base_unit_1)
        place_repeated(play, bet);
    else
        place_fresh(play, bet);
    bet.balance = charged(play.terms(), bet);
}

// A win that closes the cycle moves the bets to the other half; any other win
// is repeated with no extra chip, and a loss with one chip per unit of its step.
void settle_result(const Play &play, Bet &bet, py::handle result) {
    const ObjectTerms terms = play.terms();
    if (won(bet, result)) {
        // With a unit of 1 and a cycle begun at 100, losses of 1 and 2 and then a win at 3 give 94
        // + 6 = 100: the difference is 0, the cycle stays open and the 3 is repeated.
        const bool closed = settle_win<live_play>(terms, bet, bet.balance);
        bet.clicks = 0;
        bet.repeat = !closed;
        if (closed)
            std::swap(bet.bet_on_low, bet.bet_on_high);
        return;
    }
    // Has to come before raise_stake, which overwrites the lost stake: a stake of 10 gives back 5.
    if (la_partage(play, result))
        bet.balance =
            add(bet.balance.borrow(),
                play.round(multiply(py::float_(0.5).borrow(), bet.bet_amount.borrow()).borrow())
                    .borrow());
    raise_stake(terms, bet);
    bet.repeat = true;
    // raise_stake has already counted this loss, so the first and second loss in a row give the
    // short step and the third the long one.
    bet.clicks = step_units(bet.cons_losses);
}

} // namespace escalon

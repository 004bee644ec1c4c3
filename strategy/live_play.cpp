/*
 * Plays one live table from the first check of the amounts to the close of the run. Play holds
 * what the call was given, while Run carries the bet, the spin count and the graph's points from
 * step to step. Each round of the loop tests the limits, bets if the table is open, settles a spin
 * that is over, then pauses. The loop ends when the progression stops or the stake passes the
 * table's cap, and end_play follows.
 */
#include "live_play.hpp"

#include "signatures.hpp"

#include "reporting.hpp"
#include "run.hpp"
#include "simulator.hpp"

namespace escalon {

namespace {

// Mutes the table and makes the announcement pair once, however long it stays light.
void wait_out_light(const Play &play) {
    bool mute_called = false;
    bool message_told = false;
    LongLoop loop;
    while (play.at_table_true("is_light")) {
        if (!mute_called) {
            play.at_table("mute");
            mute_called = true;
        }
        if (!message_told) {
            play.spinhall("speak_message", {});
            play.pause(7);
            play.spinhall("speak_message", {});
            message_told = true;
        }
        loop.tick();
    }
}

void open_graph(const Play &play, Run &run) {
    if (!play.live())
        return;
    py::object tickertape = global(play.module, name(play.module, Name::Tickertape));
    run.graph = call_method(tickertape.borrow(), "LiveGraph",
                            {py::str("Live Stats").borrow(), py::str(display_name).borrow(),
                             py::str("assets/Spinhall_logo.ico").borrow(), play.initial_balance});
    // The opening point is spin 0 at the initial balance with a stake of 0. It goes out in lists
    // of its own, so run.spins and run.balances do not receive it here.
    py::list first_spin;
    first_spin.append(py::int_(0).borrow());
    py::list first_balance;
    first_balance.append(play.initial_balance);
    update_graph(run, first_spin.borrow(), first_balance.borrow(), py::int_(0).borrow());
}

// The progression's test, then the table limit, which live play alone knows.
bool within_limits(const Play &play, const Bet &bet, py::handle max_color) {
    // The stake is compared as rounded, and one equal to the cap is still played: with a cap of
    // 50, a stake of 50.004 rounds to 50.0 and passes, while 50.01 stops play.
    return keeps_playing(play.terms(), bet) &&
           less_equal(play.round(bet.bet_amount.borrow()).borrow(), max_color);
}

void bet_if_open(const Play &play, Run &run) {
    if (!play.at_table_true("can_I_bet"))
        return;
    // The point is added and drawn before place_bet, so it shows the balance as it stood ahead of
    // this bet.
    run.spins.append(py::int_(run.spin - 1).borrow());
    run.balances.append(run.bet.balance.borrow());
    feed_graph(play, run, run.spins.borrow(), run.balances.borrow(), run.bet.bet_amount.borrow());
    place_bet(play, run.bet);
}

// Betting closed and open again: the spin is over and its number can be read.
void settle_if_over(const Play &play, Run &run) {
    if (!play.at_table_true("bet_time_closed") || !play.at_table_true("can_I_bet"))
        return;
    ++run.spin;
    py::object result =
        play.spinhall("result_check", {play.casino, play.table, py::int_(1).borrow()});
    settle_result(play, run.bet, result.borrow());
}

void play_live(const Play &play) {
    // Comes before the first call to the table, so that refused amounts leave it untouched.
    refuse_unplayable(play.round, {play.base_unit, play.initial_balance, play.goal, play.max_loss});
    Run run;
    run.start = play.now();
    run.bet = Bet::start(play);
    // Read once, ahead of the loop: a cap that changes at the table later is not seen by this run.
    py::object max_bets = play.at_table("max_bets");
    // The stake cap at index 6, under the host's name for it.
    py::object max_color = checked(PyObject_GetItem(max_bets.ptr(), py::int_(6).ptr()));
    wait_out_light(play);
    open_graph(play, run);
    // The test comes before the first bet too: a base stake already over the cap places no bet and
    // goes straight to end_play.
    while (within_limits(play, run.bet, max_color.borrow())) {
        bet_if_open(play, run);
        settle_if_over(play, run);
        play.pause(1);
    }
    end_play(play, run);
}

} // namespace

PyObject *strategy_function(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                            PyObject *kwnames) {
    return guarded([&]() -> py::object {
        const auto arguments = bound(strategy_signature, args, nargs, kwnames);
        // number (arguments[7]) is taken and not used.
        const Play play{.module = module,
                        .casino = arguments[0],
                        .table = arguments[1],
                        .currency = arguments[2],
                        .base_unit = arguments[3],
                        .initial_balance = arguments[4],
                        .goal = arguments[5],
                        .max_loss = arguments[6],
                        .to_addr = arguments[8],
                        .version = arguments[9],
                        .live_stats = arguments[10],
                        .round = Rounder()};
        play_live(play);
        return py::none();
    });
}

} // namespace escalon

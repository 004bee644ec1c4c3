/*
 * Closes a live run. end_play adds the final point to the run's lists, feeds the graph, and then
 * works out the outcome, the playing time and the date that the record and the e-mail report. The
 * host stores the two lists and the record before the e-mail goes out, so an exception while
 * sending comes after the saves. The graph's own run call is left to the very end.
 */
#include "reporting.hpp"

#include <cstdlib>

namespace escalon {

namespace {

// The run is lost when the loss limit leaves no room for the rounded stake,
// unless it ends where it started.
const char *outcome(const Play &play, const Bet &bet) {
    // The order of the tests decides: a balance that meets the goal is a win even when the stake
    // no longer fits. With 100 at the start, a max_loss of 20 and a stake of 10, a balance of 85
    // is below 80 + 10 and counts as lost.
    const ObjectTerms terms = play.terms();
    if (reached_goal(terms, bet.balance))
        return "Won";
    if (lacks_room(terms, bet.balance, play.round(bet.bet_amount.borrow())) &&
        compare(bet.balance.borrow(), play.initial_balance, Py_NE))
        return "Lost";
    // The table is asked again: the limit at index 4 decides, not the one that capped play.
    py::object max_bets = play.at_table("max_bets");
    py::object limit = checked(PyObject_GetItem(max_bets.ptr(), py::int_(4).ptr()));
    if (greater(bet.bet_amount.borrow(), limit.borrow()))
        return "Table Limit";
    return "Tied";
}

py::object play_time(const Play &play, const Run &run) {
    py::object end = play.now();
    // int drops the fraction, so 65.9 seconds are formatted as 65.
    py::object seconds =
        call(builtin("int").borrow(), {subtract(end.borrow(), run.start.borrow()).borrow()});
    return play.spinhall("format_time", {seconds.borrow()});
}

// The name datetime must be bound to the class and not to the module that contains it, as now is
// called on it directly.
py::object formatted_date(const Play &play) {
    py::object now =
        call_method(global(play.module, name(play.module, Name::datetime)).borrow(), "now", {});
    return call_method(call_method(now.borrow(), "date", {}).borrow(), "strftime",
                       {py::str("%d/%m/%Y").borrow()});
}

// The values go to save_data as a bare list, so their order is their only label.
py::list run_record(const Play &play, const Run &run, py::handle date, py::handle result,
                    py::handle total_time) {
    const py::str strategy(display_name);
    const std::array<py::handle, 9> values{date,
                                           play.casino,
                                           strategy.borrow(),
                                           play.base_unit,
                                           play.initial_balance,
                                           play.goal,
                                           run.bet.balance.borrow(),
                                           result,
                                           total_time};
    py::list record;
    for (py::handle value : values)
        record.append(value);
    return record;
}

void send_report(const Play &play, const Run &run, py::handle result, py::handle total_time) {
    py::object send_email = checked(PyObject_GetAttrString(
        global(play.module, name(play.module, Name::Spinhall)).ptr(), "send_email"));
    py::str strategy(display_name);
    // Kept in a local because the argument array holds bare pointers, which must stay valid until
    // the call returns.
    py::object sender = from_addr();
    std::array<PyObject *, 12> arguments{play.casino.ptr(),
                                         play.table.ptr(),
                                         play.to_addr.ptr(),
                                         result.ptr(),
                                         play.currency.ptr(),
                                         play.base_unit.ptr(),
                                         play.initial_balance.ptr(),
                                         run.bet.balance.ptr(),
                                         play.goal.ptr(),
                                         total_time.ptr(),
                                         strategy.ptr(),
                                         sender.ptr()};
    py::tuple keywords = py::make_tuple(name(play.module, Name::from_addr));
    // The count covers the eleven positional arguments only; the twelfth value, sender, is matched
    // with the one name in keywords.
    checked(PyObject_Vectorcall(send_email.ptr(), arguments.data(), arguments.size() - 1,
                                keywords.ptr()));
}

} // namespace

py::object from_addr() {
    const char *configured = std::getenv("ESCALON_FROM_ADDR");
    if (configured == nullptr || *configured == '\0')
        return py::str(default_from_addr);
    // Uses the file system encoding, as os.environ does on POSIX.
    return checked(PyUnicode_DecodeFSDefault(configured));
}

void end_play(const Play &play, Run &run) {
    // spin is one ahead of the results read, hence the minus one. This last point has no bet open,
    // so the graph is given a stake of 0 with it.
    run.spins.append(py::int_(run.spin - 1).borrow());
    run.balances.append(run.bet.balance.borrow());
    feed_graph(play, run, run.spins.borrow(), run.balances.borrow(), py::int_(0).borrow());
    py::str result(outcome(play, run.bet));
    py::object total_time = play_time(play, run);
    py::object date = formatted_date(play);
    play.spinhall("save_balance", {run.spins.borrow()});
    play.spinhall("save_balance", {run.balances.borrow()});
    play.spinhall(
        "save_data",
        {run_record(play, run, date.borrow(), result.borrow(), total_time.borrow()).borrow()});
    send_report(play, run, result.borrow(), total_time.borrow());
    // liveStats is asked once more here, so a graph that was opened is not run if it has turned
    // false.
    if (play.live() && run.graph)
        call_method(run.graph.borrow(), "run", {});
}

} // namespace escalon

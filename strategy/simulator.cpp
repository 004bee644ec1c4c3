/*
 * Plays simulated runs spin by spin until the goal is reached or the loss limit leaves no room for
 * the stake. Runs starts on FastRun, which works on exact C++ values, when the amounts allow it,
 * and otherwise on GenericRun, which works on Python objects. Both follow the same rules through
 * keeps_playing and settle_spin, and a declined step leaves the ledger untouched, so a fast run
 * can be handed over to the generic one at any spin. simulator_function checks the stakes first
 * and then answers with the result of a single run.
 */
#include "simulator.hpp"

#include "signatures.hpp"

#include <algorithm>

namespace escalon {

namespace {

bool is_low(py::handle result) {
    return less_equal(py::int_(1).borrow(), result) && less_equal(result, py::int_(18).borrow());
}

// One spin on its result, the stake charged first and the win tested after.
// False where the exact terms decline; then nothing has changed.
template <class T, class WinTest>
bool settle_spin(const T &terms, Ledger<Value<T>> &ledger, WinTest &&won) {
    // Held in a local and not yet in the ledger, because a later step may still decline.
    const Number<T> balance = charged(terms, ledger);
    if (!T::known(balance))
        return false;
    if (won())
        return T::known(settle_win<simulated_run>(terms, ledger, balance));
    // Comes before the balance is stored: if it declines, neither the stake nor the balance has
    // moved. When it succeeds, a balance of 100 with a stake and unit of 1 becomes 99 with a stake
    // of 2.
    if (!raise_stake(terms, ledger))
        return false;
    ledger.balance = T::value(balance);
    return true;
}

// The run on the caller's own objects.
struct GenericRun {
    // Borrowed, like base_unit below: both must outlive the run.
    const Rounder *round;
    py::handle base_unit;
    py::object initial, max_loss, goal; // rounded to 2 digits at the start
    Ledger<py::object> ledger;

    static GenericRun start(const Rounder &round, const Stakes &stakes) {
        py::object initial = round(stakes.initial_balance);
        py::object balance = round(initial.borrow());
        py::object max_loss = round(stakes.max_loss);
        py::object goal = round(stakes.goal);
        GenericRun run{&round, stakes.base_unit, initial, max_loss, goal, {}};
        // Done once run exists, since the terms borrow the amounts that run holds.
        run.ledger = first_ledger<simulated_run>(run.terms(), balance);
        return run;
    }

    // Borrows the amounts this run holds.
    ObjectTerms terms() const {
        return {.rounder = round,
                .base_unit = base_unit,
                .initial_balance = initial.borrow(),
                .goal = goal.borrow(),
                .max_loss = max_loss.borrow()};
    }

    void settle(py::handle result) {
        settle_spin(terms(), ledger, [&] { return is_low(result); });
    }
};

bool play(GenericRun &run, Wheel &wheel, LongLoop &loop) {
    // Taken once for the whole loop, as settling changes the ledger but not the amounts lent here.
    const ObjectTerms terms = run.terms();
    while (keeps_playing(terms, run.ledger)) {
        loop.tick();
        py::object result = wheel.spin();
        run.settle(result.borrow());
    }
    // The loop does not tell which test ended it, so the goal is tested again.
    return reached_goal(terms, run.ledger.balance);
}

// Only exact ints qualify: a bool, an int subclass or another type may compare in its own way and
// is left to is_low on the generic path.
std::optional<long> pocket_of(py::handle result) {
    PyObject *pocket = result.ptr();
    if (!PyLong_CheckExact(pocket))
        return std::nullopt;
    return small_int_value(pocket);
}

} // namespace

// The same run on exact int and float values. A step that the exact terms
// decline leaves the run as it was, and it goes on from there as a GenericRun.
struct FastRun {
    ExactAmounts amounts;
    Ledger<Fast> ledger;

    // Gives nothing as soon as one amount has no exact form or one step declines; the run is then
    // played on the objects from the start.
    static std::optional<FastRun> start(const Stakes &stakes) {
        auto base = Fast::from(stakes.base_unit);
        auto initial = Fast::from(stakes.initial_balance);
        auto max_loss = Fast::from(stakes.max_loss);
        auto goal = Fast::from(stakes.goal);
        if (!base || !initial || !max_loss || !goal)
            return std::nullopt;
        auto unit = round_to_cents(*base);
        // Multiplied before rounding: a base unit of 0.014 gives a unit of 0.01 but five units of
        // 0.07, not 0.05.
        auto five = multiply(Fast::integer(long_step), *base);
        if (five)
            five = round_to_cents(*five);
        initial = round_to_cents(*initial);
        max_loss = round_to_cents(*max_loss);
        goal = round_to_cents(*goal);
        if (!unit || !five || !initial || !max_loss || !goal)
            return std::nullopt;
        // Worked out once from the rounded amounts: 100 with a max_loss of 20 and a goal of 10
        // gives a floor of 80 and a goal line of 110.
        auto loss_floor = subtract(*initial, *max_loss);
        auto goal_line = add(*initial, *goal);
        if (!loss_floor || !goal_line)
            return std::nullopt;
        // The first stake is *base and not *unit, to agree with first_ledger for simulated_run.
        return FastRun{{*unit, *five, *initial, *max_loss, *goal, *loss_floor, *goal_line},
                       {*initial, *base, *initial}};
    }

    // Whole amounts stay whole and float amounts stay floats: an int
    // operation on ints gives an int, a float operation on floats a float.
    Kinds kinds() const {
        // max_loss and goal are left out because the loop meets them only through loss_floor and
        // goal_line. A base unit of 1 with a balance of 100.0 makes the run mixed.
        const std::array<Fast, 8> values{
            amounts.unit,   amounts.five_units, amounts.initial,    ledger.initial_balance_1,
            ledger.balance, ledger.bet_amount,  amounts.loss_floor, amounts.goal_line};
        auto all = [&](bool integer) {
            return std::all_of(values.begin(), values.end(),
                               [&](Fast x) { return x.is_integer == integer; });
        };
        return all(true) ? Kinds::whole : all(false) ? Kinds::real : Kinds::mixed;
    }

    // The amounts were rounded at the start and are not rounded again as in GenericRun::start.
    // base_unit comes from the caller because FastRun keeps only values derived from it.
    GenericRun generic(const Rounder &round, py::handle base_unit) const {
        return GenericRun{&round,
                          base_unit,
                          amounts.initial.object(),
                          amounts.max_loss.object(),
                          amounts.goal.object(),
                          {ledger.balance.object(), ledger.bet_amount.object(),
                           ledger.initial_balance_1.object(), ledger.cons_losses}};
    }
};

namespace {

// Where the exact terms decline, the run goes on as a GenericRun, from the
// result that they could not settle when there is one. Out of line, as is each
// fast loop, so that a wheel that calls the module again stacks only the frame
// of the loop it is in, with no room for the objects of the other paths.
[[gnu::noinline]] bool play_generic(const FastRun &run, Wheel &wheel, const Rounder &round,
                                    py::handle base_unit, LongLoop &loop, py::handle result) {
    GenericRun generic = run.generic(round, base_unit);
    // A result already drawn has to be settled before play goes on, or that spin would be lost.
    // The handle is empty when the decline came from the test before a spin.
    if (result)
        generic.settle(result);
    return play(generic, wheel, loop);
}

// For a run that is over and lacks only its answer: no spin is drawn, and the final balance is
// compared on objects.
[[gnu::noinline]] bool reached_generic(const FastRun &run, const Rounder &round,
                                       py::handle base_unit) {
    GenericRun generic = run.generic(round, base_unit);
    return reached_goal(generic.terms(), generic.ledger.balance);
}

template <Kinds K>
[[gnu::noinline]] bool play(FastRun &run, Wheel &wheel, const Rounder &round, py::handle base_unit,
                            LongLoop &loop) {
    const ExactTerms<K> terms{run.amounts};
    for (;;) {
        // Three answers are possible: empty when the exact terms decline, false when the run is
        // over, true for another spin.
        auto go = keeps_playing(terms, run.ledger);
        if (!go)
            return play_generic(run, wheel, round, base_unit, loop, {});
        if (!*go)
            break;
        loop.tick();
        py::object result = wheel.spin();
        // An empty pocket is tested before settle_spin, so the win test never reads a missing
        // value.
        auto pocket = pocket_of(result.borrow());
        // 1 <= result <= 18, as is_low has it.
        if (!pocket ||
            !settle_spin(terms, run.ledger, [&] { return 1 <= *pocket && *pocket <= 18; }))
            return play_generic(run, wheel, round, base_unit, loop, result.borrow());
    }
    if (auto reached = reached_goal(terms, run.ledger.balance))
        return *reached;
    return reached_generic(run, round, base_unit);
}

} // namespace

namespace {

void refuse_endless_base_unit(const Rounder &round, py::handle base_unit) {
    // The rounded value is what counts: 0.004 becomes 0.0 and is refused, while 0.01 passes.
    py::object rounded = round(base_unit);
    if (less_equal(rounded.borrow(), py::int_(0).borrow())) {
        raise_formatted(
            PyExc_ValueError,
            "base_unit %R rounds to %R at 2 digits: a stake that small never ends a run",
            base_unit.ptr(), rounded.ptr());
    }
}

// |value| >= 2**53 / 100 and finite, by Python's own operators.
bool beyond_cents(py::handle value) {
    // The absolute value lets one bound cover large debts too. An infinity fails the second
    // comparison and a NaN both, so neither is reported here.
    py::object magnitude = checked(PyNumber_Absolute(value.ptr()));
    return greater_equal(magnitude.borrow(), py::float_(90071992547409.92).borrow()) &&
           less(magnitude.borrow(), py::float_(Py_HUGE_VAL).borrow());
}

// The value is owned because two of the lines are sums made on the spot; the names are string
// literals.
struct LedgerLine {
    const char *name;
    py::object value;
};

std::optional<LedgerLine> lines_beyond_cents(const Stakes &stakes) {
    const std::array<py::handle, 4> amounts{stakes.base_unit, stakes.initial_balance, stakes.goal,
                                            stakes.max_loss};
    // Without a float among the amounts there is nothing to test, as Python's ints are exact at
    // any size.
    if (std::none_of(amounts.begin(), amounts.end(),
                     [](py::handle amount) { return PyFloat_Check(amount.ptr()); }))
        return std::nullopt;
    const std::array<LedgerLine, 3> lines{
        LedgerLine{"initial_balance", py::borrow(stakes.initial_balance)},
        LedgerLine{"initial_balance + goal", add(stakes.initial_balance, stakes.goal)},
        LedgerLine{"initial_balance - max_loss", subtract(stakes.initial_balance, stakes.max_loss)},
    };
    // The first line that is too large is the one named. 9.0e13 alone passes, but with a goal of
    // 1.0e12 it makes 9.1e13 and the goal line is reported.
    for (const LedgerLine &line : lines) {
        if (beyond_cents(line.value.borrow()))
            return line;
    }
    return std::nullopt;
}

std::optional<LedgerLine> line_beyond_cents(const Stakes &stakes) {
    std::optional<LedgerLine> line;
    // Amounts Python cannot add or compare fail where the run meets them.
    caught_exception([&] { line = lines_beyond_cents(stakes); });
    return line;
}

void refuse_ledger_beyond_cents(const Stakes &stakes) {
    const std::optional<LedgerLine> line = line_beyond_cents(stakes);
    if (!line)
        return;
    raise_formatted(PyExc_ValueError,
                    "%s is %R: a float holds whole cents only below 2**53/100 (about 9.0e13), so "
                    "stakes would no longer move the balance",
                    line->name, line->value.ptr());
}

} // namespace

// The same test as refuse_ledger_beyond_cents, for callers that want an answer instead of an
// exception.
bool ledger_beyond_cents(const Stakes &stakes) {
    return line_beyond_cents(stakes).has_value();
}

// When both checks would fail, the error about the base unit is the one raised.
void refuse_unplayable(const Rounder &round, const Stakes &stakes) {
    refuse_endless_base_unit(round, stakes.base_unit);
    refuse_ledger_beyond_cents(stakes);
}

Stakes playable_stakes(const Rounder &round, const Arguments<4> &arguments) {
    const Stakes stakes{arguments[0], arguments[1], arguments[2], arguments[3]};
    refuse_unplayable(round, stakes);
    return stakes;
}

// The exact start is worked out once and shared by every play; fast_start_ stays null when the
// amounts have no exact form.
Runs::Runs(const Rounder &round, const Stakes &stakes) : round_(round), stakes_(stakes) {
    if (auto start = FastRun::start(stakes))
        fast_start_ = std::make_unique<const FastRun>(*start);
}

// Defined here, where FastRun is complete, as the unique_ptr needs the full type to delete it.
Runs::~Runs() = default;

bool Runs::play(Wheel &wheel, LongLoop &loop) const {
    if (fast_start_) {
        // A copy, so that each play begins from the same untouched ledger.
        FastRun run = *fast_start_;
        switch (run.kinds()) {
        case Kinds::whole:
            return escalon::play<Kinds::whole>(run, wheel, round_, stakes_.base_unit, loop);
        case Kinds::real:
            return escalon::play<Kinds::real>(run, wheel, round_, stakes_.base_unit, loop);
        case Kinds::mixed:
            break;
        }
        return escalon::play<Kinds::mixed>(run, wheel, round_, stakes_.base_unit, loop);
    }
    GenericRun run = GenericRun::start(round_, stakes_);
    return escalon::play(run, wheel, loop);
}

PyObject *simulator_function(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                             PyObject *kwnames) {
    return guarded([&]() -> py::object {
        const auto arguments = bound(simulator_signature, args, nargs, kwnames);
        const Rounder round;
        // Checked before the wheel is made, so refused stakes draw no spin.
        const Stakes stakes = playable_stakes(round, arguments);
        Wheel wheel(module);
        LongLoop loop;
        return py::str(Runs(round, stakes).play(wheel, loop) ? "yes" : "no");
    });
}

} // namespace escalon

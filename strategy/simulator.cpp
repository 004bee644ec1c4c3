#include "simulator.hpp"

namespace escalon {

namespace {

bool is_low(py::handle result) {
    return less_equal(py::int_(1), result) && less_equal(result, py::int_(18));
}

// The run on the caller's own objects, step by step as the progression reads.
struct GenericRun {
    const Rounder *round;
    py::object base_unit, initial, reference, balance, max_loss, goal, bet;
    long cons_losses = 0;

    static GenericRun start(const Rounder &round, const Stakes &stakes) {
        GenericRun run{&round};
        run.initial = round(stakes.initial_balance);
        run.reference = run.initial;
        run.balance = round(run.initial);
        run.max_loss = round(stakes.max_loss);
        run.goal = round(stakes.goal);
        run.base_unit = py::reinterpret_borrow<py::object>(stakes.base_unit);
        run.bet = run.base_unit;
        return run;
    }

    bool can_spin() const {
        if (!greater_equal(balance, add(subtract(initial, max_loss), bet)))
            return false;
        return less(balance, add(initial, goal));
    }

    void settle(py::handle result) {
        const Rounder &r = *round;
        balance = r(subtract(balance, bet));
        if (is_low(result)) {
            balance = add(balance, multiply(py::int_(2), r(bet)));
            py::object difference = r(subtract(balance, reference));
            cons_losses = 0;
            if (greater(difference, py::int_(0))) {
                bet = r(base_unit);
                reference = balance;
            }
        } else {
            ++cons_losses;
            py::object step =
                cons_losses % 3 == 0 ? r(multiply(py::int_(5), base_unit)) : r(base_unit);
            bet = add(bet, step);
        }
    }

    bool reached() const { return greater_equal(balance, add(initial, goal)); }
};

bool play(GenericRun &run, Wheel &wheel, SignalPoll &poll) {
    while (run.can_spin()) {
        poll.tick();
        py::object result = wheel.spin();
        run.settle(result);
    }
    return run.reached();
}

std::optional<long> pocket_of(py::handle result) {
    PyObject *pocket = result.ptr();
    if (!PyLong_CheckExact(pocket) ||
        !PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject *>(pocket)))
        return std::nullopt;
    return PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject *>(pocket));
}

} // namespace

// The same run on exact int and float values. Every step either gives Python's
// result or declines and leaves the state as it was; the run then goes on from
// there on the generic path.
struct FastRun {
    Fast unit, five_units, initial, reference, balance, max_loss, goal, bet;
    // initial - max_loss and initial + goal, the same at every spin of a run.
    Fast loss_floor, goal_line;
    long cons_losses = 0;

    static std::optional<FastRun> start(const Stakes &stakes) {
        auto base = Fast::from(stakes.base_unit);
        auto initial = Fast::from(stakes.initial_balance);
        auto max_loss = Fast::from(stakes.max_loss);
        auto goal = Fast::from(stakes.goal);
        if (!base || !initial || !max_loss || !goal)
            return std::nullopt;
        auto unit = round_to_cents(*base);
        auto five = multiply(Fast::integer(5), *base);
        if (five)
            five = round_to_cents(*five);
        initial = round_to_cents(*initial);
        max_loss = round_to_cents(*max_loss);
        goal = round_to_cents(*goal);
        if (!unit || !five || !initial || !max_loss || !goal)
            return std::nullopt;
        auto loss_floor = subtract(*initial, *max_loss);
        auto goal_line = add(*initial, *goal);
        if (!loss_floor || !goal_line)
            return std::nullopt;
        return FastRun{*unit,     *five, *initial, *initial,    *initial,
                       *max_loss, *goal, *base,    *loss_floor, *goal_line};
    }

    template <bool Whole> std::optional<bool> can_spin() const {
        auto floor = add<Whole>(loss_floor, bet);
        if (!floor)
            return std::nullopt;
        auto room = greater_equal<Whole>(balance, *floor);
        if (!room || !*room)
            return room;
        return less<Whole>(balance, goal_line);
    }

    template <bool Whole> bool settle(long pocket) {
        auto charged = subtract<Whole>(balance, bet);
        if (charged)
            charged = round_to_cents<Whole>(*charged);
        if (!charged)
            return false;
        if (1 <= pocket && pocket <= 18)
            return settle_win<Whole>(*charged);
        const long losses = cons_losses + 1;
        auto raised = add<Whole>(bet, losses % 3 == 0 ? five_units : unit);
        if (!raised)
            return false;
        balance = *charged;
        bet = *raised;
        cons_losses = losses;
        return true;
    }

    template <bool Whole> bool settle_win(Fast charged) {
        auto winnings = round_to_cents<Whole>(bet);
        if (winnings)
            winnings = multiply<Whole>(Fast::integer(2), *winnings);
        auto credited = winnings ? add<Whole>(charged, *winnings) : std::nullopt;
        auto difference = credited ? subtract<Whole>(*credited, reference) : std::nullopt;
        if (difference)
            difference = round_to_cents<Whole>(*difference);
        auto closed = difference ? greater<Whole>(*difference, Fast::integer(0)) : std::nullopt;
        if (!closed)
            return false;
        balance = *credited;
        cons_losses = 0;
        if (*closed) {
            bet = unit;
            reference = balance;
        }
        return true;
    }

    template <bool Whole> std::optional<bool> reached() const {
        return greater_equal<Whole>(balance, goal_line);
    }

    // Whole amounts stay whole: int operations on ints give ints.
    bool whole() const {
        return unit.is_integer && five_units.is_integer && initial.is_integer &&
               reference.is_integer && balance.is_integer && bet.is_integer &&
               loss_floor.is_integer && goal_line.is_integer;
    }

    GenericRun generic(const Rounder &round, py::handle base_unit) const {
        return GenericRun{&round,           py::reinterpret_borrow<py::object>(base_unit),
                          initial.object(), reference.object(),
                          balance.object(), max_loss.object(),
                          goal.object(),    bet.object(),
                          cons_losses};
    }
};

namespace {

template <bool Whole>
bool play(FastRun &run, Wheel &wheel, const Rounder &round, py::handle base_unit,
          SignalPoll &poll) {
    for (;;) {
        auto go = run.can_spin<Whole>();
        if (!go) {
            GenericRun generic = run.generic(round, base_unit);
            return play(generic, wheel, poll);
        }
        if (!*go)
            break;
        poll.tick();
        py::object result = wheel.spin();
        auto pocket = pocket_of(result);
        if (!pocket || !run.settle<Whole>(*pocket)) {
            GenericRun generic = run.generic(round, base_unit);
            generic.settle(result);
            return play(generic, wheel, poll);
        }
    }
    if (auto reached = run.reached<Whole>())
        return *reached;
    return run.generic(round, base_unit).reached();
}

} // namespace

void refuse_endless_base_unit(const Rounder &round, py::handle base_unit) {
    py::object rounded = round(base_unit);
    if (less_equal(rounded, py::int_(0))) {
        PyErr_Format(PyExc_ValueError,
                     "base_unit %R rounds to %R at 2 digits: a stake that small never ends a run",
                     base_unit.ptr(), rounded.ptr());
        throw py::error_already_set();
    }
}

Runs::Runs(const Rounder &round, const Stakes &stakes) : round_(round), stakes_(stakes) {
    if (auto start = FastRun::start(stakes))
        fast_start_ = std::make_unique<const FastRun>(*start);
}

Runs::~Runs() = default;

bool Runs::play(Wheel &wheel, SignalPoll &poll) const {
    if (fast_start_) {
        FastRun run = *fast_start_;
        return run.whole() ? escalon::play<true>(run, wheel, round_, stakes_.base_unit, poll)
                           : escalon::play<false>(run, wheel, round_, stakes_.base_unit, poll);
    }
    GenericRun run = GenericRun::start(round_, stakes_);
    return escalon::play(run, wheel, poll);
}

PyObject *simulator_function(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                             PyObject *kwnames) {
    Arguments<4> arguments;
    if (!arguments.bind("Escalon_Simulator", stake_names, args, nargs, kwnames))
        return nullptr;
    return guarded([&]() -> py::object {
        const Rounder round;
        const Stakes stakes{arguments[0], arguments[1], arguments[2], arguments[3]};
        refuse_endless_base_unit(round, stakes.base_unit);
        Wheel wheel(module);
        SignalPoll poll;
        return py::str(Runs(round, stakes).play(wheel, poll) ? "yes" : "no");
    });
}

} // namespace escalon

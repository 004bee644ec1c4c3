#include "simulator.hpp"

#include <algorithm>

namespace escalon {

namespace {

bool is_low(py::handle result) {
    return less_equal(py::int_(1), result) && less_equal(result, py::int_(18));
}

// The run on the caller's own objects, step by step as the progression reads.
struct GenericRun {
    const Rounder *round;
    py::object base_unit, initial, reference, balance, max_loss, goal, bet;
    long cons_losses = 0; // the losses in a row, under the host's name for them

    static GenericRun start(const Rounder &round, const Stakes &stakes) {
        py::object initial = round(stakes.initial_balance);
        py::object balance = round(initial);
        py::object max_loss = round(stakes.max_loss);
        py::object goal = round(stakes.goal);
        py::object base_unit = py::borrow(stakes.base_unit);
        return GenericRun{&round, base_unit, initial, initial, balance, max_loss, goal, base_unit};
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
            bet = add(bet, step_amount(r, step_units(cons_losses), base_unit));
        }
    }

    bool reached() const { return greater_equal(balance, add(initial, goal)); }
};

bool play(GenericRun &run, Wheel &wheel, LongLoop &loop) {
    while (run.can_spin()) {
        loop.tick();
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
    long cons_losses = 0; // as in GenericRun

    static std::optional<FastRun> start(const Stakes &stakes) {
        auto base = Fast::from(stakes.base_unit);
        auto initial = Fast::from(stakes.initial_balance);
        auto max_loss = Fast::from(stakes.max_loss);
        auto goal = Fast::from(stakes.goal);
        if (!base || !initial || !max_loss || !goal)
            return std::nullopt;
        auto unit = round_to_cents(*base);
        auto five = multiply(Fast::integer(long_step), *base);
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

    template <Kinds K> std::optional<bool> can_spin() const {
        auto floor = add<K>(loss_floor, bet);
        if (!floor)
            return std::nullopt;
        auto room = greater_equal<K>(balance, *floor);
        if (!room || !*room)
            return room;
        return less<K>(balance, goal_line);
    }

    template <Kinds K> bool settle(long pocket) {
        auto charged = subtract<K>(balance, bet);
        if (charged)
            charged = round_to_cents<K>(*charged);
        if (!charged)
            return false;
        if (1 <= pocket && pocket <= 18)
            return settle_win<K>(*charged);
        const long losses = cons_losses + 1;
        auto raised = add<K>(bet, step_units(losses) == short_step ? unit : five_units);
        if (!raised)
            return false;
        balance = *charged;
        bet = *raised;
        cons_losses = losses;
        return true;
    }

    template <Kinds K> bool settle_win(Fast charged) {
        auto winnings = round_to_cents<K>(bet);
        if (winnings)
            winnings = multiply<K>(constant<K>(2), *winnings);
        auto credited = winnings ? add<K>(charged, *winnings) : std::nullopt;
        auto difference = credited ? subtract<K>(*credited, reference) : std::nullopt;
        if (difference)
            difference = round_to_cents<K>(*difference);
        auto closed = difference ? greater<K>(*difference, constant<K>(0)) : std::nullopt;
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

    template <Kinds K> std::optional<bool> reached() const {
        return greater_equal<K>(balance, goal_line);
    }

    // Whole amounts stay whole and float amounts stay floats: an int
    // operation on ints gives an int, a float operation on floats a float.
    Kinds kinds() const {
        const std::array<Fast, 8> values{unit,    five_units, initial,    reference,
                                         balance, bet,        loss_floor, goal_line};
        auto all = [&](bool integer) {
            return std::all_of(values.begin(), values.end(),
                               [&](Fast x) { return x.is_integer == integer; });
        };
        return all(true) ? Kinds::whole : all(false) ? Kinds::real : Kinds::mixed;
    }

    // The constant of Python's expression, as a float where the run meets it
    // only among floats; float(2) and float(0) are exact.
    template <Kinds K> static Fast constant(int value) {
        return K == Kinds::real ? Fast::real(value) : Fast::integer(value);
    }

    GenericRun generic(const Rounder &round, py::handle base_unit) const {
        return GenericRun{
            &round,           py::borrow(base_unit), initial.object(), reference.object(),
            balance.object(), max_loss.object(),     goal.object(),    bet.object(),
            cons_losses};
    }
};

namespace {

template <Kinds K>
bool play(FastRun &run, Wheel &wheel, const Rounder &round, py::handle base_unit, LongLoop &loop) {
    for (;;) {
        auto go = run.can_spin<K>();
        if (!go) {
            GenericRun generic = run.generic(round, base_unit);
            return play(generic, wheel, loop);
        }
        if (!*go)
            break;
        loop.tick();
        py::object result = wheel.spin();
        auto pocket = pocket_of(result);
        if (!pocket || !run.settle<K>(*pocket)) {
            GenericRun generic = run.generic(round, base_unit);
            generic.settle(result);
            return play(generic, wheel, loop);
        }
    }
    if (auto reached = run.reached<K>())
        return *reached;
    return run.generic(round, base_unit).reached();
}

} // namespace

namespace {

void refuse_endless_base_unit(const Rounder &round, py::handle base_unit) {
    py::object rounded = round(base_unit);
    if (less_equal(rounded, py::int_(0))) {
        PyErr_Format(PyExc_ValueError,
                     "base_unit %R rounds to %R at 2 digits: a stake that small never ends a run",
                     base_unit.ptr(), rounded.ptr());
        raise_pending();
    }
}

// |value| >= 2**53 / 100 and finite, by Python's own operators.
bool beyond_cents(py::handle value) {
    py::object magnitude = checked(PyNumber_Absolute(value.ptr()));
    return greater_equal(magnitude, py::float_(90071992547409.92)) &&
           less(magnitude, py::float_(Py_HUGE_VAL));
}

struct LedgerLine {
    const char *name;
    py::object value;
};

std::optional<LedgerLine> lines_beyond_cents(const Stakes &stakes) {
    const std::array<py::handle, 4> amounts{stakes.base_unit, stakes.initial_balance, stakes.goal,
                                            stakes.max_loss};
    if (std::none_of(amounts.begin(), amounts.end(),
                     [](py::handle amount) { return PyFloat_Check(amount.ptr()); }))
        return std::nullopt;
    const std::array<LedgerLine, 3> lines{
        LedgerLine{"initial_balance", py::borrow(stakes.initial_balance)},
        LedgerLine{"initial_balance + goal", add(stakes.initial_balance, stakes.goal)},
        LedgerLine{"initial_balance - max_loss", subtract(stakes.initial_balance, stakes.max_loss)},
    };
    for (const LedgerLine &line : lines) {
        if (beyond_cents(line.value))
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
    PyErr_Format(PyExc_ValueError,
                 "%s is %R: a float holds whole cents only below 2**53/100 (about 9.0e13), so "
                 "stakes would no longer move the balance",
                 line->name, line->value.ptr());
    raise_pending();
}

} // namespace

bool ledger_beyond_cents(const Stakes &stakes) {
    return line_beyond_cents(stakes).has_value();
}

void refuse_unplayable(const Rounder &round, const Stakes &stakes) {
    refuse_endless_base_unit(round, stakes.base_unit);
    refuse_ledger_beyond_cents(stakes);
}

Stakes playable_stakes(const Rounder &round, const Arguments<4> &arguments) {
    const Stakes stakes{arguments[0], arguments[1], arguments[2], arguments[3]};
    refuse_unplayable(round, stakes);
    return stakes;
}

Runs::Runs(const Rounder &round, const Stakes &stakes) : round_(round), stakes_(stakes) {
    if (auto start = FastRun::start(stakes))
        fast_start_ = std::make_unique<const FastRun>(*start);
}

Runs::~Runs() = default;

bool Runs::play(Wheel &wheel, LongLoop &loop) const {
    if (fast_start_) {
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
        const Arguments<4> arguments("Escalon_Simulator", stake_names, args, nargs, kwnames);
        const Rounder round;
        const Stakes stakes = playable_stakes(round, arguments);
        Wheel wheel(module);
        LongLoop loop;
        return py::str(Runs(round, stakes).play(wheel, loop) ? "yes" : "no");
    });
}

} // namespace escalon

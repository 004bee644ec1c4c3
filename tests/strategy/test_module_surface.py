"""What the host sees of the module: its namespace, its import, its calls."""

import inspect
import pydoc
import subprocess
import sys
import textwrap

import pytest

FUNCTIONS = ["Escalon_Simulator", "Escalon_Percentage", "Escalon_Optimal_Base_Unit"]
NAMESPACE = [
    "Spinhall",
    "Tickertape",
    "time",
    "datetime",
    "Quotient",
    "Escalon_Strategy",
    *FUNCTIONS,
]
STAKES = {"base_unit": 1, "initial_balance": 100, "goal": 5, "max_loss": 50}


def run_python(code):
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, check=False
    )


def test_namespace_holds_the_imports_then_the_functions(escalon):
    own = [name for name in vars(escalon) if not name.startswith("__")]
    assert own == NAMESPACE
    assert escalon.__doc__ is None
    assert all(getattr(escalon, name).__doc__ is None for name in NAMESPACE[5:])


SIGNATURES = {
    "Escalon_Strategy": (
        "(casino, table, currency, base_unit, initial_balance, goal, max_loss, number, to_addr,"
        " version, liveStats)"
    ),
    "Escalon_Simulator": "(base_unit, initial_balance, goal, max_loss)",
    "Escalon_Percentage": "(base_unit, initial_balance, goal, max_loss)",
    "Escalon_Optimal_Base_Unit": "(casino, table, currency, initial_balance, goal, max_loss)",
}


@pytest.mark.parametrize("name", SIGNATURES)
def test_help_and_inspect_show_the_parameters_and_no_docstring(escalon, name):
    function = getattr(escalon, name)
    signature = inspect.signature(function)
    assert str(signature) == SIGNATURES[name]
    assert {p.kind for p in signature.parameters.values()} == {
        inspect.Parameter.POSITIONAL_OR_KEYWORD
    }
    assert function.__doc__ is None
    # help() shows it as it shows a Python function of these parameters; 3.13
    # wraps a long parameter list.
    twin = {}
    exec(f"def {name}{SIGNATURES[name]}: pass", twin)
    assert pydoc.plaintext.document(function) == pydoc.plaintext.document(twin[name])


IMPORT_RECORDER = """
    import sys, types

    class Recorder:
        def find_spec(self, name, path=None, target=None):
            if name in ("Spinhall", "Tickertape", "Quotient") and name in available:
                import importlib.util
                return importlib.util.spec_from_loader(name, self)
        def create_module(self, spec):
            return None
        def exec_module(self, module):
            order.append(module.__name__)

    order, available = [], {"Spinhall", "Quotient"}
    sys.meta_path.insert(0, Recorder())
"""


def test_a_missing_host_module_fails_the_import_until_it_appears():
    result = run_python(
        IMPORT_RECORDER
        + """
    try:
        import Escalon
    except ModuleNotFoundError as error:
        print("failed on", error.name)
    print(order, "Escalon" in sys.modules)
    available.add("Tickertape")
    import Escalon, datetime
    print(order, Escalon.datetime is datetime.datetime, Escalon.Tickertape.__name__)
    """
    )
    assert result.stdout.splitlines() == [
        "failed on Tickertape",
        "['Spinhall'] False",
        "['Spinhall', 'Tickertape', 'Quotient'] True Tickertape",
    ], result.stderr


def test_import_prints_nothing_and_calls_no_host_function():
    result = run_python(
        """
    import sys, types

    class Watched(types.ModuleType):
        def __getattr__(self, name):
            print("host touched:", name)
            raise AttributeError(name)

    for name in ("Spinhall", "Tickertape", "Quotient"):
        sys.modules[name] = Watched(name)
    import Escalon
    """
    )
    assert (result.stdout, result.stderr) == ("", "")


CALLS = {
    "Escalon_Simulator": dict(STAKES),
    "Escalon_Percentage": dict(STAKES),
    "Escalon_Optimal_Base_Unit": {
        "casino": "c",
        "table": "t",
        "currency": "EUR",
        "initial_balance": 100,
        "goal": 5,
        "max_loss": 50,
    },
}


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize(
    "mistake, message",
    [
        ("missing", "missing 1 required positional argument"),
        ("extra", "positional arguments but"),
        ("unknown", "got an unexpected keyword argument 'stake'"),
        ("twice", "got multiple values for argument"),
    ],
)
def test_a_wrong_call_raises_type_error_before_any_work(
    escalon, wheel, capsys, function, mistake, message
):
    spins = wheel([])
    escalon.Spinhall.get_base_units = lambda *a: pytest.fail("host called")
    values = list(CALLS[function].values())
    args, kwargs = {
        "missing": (values[:-1], {}),
        "extra": ([*values, 0], {}),
        "unknown": (values, {"stake": 1}),
        "twice": (values, {next(iter(CALLS[function])): 1}),
    }[mistake]
    with pytest.raises(TypeError, match=message):
        getattr(escalon, function)(*args, **kwargs)
    assert capsys.readouterr().out == ""
    assert spins.spins == 0


def test_missing_arguments_are_listed_like_python(escalon):
    with pytest.raises(TypeError) as raised:
        escalon.Escalon_Simulator(1)
    assert str(raised.value) == (
        "Escalon_Simulator() missing 3 required positional arguments: "
        "'initial_balance', 'goal', and 'max_loss'"
    )


def test_keywords_in_any_order_behave_as_positions(escalon, wheel):
    pockets = [25, 0, 30, 20, 7, 12, 3]
    by_position = wheel(pockets)
    assert escalon.Escalon_Simulator(1, 100, 5, 50) == "yes"
    by_keyword = wheel(pockets)
    assert escalon.Escalon_Simulator(max_loss=50, goal=5, base_unit=1, initial_balance=100) == "yes"
    assert by_position.spins == by_keyword.spins == 7


def test_names_are_looked_up_at_the_moment_of_use(escalon, monkeypatch):
    import types

    first, second = types.ModuleType("Quotient"), types.SimpleNamespace()
    first.spin_wheel = lambda: 1
    second.spin_wheel = lambda: 0
    escalon.Quotient = first
    assert escalon.Escalon_Simulator(1, 100, 1, 50) == "yes"
    escalon.Quotient = second
    assert escalon.Escalon_Simulator(1, 100, 1, 1) == "no"
    monkeypatch.delattr(escalon, "Quotient")
    with pytest.raises(NameError, match="name 'Quotient' is not defined"):
        escalon.Escalon_Simulator(1, 100, 1, 1)


# Each name as the function that looks it up first, and that call.
LOOKUPS = {
    "Quotient": lambda escalon: escalon.Escalon_Simulator(**STAKES),
    "Escalon_Simulator": lambda escalon: escalon.Escalon_Percentage(**STAKES),
    "Spinhall": lambda escalon: escalon.Escalon_Optimal_Base_Unit(
        "c", "t", "EUR", STAKES["initial_balance"], STAKES["goal"], STAKES["max_loss"]
    ),
}


@pytest.mark.parametrize("name", LOOKUPS)
def test_a_name_gone_from_the_namespace_is_found_among_the_builtins(escalon, monkeypatch, name):
    import builtins

    escalon.Quotient.spin_wheel = lambda: 7
    escalon.Spinhall.get_base_units = lambda *a: [1, 2]
    call = LOOKUPS[name]
    in_namespace = call(escalon)
    monkeypatch.setattr(builtins, name, getattr(escalon, name), raising=False)
    monkeypatch.delattr(escalon, name)
    assert call(escalon) == in_namespace
    monkeypatch.delattr(builtins, name)
    with pytest.raises(NameError, match=f"^name '{name}' is not defined$"):
        call(escalon)


def test_argument_references_are_not_leaked(escalon):
    escalon.Quotient.spin_wheel = lambda: 7
    escalon.Spinhall.get_base_units = lambda *a: [1, 2]
    values = [10**30 + 1, 100.5, 5.25, 50.75]
    before = [sys.getrefcount(v) for v in values]
    for _ in range(3):
        escalon.Escalon_Simulator(1, *values[1:])
        escalon.Escalon_Simulator(values[1] / 100, values[1], values[2], values[3])
        with pytest.raises(TypeError):
            escalon.Escalon_Simulator(values[0], "x", values[2], values[3])
        with pytest.raises(ValueError):
            escalon.Escalon_Percentage(0, values[1], values[2], values[3])
        escalon.Escalon_Optimal_Base_Unit("c", "t", "EUR", values[1], values[2], values[3])
    assert [sys.getrefcount(v) for v in values] == before


def test_a_rebinding_during_a_run_takes_effect_at_the_next_spin(escalon):
    import types

    calls = []
    other = types.ModuleType("Quotient")

    def losing():
        calls.append("losing")
        escalon.Quotient.spin_wheel = winning
        return 0

    def winning():
        calls.append("winning")
        escalon.Quotient = other
        return 5

    def from_other():
        calls.append("other")
        escalon.Quotient = types.SimpleNamespace(spin_wheel=lambda: calls.append("plain") or 7)
        return 30

    escalon.Quotient.spin_wheel = losing
    other.spin_wheel = from_other
    # lose 1, win 2 (101), lose 1 (100), then the plain namespace's wheel wins.
    assert escalon.Escalon_Simulator(1, 100, 2, 50) == "yes"
    assert calls == ["losing", "winning", "other", "plain"]


def test_a_module_getattr_is_asked_at_every_spin(escalon):
    pockets = iter([0, 5])
    asked = []

    def __getattr__(name):
        asked.append(name)
        return lambda: next(pockets)

    escalon.Quotient.__getattr__ = __getattr__
    # lose 1 (99), win 2 (101): the goal line.
    assert escalon.Escalon_Simulator(1, 100, 1, 50) == "yes"
    assert asked == ["spin_wheel"] * 2


def test_a_class_change_of_the_wheel_module_is_seen_at_the_next_spin(escalon):
    import types

    calls = []

    class Wheels(types.ModuleType):
        @property
        def spin_wheel(self):
            return lambda: calls.append("property") or 5

    def losing():
        calls.append("namespace")
        if len(calls) == 2:
            escalon.Quotient.__class__ = Wheels
        return 0

    escalon.Quotient.spin_wheel = losing
    # lose 1 (99), lose 2 (97), then the property's wheel wins 3 (100) and 1 (101).
    assert escalon.Escalon_Simulator(1, 100, 1, 50) == "yes"
    assert calls == ["namespace", "namespace", "property", "property"]


def test_many_imports_of_the_module_follow_their_own_rebindings():
    """An interpreter has only eight dictionary watchers: every import of the
    module must share one, and each module object still sees its own changes."""
    result = run_python(
        """
        import sys, types
        for name in ("Spinhall", "Tickertape", "Quotient"):
            sys.modules[name] = types.ModuleType(name)
        modules = []
        for _ in range(12):
            sys.modules.pop("Escalon", None)
            import Escalon
            modules.append(Escalon)
        answers = []
        for i, module in enumerate(modules):
            module.Quotient = types.ModuleType("Quotient")
            module.Quotient.spin_wheel = (lambda: 7) if i % 2 else (lambda: 30)
            answers.append(module.Escalon_Simulator(1, 100, 1, 50))
            module.Quotient.spin_wheel = (lambda: 30) if i % 2 else (lambda: 7)
            answers.append(module.Escalon_Simulator(1, 100, 1, 50))
        print(len({id(module) for module in modules}), *answers)
        """
    )
    assert result.stdout.split() == ["12", *["no", "yes", "yes", "no"] * 6], result.stderr

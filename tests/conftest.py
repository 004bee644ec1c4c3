"""What the test folders share: the modules' installed type stubs, read as Python,
the environment for programs other than Python, and a thread that competes for the GIL."""

import ast
import importlib.util
import inspect
import itertools
import os
import threading
import time
import types
import typing
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]


class Stub:
    """A module's stub: its functions, run as Python for their signatures, and
    the other names it declares."""

    def __init__(self, path):
        self.path = path
        source = path.read_text()
        namespace = {}
        exec(compile(source, str(path), "exec"), namespace)
        self.functions = {
            name: value
            for name, value in namespace.items()
            if inspect.isfunction(value) and not name.startswith("_")
        }
        self.attributes = set()
        for statement in ast.parse(source).body:
            if isinstance(statement, ast.AnnAssign):
                self.attributes.add(statement.target.id)
            elif isinstance(statement, ast.Import):
                # `import os as os` is how a stub says the module binds os.
                self.attributes.update(a.asname for a in statement.names if a.asname == a.name)
        self.attributes -= {name for name in self.attributes if name.startswith("_")}

    def names(self):
        return set(self.functions) | self.attributes

    def parameters(self, function):
        return inspect.signature(self.functions[function]).parameters

    def returns(self, function):
        return inspect.signature(self.functions[function]).return_annotation


def installed_stub(module_name):
    """The stub that `pip install .` put beside the module's file (in a package,
    beside its __init__.py)."""
    origin = Path(importlib.util.find_spec(module_name).origin)
    stub_name = "__init__.pyi" if origin.name == "__init__.py" else f"{module_name}.pyi"
    return Stub(origin.with_name(stub_name))


@pytest.fixture(scope="session")
def stub():
    return installed_stub


def conforms(value, annotation):
    """Whether a value is of the type a stub gives, for the types the stubs use."""
    if isinstance(annotation, typing.TypeAliasType):
        return conforms(value, annotation.__value__)
    if annotation is None:
        return value is None
    if annotation is typing.Any or annotation is object:
        return True
    origin, args = typing.get_origin(annotation), typing.get_args(annotation)
    if origin is typing.Literal:
        return value in args
    if origin is types.UnionType:
        return any(conforms(value, arg) for arg in args)
    if origin is tuple:
        return (
            isinstance(value, tuple) and len(value) == len(args) and all(map(conforms, value, args))
        )
    if origin is not None:
        return isinstance(value, origin)
    if hasattr(annotation, "_fields"):
        # A named tuple the stub declares: the same fields, each of its type.
        fields = annotation.__annotations__
        return getattr(value, "_fields", None) == annotation._fields and all(
            conforms(getattr(value, name), fields[name]) for name in annotation._fields
        )
    properties = {n: p for n, p in vars(annotation).items() if isinstance(p, property)}
    if properties:
        # A class the stub declares for its shape: each property must be there.
        return all(
            conforms(getattr(value, name), inspect.signature(p.fget).return_annotation)
            for name, p in properties.items()
        )
    return isinstance(value, annotation)


@pytest.fixture(scope="session")
def conforms_to():
    return conforms


@pytest.fixture(scope="session")
def foreign_env():
    """The environment for programs other than Python (the browser, the compilers):
    without the sanitizer runtimes that `make sanitize` preloads for the interpreter."""
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    return env


class Rival(threading.Thread):
    """A thread that wants the GIL all the time and notes when it has it."""

    def __init__(self):
        super().__init__(daemon=True)
        self.stop = False
        self.turns = []  # perf_counter readings, one per pass

    def run(self):
        while not self.stop:
            self.turns.append(time.perf_counter())

    def longest_wait(self, start, end):
        """The longest stretch between start and end in which the rival did not run."""
        inside = [start, *(t for t in self.turns if start <= t <= end), end]
        return max(b - a for a, b in itertools.pairwise(inside))


@pytest.fixture
def rival():
    """A Rival for the test to start; it stops when the test ends, also when the test fails."""
    thread = Rival()
    yield thread
    thread.stop = True
    if thread.is_alive():
        thread.join()

"""Fixtures for every test."""

import os

import pytest


@pytest.fixture(scope="session")
def foreign_env():
    """The environment for programs other than Python (the browser, the compilers):
    without the sanitizer runtimes that `make sanitize` preloads for the interpreter."""
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    return env

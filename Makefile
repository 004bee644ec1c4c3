PYTHON ?= python3.12
VENV := .venv
BIN := $(VENV)/bin
DEPS := $(VENV)/.deps-installed
CXX_SOURCES := $(wildcard common/*.cpp common/*.hpp strategy/*.cpp strategy/*.hpp installer/*.cpp installer/*.hpp odds/*.cpp odds/*.hpp tests/probe/*.cpp)
STUBS := $(wildcard */*.pyi)

.PHONY: test lint build bench demo clean

$(DEPS): requirements-dev.txt
	$(PYTHON) -m venv $(VENV)
	$(BIN)/python -m pip install --quiet --upgrade pip
	$(BIN)/python -m pip install --quiet -r requirements-dev.txt
	touch $@

build: $(DEPS)
	$(BIN)/python -m pip install --quiet --no-build-isolation --no-deps --force-reinstall \
		--config-settings=cmake.define.ESCALON_TEST_PROBES=ON .

lint: $(DEPS)
	$(BIN)/clang-format --dry-run --Werror $(CXX_SOURCES)
	$(BIN)/ruff check .
	$(BIN)/ruff format --check .
	$(BIN)/mypy --strict $(STUBS)

test: build lint
	$(BIN)/python -m pytest -q

demo: build
	$(BIN)/python host/demo.py --output out/demo

bench: build
	$(BIN)/python bench/bench_estimate.py
	$(BIN)/python bench/bench_odds.py

clean:
	rm -rf build $(VENV)

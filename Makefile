PYTHON ?= python3.12
VENV ?= .venv
BIN := $(VENV)/bin
DEPS := $(VENV)/.deps-installed
# Every C++ file of the project, committed or not, but none that git ignores (build trees).
CXX_SOURCES := $(shell git ls-files --cached --others --exclude-standard '*.cpp' '*.hpp')
STUBS := $(wildcard */*.pyi)

.PHONY: test suite test-3.13 test-abi3 plain-route lint deps build wheel sanitize fuzz-build fuzz fuzz-replay fuzz-known bench demo clean

# Builds and installs whatever the CMake project installs, the test probes included.
INSTALL = $(BIN)/python -m pip install --quiet --no-build-isolation --no-deps --force-reinstall \
	--config-settings=cmake.define.ESCALON_TEST_PROBES=ON

# The sanitized build has its own CMake tree and its own module folder, which only
# `make sanitize` puts on PYTHONPATH: .venv keeps the plain modules.
SANITIZE_DIR := build/sanitize
SANITIZE_SITE := $(abspath $(SANITIZE_DIR)/site)
SANITIZE_REPORT := $(abspath $(SANITIZE_DIR))/report
# The interpreter is not sanitized, so the runtimes go in first; with its own
# allocator off, ASan watches every object too. An ASan finding in any process
# lands in a report file, even where the exit status does not show it (a thread
# ended at exit); UBSan's go to stderr and end the process. The runtimes are
# GCC's, found with its -print-file-name: `make sanitize` takes GCC as CXX (Clang
# names its runtimes otherwise and links them into a module in its own way).
SANITIZE_ENV = LD_PRELOAD="$(shell $(CXX) -print-file-name=libasan.so) $(shell $(CXX) -print-file-name=libubsan.so)" \
	ASAN_OPTIONS=detect_leaks=0:log_path=$(SANITIZE_REPORT):suppressions=$(abspath tests/asan.supp) \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	PYTHONMALLOC=malloc PYTHONPATH=$(SANITIZE_SITE)

$(DEPS): requirements-dev.txt
	$(PYTHON) -m venv $(VENV)
	$(BIN)/python -m pip install --quiet --upgrade pip
	$(BIN)/python -m pip install --quiet -r requirements-dev.txt
	touch $@

deps: $(DEPS)

build: $(DEPS)
	$(INSTALL) .

lint: $(DEPS)
	$(BIN)/clang-format --dry-run --Werror $(CXX_SOURCES)
	$(BIN)/ruff check .
	$(BIN)/ruff format --check .
	$(BIN)/mypy --strict $(STUBS)

test: lint suite

# The suite on the interpreter PYTHON names, with VENV as its virtual
# environment; `make test-3.13` runs it on CPython 3.13 in .venv-3.13.
suite: build
	$(BIN)/python -m pytest -q $(SUITE_OPTIONS)

# The plain CMake build compiles everything once more: `make test` tries it,
# the sanitized and the 3.13 runs leave it out.
ONCE_ONLY := --ignore=tests/test_plain_build.py

test-3.13:
	$(MAKE) suite PYTHON=python3.13 VENV=.venv-3.13 SUITE_OPTIONS=$(ONCE_ONLY)

# The README's plain route, `pip install . pytest` and then `pytest`, in a fresh virtual
# environment without the development tools: the tests that need matplotlib, chromium,
# mypy or the test probes skip, and -rs lists why. pip's build reuses the CMake tree of
# `make build`, so that only the probes' setting changes.
PLAIN_VENV := build/plain-route

plain-route:
	rm -rf $(PLAIN_VENV)
	$(PYTHON) -m venv $(PLAIN_VENV)
	$(PLAIN_VENV)/bin/python -m pip install --quiet . pytest
	PATH="$(abspath $(PLAIN_VENV))/bin:$$PATH" pytest -q -rs

sanitize: $(DEPS)
	@case "$$($(CXX) --version)" in *clang*) \
		echo "make sanitize takes GCC: CXX=$(CXX) is Clang" >&2; exit 2;; esac
	rm -rf $(SANITIZE_SITE) $(SANITIZE_REPORT).*
	$(INSTALL) --target $(SANITIZE_SITE) --config-settings=build-dir=$(SANITIZE_DIR)/cmake \
		--config-settings=cmake.build-type=RelWithDebInfo \
		--config-settings=cmake.define.CMAKE_CXX_COMPILER=$(CXX) \
		--config-settings=cmake.define.ESCALON_SANITIZE=ON .
	$(SANITIZE_ENV) $(BIN)/python -m pytest -q $(ONCE_ONLY) $(SUITE_OPTIONS) || status=$$?; \
	if cat $(SANITIZE_REPORT).* 2>/dev/null; then exit 1; fi; exit $${status:-0}

# The fuzzing build: Clang's coverage counters, ASan and UBSan in a CMake tree of
# its own, the modules side by side in it; fuzz/run puts it on PYTHONPATH with
# atheris's runtime preloaded. `make fuzz` runs every harness for FUZZ_SECONDS,
# each on FUZZ_CORES_EACH cores of its own, and merges what they found into fuzz/corpus;
# `make fuzz-replay` (CI) tries that the runner keeps the input a harness dies on,
# replays the corpus and fuzzes each for FUZZ_REPLAY_SECONDS;
# `make fuzz-known` plays the inputs of known findings kept in fuzz/known.
FUZZ_DIR := build/fuzz
FUZZ_DEPS := $(VENV)/.fuzz-deps-installed
FUZZ_SECONDS ?= 600
FUZZ_CORES_EACH ?= 1
FUZZ_REPLAY_SECONDS ?= 60

$(FUZZ_DEPS): $(DEPS) fuzz/requirements.txt
	$(BIN)/python -m pip install --quiet -r fuzz/requirements.txt
	touch $@

fuzz-build: $(FUZZ_DEPS)
	@command -v clang++ >/dev/null || { echo "make fuzz takes Clang: apt-get install clang libclang-rt-14-dev" >&2; exit 2; }
	$(BIN)/cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(BIN)/ninja) \
		-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DESCALON_FUZZ=ON \
		-DPython_EXECUTABLE=$(abspath $(BIN)/python)
	$(BIN)/cmake --build $(FUZZ_DIR) -j4

fuzz: fuzz-build
	FUZZ_CORES_EACH=$(FUZZ_CORES_EACH) fuzz/run $(FUZZ_SECONDS)

fuzz-replay: fuzz-build
	$(BIN)/python -m pytest -q tests/test_fuzz_runner.py
	fuzz/run --replay $(FUZZ_REPLAY_SECONDS)

fuzz-known: fuzz-build
	fuzz/run --known

# One wheel per interpreter with its full API, and one wheel for CPython's
# stable ABI (cp312-abi3, built on 3.12), which pip takes on any CPython from
# 3.12 on that has no wheel of its own. Each is built in a build tree of its own
# without the test probes, repaired by auditwheel into dist/ with the manylinux
# tag this machine's C library allows; abi3audit checks the stable-ABI wheel
# keeps to the limited API of 3.12; then each is installed and tried in a fresh
# virtual environment of every interpreter it serves.
WHEEL_VENVS := $(VENV) .venv-3.13
WHEEL_BUILD := --quiet --no-deps --no-build-isolation --wheel-dir build/wheels \
	--config-settings=build-dir=build/wheel/{wheel_tag} \
	--config-settings=cmake.define.ESCALON_TEST_PROBES=OFF
STABLE_ABI := --config-settings=wheel.py-api=cp312
ABI3_WHEEL = $(wildcard dist/*-abi3-*.whl)

wheel: $(DEPS)
	$(MAKE) deps PYTHON=python3.13 VENV=.venv-3.13
	rm -rf build/wheels dist
	for venv in $(WHEEL_VENVS); do $$venv/bin/python -m pip wheel $(WHEEL_BUILD) . || exit 1; done
	$(BIN)/python -m pip wheel $(WHEEL_BUILD) $(STABLE_ABI) .
	for wheel in build/wheels/*.whl; do PATH="$(abspath $(BIN)):$$PATH" $(BIN)/auditwheel repair --wheel-dir dist $$wheel || exit 1; done
	$(BIN)/abi3audit --strict --summary dist/*-abi3-*.whl
	ESCALON_WHEELS=$(abspath dist) $(BIN)/python -m pytest -q tests/test_wheel.py

# The whole suite on the stable-ABI wheel of `make wheel`, installed without a
# compiler into a fresh environment of ABI3_PYTHON. It has no test probes: their
# tests skip.
ABI3_PYTHON ?= python3.13
ABI3_VENV := build/abi3-suite/$(ABI3_PYTHON)
NO_COMPILER := env -i PATH=$(abspath $(ABI3_VENV))/bin HOME=$(abspath $(ABI3_VENV)) CC=false CXX=false

test-abi3:
	@test -n "$(ABI3_WHEEL)" || { echo "make test-abi3 takes the wheel of make wheel" >&2; exit 2; }
	rm -rf $(ABI3_VENV)
	$(ABI3_PYTHON) -m venv $(ABI3_VENV)
	$(ABI3_VENV)/bin/python -m pip install --quiet -r requirements-dev.txt
	$(NO_COMPILER) $(ABI3_VENV)/bin/python -m pip install --quiet --no-index $(abspath $(ABI3_WHEEL))
	$(ABI3_VENV)/bin/python -m pytest -q $(ONCE_ONLY)

demo: build
	$(BIN)/python host/demo.py --output out/demo

# The stable-ABI build of the modules, timed beside the per-version one.
BENCH_ABI3 := build/bench/abi3

bench: build
	$(BIN)/python -m pip install --quiet --no-deps --no-build-isolation --upgrade --target $(BENCH_ABI3) \
		--config-settings=build-dir=build/bench/abi3-cmake $(STABLE_ABI) .
	$(BIN)/python bench/bench_estimate.py --abi3 $(BENCH_ABI3)
	$(BIN)/python bench/bench_odds.py
	$(BIN)/python bench/bench_session.py
	$(BIN)/python bench/bench_install.py

clean:
	rm -rf build dist .venv .venv-3.13

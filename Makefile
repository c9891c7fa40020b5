# The two commands of the README.
#   make run   installs the dependencies, builds and starts Pallo
#   make test  installs the dependencies, builds and runs every test (unit and integration)
JOBS ?= $(shell nproc)

.PHONY: run test deps

deps:
	@scripts/phase packages scripts/install-deps

run: deps
	cmake --preset run
	cmake --build --preset run --target pallo
	./build/run/bin/pallo

test: deps
	@scripts/phase configure cmake --preset ci
	@scripts/phase build cmake --build --preset ci -j $(JOBS)
	ctest --preset ci -j $(JOBS)

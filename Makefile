# `make` installs what is missing, configures and builds every build into
# build/bin/; `make test` does the same and runs every test.
.PHONY: all deps configure test bench clean

all: configure
	cmake --build --preset default

deps:
	sh scripts/install-deps

configure: deps
	cmake --preset default >/dev/null

test: all
	ctest --preset default

# Build time, instructions, sizes and suite time, each against its floor.
bench: all
	python3 scripts/bench

clean:
	rm -rf build

# make run   set up, build and start the till beside the demo business server
#            (the till's and the server's data in .demo/)
# make test  set up, build and run every test suite
# make bench set up, build and run the benchmarks (results in bench/RESULTS.md)
# make format  format the C++ files (make test fails on one not formatted)
.PHONY: setup build run test bench format clean

setup:
	scripts/setup

build: setup
	cmake --preset default
	cmake --build --preset default

# Builds the program alone, not the tests and benchmarks that make build adds;
# a later make build or make test goes on from there.
run: setup
	cmake --preset default
	cmake --build --preset default --target quorvanta-pos
	node tests/fake-server/demo.mjs --folder .demo -- ./build/quorvanta-pos

test: build
	scripts/run-tests

# The page figures drive real windows: under Xvfb, without WebKit's sandbox
# (CI containers may lack its user namespaces), as the end-to-end tests do.
bench: build
	./build/bench/qpos_bench --out bench/RESULTS.md
	WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
		dbus-run-session -- node bench/page/run.mjs --out bench/RESULTS.md

format:
	scripts/format-cpp
	cd ui && npm run --silent format

clean:
	rm -rf build build-debug build-release build-asan dist

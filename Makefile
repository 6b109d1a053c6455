# make run   set up, build and start the till
# make test  set up, build and run every test suite
# make bench set up, build and run the benchmarks (results in bench/RESULTS.md)
.PHONY: setup build run test bench format clean

setup:
	scripts/setup

build: setup
	cmake --preset default
	cmake --build --preset default

run: build
	./build/quorvanta-pos

test: build
	scripts/run-tests

bench: build
	./build/bench/qpos_bench --out bench/RESULTS.md

format:
	clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'scripts/*.cpp' 'bench/*.cpp')

clean:
	rm -rf build build-debug build-release dist

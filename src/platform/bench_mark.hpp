#pragma once
// The benchmarks' marks: "qpos-bench-mark {CLOCK_MONOTONIC ns} {name}" on
// standard output at once, which a benchmark reads against the moment it
// started the process. The till prints them only with --bench-echo, the
// benchmarks' bare window always.
#include <time.h>

#include <cstdio>

namespace qpos::platform {

// CLOCK_MONOTONIC in nanoseconds: the X server's key times and node's
// process.hrtime read the same clock.
inline long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

inline void print_bench_mark(const char* name) {
  std::printf("qpos-bench-mark %lld %s\n", monotonic_ns(), name);
  std::fflush(stdout);
}

}  // namespace qpos::platform

#pragma once
// The benchmarks' marks: "qpos-bench-mark {CLOCK_MONOTONIC ns} {name}" on
// standard output at once, which a benchmark reads against the moment it
// started the process. The till prints them only with --bench-echo, the
// benchmarks' bare window always.
#include <time.h>

#include <cstdio>

namespace qpos::platform {

inline void print_bench_mark(const char* name) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("qpos-bench-mark %lld %s\n",
              static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, name);
  std::fflush(stdout);
}

}  // namespace qpos::platform

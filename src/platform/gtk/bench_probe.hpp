#pragma once
// The benchmarks' tooling in the window: a bare channel "qpos_echo" that
// answers each message with itself, marks printed with the time, and a
// UI-thread probe that notes how late a 1 ms timeout fires, so a benchmark
// can see how long the UI thread was kept busy.
#include <glib.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace qpos::platform {

struct StallProbe {
  guint source = 0;
  gint64 start_us = 0;
  gint64 last_us = 0;
  gint64 longest_us = 0;
  gint64 longest_end_us = 0;  // when the longest delay ended, after the start
};

// Prints "qpos-bench-mark {CLOCK_MONOTONIC ns} {name}" at once; the
// benchmarks' bare window prints its marks so too.
inline void print_bench_mark(const char* name) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("qpos-bench-mark %lld %s\n",
              static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, name);
  std::fflush(stdout);
}

// Registers "qpos_echo" on `content`.
void register_bench_echo(WebKitUserContentManager* content, StallProbe& probe);

// Stops the probe if it runs.
void stop_stall_probe(StallProbe& probe);

}  // namespace qpos::platform

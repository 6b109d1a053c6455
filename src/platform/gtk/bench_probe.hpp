#pragma once
// The benchmarks' tooling in the window: a bare channel "qpos_echo" that
// answers each message with itself, marks printed with the time, and a
// UI-thread probe that notes how late a 1 ms timeout fires, so a benchmark
// can see how long the UI thread was kept busy.
#include <glib.h>
#include <webkit2/webkit2.h>

#include "platform/bench_mark.hpp"

namespace qpos::platform {

struct StallProbe {
  guint source = 0;
  gint64 start_us = 0;
  gint64 last_us = 0;
  gint64 longest_us = 0;
  gint64 longest_end_us = 0;  // when the longest delay ended, after the start
};

// Registers "qpos_echo" on `content`.
void register_bench_echo(WebKitUserContentManager* content, StallProbe& probe);

// Stops the probe if it runs.
void stop_stall_probe(StallProbe& probe);

}  // namespace qpos::platform

#pragma once
// A small benchmark harness of our own.
//
// A case is a body run many times: first a few untimed warm-up runs, then a
// number of timed samples. A sample runs the body often enough to last at
// least `min_sample`, so a body of a few nanoseconds is not lost in the
// clock's own cost; its time is divided by the runs it holds. Figures are the
// median, the interquartile range and min..max per run, and for a case
// measured against a baseline, the ratio of the two medians from the same run
// of the program.
//
// Benchmarks register themselves with QPOS_BENCHMARK in their own .cpp file
// under bench/; the runner (main.cpp) runs them in name order.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qpos::bench {

struct Settings {
  std::size_t warmup = 3;
  std::size_t samples = 51;
  std::chrono::nanoseconds min_sample = std::chrono::microseconds(200);
};

// Nanoseconds per run of the body.
struct Stats {
  double median = 0;
  double q1 = 0;
  double q3 = 0;
  double min = 0;
  double max = 0;
  std::size_t samples = 0;
  std::size_t runs_per_sample = 0;
};

Stats measure(const std::function<void()>& body, const Settings& settings);

// Keeps the compiler from dropping a computation whose result is unused.
template <class T>
inline void keep(const T& value) {
  asm volatile("" : : "r"(&value) : "memory");
}

struct Figure {
  std::string name;
  std::optional<std::string> baseline;  // none for a baseline itself
  Stats stats;
  double ratio = 1.0;  // median over the baseline's median
};

// One benchmark's cases and notes, in the order they were measured.
class Group {
 public:
  Group(std::string name, Settings settings) : name_(std::move(name)), settings_(settings) {}

  // A case others of this group are compared with.
  const Stats& baseline(const std::string& name, const std::function<void()>& body);
  // A case and its ratio to the baseline of that name, measured before.
  const Stats& against(const std::string& name, const std::string& baseline,
                       const std::function<void()>& body);
  // A line of context printed under the figures (what is measured, how).
  void note(std::string text) { notes_.push_back(std::move(text)); }
  // A line saying whether the case's ratio to its baseline is at most
  // `limit`, and when it is not, `why` (what profiling found).
  void goal(const std::string& name, double limit, const std::string& why = "");
  // A failure that stops the benchmark; reported in place of figures.
  void failed(std::string text) { failure_ = std::move(text); }

  const std::string& name() const { return name_; }
  const std::vector<Figure>& figures() const { return figures_; }
  const std::vector<std::string>& notes() const { return notes_; }
  const std::vector<std::string>& goals() const { return goals_; }
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  std::string name_;
  Settings settings_;
  std::vector<Figure> figures_;
  std::vector<std::string> notes_;
  std::vector<std::string> goals_;
  std::optional<std::string> failure_;
};

struct Benchmark {
  std::string name;
  Settings settings;
  std::function<void(Group&)> run;
};

// The benchmarks registered so far.
std::vector<Benchmark>& registry();

struct Registration {
  Registration(std::string name, Settings settings, std::function<void(Group&)> run) {
    registry().push_back({std::move(name), settings, std::move(run)});
  }
};

// "1.23 µs": a duration in nanoseconds in the largest unit that keeps it >= 1.
std::string format_duration(double nanoseconds);

}  // namespace qpos::bench

#define QPOS_BENCH_CONCAT2(a, b) a##b
#define QPOS_BENCH_CONCAT(a, b) QPOS_BENCH_CONCAT2(a, b)

// QPOS_BENCHMARK("name", settings, [](qpos::bench::Group& group) { ... });
// Settings with commas go in parentheses.
#define QPOS_BENCHMARK(name, settings, ...)                                                       \
  static const ::qpos::bench::Registration QPOS_BENCH_CONCAT(qpos_bench_registration_, __LINE__)( \
      name, settings, __VA_ARGS__)

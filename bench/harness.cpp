/*
 * Times a body by running it in batches, and turns the sorted times per run into a median,
 * quartiles and extremes. A group collects these figures in order; a compared case looks up its
 * baseline's median by name, and a goal then looks up that case's ratio, so baseline, comparison
 * and goal must be called in that order. The registry holds the benchmarks that the runner picks
 * up, and the duration formatter makes their times readable.
 */
#include "harness.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qpos::bench {

namespace {

using Clock = std::chrono::steady_clock;

// The clock is read once around the whole batch, so its cost is spread over all the runs.
double nanoseconds_of(const std::function<void()>& body, std::size_t runs) {
  const auto start = Clock::now();
  for (std::size_t i = 0; i < runs; ++i) body();
  const auto elapsed = Clock::now() - start;
  return std::chrono::duration<double, std::nano>(elapsed).count();
}

// Linear interpolation between closest ranks, on sorted values.
double quantile(const std::vector<double>& sorted, double q) {
  // Needs at least one value. For 10, 20, 30, 40 and q = 0.25 the position is 0.75, which gives 10
  // + 10 * 0.75 = 17.5.
  const double position = q * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(position));
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  return sorted[below] + (sorted[above] - sorted[below]) * (position - static_cast<double>(below));
}

}  // namespace

Stats measure(const std::function<void()>& body, const Settings& settings) {
  // The fastest warm-up run sets the batch size, as a slow first run would make the batches too
  // short.
  double warm = nanoseconds_of(body, 1);
  for (std::size_t i = 1; i < settings.warmup; ++i) warm = std::min(warm, nanoseconds_of(body, 1));
  const double wanted = static_cast<double>(settings.min_sample.count());
  // A minimum of 200 µs and a warm-up time of 30 µs give 7 runs. Times under 1 ns count as 1 ns,
  // which avoids a division by zero.
  const auto runs =
      static_cast<std::size_t>(std::max(1.0, std::ceil(wanted / std::max(warm, 1.0))));

  std::vector<double> per_run;
  per_run.reserve(settings.samples);
  for (std::size_t i = 0; i < std::max<std::size_t>(settings.samples, 1); ++i) {
    per_run.push_back(nanoseconds_of(body, runs) / static_cast<double>(runs));
  }
  std::sort(per_run.begin(), per_run.end());
  return Stats{quantile(per_run, 0.5),
               quantile(per_run, 0.25),
               quantile(per_run, 0.75),
               per_run.front(),
               per_run.back(),
               per_run.size(),
               runs};
}

const Stats& Group::baseline(const std::string& name, const std::function<void()>& body) {
  figures_.push_back(Figure{name, std::nullopt, measure(body, settings_)});
  // The reference holds only until the next case is added, since the vector may then move its
  // figures.
  return figures_.back().stats;
}

const Stats& Group::against(const std::string& name, const std::string& baseline,
                            const std::function<void()>& body) {
  const auto base = std::find_if(figures_.begin(), figures_.end(),
                                 [&](const Figure& f) { return f.name == baseline; });
  const double base_median = base == figures_.end() ? 0 : base->stats.median;
  if (base == figures_.end()) failed("no baseline named " + baseline + " before " + name);
  Figure figure{name, baseline, measure(body, settings_)};
  // A ratio of 0 stands for a missing or zero baseline median.
  figure.ratio = base_median > 0 ? figure.stats.median / base_median : 0;
  figures_.push_back(std::move(figure));
  return figures_.back().stats;
}

void Group::goal(const std::string& name, double limit, const std::string& why) {
  const auto figure = std::find_if(figures_.begin(), figures_.end(),
                                   [&](const Figure& f) { return f.name == name; });
  // Baselines and unknown names have no ratio to judge, so they add no line.
  if (figure == figures_.end() || !figure->baseline) return;
  const bool met = figure->ratio <= limit;
  char text[256];
  std::snprintf(text, sizeof text, "Goal for %s: ≤ %g× %s; measured %.2f×: **%s**", name.c_str(),
                limit, figure->baseline->c_str(), figure->ratio, met ? "met" : "missed");
  goals_.push_back(std::string(text) + (!met && !why.empty() ? ". " + why : ""));
}

std::vector<Benchmark>& registry() {
  // Built on the first call, so registrations that run before main() find it ready whatever the
  // order of the source files.
  static std::vector<Benchmark> benchmarks;
  return benchmarks;
}

std::string format_duration(double nanoseconds) {
  struct Unit {
    double size;
    const char* name;
  };
  static constexpr Unit kUnits[] = {{1e9, "s"}, {1e6, "ms"}, {1e3, "µs"}, {1, "ns"}};
  for (const Unit& unit : kUnits) {
    // 1500 ns is shown as "1.5 µs". The last unit accepts whatever is left, so 0.4 stays "0.4 ns".
    if (nanoseconds >= unit.size || unit.size == 1) {
      char text[32];
      std::snprintf(text, sizeof text, "%.3g %s", nanoseconds / unit.size, unit.name);
      return text;
    }
  }
  return {};
}

}  // namespace qpos::bench

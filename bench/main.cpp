// The benchmark runner: runs every registered benchmark (or those named with
// --only) and prints the figures as Markdown, also to --out FILE when given.
#include <sched.h>
#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"

namespace {

using qpos::bench::Figure;
using qpos::bench::format_duration;
using qpos::bench::Group;

struct Options {
  std::string out;
  std::vector<std::string> only;
  bool list = false;
};

// Printed by main() whenever read_options() returns false.
const char* const kUsage =
    "usage: qpos_bench [--out FILE] [--only NAME]... [--list]\n"
    "  --out FILE   also write the results (Markdown) to FILE\n"
    "  --only NAME  run only the benchmark NAME (may be given again)\n"
    "  --list       name the benchmarks and stop\n";

// Fills the options from left to right: a second --out replaces the first, while each --only adds
// a name.
bool read_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The check for a following argument makes a trailing --out or --only without its value fall
    // through to the failure at the end.
    if (arg == "--out" && i + 1 < argc) {
      options.out = argv[++i];
    } else if (arg == "--only" && i + 1 < argc) {
      options.only.emplace_back(argv[++i]);
    } else if (arg == "--list") {
      options.list = true;
    } else {
      return false;
    }
  }
  return true;
}

// What nproc answers: the processors this process may run on.
int core_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // A failed call gives 0, which then appears in the report as the core count.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("model name")) {
      const auto colon = line.find(':');
      // The line has the form "model name : X"; skipping the spaces after the colon leaves just X.
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
    }
  }
  // Some processors' cpuinfo has no such line; the architecture name, such as aarch64, stands in
  // for the model.
  utsname name{};
  return ::uname(&name) == 0 ? name.machine : "unknown";
}

// The 1, 5 and 15 minute load averages: other work on the machine shows in
// every figure.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  // Reads just the first three fields of the line; if one is missing, the whole answer is
  // "unknown".
  if (!(in >> one >> five >> fifteen)) return "unknown";
  return one + ", " + five + ", " + fifteen;
}

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc);
  return text;
}

// A figure without a baseline name is itself a baseline. Otherwise the text reads, for example,
// "1.15× library reader, batch".
std::string ratio_text(const Figure& figure) {
  if (!figure.baseline) return "baseline";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f× %s", figure.ratio, figure.baseline->c_str());
  return text;
}

// Writes one Markdown section: the table first, then the failure, the goals and the notes. The
// blank lines matter, as they end the table and the list before the next heading.
void write_group(std::ostream& out, const Group& group) {
  out << "## " << group.name() << "\n\n";
  if (!group.figures().empty()) {
    out << "| case | median | q1..q3 | min..max | samples × runs | ratio |\n"
        << "|---|---:|---:|---:|---:|---|\n";
    for (const Figure& f : group.figures()) {
      const auto& s = f.stats;
      out << "| " << f.name << " | " << format_duration(s.median) << " | " << format_duration(s.q1)
          << "..." << format_duration(s.q3) << " | " << format_duration(s.min) << "..."
          << format_duration(s.max) << " | " << s.samples << " × " << s.runs_per_sample << " | "
          << ratio_text(f) << " |\n";
    }
    out << "\n";
  }
  // Cases measured before the failure stay in the table above it.
  if (group.failure()) out << "**Failed:** " << *group.failure() << "\n\n";
  for (const std::string& goal : group.goals()) out << "- " << goal << "\n";
  for (const std::string& note : group.notes()) out << "- " << note << "\n";
  if (!group.notes().empty() || !group.goals().empty()) out << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!read_options(argc, argv, options)) {
    std::cerr << kUsage;
    return 2;
  }
  // A copy, so sorting leaves the registry itself in the order of registration.
  auto benchmarks = qpos::bench::registry();
  std::sort(benchmarks.begin(), benchmarks.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  // Stops before anything is measured, and lists every benchmark even when --only is given.
  if (options.list) {
    for (const auto& benchmark : benchmarks) std::cout << benchmark.name << "\n";
    return 0;
  }

  std::ostringstream report;
  report << "# Benchmark results\n\n"
         << "- Date: " << utc_now() << "\n"
         << "- Machine: " << core_count() << " cores (nproc), " << cpu_model() << "\n"
         << "- Load average at start: " << load_average() << "\n"
         << "- Build: " << QPOS_BENCH_BUILD_TYPE << ", " << __VERSION__ << "\n\n"
         << "Times are per run of a case: the median, the interquartile range (q1...q3) and "
            "min...max over the samples. The ratio is the case's median over its baseline's "
            "median, both measured in this run.\n\n";
  bool all_ran = true;
  for (const auto& benchmark : benchmarks) {
    // Without --only everything runs. The names select but do not order: the run keeps the sorted
    // order.
    if (!options.only.empty() &&
        std::find(options.only.begin(), options.only.end(), benchmark.name) == options.only.end()) {
      continue;
    }
    // Progress goes to stderr, so stdout holds nothing but the sections and can be redirected as
    // Markdown.
    std::cerr << "running " << benchmark.name << "...\n";
    Group group(benchmark.name, benchmark.settings);
    benchmark.run(group);
    // One failed group does not stop the others; it only changes the exit status at the end.
    all_ran = all_ran && !group.failure();
    std::ostringstream section;
    write_group(section, group);
    // Each section is printed as soon as its benchmark ends, so a long run shows results early.
    // The heading with date and machine goes into the report alone, and so only into the --out
    // file.
    std::cout << section.str() << std::flush;
    report << section.str();
  }
  if (!options.out.empty()) {
    std::ofstream file(options.out, std::ios::binary | std::ios::trunc);
    file << report.str();
    // A file that could not be opened is caught here as well, because writing to it leaves the
    // stream in a failed state.
    if (!file) {
      std::cerr << "qpos_bench: cannot write " << options.out << "\n";
      return 1;
    }
  }
  // The status is 1 when any benchmark failed, so a script can tell without reading the report;
  // wrong options give 2.
  return all_ran ? 0 : 1;
}

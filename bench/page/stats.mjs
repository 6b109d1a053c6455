// Figures for the page benchmarks, in the form qpos_bench writes its own:
// median, interquartile range, min..max, and the ratio of two medians
// measured in the same run.

function quantile(sorted, q) {
  const position = q * (sorted.length - 1);
  const below = Math.floor(position);
  const above = Math.min(below + 1, sorted.length - 1);
  return sorted[below] + (sorted[above] - sorted[below]) * (position - below);
}

/** Median, quartiles and extremes of some samples. */
export function summarise(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  return {
    median: quantile(sorted, 0.5),
    q1: quantile(sorted, 0.25),
    q3: quantile(sorted, 0.75),
    p95: quantile(sorted, 0.95),
    min: sorted[0],
    max: sorted[sorted.length - 1],
    samples: sorted.length,
  };
}

/** "1.23 ms" from milliseconds, in the largest unit that keeps it >= 1. */
export function formatMs(ms) {
  // A difference of clocks in whole microseconds leaves rounding dust.
  if (Math.abs(ms) < 1e-6) return "0 ns";
  const units = [
    [1000, "s"],
    [1, "ms"],
    [1e-3, "µs"],
    [1e-6, "ns"],
  ];
  for (const [size, name] of units) {
    if (Math.abs(ms) >= size || name === "ns") return `${Number((ms / size).toPrecision(3))} ${name}`;
  }
  return String(ms);
}

/** "12.3 MiB" from bytes. */
export function formatBytes(bytes) {
  return `${(bytes / 1048576).toFixed(1)} MiB`;
}

/**
 * One benchmark section: cases measured against a baseline of the same run,
 * notes, and the goals each case is held to.
 */
export class Section {
  constructor(name, { unit = "time" } = {}) {
    this.name = name;
    this.format = unit === "bytes" ? formatBytes : formatMs;
    this.rows = [];
    this.notes = [];
    this.goals = [];
    this.failure = null;
  }

  add(name, samples, { baseline = null, runs = 1 } = {}) {
    const stats = summarise(samples);
    const base = baseline ? this.rows.find((row) => row.name === baseline) : null;
    if (baseline && !base) throw new Error(`no baseline named ${baseline} before ${name}`);
    const row = { name, stats, runs, baseline, ratio: base ? stats.median / base.stats.median : 1 };
    this.rows.push(row);
    return row;
  }

  note(text) {
    this.notes.push(text);
  }

  /**
   * A line saying whether `name`'s ratio to its baseline is at most `limit`;
   * `why` (measured in this run) follows a miss.
   */
  goal(name, limit, why = "") {
    const row = this.rows.find((r) => r.name === name);
    if (!row) return;
    const met = row.ratio <= limit;
    const by = met ? "" : `, ${((row.ratio / limit - 1) * 100).toFixed(0)}% over the goal`;
    this.goals.push(
      `Goal for ${name}: ≤ ${limit}× ${row.baseline}; measured ${row.ratio.toFixed(2)}×: ` +
        `**${met ? "met" : "missed"}**${by}${!met && why ? `. ${why}` : ""}`,
    );
    return met;
  }

  /**
   * A line saying whether a statistic of `name`'s samples ("p95", "median"
   * or "max") is at most `limitMs`; `why` (measured in this run) follows a miss.
   */
  goalAtMost(name, statistic, limitMs, why = "") {
    const row = this.rows.find((r) => r.name === name);
    if (!row) return;
    const value = row.stats[statistic];
    const met = value <= limitMs;
    const label = { p95: "95th percentile", median: "median", max: "longest" }[statistic] ?? statistic;
    const by = met ? "" : `, ${this.format(value - limitMs)} (${(value / limitMs).toFixed(2)}×) over the goal`;
    this.goals.push(
      `Goal for ${name}: ${label} ≤ ${this.format(limitMs)}; measured ${this.format(value)}: ` +
        `**${met ? "met" : "missed"}**${by}${!met && why ? `. ${why}` : ""}`,
    );
    return met;
  }

  markdown() {
    const f = this.format;
    const lines = [`## ${this.name}`, ""];
    if (this.rows.length > 0) {
      lines.push("| case | median | q1..q3 | min..max | samples × runs | ratio |", "|---|---:|---:|---:|---:|---|");
      for (const { name, stats: s, runs, baseline, ratio } of this.rows) {
        const ratioText = baseline ? `${ratio.toFixed(2)}× ${baseline}` : "baseline";
        lines.push(
          `| ${name} | ${f(s.median)} | ${f(s.q1)}...${f(s.q3)} | ${f(s.min)}...${f(s.max)} | ${s.samples} × ${runs} | ${ratioText} |`,
        );
      }
      lines.push("");
    }
    if (this.failure) lines.push(`**Failed:** ${this.failure}`, "");
    for (const goal of this.goals) lines.push(`- ${goal}`);
    for (const note of this.notes) lines.push(`- ${note}`);
    if (this.goals.length + this.notes.length > 0) lines.push("");
    return lines.join("\n") + "\n";
  }
}

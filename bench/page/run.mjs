// The page benchmarks' runner, run by `make bench` after qpos_bench (under
// Xvfb): each figure against its baseline from the same run, appended as
// Markdown to the results file qpos_bench wrote.
//
// usage: node bench/page/run.mjs [--out FILE] [--only bridge|start|memory|answer|refresh|search|scan|freeze|drain|backlog]...
import { spawnSync } from "node:child_process";
import { appendFileSync, writeSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { answerMemory } from "./answer.mjs";
import { bridgeRoundTrip } from "./bridge.mjs";
import { backlogOverALink } from "./backlog.mjs";
import { outboxDrain } from "./drain.mjs";
import { freezeProbe } from "./freeze.mjs";
import { idleMemory } from "./memory.mjs";
import { catalogueRefresh } from "./refresh.mjs";
import { scanToCart } from "./scan.mjs";
import { searchAsYouType } from "./search.mjs";
import { Section } from "./stats.mjs";
import { coldStart } from "./startup.mjs";

// Each goal line judges a figure of this run; a figure that misses says
// where its time or memory went in the notes its benchmark measured.
const benchmarks = [
  {
    name: "bridge",
    run: bridgeRoundTrip,
    goals: (s) => {
      s.goal("get_printer_settings, one at a time", 1.15);
      s.goal("get_printer_settings, 100 in flight (per call)", 1.3);
    },
  },
  {
    name: "start",
    run: coldStart,
    goals: (s) => {
      s.goal("till: spawn to its own content painted", 1.2);
      s.goal("till: spawn to the sign-in screen painted", 1.5);
    },
  },
  {
    name: "memory",
    run: idleMemory,
    goals: (s) => {
      s.goal("till at the till screen, 50,000 items, idle after start", 1.5);
      s.goal("till after 5 refreshes of 50,000 items, idle", 1.5);
    },
  },
  {
    name: "answer",
    run: answerMemory,
    goals: (s) => {
      for (const kind of ["letters", "bytes not UTF-8", "control bytes"]) {
        s.goal(`shell: ${kind}, at the limit`, 2.2);
        s.goal(`page: ${kind}, at the limit`, 3.2);
      }
    },
  },
  {
    name: "refresh",
    run: catalogueRefresh,
    goals: (s) => s.goal("the till's refresh, press to the button back", 3),
  },
  {
    name: "search",
    run: searchAsYouType,
    goals: (s) => {
      for (const pace of [80, 30]) {
        for (const kind of ["common", "rare", "missing"]) {
          s.goalAtMost(`${pace} ms a key: keystroke to painted tiles, ${kind} term`, "p95", 50);
        }
      }
      for (const kind of ["common", "rare", "missing"]) {
        s.goalAtMost(`30 ms a key: keystroke to painted tiles, ${kind} term, while a refresh's batch runs`, "p95", 50);
      }
    },
  },
  {
    name: "scan",
    run: scanToCart,
    goals: (s) => {
      s.goalAtMost("Enter to the painted line, cart of 1", "p95", 33);
      s.goalAtMost("Enter to the painted line, cart of 30", "p95", 33);
      s.goalAtMost("Enter to the painted line, cart of 100", "p95", 50);
      s.goalAtMost("till: a key of a scan handled", "p95", 4);
      s.goalAtMost("burst of 10: the last line after its Enter", "p95", 100);
      s.goalAtMost("Enter to the painted line, while a refresh's batch runs", "p95", 33);
    },
  },
  {
    name: "freeze",
    run: freezeProbe,
    goals: (s) => {
      s.goalAtMost("page: longest gap between frames, during a refresh", "max", 50);
      s.goalAtMost("shell: longest delay of a 1 ms timeout, during a refresh", "max", 50);
    },
  },
  {
    name: "drain",
    run: outboxDrain,
    goals: (s) => s.goal("till outbox drain (per sale)", 2, s.whereTheTimeGoes),
  },
  {
    name: "backlog",
    run: backlogOverALink,
    goals: (s) =>
      s.goal(
        "till outbox drain of 1,000 sales (total, from ready to the last held)",
        1.5,
        "See the per-sale rows and the notes for where the time goes",
      ),
  },
];

/** Runs one benchmark here and answers its Markdown; a failure is reported in the section. */
async function runOne(benchmark) {
  let section;
  try {
    section = await benchmark.run();
    benchmark.goals(section);
  } catch (error) {
    section = new Section(`page: ${benchmark.name}`);
    section.failure = String(error?.stack ?? error)
      .split("\n")
      .slice(0, 3)
      .join(" ");
  }
  return { text: section.markdown(), failed: Boolean(section.failure) };
}

const args = process.argv.slice(2);
// The descriptor a benchmark's process writes its report to.
const REPORT_FD = 3;
if (args[0] === "--child") {
  // One benchmark in a fresh Node process: the test double and the harness
  // run in this process, so a figure must not inherit the heap and the
  // garbage of the benchmarks before it. Its report goes out on its own
  // descriptor: what the windows it starts print goes to standard output.
  const benchmark = benchmarks.find((entry) => entry.name === args[1]);
  if (!benchmark) process.exit(2);
  const { text, failed } = await runOne(benchmark);
  writeSync(REPORT_FD, text);
  process.exit(failed ? 1 : 0);
}

let out = null;
const only = [];
for (let i = 0; i < args.length; i += 1) {
  if (args[i] === "--out") out = args[++i];
  else if (args[i] === "--only") only.push(args[++i]);
  else {
    console.error("usage: node bench/page/run.mjs [--out FILE] [--only NAME]...");
    process.exit(2);
  }
}

let failed = false;
for (const benchmark of benchmarks) {
  if (only.length > 0 && !only.includes(benchmark.name)) continue;
  console.error(`running page ${benchmark.name}...`);
  // The windows' own output (a till's benchmark marks) goes to standard
  // error, never into the report.
  const child = spawnSync(process.execPath, [fileURLToPath(import.meta.url), "--child", benchmark.name], {
    stdio: ["ignore", 2, "inherit", "pipe"],
    maxBuffer: 64 * 1024 * 1024,
  });
  let text = child.output?.[REPORT_FD]?.toString() ?? "";
  if (child.status !== 0) {
    failed = true;
    if (!text.includes("## page:")) {
      const section = new Section(`page: ${benchmark.name}`);
      section.failure = `the benchmark's process ended with ${child.status ?? child.signal}`;
      text = section.markdown();
    }
  }
  process.stdout.write(text);
  if (out) appendFileSync(out, text);
}
process.exit(failed ? 1 : 0);

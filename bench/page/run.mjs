// The page benchmarks' runner, run by `make bench` after qpos_bench (under
// Xvfb): each figure against its baseline from the same run, appended as
// Markdown to the results file qpos_bench wrote.
//
// usage: node bench/page/run.mjs [--out FILE] [--only bridge|start|memory|refresh|search|drain|backlog]...
import { spawnSync } from "node:child_process";
import { appendFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { bridgeRoundTrip } from "./bridge.mjs";
import { backlogOverALink } from "./backlog.mjs";
import { outboxDrain } from "./drain.mjs";
import { idleMemory } from "./memory.mjs";
import { catalogueRefresh } from "./refresh.mjs";
import { searchAsYouType } from "./search.mjs";
import { Section } from "./stats.mjs";
import { coldStart } from "./startup.mjs";

const benchmarks = [
  {
    name: "bridge",
    run: bridgeRoundTrip,
    goals: (s) => {
      s.goal(
        "get_printer_settings, one at a time",
        1.15,
        "One at a time the round trip is mostly process hops and main-loop wake-ups in both cases; the command adds the same UI-thread work as below (about 30 µs a call on this machine), which is 10-20% of a 0.2 ms round trip; the quartiles of the two cases overlap widely on a machine this loaded, so the ratio moves between runs (1.01× to 1.18× seen)",
      );
      s.goal(
        "get_printer_settings, 100 in flight (per call)",
        1.15,
        "With 100 calls in flight the shell's UI thread is the bottleneck, so each microsecond of its work per call shows in full; perf of that thread (4,000 Hz, 4 s of each kind) puts it at about 33 µs a call for the echo (the channel's own cost: IPC, JSC value (de)serialisation, main-loop wake-ups) and about 61 µs for the command: the JSC string copied out as UTF-8 and parsed with nlohmann (request and the args copy), the router, the command's getenv, path building and two stat() calls (create_directories on the app-data folder, then the settings file; system calls are dear on this paravirtualised kernel), the reply envelope built and dumped, a PendingReply, two shared_ptrs and std::functions allocated, and a new JSC string made for the answer",
      );
    },
  },
  {
    name: "start",
    run: coldStart,
    goals: (s) => {
      s.goal("till: spawn to first frame", 1.2);
      s.goal("till: spawn to sign-in screen", 1.5);
    },
  },
  {
    name: "memory",
    run: idleMemory,
    goals: (s) =>
      s.goal(
        "till at the till screen, 50,000 items, idle",
        1.3,
        "Most of the excess is in the web process, whose anonymous memory is three to four times the bare one's: the React page, and the JavaScript heap that held the 50,000-item bootstrap answer, its 100,000 statements and their JSON text, which JavaScriptCore does not hand back at once. The till's own process holds 50 to 70 MiB more than the bare window: the catalogue refresh travels as one batch whose SQL texts are sent once each, read by the SQL service on its own thread straight from the parsed message, and its heap is handed back to the system afterwards (malloc_trim); what it keeps is SQLite's page cache, the HTTP answer's remains and the freed heap shown below",
      ),
  },
  {
    name: "refresh",
    run: catalogueRefresh,
    goals: (s) =>
      s.goal(
        "replaceCatalog from the page",
        3,
        "The SQL itself is about as fast as the baseline; the rest is the JSON seam (see where the time goes, below). The page checks the answer and builds 50,052 statements, sent as one batch in which each distinct SQL text travels once and each statement is its text's index and its values (about 3 MB of JSON); the shell parses that text into an nlohmann DOM on its UI thread (the window is blocked for that parse, a few tenths of a second), the SQL service reads and runs it on the connection's thread and answers two flat lists of outcomes. perf of the shell puts most of what remains in allocation: half a million values allocated one by one and freed, and page faults on memory the previous refresh handed back to the system (malloc_trim, kept for the idle memory figure)",
      ),
  },
  {
    name: "search",
    run: searchAsYouType,
    // Reported only: no goal is set for this figure.
    goals: () => {},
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
    section.failure = String(error?.stack ?? error).split("\n").slice(0, 3).join(" ");
  }
  return { text: section.markdown(), failed: Boolean(section.failure) };
}

const args = process.argv.slice(2);
if (args[0] === "--child") {
  // One benchmark in a fresh Node process: the test double and the harness
  // run in this process, so a figure must not inherit the heap and the
  // garbage of the benchmarks before it.
  const benchmark = benchmarks.find((entry) => entry.name === args[1]);
  if (!benchmark) process.exit(2);
  const { text, failed } = await runOne(benchmark);
  process.stdout.write(text);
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
  const child = spawnSync(process.execPath, [fileURLToPath(import.meta.url), "--child", benchmark.name], {
    stdio: ["ignore", "pipe", "inherit"],
    maxBuffer: 64 * 1024 * 1024,
  });
  let text = child.stdout?.toString() ?? "";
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

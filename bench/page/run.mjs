// The page benchmarks' runner, run by `make bench` after qpos_bench (under
// Xvfb): each figure against its baseline from the same run, appended as
// Markdown to the results file qpos_bench wrote.
//
// usage: node bench/page/run.mjs [--out FILE] [--only bridge|start|memory|refresh]...
import { appendFileSync } from "node:fs";
import { bridgeRoundTrip } from "./bridge.mjs";
import { idleMemory } from "./memory.mjs";
import { catalogueRefresh } from "./refresh.mjs";
import { Section } from "./stats.mjs";
import { coldStart } from "./startup.mjs";

const benchmarks = [
  {
    name: "bridge",
    run: bridgeRoundTrip,
    goals: (s) => {
      s.goal("get_printer_settings, one at a time", 1.15);
      s.goal("get_printer_settings, 100 in flight (per call)", 1.15);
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
    goals: (s) => s.goal("till at the till screen, 50,000 items, idle", 1.3),
  },
  {
    name: "refresh",
    run: catalogueRefresh,
    goals: (s) => s.goal("replaceCatalog from the page", 3),
  },
];


const args = process.argv.slice(2);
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
  let section;
  try {
    section = await benchmark.run();
    benchmark.goals(section);
  } catch (error) {
    failed = true;
    section = new Section(`page: ${benchmark.name}`);
    section.failure = String(error?.stack ?? error).split("\n").slice(0, 3).join(" ");
  }
  const text = section.markdown();
  process.stdout.write(text);
  if (out) appendFileSync(out, text);
}
process.exit(failed ? 1 : 0);

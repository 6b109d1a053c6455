// Memory: the proportional set size (Pss of /proc/PID/smaps_rollup, summed)
// of the till's whole process tree, the web view's processes included, idle
// at the till screen with a 50,000-item catalogue, against the bare window
// idle after its first frame.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Section, formatBytes } from "./stats.mjs";
import { bareWindowBinary, pssOf, sleep, spawnWindow, tillUnderDriver, tillWithBigCatalogue, treePss } from "./till.mjs";

const ITEMS = 50_000;
const SETTLE_MS = 15_000;
const READINGS = 5;
const READING_GAP_MS = 2_000;
const BARE_RUNS = 3;

async function readings(pid) {
  const totals = [];
  let last = null;
  for (let i = 0; i < READINGS; i += 1) {
    last = treePss(pid);
    totals.push(last.total);
    await sleep(READING_GAP_MS);
  }
  return { totals, last };
}

function byProcess(parts) {
  const sums = new Map();
  for (const { command, pss, anon } of parts) {
    const sum = sums.get(command) ?? { pss: 0, anon: 0 };
    sums.set(command, { pss: sum.pss + pss, anon: sum.anon + anon });
  }
  return [...sums]
    .map(([command, { pss, anon }]) => `${command} ${formatBytes(pss)} (${formatBytes(anon)} of it anonymous)`)
    .join(", ");
}

// Where the till's tree holds more than the bare window's, by kind of
// process: the web process, the network process and the window process
// (the shell, or the bare window's own).
function excess(bareParts, tillParts) {
  const kindOf = (command) =>
    command.startsWith("WebKitWebProces") ? "web process" : command.startsWith("WebKitNetwork") ? "network process" : "window's own process";
  const sums = (parts) => {
    const map = new Map();
    for (const { command, pss, anon } of parts) {
      const sum = map.get(kindOf(command)) ?? { pss: 0, anon: 0 };
      map.set(kindOf(command), { pss: sum.pss + pss, anon: sum.anon + anon });
    }
    return map;
  };
  const bare = sums(bareParts);
  const till = sums(tillParts);
  const lines = [...till].map(([kind, { pss, anon }]) => {
    const base = bare.get(kind) ?? { pss: 0, anon: 0 };
    return `${kind} ${formatBytes(pss - base.pss)} (${formatBytes(anon - base.anon)} of it anonymous)`;
  });
  return `What the till holds beyond the bare window, by process (last readings): ${lines.join(", ")}.`;
}

// How much of the shell's memory is free heap that malloc keeps: the same
// reading after malloc_trim(0) in the shell (through gdb, when present).
function afterMallocTrim(pid) {
  try {
    execFileSync("gdb", ["-p", String(pid), "-batch", "-nx", "-ex", "call (int) malloc_trim(0)"], {
      stdio: "ignore",
      timeout: 60_000,
    });
    return pssOf(pid);
  } catch {
    return null;
  }
}

export async function idleMemory() {
  const section = new Section("page: memory, idle", { unit: "bytes" });
  const bareData = mkdtempSync(join(tmpdir(), "qpos-bench-bare-"));
  const bare = [];
  let bareLast = null;
  try {
    for (let run = 0; run < BARE_RUNS; run += 1) {
      const window = spawnWindow(bareWindowBinary, [bareData, "--idle"]);
      await window.mark("first-frame");
      await sleep(SETTLE_MS);
      const { totals, last } = await readings(window.child.pid);
      bare.push(...totals);
      bareLast = last;
      await window.stop();
      await sleep(500);
    }
  } finally {
    rmSync(bareData, { recursive: true, force: true });
  }

  const { server, home, till } = await tillWithBigCatalogue({
    items: ITEMS,
    version: "memory",
    folderPrefix: "qpos-bench-memory-",
  });
  try {
    await sleep(SETTLE_MS);
    const tillPid = tillUnderDriver(till.driverPid);
    const { totals, last } = await readings(tillPid);
    section.add("bare window, idle", bare, { runs: 1 });
    section.add("till at the till screen, 50,000 items, idle", totals, { baseline: "bare window, idle" });
    section.note(excess(bareLast.parts, last.parts));
    section.note(`Bare window by process: ${byProcess(bareLast.parts)}.`);
    section.note(`Till by process: ${byProcess(last.parts)}.`);
    const shellBefore = pssOf(tillPid);
    const trimmed = afterMallocTrim(tillPid);
    if (trimmed !== null) {
      section.note(
        `The till's own process (quorvanta-pos) holds ${formatBytes(shellBefore)}; after malloc_trim(0) in it (through gdb, after the readings) ${formatBytes(trimmed)}: the difference is freed heap that glibc's allocator kept.`,
      );
    }
    section.note(
      `Readings ${READING_GAP_MS / 1000} s apart, ${SETTLE_MS / 1000} s after the screen settled: ${READINGS} of one till (activated against the test double, which served the ${ITEMS}-item catalogue with ${ITEMS} barcodes to its first bootstrap; a cashier signed in; the till screen shows the first tiles), ${READINGS} of each of ${BARE_RUNS} bare windows. The till runs under WebKitWebDriver (--automation) to be signed in; the driver itself is not counted.`,
    );
    return section;
  } finally {
    await till.stop();
    await server.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

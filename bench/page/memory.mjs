// Memory: the private memory (Private_Clean + Private_Dirty of
// /proc/PID/smaps_rollup, summed) of the till's whole process tree, the web
// view's processes included, idle at the till screen with a 50,000-item
// catalogue after start and again after five refreshes, against the bare
// window idle after its first frame.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PRESS_REFRESH } from "./refresh-press.mjs";
import { Section, formatBytes } from "./stats.mjs";
import {
  bareWindowBinary,
  privateOf,
  sleep,
  spawnWindow,
  tillUnderDriver,
  tillWithBigCatalogue,
  treePrivate,
} from "./till.mjs";

const ITEMS = 50_000;
const SETTLE_MS = 15_000;
const READINGS = 5;
const READING_GAP_MS = 2_000;
const BARE_RUNS = 3;
const REFRESHES = 5;

async function readings(pid) {
  const totals = [];
  let last = null;
  for (let i = 0; i < READINGS; i += 1) {
    last = treePrivate(pid);
    totals.push(last.total);
    await sleep(READING_GAP_MS);
  }
  return { totals, last };
}

const kindOf = (command) =>
  command.startsWith("WebKitWebProces")
    ? "web process"
    : command.startsWith("WebKitNetwork")
      ? "network process"
      : "window's own process";

function byKind(parts) {
  const sums = new Map();
  for (const { command, bytes, anon, clean } of parts) {
    const sum = sums.get(kindOf(command)) ?? { bytes: 0, anon: 0, clean: 0 };
    sums.set(kindOf(command), { bytes: sum.bytes + bytes, anon: sum.anon + anon, clean: sum.clean + clean });
  }
  return sums;
}

function describe(parts) {
  return [...byKind(parts)]
    .map(
      ([kind, { bytes, anon, clean }]) =>
        `${kind} ${formatBytes(bytes)} (${formatBytes(anon)} anonymous mapped, ${formatBytes(clean)} clean pages of files no other process maps)`,
    )
    .join(", ");
}

// Where the till's tree holds more than the bare window's, by kind of process.
function excess(bareParts, tillParts) {
  const bare = byKind(bareParts);
  return [...byKind(tillParts)]
    .map(([kind, { bytes }]) => `${kind} ${formatBytes(bytes - (bare.get(kind)?.bytes ?? 0))}`)
    .join(", ");
}

// How much of the shell's memory is free heap that malloc keeps: the same
// reading after malloc_trim(0) in the shell (through gdb, when present).
function afterMallocTrim(pid) {
  try {
    execFileSync("gdb", ["-p", String(pid), "-batch", "-nx", "-ex", "call (int) malloc_trim(0)"], {
      stdio: "ignore",
      timeout: 60_000,
    });
    return privateOf(pid);
  } catch {
    return null;
  }
}

export async function idleMemory() {
  const section = new Section("page: memory, idle, private", { unit: "bytes" });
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
    const { driver } = till;
    await driver.manage().setTimeouts({ script: 600_000 });
    await sleep(SETTLE_MS);
    const tillPid = tillUnderDriver(till.driverPid);
    const started = await readings(tillPid);
    for (let run = 0; run < REFRESHES; run += 1) {
      const refresh = await driver.executeAsyncScript(PRESS_REFRESH);
      if (refresh.error || !refresh.refreshed) throw new Error(refresh.error ?? "a refresh ended without its notice");
    }
    await sleep(SETTLE_MS);
    const refreshed = await readings(tillPid);

    const bareName = "bare window, idle";
    section.add(bareName, bare);
    section.add("till at the till screen, 50,000 items, idle after start", started.totals, { baseline: bareName });
    section.add(`till after ${REFRESHES} refreshes of 50,000 items, idle`, refreshed.totals, { baseline: bareName });
    section.note(
      `What the till holds beyond the bare window (last readings): after start ${excess(bareLast.parts, started.last.parts)}; after the refreshes ${excess(bareLast.parts, refreshed.last.parts)}.`,
    );
    section.note(`Bare window by process: ${describe(bareLast.parts)}.`);
    section.note(`Till after start by process: ${describe(started.last.parts)}.`);
    section.note(`Till after the refreshes by process: ${describe(refreshed.last.parts)}.`);
    const shellBefore = privateOf(tillPid);
    const trimmed = afterMallocTrim(tillPid);
    if (trimmed !== null) {
      const kept = shellBefore - trimmed;
      section.note(
        `The till's own process (quorvanta-pos) holds ${formatBytes(shellBefore)} of private memory; after malloc_trim(0) in it (through gdb, after the readings) ${formatBytes(trimmed)}: ${kept > 0 ? `${formatBytes(kept)} of it was freed heap that glibc's allocator kept` : "glibc's allocator kept no freed heap worth giving back"}.`,
      );
    }
    section.note(
      `Each figure sums every process's private memory (Private_Clean + Private_Dirty of /proc/PID/smaps_rollup: the pages it alone maps; shares of libraries are left out, as they move with whatever else runs; a library's code pages that no other process maps at the time count in full, as the clean pages above). Readings ${READING_GAP_MS / 1000} s apart, ${SETTLE_MS / 1000} s after the screen settled: ${READINGS} of one till after start (activated against the test double, which served the ${ITEMS}-item catalogue with ${ITEMS} barcodes to its first bootstrap; a cashier signed in; the till screen shows the first tiles), ${READINGS} of the same till after "Refresh catalog" pressed ${REFRESHES} times, one after another, ${READINGS} of each of ${BARE_RUNS} bare windows. The till runs under WebKitWebDriver (--automation) to be signed in; the driver itself is not counted.`,
    );
    return section;
  } finally {
    await till.stop();
    await server.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

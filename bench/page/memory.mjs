// Memory: what the till's whole process tree, the web view's processes
// included, holds idle at the till screen with a 50,000-item catalogue after
// start and again after five refreshes, against the bare window idle after
// its first frame, the two running side by side so that each is read with
// the same other processes on the machine. The figure is the memory each
// process wrote itself (Private_Dirty of /proc/PID/smaps_rollup); the older
// figure, which adds the clean pages of files no other process maps at the
// time (Private_Clean), is shown beside it.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PRESS_REFRESH } from "./refresh-press.mjs";
import { Section, formatBytes, summarise } from "./stats.mjs";
import {
  bareWindowBinary,
  memoryOf,
  sleep,
  spawnWindow,
  tillUnderDriver,
  tillWithBigCatalogue,
  treeMemory,
} from "./till.mjs";

const ITEMS = 50_000;
const SETTLE_MS = 15_000;
const READINGS = 5;
const READING_GAP_MS = 2_000;
const REFRESHES = 5;

/** `READINGS` readings of both trees, each pair taken at the same moment. */
async function readings(tillPid, barePid) {
  const till = [];
  const bare = [];
  for (let i = 0; i < READINGS; i += 1) {
    till.push(treeMemory(tillPid));
    bare.push(treeMemory(barePid));
    await sleep(READING_GAP_MS);
  }
  return { till, bare };
}

const kindOf = (command) =>
  command.startsWith("WebKitWebProces")
    ? "web process"
    : command.startsWith("WebKitNetwork")
      ? "network process"
      : "window's own process";

function byKind(parts) {
  const sums = new Map();
  for (const { command, held, anon, clean } of parts) {
    const sum = sums.get(kindOf(command)) ?? { held: 0, anon: 0, clean: 0 };
    sums.set(kindOf(command), { held: sum.held + held, anon: sum.anon + anon, clean: sum.clean + clean });
  }
  return sums;
}

function describe(parts) {
  return [...byKind(parts)]
    .map(
      ([kind, { held, anon, clean }]) =>
        `${kind} ${formatBytes(held)} written (${formatBytes(anon)} of it anonymous) + ${formatBytes(clean)} clean pages of files no other process maps`,
    )
    .join(", ");
}

// Where the till's tree holds more than the bare window's, by kind of process.
function excess(bareParts, tillParts) {
  const bare = byKind(bareParts);
  return [...byKind(tillParts)]
    .map(([kind, { held }]) => `${kind} ${formatBytes(held - (bare.get(kind)?.held ?? 0))}`)
    .join(", ");
}

// The value `expression` has in the running process `pid`, through gdb (when
// present), as a number; null when gdb cannot say.
function valueInProcess(pid, expression) {
  try {
    const printed = execFileSync("gdb", ["-p", String(pid), "-batch", "-nx", "-ex", `print ${expression}`], {
      encoding: "utf8",
      stdio: ["ignore", "pipe", "ignore"],
      timeout: 60_000,
    });
    const found = /^\$1 = (-?\d+)/m.exec(printed);
    return found ? Number(found[1]) : null;
  } catch {
    return null;
  }
}

// How much of the shell's memory is free heap that malloc keeps: the same
// reading after malloc_trim(0) in the shell.
function afterMallocTrim(pid) {
  return valueInProcess(pid, "(int) malloc_trim(0)") === null ? null : memoryOf(pid).held;
}

export async function idleMemory() {
  const section = new Section("page: memory, idle, written by each process", { unit: "bytes" });
  const bareData = mkdtempSync(join(tmpdir(), "qpos-bench-bare-"));
  const bareWindow = spawnWindow(bareWindowBinary, [bareData, "--idle"]);
  let tillRun = null;
  try {
    await bareWindow.mark("first-frame");
    await sleep(SETTLE_MS);
    const barePid = bareWindow.child.pid;
    const beforeTill = [];
    for (let i = 0; i < READINGS; i += 1) {
      beforeTill.push(treeMemory(barePid));
      await sleep(READING_GAP_MS);
    }
    tillRun = await tillWithBigCatalogue({ items: ITEMS, version: "memory", folderPrefix: "qpos-bench-memory-" });
    const { till } = tillRun;
    const { driver } = till;
    await driver.manage().setTimeouts({ script: 600_000 });
    await sleep(SETTLE_MS);
    const tillPid = tillUnderDriver(till.driverPid);
    const started = await readings(tillPid, barePid);
    for (let run = 0; run < REFRESHES; run += 1) {
      const refresh = await driver.executeAsyncScript(PRESS_REFRESH);
      if (refresh.error || !refresh.refreshed) throw new Error(refresh.error ?? "a refresh ended without its notice");
    }
    await sleep(SETTLE_MS);
    const refreshed = await readings(tillPid, barePid);

    const figures = (list, key) => list.map((reading) => reading[key]);
    const bareName = "bare window, idle";
    const startedName = "till at the till screen, 50,000 items, idle after start";
    const refreshedName = `till after ${REFRESHES} refreshes of 50,000 items, idle`;
    const bareHeld = [...figures(started.bare, "held"), ...figures(refreshed.bare, "held")];
    const barePrivate = [...figures(started.bare, "private"), ...figures(refreshed.bare, "private")];
    section.add(bareName, bareHeld);
    section.add(startedName, figures(started.till, "held"), { baseline: bareName });
    section.add(refreshedName, figures(refreshed.till, "held"), { baseline: bareName });
    section.add(`${bareName}, older figure with clean pages`, barePrivate);
    section.add(`${bareName}, before the till started, older figure with clean pages`, figures(beforeTill, "private"));
    section.add(`${startedName}, older figure with clean pages`, figures(started.till, "private"), {
      baseline: `${bareName}, older figure with clean pages`,
    });
    section.add(`${refreshedName}, older figure with clean pages`, figures(refreshed.till, "private"), {
      baseline: `${bareName}, older figure with clean pages`,
    });

    const bareLast = refreshed.bare.at(-1);
    const startedLast = started.till.at(-1);
    const refreshedLast = refreshed.till.at(-1);
    section.note(
      `What the till holds beyond the bare window (last readings, written memory): after start ${excess(started.bare.at(-1).parts, startedLast.parts)}; after the refreshes ${excess(bareLast.parts, refreshedLast.parts)}.`,
    );
    section.note(`Bare window by process: ${describe(bareLast.parts)}.`);
    section.note(`Till after start by process: ${describe(startedLast.parts)}.`);
    section.note(`Till after the refreshes by process: ${describe(refreshedLast.parts)}.`);
    const cleanOf = (list) => formatBytes(summarise(list.map((reading) => reading.private - reading.held)).median);
    section.note(
      `Why the figure is the written memory: the clean pages of files that a process alone maps are mostly the code of WebKit's libraries, which count as private only while no other process on the machine maps them, and which the kernel drops under pressure and reads again on need. The bare window's tree held ${cleanOf(beforeTill)} of them before the till started (median) and ${cleanOf([...started.bare, ...refreshed.bare])} with the till beside it, whose tree held ${cleanOf(started.till)} after start and ${cleanOf(refreshed.till)} after the refreshes; its written memory was ${formatBytes(summarise(figures(beforeTill, "held")).median)} before the till started and ${formatBytes(summarise(bareHeld).median)} beside the till. How many of them a process holds depends on which other programs on the machine map the same files at the time, not on the process; the older figure, which counts them, is shown beside the written one, both windows read at the same moments.`,
    );
    const sqliteHeld = valueInProcess(tillPid, "(long long) sqlite3_memory_used()");
    if (sqliteHeld !== null) {
      section.note(
        `SQLite holds ${formatBytes(sqliteHeld)} of the till's own process (sqlite3_memory_used(), through gdb, after the readings): its page caches, schemas and prepared statements on every connection.`,
      );
    }
    const shellBefore = memoryOf(tillPid).held;
    const trimmed = afterMallocTrim(tillPid);
    if (trimmed !== null) {
      const kept = shellBefore - trimmed;
      section.note(
        `The till's own process (quorvanta-pos) has written ${formatBytes(shellBefore)}; after malloc_trim(0) in it (through gdb, after the readings) ${formatBytes(trimmed)}: ${kept >= 0.1 * 1048576 ? `${formatBytes(kept)} of it was freed heap that glibc's allocator kept` : "glibc's allocator kept no freed heap worth giving back"}.`,
      );
    }
    section.note(
      `Each figure sums every process of the tree (Private_Dirty of /proc/PID/smaps_rollup: the pages it wrote and alone holds, heaps, stacks, compiled code, its libraries' data; the older figure adds Private_Clean). Readings ${READING_GAP_MS / 1000} s apart, ${SETTLE_MS / 1000} s after the screen settled, each of the till taken with one of the bare window, which runs beside it the whole time: ${READINGS} of one till after start (activated against the test double, which served the ${ITEMS}-item catalogue with ${ITEMS} barcodes to its first bootstrap; a cashier signed in; the till screen shows the first tiles), ${READINGS} of the same till after "Refresh catalog" pressed ${REFRESHES} times, one after another; the bare window's ${2 * READINGS} readings beside the till are the baseline of both; ${READINGS} more were taken before the till started. The till runs under WebKitWebDriver (--automation) to be signed in; the driver itself is not counted.`,
    );
    return section;
  } finally {
    if (tillRun) {
      await tillRun.till.stop();
      await tillRun.server.stop();
      rmSync(tillRun.home, { recursive: true, force: true });
    }
    await bareWindow.stop();
    rmSync(bareData, { recursive: true, force: true });
  }
}

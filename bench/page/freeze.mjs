// Freeze probe: while the till refreshes a catalogue of 20,000 items and
// 30,000 barcodes from the test double in the background, the longest gap
// between animation frames in the page and the longest delay of a 1 ms GLib
// timeout on the shell's UI thread (the --bench-echo probe). Baseline: the
// same two probes over as long a time with the till idle at the till screen.
import { rmSync } from "node:fs";
import { INSTALL_CHANNEL_LOG } from "./channel-log.mjs";
import { Section, formatMs, summarise } from "./stats.mjs";
import { sleep, tillWithBigCatalogue } from "./till.mjs";

const ITEMS = 20_000;
const BARCODES = 30_000;
const RUNS = 7;
const IDLE_MS = 3_000;

// Starts both probes: the page's frame-gap recorder and the shell's 1 ms
// timeout. The recorder keeps every gap with its end, on the page's clock.
const START_PROBES = `
  const done = arguments[arguments.length - 1];
  const probe = { gaps: [], last: null, running: true };
  window.__freezeProbe = probe;
  const tick = () => {
    const now = performance.now();
    if (probe.last !== null) probe.gaps.push({ from: probe.last, to: now });
    probe.last = now;
    if (probe.running) requestAnimationFrame(tick);
  };
  window.webkit.messageHandlers.qpos_echo.postMessage("probe:start").then(() => {
    requestAnimationFrame(tick);
    done(performance.now());
  });
`;

const STOP_PROBES = `
  const done = arguments[arguments.length - 1];
  const probe = window.__freezeProbe;
  probe.running = false;
  window.webkit.messageHandlers.qpos_echo.postMessage("probe:stop").then((shell) => {
    const longest = probe.gaps.reduce((worst, gap) => (gap.to - gap.from > worst.to - worst.from ? gap : worst), { from: 0, to: 0 });
    done({ page: longest.to - longest.from, longest, shell: Number(shell), end: performance.now() });
  });
`;

// Presses "Refresh catalog" and answers once the button reads so again.
const REFRESH = `
  const done = arguments[arguments.length - 1];
  const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Refresh catalog");
  if (!button) return done({ error: "no Refresh catalog button" });
  const started = performance.now();
  button.click();
  let seenBusy = false;
  const check = () => {
    const busy = [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Refreshing...");
    seenBusy ||= busy;
    const notice = document.querySelector('[data-testid="till-notice"]')?.textContent ?? "";
    if (seenBusy && !busy) return done({ started, ended: performance.now(), refreshed: notice.includes("Catalog refreshed.") });
    if (performance.now() - started > 120000) return done({ error: "the refresh did not end" });
    setTimeout(check, 20);
  };
  check();
`;

/** Where the longest page gap fell, by the refresh's calls around it. */
function phaseOf(gap, calls) {
  const fetch = calls.find((entry) => entry.kind === "http");
  const batch = calls.find((entry) => entry.kind === "large");
  // A long answer is then taken part by part; the last part ends its arrival.
  const parts = calls.filter((entry) => entry.kind === "reply part" && (!batch || entry.sent < batch.sent));
  const arrived = parts.length > 0 ? parts[parts.length - 1].answered : fetch?.answered;
  const at = (gap.from + gap.to) / 2;
  if (!fetch || at < fetch.sent) return "before the answer was asked for";
  if (at < (fetch.answered ?? Infinity)) return "while the shell fetched the answer";
  if (at < (arrived ?? Infinity)) return "while the page took the answer's parts";
  if (!batch || at < batch.sent) return "from the answer's arrival to the batch sent (the page reads the answer and builds the statements)";
  if (at < (batch.answered ?? Infinity)) return "while the shell ran the batch";
  return "after the batch (its answer read, the searches and re-reads, the new tiles)";
}

export async function freezeProbe() {
  const section = new Section("page: freeze probe, catalogue refresh of 20,000 items");
  const { server, home, till } = await tillWithBigCatalogue({
    items: ITEMS,
    barcodes: BARCODES,
    version: "freeze",
    folderPrefix: "qpos-bench-freeze-",
    args: ["--bench-echo"],
  });
  try {
    const { driver } = till;
    await driver.manage().setTimeouts({ script: 600_000 });
    if (!(await driver.executeScript(INSTALL_CHANNEL_LOG))) throw new Error("no channel log in the page");
    await sleep(2_000);

    const idle = [];
    const busy = [];
    for (let run = 0; run < RUNS; run += 1) {
      await driver.executeAsyncScript(START_PROBES);
      await sleep(IDLE_MS);
      idle.push(await driver.executeAsyncScript(STOP_PROBES));
      await sleep(500);

      await driver.executeAsyncScript(START_PROBES);
      const refresh = await driver.executeAsyncScript(REFRESH);
      if (refresh.error) throw new Error(refresh.error);
      if (!refresh.refreshed) throw new Error("the refresh ended without its notice");
      await sleep(300); // the re-reads that follow
      const probes = await driver.executeAsyncScript(STOP_PROBES);
      const calls = await driver.executeScript(
        "const started = arguments[0]; return window.__qposChannelLog.filter((e) => e.sent >= started);",
        refresh.started,
      );
      busy.push({ ...probes, ms: refresh.ended - refresh.started, phase: phaseOf(probes.longest, calls) });
      await sleep(1_000);
    }

    section.add("page: longest gap between frames, idle", idle.map((r) => r.page));
    section.add("page: longest gap between frames, during a refresh", busy.map((r) => r.page), {
      baseline: "page: longest gap between frames, idle",
    });
    section.add("shell: longest delay of a 1 ms timeout, idle", idle.map((r) => r.shell));
    section.add("shell: longest delay of a 1 ms timeout, during a refresh", busy.map((r) => r.shell), {
      baseline: "shell: longest delay of a 1 ms timeout, idle",
    });
    const phases = new Map();
    for (const run of busy) phases.set(run.phase, (phases.get(run.phase) ?? 0) + 1);
    section.note(
      `Refresh runs: ${busy.map((r) => `page ${formatMs(r.page)} / shell ${formatMs(r.shell)}`).join("; ")}. A refresh took ${formatMs(summarise(busy.map((r) => r.ms)).median)} (median) from the press to the button's return.`,
    );
    section.note(
      `Where the page's longest gap fell, run by run: ${[...phases].map(([phase, count]) => `${phase} (${count} of ${RUNS})`).join("; ")}.`,
    );
    section.note(
      `One till under WebKitWebDriver with --bench-echo, activated against the test double, which serves ${ITEMS} items with ${BARCODES} barcodes; the till open at the till screen. Each run: both probes over ${IDLE_MS / 1000} s with the till idle, then both over one refresh pressed with "Refresh catalog" (the same bootstrap as the silent refresh every 300 s: the HTTP call through the shell, the answer's check, the one-transaction batch, the searches and re-reads after it), from the press until the button reads "Refresh catalog" again plus 300 ms. The page's probe is a requestAnimationFrame loop; the shell's is a GLib timeout of 1 ms on the UI thread, whose lateness is the longest time that thread could not answer. ${RUNS} runs.`,
    );
    return section;
  } finally {
    await till.stop();
    await server.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

// Freeze probe: while the till refreshes a catalogue of 50,000 items from the
// test double (its own refresh, pressed in the window), the longest gap
// between animation frames in the page and the longest delay of a 1 ms GLib
// timeout on the shell's UI thread (the --bench-echo probe). Baseline: the
// same two probes over as long a time with the till idle at the till screen.
import { rmSync } from "node:fs";
import { INSTALL_CHANNEL_LOG } from "./channel-log.mjs";
import { PRESS_REFRESH, phaseAt } from "./refresh-press.mjs";
import { Section, formatMs, summarise } from "./stats.mjs";
import { sleep, tillWithBigCatalogue } from "./till.mjs";

const ITEMS = 50_000;
const BARCODES = 50_000;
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
    probe.shellStart = performance.now();
    requestAnimationFrame(tick);
    done(probe.shellStart);
  });
`;

const STOP_PROBES = `
  const done = arguments[arguments.length - 1];
  const probe = window.__freezeProbe;
  probe.running = false;
  window.webkit.messageHandlers.qpos_echo.postMessage("probe:stop").then((shell) => {
    const longest = probe.gaps.reduce((worst, gap) => (gap.to - gap.from > worst.to - worst.from ? gap : worst), { from: 0, to: 0 });
    // The shell answers its longest delay and when it ended after the start.
    const [delay, ended] = String(shell).split(" ").map(Number);
    done({ page: longest.to - longest.from, longest, shell: delay, shellAt: probe.shellStart + ended - delay / 2, end: performance.now() });
  });
`;

export async function freezeProbe() {
  const section = new Section("page: freeze probe, catalogue refresh of 50,000 items");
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
      const refresh = await driver.executeAsyncScript(PRESS_REFRESH);
      if (refresh.error) throw new Error(refresh.error);
      if (!refresh.refreshed) throw new Error("the refresh ended without its notice");
      await sleep(300); // the re-reads that follow
      const probes = await driver.executeAsyncScript(STOP_PROBES);
      const calls = await driver.executeScript(
        "const started = arguments[0]; return window.__qposChannelLog.filter((e) => e.sent >= started);",
        refresh.started,
      );
      busy.push({
        ...probes,
        ms: refresh.ended - refresh.started,
        phase: phaseAt((probes.longest.from + probes.longest.to) / 2, calls),
        shellPhase: phaseAt(probes.shellAt, calls),
        batchPost: (() => {
          const batch = calls.find((entry) => entry.kind === "large");
          return batch ? batch.posted - batch.sent : 0;
        })(),
      });
      await sleep(1_000);
    }

    section.add(
      "page: longest gap between frames, idle",
      idle.map((r) => r.page),
    );
    section.add(
      "page: longest gap between frames, during a refresh",
      busy.map((r) => r.page),
      {
        baseline: "page: longest gap between frames, idle",
      },
    );
    section.add(
      "shell: longest delay of a 1 ms timeout, idle",
      idle.map((r) => r.shell),
    );
    section.add(
      "shell: longest delay of a 1 ms timeout, during a refresh",
      busy.map((r) => r.shell),
      {
        baseline: "shell: longest delay of a 1 ms timeout, idle",
      },
    );
    const count = (key) => {
      const phases = new Map();
      for (const run of busy) phases.set(run[key], (phases.get(run[key]) ?? 0) + 1);
      return [...phases].map(([phase, n]) => `${phase} (${n} of ${RUNS})`).join("; ");
    };
    section.note(
      `Refresh runs, each longest with where it fell: ${busy.map((r) => `page ${formatMs(r.page)} (${r.phase}) / shell ${formatMs(r.shell)} (${r.shellPhase})`).join("; ")}. A refresh took ${formatMs(summarise(busy.map((r) => r.ms)).median)} (median) from the press to the button's return.`,
    );
    section.note(
      `Where the page's longest gap fell, run by run: ${count("phase")}. Where the shell's longest delay fell: ${count("shellPhase")}. Posting the batch's text held the page's thread ${formatMs(summarise(busy.map((r) => r.batchPost)).median)} (median).`,
    );
    section.note(
      `One till under WebKitWebDriver with --bench-echo, activated against the test double, which serves ${ITEMS} items with one barcode each; the till open at the till screen. Each run: both probes over ${IDLE_MS / 1000} s with the till idle, then both over one refresh pressed with "Refresh catalog" (the same bootstrap as the silent refresh every 300 s: the HTTP call through the shell, the answer's check, the one-transaction batch, the searches and re-reads after it), from the press until the button reads "Refresh catalog" again plus 300 ms. The page's probe is a requestAnimationFrame loop; the shell's is a GLib timeout of 1 ms on the UI thread, whose lateness is the longest time that thread could not answer. ${RUNS} runs.`,
    );
    return section;
  } finally {
    await till.stop();
    await server.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

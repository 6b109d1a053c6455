// Cold start: from spawning the process to the first painted frame that shows
// the page's own content, and to the first that shows the sign-in screen (a
// till with stored credentials), against a bare WebKitGTK window's first
// painted frame of its one-line page from a custom scheme. The till runs with --bench-echo and marks.js, so the product
// page is unchanged; both windows print their marks on CLOCK_MONOTONIC, the
// moments between (the program's main, the display opened, the document
// read, the page's script's first render) too, which say where the time goes.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Section, formatMs, summarise } from "./stats.mjs";
import {
  activate,
  bareWindowBinary,
  marksScript,
  sleep,
  spawnWindow,
  startServer,
  startTill,
  tillBinary,
} from "./till.mjs";

const RUNS = 15;

// The stretches of a start, each between two marks both windows print
// (the till's last two are its own).
const STRETCHES = [
  { from: null, to: "main", what: "spawn to main (loading and linking the program)" },
  { from: "main", to: "display", what: "main to the display opened" },
  { from: "display", to: "document", what: "display opened to the document read" },
  { from: "document", to: "first-frame", what: "document read to its first painted frame" },
  { from: "first-frame", to: "script", what: "that frame to the page script's first render", tillOnly: true },
  { from: "script", to: "sign-in", what: "that render to the sign-in screen painted", tillOnly: true },
];

const median = (values) => summarise(values).median;

/** The milliseconds of each stretch of one start, from its marks. */
function stretchesOf(marks) {
  return STRETCHES.map(({ from, to }) => (marks.get(to) ?? NaN) - (from ? (marks.get(from) ?? NaN) : 0));
}

/** "what: bare X, till Y" for each stretch, medians over the runs. */
function whereTheTimeGoes(bareRuns, tillRuns) {
  return STRETCHES.map((stretch, i) => {
    const till = formatMs(median(tillRuns.map((run) => run[i])));
    if (stretch.tillOnly) return `${stretch.what}: till ${till}`;
    return `${stretch.what}: bare ${formatMs(median(bareRuns.map((run) => run[i])))}, till ${till}`;
  }).join("; ");
}

export async function coldStart() {
  const section = new Section("page: cold start");
  const server = await startServer();
  const home = mkdtempSync(join(tmpdir(), "qpos-bench-start-"));
  const bareData = mkdtempSync(join(tmpdir(), "qpos-bench-bare-"));
  try {
    const till = await startTill({ configHome: home });
    await activate(till.driver, server);
    await till.stop({ keepData: true });

    const bare = [];
    const firstFrame = [];
    const signIn = [];
    const bareStretches = [];
    const tillStretches = [];
    for (let run = -1; run < RUNS; run += 1) {
      const window = spawnWindow(bareWindowBinary, [bareData]);
      const bareMs = await window.mark("first-frame");
      await window.exited;
      await sleep(300);
      const shell = spawnWindow(tillBinary, ["--bench-echo"], {
        XDG_CONFIG_HOME: home,
        QPOS_BENCH_SCRIPT: marksScript,
      });
      const frameMs = await shell.mark("content");
      const signInMs = await shell.mark("sign-in");
      await shell.stop();
      await sleep(300);
      if (run < 0) continue; // the first of each warms the disk cache
      bare.push(bareMs);
      firstFrame.push(frameMs);
      signIn.push(signInMs);
      bareStretches.push(stretchesOf(window.marks));
      // The till's first frame of its own content is its "content" mark.
      tillStretches.push(stretchesOf(new Map([...shell.marks, ["first-frame", frameMs]])));
    }
    section.add("bare window: spawn to its painted page", bare);
    section.add("till: spawn to its own content painted", firstFrame, {
      baseline: "bare window: spawn to its painted page",
    });
    section.add("till: spawn to the sign-in screen painted", signIn, {
      baseline: "bare window: spawn to its painted page",
    });
    section.note(`Where the time goes (medians of the same runs): ${whereTheTimeGoes(bareStretches, tillStretches)}.`);
    section.note(
      `Each run spawns the process and waits for a mark posted once the frame is painted (the first task after the rendering task that ran the frame's requestAnimationFrame callback: a message or a zero timer posted from the callback, whichever the page runs first) and received by the window's process, on CLOCK_MONOTONIC; the till's own content is its page's root with something in it after the document is read (the "Loading..." its HTML draws before the script runs), the sign-in screen the text "Who's working?". Both windows mark too when their main starts, when the display is open and when the document is read (DOMContentLoaded); the till when its page's script first changes the root (its first render, once the stored credentials are read). The bare window (bench/bare_window.cpp) shows a one-line page from its own secure scheme and exits at that page's first painted frame, the till (an activated till, credentials stored, test double on loopback) is ended after the sign-in screen. Both open the same display with the same web context settings (a data directory of their own, a secure CORS-enabled scheme, the same drawing path). ${RUNS} runs each, alternating, after one unmeasured run each.`,
    );
    return section;
  } finally {
    await server.stop();
    rmSync(home, { recursive: true, force: true });
    rmSync(bareData, { recursive: true, force: true });
  }
}

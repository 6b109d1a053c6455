// Cold start: from spawning the process to the first painted frame that shows
// the page's own content, and to the first that shows the sign-in screen (a
// till with stored credentials), against a bare WebKitGTK window's first
// painted frame of its one-line page from a custom scheme. The till runs with --bench-echo and marks.js, so the product
// page is unchanged; both windows print their marks on CLOCK_MONOTONIC.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Section } from "./stats.mjs";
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
    }
    section.add("bare window: spawn to its painted page", bare);
    section.add("till: spawn to its own content painted", firstFrame, {
      baseline: "bare window: spawn to its painted page",
    });
    section.add("till: spawn to the sign-in screen painted", signIn, {
      baseline: "bare window: spawn to its painted page",
    });
    section.note(
      `Each run spawns the process and waits for a mark posted once the frame is painted (a message posted from the frame's requestAnimationFrame callback, handled after its rendering task) and received by the window's process, on CLOCK_MONOTONIC; the till's own content is its page's root with something in it after the document is read (the "Loading..." its HTML draws before the script runs), the sign-in screen the text "Who's working?". The bare window (bench/bare_window.cpp) shows a one-line page from its own secure scheme and exits at that page's first painted frame, the till (an activated till, credentials stored, test double on loopback) is ended after the sign-in screen. ${RUNS} runs each, alternating, after one unmeasured run each.`,
    );
    return section;
  } finally {
    await server.stop();
    rmSync(home, { recursive: true, force: true });
    rmSync(bareData, { recursive: true, force: true });
  }
}

// Cold start: from spawning the process to the page's first animation frame,
// and to the frame that first shows the sign-in screen (a till with stored
// credentials), against a bare WebKitGTK window showing an empty page from a
// custom scheme. The till runs with --bench-echo and marks.js, so the product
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
      const frameMs = await shell.mark("first-frame");
      const signInMs = await shell.mark("sign-in");
      await shell.stop();
      await sleep(300);
      if (run < 0) continue; // the first of each warms the disk cache
      bare.push(bareMs);
      firstFrame.push(frameMs);
      signIn.push(signInMs);
    }
    section.add("bare window: spawn to first frame", bare);
    section.add("till: spawn to first frame", firstFrame, { baseline: "bare window: spawn to first frame" });
    section.add("till: spawn to sign-in screen", signIn, { baseline: "bare window: spawn to first frame" });
    section.note(
      `Each run spawns the process and waits for a mark posted from requestAnimationFrame (before that frame's paint); the bare window (bench/bare_window.cpp) shows an empty page from its own secure scheme and exits at its first frame, the till (an activated till, credentials stored, test double on loopback) is ended after the sign-in screen. ${RUNS} runs each, alternating, after one unmeasured run each.`,
    );
    return section;
  } finally {
    await server.stop();
    rmSync(home, { recursive: true, force: true });
    rmSync(bareData, { recursive: true, force: true });
  }
}

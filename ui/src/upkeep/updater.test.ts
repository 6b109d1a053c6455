// The updater's state machine with the shell stood in for at the transport
// level: what it asks the shell, in which order, and what it reports.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { downloaded, offered, startFakeShell, type FakeShell } from "./testing";
import {
  FAILURE_REPORT_LIMIT,
  checkForUpdate,
  installHeldUpdate,
  resetUpdaterForTests,
  updaterState,
  updateStatusText,
} from "./updater";

const credentials = { apiKey: "k", apiSecret: "s" };
const READY = "update ready (0.1.19), waiting for shift to close";

/** Lets every pending promise chain run to its end. */
async function settle(): Promise<void> {
  for (let round = 0; round < 20; round += 1) await new Promise((done) => setTimeout(done, 0));
}

describe("the shift-gated updater", () => {
  let shell: FakeShell;

  beforeEach(() => {
    resetUpdaterForTests();
    shell = startFakeShell();
    shell.answer("plugin:updater|download", downloaded("0.1.19"));
  });
  afterEach(() => {
    shell.stop();
  });

  it("with a shift open downloads and holds, then installs and restarts once the shift is closed", async () => {
    shell.answer("plugin:updater|check", offered("0.1.19"));
    await checkForUpdate(credentials, () => true);
    await settle();
    expect(shell.calls).toEqual([
      "plugin:updater|check",
      "report: downloading 0.1.19",
      "plugin:updater|download",
      `report: ${READY}`,
    ]);
    expect(updaterState()).toEqual({ state: "held", heldVersion: "0.1.19" });

    // Held: the hourly check asks nothing, and an open shift keeps it held.
    await checkForUpdate(credentials, () => true);
    await installHeldUpdate(true, credentials);
    await settle();
    expect(shell.calls).toHaveLength(4);

    await installHeldUpdate(false, credentials);
    await settle();
    expect(shell.calls.slice(4)).toEqual([
      "report: installing 0.1.19...",
      "plugin:updater|install",
      "plugin:process|restart",
    ]);
    expect(updaterState()).toEqual({ state: "restarting", heldVersion: null });
  });

  it("with no shift open sends the four reports in turn and restarts", async () => {
    shell.answer("plugin:updater|check", offered("0.1.19"));
    await checkForUpdate(credentials, () => false);
    await settle();
    expect(shell.reports()).toEqual(["downloading 0.1.19", READY, "installing 0.1.19..."]);
    expect(shell.calls.at(-2)).toBe("plugin:updater|install");
    expect(shell.calls.at(-1)).toBe("plugin:process|restart");
  });

  it("asks whether a shift is open only once the download is done", async () => {
    shell.answer("plugin:updater|check", offered("0.1.19"));
    const release = shell.hold("plugin:updater|download");
    let shiftOpen = true;
    const checking = checkForUpdate(credentials, () => shiftOpen);
    await settle();
    expect(updaterState().state).toBe("downloading");
    // A second check while the first downloads starts nothing of its own.
    await checkForUpdate(credentials, () => shiftOpen);
    shiftOpen = false;
    release();
    await checking;
    await settle();
    expect(shell.calls.filter((call) => call === "plugin:updater|check")).toHaveLength(1);
    expect(shell.calls.at(-1)).toBe("plugin:process|restart");
  });

  it("reports the running version when there is no newer release", async () => {
    await checkForUpdate(credentials, () => false);
    shell.fails("plugin:app|version", "no version");
    await checkForUpdate(credentials, () => false);
    await settle();
    expect(shell.reports()).toEqual(["up to date (0.1.18)", "up to date"]);
    expect(updaterState()).toEqual({ state: "idle", heldVersion: null });
  });

  it.each([
    ["a failed check", "plugin:updater|check", "error sending request: couldn't connect to server"],
    ["a refused download", "plugin:updater|download", "signature verification failed: the signature does not match"],
  ])("%s is reported as a check failure and nothing is held", async (_, command, error) => {
    shell.answer("plugin:updater|check", offered("0.1.19"));
    shell.fails(command, error);
    await checkForUpdate(credentials, () => false);
    await settle();
    expect(shell.reports().at(-1)).toBe(`check failed: ${error}`);
    expect(shell.calls).not.toContain("plugin:updater|install");
    expect(updaterState()).toEqual({ state: "idle", heldVersion: null });
  });

  it("an install that fails is reported, nothing stays held, and the next check downloads again", async () => {
    shell.answer("plugin:updater|check", offered("0.1.19"));
    shell.fails("plugin:updater|install", "could not replace the program: Permission denied");
    await checkForUpdate(credentials, () => false);
    await settle();
    expect(shell.reports()).toEqual([
      "downloading 0.1.19",
      READY,
      "installing 0.1.19...",
      "install failed: could not replace the program: Permission denied",
    ]);
    expect(shell.calls).not.toContain("plugin:process|restart");
    expect(updaterState()).toEqual({ state: "idle", heldVersion: null });

    shell.answer("plugin:updater|install", null);
    await checkForUpdate(credentials, () => true);
    await settle();
    expect(shell.reports().slice(4)).toEqual(["downloading 0.1.19", READY]);
  });

  it("a failed restart is an install failure", async () => {
    shell.answer("plugin:updater|check", offered("0.1.19"));
    shell.fails("plugin:process|restart", "restart is not available");
    await checkForUpdate(credentials, () => false);
    await settle();
    expect(shell.reports().at(-1)).toBe("install failed: restart is not available");
  });

  it("a report the server never gets does not stop the updater", async () => {
    shell.answer("plugin:updater|check", offered("0.1.19"));
    shell.fails("plugin:http|fetch", "error sending request");
    await checkForUpdate(credentials, () => true);
    expect(updaterState()).toEqual({ state: "held", heldVersion: "0.1.19" });
  });

  it("cuts failure reports to 140 characters, prefix included", async () => {
    const long = "x".repeat(300);
    shell.answer("plugin:updater|check", offered("0.1.19"));
    shell.fails("plugin:updater|download", long);
    await checkForUpdate(credentials, () => false);
    await settle();
    const [, report] = shell.reports();
    expect(report).toBe(`check failed: ${long}`.slice(0, FAILURE_REPORT_LIMIT));
    expect(report).toHaveLength(140);

    const error = new TypeError("y".repeat(200));
    expect(updateStatusText.installFailed(error)).toBe(`install failed: TypeError: ${"y".repeat(200)}`.slice(0, 140));
    expect(updateStatusText.checkFailed("short")).toBe("check failed: short");
    // A character outside the basic plane is kept whole or left out, never split.
    expect(Array.from(updateStatusText.checkFailed("😀".repeat(200)))).toHaveLength(140);
  });
});

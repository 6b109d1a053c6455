// The till screen's extensions over a shell stood in for at the transport level.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TillReadyContext } from "@/till";
import { downloaded, offered, startFakeShell, type FakeShell } from "./testing";
import { UPKEEP_INTERVAL_MS } from "./schedule";
import { createTillUpkeep } from "./till";
import { resetUpdaterForTests, updaterState } from "./updater";

const READY = "update ready (0.1.19), waiting for shift to close";

function tillContext(openShift: () => boolean): TillReadyContext {
  return {
    credentials: { deviceRecordName: "POS-DEV-0001", apiKey: "k", apiSecret: "s", posProfile: "Main", serverUrl: "" },
    cashier: {} as TillReadyContext["cashier"],
    onConnectivityChange: () => {},
    showError: () => {},
    refreshCounts: () => {},
    openShift: () => (openShift() ? ({ id: "shift-1" } as ReturnType<TillReadyContext["openShift"]>) : null),
    backupConfig: () => null,
  };
}

describe("the till's upkeep extensions", () => {
  let shell: FakeShell;

  beforeEach(() => {
    resetUpdaterForTests();
    shell = startFakeShell();
    shell.answer("plugin:updater|check", offered("0.1.19"));
    shell.answer("plugin:updater|download", downloaded("0.1.19"));
  });
  afterEach(() => {
    shell.stop();
  });

  it("checks when the till becomes ready and every hour, and stops when it goes away", async () => {
    shell.answer("plugin:updater|check", null);
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    try {
      const upkeep = createTillUpkeep();
      const context = tillContext(() => false);
      upkeep.onOpenShiftRead(false, context);
      expect(shell.calls).toEqual([]);
      const stop = upkeep.onReady(context);
      await expect.poll(() => shell.reports()).toEqual(["up to date (0.1.18)"]);
      vi.advanceTimersByTime(UPKEEP_INTERVAL_MS);
      await expect.poll(() => shell.reports()).toHaveLength(2);
      stop?.();
      vi.advanceTimersByTime(5 * UPKEEP_INTERVAL_MS);
      expect(shell.calls.filter((call) => call === "plugin:updater|check")).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it("holds an update found before the shift is read, and installs after a read that finds none", async () => {
    const upkeep = createTillUpkeep();
    const context = tillContext(() => false);
    const stop = upkeep.onReady(context);
    try {
      await expect.poll(() => shell.reports()).toEqual(["downloading 0.1.19", READY]);
      expect(shell.calls).not.toContain("plugin:updater|install");
      upkeep.onOpenShiftRead(true, context);
      expect(shell.calls).not.toContain("plugin:updater|install");
      upkeep.onOpenShiftRead(false, context);
      await expect.poll(() => shell.calls.at(-1)).toBe("plugin:process|restart");
    } finally {
      stop?.();
    }
  });

  it("installs at once when the read already found no open shift", async () => {
    const upkeep = createTillUpkeep();
    const context = tillContext(() => false);
    upkeep.onOpenShiftRead(false, context);
    const stop = upkeep.onReady(context);
    try {
      await expect.poll(() => shell.calls.at(-1)).toBe("plugin:process|restart");
      expect(shell.reports()).toEqual(["downloading 0.1.19", READY, "installing 0.1.19..."]);
    } finally {
      stop?.();
    }
  });

  // The till's own copy of its shift follows a read only at its next render;
  // a download that finishes in between goes by what the read found.
  it.each([
    ["a read that found an open shift holds it", true, false, false],
    ["a read that found none installs it", false, true, true],
  ])("before the till has re-rendered, %s", async (_, found, staleShiftOpen, installs) => {
    const upkeep = createTillUpkeep();
    const context = tillContext(() => staleShiftOpen);
    const release = shell.hold("plugin:updater|download");
    const stop = upkeep.onReady(context);
    try {
      await expect.poll(() => shell.calls).toContain("plugin:updater|download");
      upkeep.onOpenShiftRead(found, context);
      release();
      await expect.poll(() => shell.reports()).toContain(READY);
      if (installs) {
        await expect.poll(() => shell.calls.at(-1)).toBe("plugin:process|restart");
      } else {
        // Let the install, had it started, reach the shell.
        for (let round = 0; round < 20; round += 1) await new Promise((done) => setTimeout(done, 0));
        expect(shell.reports()).toEqual(["downloading 0.1.19", READY]);
        expect(updaterState()).toEqual({ state: "held", heldVersion: "0.1.19" });
      }
    } finally {
      stop?.();
    }
  });

  it("a closing starts a backup from the database", async () => {
    const failure = await createTillUpkeep()
      .onShiftClosed(tillContext(() => false))
      .catch((error: unknown) => error);
    expect(shell.calls[0]).toBe("plugin:sql|load");
    expect(failure).toBe("Command plugin:sql|load not found");
  });
});

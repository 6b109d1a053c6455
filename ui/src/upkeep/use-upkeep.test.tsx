// The till screen's hook: when it checks, and how the till's reads of its
// open shift let a held update go. The shell is stood in for at the
// transport level and only the hourly interval is faked.
import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UPKEEP_INTERVAL_MS } from "./schedule";
import { downloaded, offered, startFakeShell, type FakeShell } from "./testing";
import { resetUpdaterForTests } from "./updater";
import { useUpkeep, type UseUpkeepOptions } from "./use-upkeep";

const credentials = { apiKey: "k", apiSecret: "s" };
const CHECK = "plugin:updater|check";
const RESTART = "plugin:process|restart";

describe("useUpkeep", () => {
  let shell: FakeShell;
  const count = (call: string) => shell.calls.filter((made) => made === call).length;

  beforeEach(() => {
    resetUpdaterForTests();
    shell = startFakeShell();
    shell.answer("plugin:updater|download", downloaded("0.1.19"));
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
  });
  afterEach(() => {
    vi.useRealTimers();
    shell.stop();
  });

  function render(initial: Partial<UseUpkeepOptions>) {
    return renderHook((props: UseUpkeepOptions) => useUpkeep(props), {
      initialProps: { credentials, ready: false, backupConfig: null, shiftOpen: null, ...initial },
    });
  }

  it("checks when the till becomes ready and every hour, and stops when it goes away", async () => {
    const hook = render({});
    expect(shell.calls).toEqual([]);
    hook.rerender({ credentials, ready: true, backupConfig: null, shiftOpen: false });
    await vi.waitFor(() => expect(shell.reports()).toEqual(["up to date (0.1.18)"]));
    vi.advanceTimersByTime(UPKEEP_INTERVAL_MS);
    await vi.waitFor(() => expect(shell.reports()).toHaveLength(2));
    expect(count(CHECK)).toBe(2);
    hook.unmount();
    vi.advanceTimersByTime(5 * UPKEEP_INTERVAL_MS);
    expect(count(CHECK)).toBe(2);
  });

  it("holds an update found before the open shift is read, and installs when the read finds none", async () => {
    shell.answer(CHECK, offered("0.1.19"));
    const hook = render({ ready: true });
    await vi.waitFor(() =>
      expect(shell.reports()).toEqual(["downloading 0.1.19", "update ready (0.1.19), waiting for shift to close"]),
    );
    hook.rerender({ credentials, ready: true, backupConfig: null, shiftOpen: true });
    expect(count(RESTART)).toBe(0);
    hook.rerender({ credentials, ready: true, backupConfig: null, shiftOpen: false });
    await vi.waitFor(() => expect(count(RESTART)).toBe(1));
    expect(shell.reports().at(-1)).toBe("installing 0.1.19...");
  });

  it("a new till screen without an open shift installs what an earlier one held", async () => {
    shell.answer(CHECK, offered("0.1.19"));
    const first = render({ ready: true, shiftOpen: true });
    await vi.waitFor(() => expect(shell.reports()).toHaveLength(2));
    first.unmount();
    render({ ready: false, shiftOpen: false });
    await vi.waitFor(() => expect(count(RESTART)).toBe(1));
  });

  it("starts the closing's backup from the database on request", async () => {
    const hook = render({ ready: false });
    hook.result.current.runShiftCloseBackup();
    await vi.waitFor(() => expect(shell.calls).toContain("plugin:sql|load"));
  });
});

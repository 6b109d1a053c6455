// The till's sync triggers over the real shell against the test double. Only
// the 10-second interval is faked, so ticks come when the test says.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setApiBaseUrl } from "@/api";
import { clearTables, withShell } from "@/data/testing";
import { shellBinaryBuilt } from "@/shell/testing/stdio-shell";
import { startFakeServer, type FakeServer } from "../../../tests/fake-server/server.mjs";
import { runSyncPass } from "./engine";
import { credentials, openTestShift, recordTestExpense, startClock } from "./testing";
import { SYNC_INTERVAL_MS, startSyncTriggers, syncWhilePending, type SyncTrigger } from "./triggers";
import { eventually } from "@/shell/testing/wait";

describe.skipIf(!shellBinaryBuilt())("sync triggers", () => {
  withShell();
  let server: FakeServer;
  let results: Array<[SyncTrigger, boolean]>;
  const onResult = (result: { networkOk: boolean }, trigger: SyncTrigger) => {
    results.push([trigger, result.networkOk]);
  };

  beforeAll(async () => {
    server = await startFakeServer();
    setApiBaseUrl(server.url);
  });
  afterAll(async () => {
    await server.stop();
    setApiBaseUrl("http://127.0.0.1:8000");
  });
  beforeEach(async () => {
    await clearTables("sales", "local_expenses", "local_shifts");
    server.reset();
    results = [];
    startClock();
    vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("the timer's check sends nothing while nothing waits", async () => {
    expect(await syncWhilePending(credentials)).toBeNull();
    expect(server.requests()).toEqual([]);
  });

  it("the timer's check sends an expense that missed the server after its shift's opening went out", async () => {
    const shift = await openTestShift();
    await runSyncPass(credentials);
    server.drop("expenses.record_expense", { times: 1 });
    await recordTestExpense(shift);
    await runSyncPass(credentials);
    expect(await syncWhilePending(credentials)).not.toBeNull();
    const sent = server.requests().map((request) => [request.method, request.status]);
    expect(sent.at(-1)).toEqual(["expenses.record_expense", 200]);
    expect(await syncWhilePending(credentials)).toBeNull();
  });

  it("runs a pass when started, then on each tick and 'online' event while work waits, and stops", async () => {
    const stop = startSyncTriggers({ credentials: () => credentials, onResult });
    await eventually(() => expect(results).toEqual([["ready", true]]));
    expect(server.requests()).toEqual([]);

    const shift = await openTestShift();
    vi.advanceTimersByTime(SYNC_INTERVAL_MS);
    await eventually(() => expect(results).toContainEqual(["timer", true]));
    expect(server.requests().map((request) => request.method)).toEqual(["shift.open_shift"]);

    // A new shift waits and its opening gets no answer: the badge hears networkOk false.
    await recordTestExpense(shift);
    await openTestShift("Ayesha Khan");
    server.drop("shift.open_shift", { times: 1 });
    window.dispatchEvent(new Event("online"));
    await eventually(() => expect(results).toContainEqual(["online", false]));

    stop();
    expect(vi.getTimerCount()).toBe(0);
    const before = results.length;
    window.dispatchEvent(new Event("online"));
    await runSyncPass(credentials);
    expect(results).toHaveLength(before);
  });
});

// A server that answers 2xx but leaves out the member the outbox stores has
// not told the till what it kept: the record must stay pending.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setApiBaseUrl } from "@/api";
import { getLocalShift, getQueuedSale, listShiftExpenses } from "@/data";
import { clearTables } from "@/data/testing";
import { shellBinaryBuilt, startStdioShell, type StdioShell } from "@/shell/testing/stdio-shell";
import { runSyncPass } from "./engine";
import { credentials, openTestShift, queueTestSale, recordTestExpense, startClock, tick } from "./testing";

describe.skipIf(!shellBinaryBuilt())("answers without the member the outbox stores", () => {
  let shell: StdioShell;
  let server: Server;
  let answers: Record<string, unknown> = {};
  const received: string[] = [];

  beforeAll(async () => {
    shell = startStdioShell();
    server = createServer((request: IncomingMessage, response: ServerResponse) => {
      const method = (request.url ?? "").replace("/api/method/quorvanta_core.api.", "");
      request.resume();
      request.on("end", () => {
        received.push(method);
        response.writeHead(200, { "Content-Type": "application/json" });
        response.end(JSON.stringify({ message: answers[method] ?? null }));
      });
    });
    await new Promise<void>((listening) => server.listen(0, "127.0.0.1", listening));
    setApiBaseUrl(`http://127.0.0.1:${(server.address() as AddressInfo).port}`);
  });
  afterAll(async () => {
    await new Promise((closed) => server.close(closed));
    await shell.stop();
    setApiBaseUrl("http://127.0.0.1:8000");
  });
  beforeEach(async () => {
    received.length = 0;
    await clearTables("sales", "local_expenses", "local_shifts");
    startClock();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const good = {
    "shift.open_shift": { name: "POS-SHIFT-0009" },
    "sales.complete_sale": { sales_invoice: "SINV-0009" },
    "expenses.record_expense": { expense: "POS-EXP-0009" },
  };

  it.each([
    ["shift.open_shift", {}],
    ["sales.complete_sale", {}],
    ["sales.complete_sale", { sales_invoice: "" }],
    ["expenses.record_expense", { expense: null }],
    ["expenses.record_expense", undefined],
  ])("%s answering %j leaves the record pending and the pass offline", async (method, answer) => {
    answers = { ...good, [method]: answer };
    const shift = await openTestShift();
    tick();
    const payload = await queueTestSale(shift);
    const expense = await recordTestExpense(shift);

    expect(await runSyncPass(credentials)).toEqual({ networkOk: false });
    expect(received.at(-1)).toBe(method);
    const stored = {
      "shift.open_shift": (await getLocalShift(shift.id))?.openSyncStatus,
      "sales.complete_sale": (await getQueuedSale(payload.client_transaction_id))?.status,
      "expenses.record_expense": (await listShiftExpenses(shift.id)).find((entry) => entry.id === expense.id)
        ?.syncStatus,
    };
    expect(stored[method as keyof typeof stored]).toBe("pending");
  });
});

// Answers that belong to another request: a server that sends every answer
// twice on its kept connection (over HTTP and HTTPS, through the real shell),
// and a server that answers an invoice number another sale already holds.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { setApiBaseUrl } from "@/api";
import { getQueuedSale } from "@/data";
import { clearTables, replaceCatalog, rowsOf } from "@/data/testing";
import { shellBinaryBuilt, startStdioShell, type StdioShell } from "@/shell/testing/stdio-shell";
import { startFakeServer, type FakeServer } from "../../../tests/fake-server/server.mjs";
import { makeTestCertificate, type TestCertificate } from "../../../tests/fake-server/tls.mjs";
import { runSyncPass } from "./engine";
import { credentials, openTestShift, queueTestSale, startClock, tick } from "./testing";

const SALES = 30;
const MOST_PASSES = 10;

describe.skipIf(!shellBinaryBuilt())("the outbox against answers that belong to another request", () => {
  let certificate: TestCertificate;
  let shell: StdioShell;
  let server: FakeServer | null = null;

  beforeAll(() => {
    certificate = makeTestCertificate();
    // Trusts the test CA, for the server over HTTPS.
    shell = startStdioShell({ args: ["--automation"], env: { QPOS_TEST_CA_FILE: certificate.caFile } });
  });
  afterEach(async () => {
    vi.useRealTimers();
    await server?.stop();
    server = null;
  });
  afterAll(async () => {
    await shell.stop();
    certificate.remove();
    setApiBaseUrl("http://127.0.0.1:8000");
  });

  it.each(["http", "https"])("books each of 30 sales once and stores its own invoice over %s", async (scheme) => {
    server = await startFakeServer(scheme === "https" ? { tls: certificate } : {});
    setApiBaseUrl(server.url);
    await clearTables("sales", "local_expenses", "local_shifts");
    await replaceCatalog(server.state.bootstrap as unknown as Parameters<typeof replaceCatalog>[0]);
    startClock();
    const shift = await openTestShift();
    const ids: string[] = [];
    for (let i = 0; i < SALES; i += 1) {
      tick();
      ids.push((await queueTestSale(shift)).client_transaction_id);
    }
    server.twice("*");

    const pending = async () => (await rowsOf("SELECT 1 FROM sales WHERE status = 'pending'")).length > 0;
    for (let passes = 0; passes < MOST_PASSES && (await pending()); passes += 1) await runSyncPass(credentials);

    const invoices = new Set<string>();
    for (const id of ids) {
      const booked = server.state.sales.filter((sale) => sale.client_transaction_id === id);
      expect(booked, id).toHaveLength(1);
      const stored = await getQueuedSale(id);
      expect(stored?.status, id).toBe("synced");
      expect(stored?.salesInvoice, id).toBe(booked[0]?.sales_invoice);
      invoices.add(stored?.salesInvoice ?? "");
    }
    expect(invoices.size).toBe(SALES);
    // Every request was answered with its own answer the first time.
    expect(server.requests("sales.complete_sale")).toHaveLength(SALES);
  });

  it("never stores an invoice number another sale holds: the sale stays pending and the pass ends", async () => {
    const sameInvoice = await startSameInvoiceServer();
    try {
      setApiBaseUrl(sameInvoice.url);
      await clearTables("sales", "local_expenses", "local_shifts");
      startClock();
      const shift = await openTestShift();
      const first = await queueTestSale(shift);
      tick();
      const second = await queueTestSale(shift);
      tick();
      await queueTestSale(shift);

      expect(await runSyncPass(credentials)).toEqual({ networkOk: false });
      expect((await getQueuedSale(first.client_transaction_id))?.salesInvoice).toBe("SINV-SAME");
      const held = await getQueuedSale(second.client_transaction_id);
      expect(held?.status).toBe("pending");
      expect(held?.salesInvoice).toBeNull();
      // The pass stopped at the second sale: the third was not sent.
      expect(sameInvoice.sales).toBe(2);
      expect(await rowsOf("SELECT COUNT(*) AS n FROM sales WHERE sales_invoice = 'SINV-SAME'")).toEqual([{ n: 1 }]);
    } finally {
      await sameInvoice.stop();
    }
  });
});

/** A server whose every sale answer names the same invoice, as a proxy mixing up its answers might. */
async function startSameInvoiceServer(): Promise<{ url: string; sales: number; stop: () => Promise<void> }> {
  const counts = { sales: 0 };
  const http: Server = createServer((request, response) => {
    request.resume();
    request.on("end", () => {
      const isSale = request.url?.endsWith(".complete_sale") ?? false;
      if (isSale) counts.sales += 1;
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(JSON.stringify({ message: isSale ? { sales_invoice: "SINV-SAME" } : { name: "SHIFT-1" } }));
    });
  });
  await new Promise<void>((resolve) => http.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${(http.address() as AddressInfo).port}`,
    get sales() {
      return counts.sales;
    },
    stop: () =>
      new Promise((resolve) => {
        http.closeAllConnections();
        http.close(() => resolve());
      }),
  };
}

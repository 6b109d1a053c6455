// The outbox over the real shell's HTTP client to the business-server test
// double over HTTPS, behind a proxy that cuts connections at random: kept
// connections and the re-sends they cause never book a record twice.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setApiBaseUrl } from "@/api";
import { getQueuedSale } from "@/data";
import { clearTables, insertQueuedSale, replaceCatalog } from "@/data/testing";
import { httpFetch } from "@/shell/http";
import { shellBinaryBuilt, startStdioShell, type StdioShell } from "@/shell/testing/stdio-shell";
import { startLinkProxy, type LinkProxy } from "../../../tests/fake-server/proxy.mjs";
import { startFakeServer, type FakeServer } from "../../../tests/fake-server/server.mjs";
import { makeTestCertificate, type TestCertificate } from "../../../tests/fake-server/tls.mjs";
import { runSyncPass } from "./engine";
import { credentials, openTestShift, receiptSnapshot, salePayload, startClock, tick } from "./testing";

const SALES = 40;
const MOST_PASSES = 200;
const ROUNDS = 4;

describe.skipIf(!shellBinaryBuilt())("the outbox over a link that drops connections", () => {
  let certificate: TestCertificate;
  let server: FakeServer;
  let proxy: LinkProxy;
  let shell: StdioShell | null = null;

  beforeAll(async () => {
    certificate = makeTestCertificate();
    server = await startFakeServer({ tls: certificate });
    proxy = await startLinkProxy({ targetPort: server.port, oneWayMs: 1, dropRate: 0, seed: 7 });
  });
  afterAll(async () => {
    await proxy.stop();
    await server.stop();
    certificate.remove();
    setApiBaseUrl("http://127.0.0.1:8000");
  });
  beforeEach(() => {
    server.reset();
    proxy.setDropRate(0);
  });
  afterEach(async () => {
    vi.useRealTimers();
    await shell?.stop();
    shell = null;
  });

  it("drains every queued sale once although connections are cut while requests and answers cross", async () => {
    shell = startStdioShell({ args: ["--automation"], env: { QPOS_TEST_CA_FILE: certificate.caFile } });
    setApiBaseUrl(`https://127.0.0.1:${proxy.port}`);
    await clearTables("sales", "local_expenses", "local_shifts");
    await replaceCatalog(server.state.bootstrap as unknown as Parameters<typeof replaceCatalog>[0]);
    startClock();
    const shift = await openTestShift();
    const ids: string[] = [];
    const requestsFor = () =>
      server
        .requests("sales.complete_sale")
        .map((request) => (request.body as { client_transaction_id: string }).client_transaction_id);

    // Where the cuts fall depends on how the data is split into chunks, so a
    // round may see no answer cut after its sale was booked: another round of
    // sales goes out until some request has reached the server twice.
    for (let round = 0; round < ROUNDS && requestsFor().length <= ids.length; round += 1) {
      const roundIds: string[] = [];
      for (let i = 0; i < SALES; i += 1) {
        tick();
        const payload = salePayload();
        roundIds.push(payload.client_transaction_id);
        await insertQueuedSale({
          clientTransactionId: payload.client_transaction_id,
          payload,
          grandTotal: 50,
          cashierName: "Omar Farooq",
          receiptSnapshot: receiptSnapshot(50),
          localShiftId: shift.id,
        });
      }
      ids.push(...roundIds);

      proxy.setDropRate(0.08);
      let passes = 0;
      const pending = async () => {
        for (const id of roundIds) if ((await getQueuedSale(id))?.status !== "synced") return true;
        return false;
      };
      while (passes < MOST_PASSES && (await pending())) {
        await runSyncPass(credentials);
        passes += 1;
      }
      proxy.setDropRate(0);
    }

    // Cuts happened, and some requests reached the server more than once.
    expect(proxy.stats().drops).toBeGreaterThan(0);
    const sent = requestsFor();
    expect(new Set(sent)).toEqual(new Set(ids));
    expect(sent.length).toBeGreaterThan(ids.length);

    // Each sale is booked once, and the till holds the invoice the server booked.
    for (const id of ids) {
      const booked = server.state.sales.filter((sale) => sale.client_transaction_id === id);
      expect(booked, id).toHaveLength(1);
      const stored = await getQueuedSale<unknown, { invoiceNumber: string | null }>(id);
      expect(stored?.status, id).toBe("synced");
      expect(stored?.salesInvoice, id).toBe(booked[0]?.sales_invoice);
    }
  });

  it("trusts the test CA only in a till started for automation", async () => {
    shell = startStdioShell({ env: { QPOS_TEST_CA_FILE: certificate.caFile } });
    const refused = await httpFetch({ url: `${server.url}/api/method/ping`, method: "POST" }).then(
      () => "answered",
      (error: unknown) => String(error),
    );
    expect(refused).toMatch(
      /^error sending request for url \(https:\/\/127\.0\.0\.1:\d+\/api\/method\/ping\): .*certificate/i,
    );
    await shell.stop();

    shell = startStdioShell({ args: ["--automation"], env: { QPOS_TEST_CA_FILE: certificate.caFile } });
    const answered = await httpFetch({ url: `${server.url}/api/method/ping`, method: "POST" });
    expect(answered.status).toBe(404);
  });
});

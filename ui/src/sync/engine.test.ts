// The outbox over the real shell (catalog.db, HTTP service) against the
// business-server test double on loopback.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setApiBaseUrl } from "@/api";
import {
  closeLocalShift,
  getDb,
  getLocalShift,
  getQueuedSale,
  isLocalSaveError,
  listShiftExpenses,
  listShiftsNeedingSync,
  type LocalShift,
} from "@/data";
import { clearTables, insertQueuedSale, replaceCatalog, rowsOf } from "@/data/testing";
import { shellBinaryBuilt } from "@/shell/testing/stdio-shell";
import type { FakeServer, RecordedRequest } from "../../../tests/fake-server/server.mjs";
import {
  DAMAGED_SALE_MESSAGE,
  onSyncPassEnd,
  recordSale,
  runSyncPass,
  SALES_AWAITING_STORE_AT_MOST,
  type RecordSaleOutcome,
  type SyncPassEnd,
} from "./engine";
import { retrySale, retryShiftSync } from "./retry";
import {
  credentials,
  openTestShift,
  receiptSnapshot,
  recordTestExpense,
  salePayload,
  startClock,
  tick,
  withShellAndServer,
} from "./testing";
import { eventually } from "@/shell/testing/wait";

/** (method, client transaction id) of every request, in the order sent. */
function sent(requests: RecordedRequest[]): Array<[string, unknown]> {
  return requests.map((request) => [
    request.method,
    (request.body as { client_transaction_id?: unknown } | undefined)?.client_transaction_id,
  ]);
}

/** The body of a method's request, the first one unless told. */
function bodyOf(server: FakeServer, method: string, which = 0): unknown {
  const request = server.requests(method).at(which);
  if (!request) throw new Error(`no ${method} request was made`);
  return request.body;
}

async function recordTestSale(shift: LocalShift | null, options: Parameters<typeof salePayload>[0] = {}) {
  tick();
  const payload = salePayload(options);
  const total = payload.payments.reduce((sum, payment) => sum + payment.amount, 0);
  const outcome = await recordSale(
    credentials,
    payload,
    total,
    "Omar Farooq",
    shift?.id ?? null,
    receiptSnapshot(total),
  );
  return { payload, outcome };
}

/** What a pass sends for a shift's opening and its sales, in order, then `after`. */
function openingAndSales(
  shiftId: string,
  sales: ReadonlyArray<{ payload: { client_transaction_id: string } }>,
  ...after: Array<[string, unknown]>
): Array<[string, unknown]> {
  return [
    ["shift.open_shift", shiftId],
    ...sales.map(({ payload }): [string, unknown] => ["sales.complete_sale", payload.client_transaction_id]),
    ...after,
  ];
}

async function saleStatus(id: string) {
  return (await getQueuedSale(id))?.status;
}

describe.skipIf(!shellBinaryBuilt())("the outbox", () => {
  const peers = withShellAndServer();
  let server: FakeServer;
  let offline = "";

  beforeEach(async () => {
    server = peers.server();
    offline = peers.unreachableUrl();
    server.reset();
    setApiBaseUrl(server.url);
    await clearTables("sales", "local_expenses", "local_shifts");
    await replaceCatalog(server.state.bootstrap as unknown as Parameters<typeof replaceCatalog>[0]);
    startClock();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("keeps offline sales pending and sends them after the opening, in order, when the server is back", async () => {
    const shift = await openTestShift();
    setApiBaseUrl(offline);
    const first = await recordTestSale(shift, { itemCode: "RICE-5KG", qty: 2, rate: 1850 });
    expect(first.outcome).toEqual({ kind: "queued", networkOk: false });
    expect(await rowsOf("SELECT stock_qty FROM items WHERE item_code = 'RICE-5KG'")).toEqual([{ stock_qty: 38 }]);

    // A server that takes the request and drops the connection is no answer either.
    setApiBaseUrl(server.url);
    server.drop("shift.open_shift", { times: 1 });
    const second = await recordTestSale(shift);
    expect(second.outcome).toEqual({ kind: "queued", networkOk: false });
    expect(await saleStatus(first.payload.client_transaction_id)).toBe("pending");
    expect((await getLocalShift(shift.id))?.openSyncStatus).toBe("pending");

    expect(await runSyncPass(credentials)).toEqual({ networkOk: true });
    expect(sent(server.requests())).toEqual([
      ["shift.open_shift", shift.id],
      ["shift.open_shift", shift.id],
      ["sales.complete_sale", first.payload.client_transaction_id],
      ["sales.complete_sale", second.payload.client_transaction_id],
    ]);
    const serverShift = (await getLocalShift(shift.id))?.serverName;
    expect(serverShift).toMatch(/^POS-SHIFT-/);
    expect(bodyOf(server, "sales.complete_sale")).toEqual({ ...first.payload, shift: serverShift });

    for (const { payload } of [first, second]) {
      const stored = await getQueuedSale<unknown, { invoiceNumber: string | null }>(payload.client_transaction_id);
      const onServer = server.state.sales.find((sale) => sale.client_transaction_id === payload.client_transaction_id);
      expect(stored?.status).toBe("synced");
      expect(stored?.salesInvoice).toBe(onServer?.sales_invoice);
      expect(stored?.receiptSnapshot?.invoiceNumber).toBe(onServer?.sales_invoice);
    }
  });

  it("sends a shift's sales, then its expenses, then its closing; a refusal marks only that record failed", async () => {
    const shift = await openTestShift();
    setApiBaseUrl(offline);
    const sales = [
      await recordTestSale(shift),
      await recordTestSale(shift, { itemCode: "NOT-IN-CATALOGUE" }),
      await recordTestSale(shift),
    ] as const;
    const expense = await recordTestExpense(shift);
    tick();
    await closeLocalShift(shift.id, { countedCash: 720, closingNote: null, closedBy: "CSH-0001" });
    const closing = await getLocalShift(shift.id);

    setApiBaseUrl(server.url);
    expect(await runSyncPass(credentials)).toEqual({ networkOk: true });
    expect(sent(server.requests())).toEqual(
      openingAndSales(
        shift.id,
        sales,
        ["expenses.record_expense", expense.id],
        ["shift.close_shift", closing?.closeClientTransactionId],
      ),
    );
    expect(bodyOf(server, "shift.close_shift")).toEqual({
      client_transaction_id: closing?.closeClientTransactionId,
      shift: (await getLocalShift(shift.id))?.serverName,
      counted_cash: 720,
      closed_by: "CSH-0001",
      closing_time: closing?.closedAt,
    });

    const refused = await getQueuedSale(sales[1].payload.client_transaction_id);
    expect(refused).toMatchObject({ status: "failed", errorMessage: "Item NOT-IN-CATALOGUE not found" });
    expect(await saleStatus(sales[0].payload.client_transaction_id)).toBe("synced");
    expect(await saleStatus(sales[2].payload.client_transaction_id)).toBe("synced");
    expect(await listShiftExpenses(shift.id)).toMatchObject([{ syncStatus: "synced", serverName: expect.any(String) }]);
    expect((await getLocalShift(shift.id))?.closeSyncStatus).toBe("synced");

    // A refused sale is never sent again by a pass.
    server.reset();
    expect(await runSyncPass(credentials)).toEqual({ networkOk: true });
    expect(server.requests()).toEqual([]);
  });

  it("drains a long run of sales once each and in order; a refusal in the middle marks only that sale failed", async () => {
    const shift = await openTestShift();
    setApiBaseUrl(offline);
    const sales = [];
    for (let index = 0; index < 24; index += 1) {
      sales.push(await recordTestSale(shift, index === 11 ? { itemCode: "NOT-IN-CATALOGUE" } : {}));
    }
    const expense = await recordTestExpense(shift);
    setApiBaseUrl(server.url);

    expect(await runSyncPass(credentials)).toEqual({ networkOk: true });
    expect(sent(server.requests())).toEqual(openingAndSales(shift.id, sales, ["expenses.record_expense", expense.id]));
    expect(server.requests().map((request) => request.outcome)).not.toContain("repeat");
    for (const [index, { payload }] of sales.entries()) {
      const id = payload.client_transaction_id;
      const stored = await getQueuedSale<unknown, { invoiceNumber: string | null }>(id);
      const booked = server.state.sales.filter((sale) => sale.client_transaction_id === id);
      if (index === 11) {
        expect(booked).toEqual([]);
        expect(stored).toMatchObject({ status: "failed", errorMessage: "Item NOT-IN-CATALOGUE not found" });
        expect(stored?.receiptSnapshot?.invoiceNumber).toBeNull();
      } else {
        expect(booked, id).toHaveLength(1);
        expect(stored).toMatchObject({ status: "synced", salesInvoice: booked[0]?.sales_invoice });
        expect(stored?.receiptSnapshot).toEqual({
          ...receiptSnapshot(payload.payments[0]?.amount ?? 0),
          invoiceNumber: booked[0]?.sales_invoice,
        });
      }
    }
  });

  it("a sale whose outcome cannot be stored stays pending, ends the pass, and is sent again with its id", async () => {
    const shift = await openTestShift();
    setApiBaseUrl(offline);
    const sales = [];
    for (let index = 0; index < 3 + SALES_AWAITING_STORE_AT_MOST + 4; index += 1)
      sales.push(await recordTestSale(shift));
    setApiBaseUrl(server.url);
    const ids = sales.map(({ payload }) => payload.client_transaction_id);
    const unstorable = ids[2] ?? "";

    const db = await getDb();
    // A write that fails for this sale alone, as a full disk would.
    await db.execute(
      `CREATE TEMP TRIGGER sale_write_fails BEFORE UPDATE ON sales WHEN OLD.client_transaction_id = '${unstorable}' BEGIN SELECT RAISE(ABORT, 'disk full'); END`,
    );
    try {
      // The server answered: the failure is the till's own, in a cashier's words.
      expect(await runSyncPass(credentials)).toEqual({
        networkOk: true,
        storageFailure: "The till couldn't save this. Try again; if it keeps happening, call support.",
      });
    } finally {
      await db.execute("DROP TRIGGER sale_write_fails");
    }
    const firstPass = sent(server.requests("sales.complete_sale")).map(([, id]) => id);
    // Sales after it may be on their way while its store runs, a bounded few.
    expect(ids.slice(0, firstPass.length)).toEqual(firstPass);
    expect(firstPass.length).toBeGreaterThanOrEqual(3);
    expect(firstPass.length).toBeLessThanOrEqual(3 + SALES_AWAITING_STORE_AT_MOST);
    expect(await saleStatus(unstorable)).toBe("pending");
    expect(
      (await getQueuedSale<unknown, { invoiceNumber: string | null }>(unstorable))?.receiptSnapshot?.invoiceNumber,
    ).toBeNull();

    expect(await runSyncPass(credentials)).toEqual({ networkOk: true });
    const requests = server.requests("sales.complete_sale");
    expect(requests.filter((request) => request.outcome === "repeat").map((request) => request.body)).toContainEqual(
      expect.objectContaining({ client_transaction_id: unstorable }),
    );
    for (const id of ids) {
      const booked = server.state.sales.filter((sale) => sale.client_transaction_id === id);
      expect(booked, id).toHaveLength(1);
      const stored = await getQueuedSale<unknown, { invoiceNumber: string | null }>(id);
      expect(stored, id).toMatchObject({ status: "synced", salesInvoice: booked[0]?.sales_invoice });
      expect(stored?.receiptSnapshot?.invoiceNumber, id).toBe(booked[0]?.sales_invoice);
    }
  });

  it("a damaged stored sale holds back no other: an unreadable payload is kept and marked failed, never sent", async () => {
    const shift = await openTestShift();
    setApiBaseUrl(offline);
    const sales = [];
    for (let index = 0; index < 4; index += 1) sales.push(await recordTestSale(shift));
    setApiBaseUrl(server.url);
    const [first, unreadable, noSnapshot, last] = sales.map(({ payload }) => payload.client_transaction_id);
    const db = await getDb();
    // As a torn write or a hand edit of the file would leave them.
    await db.execute("UPDATE sales SET payload = '{\"client_transaction_id\":' WHERE client_transaction_id = $1", [
      unreadable,
    ]);
    await db.execute("UPDATE sales SET receipt_snapshot = '{\"outletName\"' WHERE client_transaction_id = $1", [
      noSnapshot,
    ]);

    expect(await runSyncPass(credentials)).toEqual({ networkOk: true });
    expect(sent(server.requests())).toEqual([
      ["shift.open_shift", shift.id],
      ["sales.complete_sale", first],
      ["sales.complete_sale", noSnapshot],
      ["sales.complete_sale", last],
    ]);
    expect(
      await rowsOf(
        "SELECT client_transaction_id AS id, status, error_message, payload, receipt_snapshot FROM sales WHERE status != 'synced'",
      ),
    ).toEqual([
      {
        id: unreadable,
        status: "failed",
        error_message: DAMAGED_SALE_MESSAGE,
        payload: '{"client_transaction_id":',
        receipt_snapshot: expect.stringContaining("outletName"),
      },
    ]);
    // The snapshot only serves reprints: the sale went, its damaged text is left alone.
    expect(await rowsOf("SELECT receipt_snapshot FROM sales WHERE client_transaction_id = $1", [noSnapshot])).toEqual([
      { receipt_snapshot: '{"outletName"' },
    ]);

    // Neither a later pass nor a manual retry sends it; the retry says why again.
    await runSyncPass(credentials);
    await retrySale(credentials, unreadable ?? "");
    expect(server.requests("sales.complete_sale")).toHaveLength(3);
    expect(await getQueuedSale(unreadable ?? "")).toMatchObject({
      status: "failed",
      payload: null,
      errorMessage: DAMAGED_SALE_MESSAGE,
    });
  });

  it("a sale whose stock can't be lowered is not stored either, and goes through whole when tried again", async () => {
    const shift = await openTestShift();
    const db = await getDb();
    // A write that fails midway through the sale, as a disk that fills would.
    await db.execute(
      "CREATE TEMP TRIGGER stock_write_fails BEFORE UPDATE OF stock_qty ON items BEGIN SELECT RAISE(ABORT, 'disk full'); END",
    );
    tick();
    const payload = salePayload({ itemCode: "RICE-5KG", qty: 2, rate: 1850 });
    const record = () => recordSale(credentials, payload, 3700, "Omar Farooq", shift.id, receiptSnapshot(3700));
    try {
      await expect(record()).rejects.toMatch(/disk full/);
    } finally {
      await db.execute("DROP TRIGGER stock_write_fails");
    }
    expect(await rowsOf("SELECT client_transaction_id FROM sales")).toEqual([]);
    expect(await rowsOf("SELECT stock_qty FROM items WHERE item_code = 'RICE-5KG'")).toEqual([{ stock_qty: 40 }]);
    expect(server.requests("sales.complete_sale")).toEqual([]);

    expect((await record()).kind).toBe("synced");
    expect(await rowsOf("SELECT stock_qty FROM items WHERE item_code = 'RICE-5KG'")).toEqual([{ stock_qty: 38 }]);
    expect(sent(server.requests("sales.complete_sale"))).toEqual([
      ["sales.complete_sale", payload.client_transaction_id],
    ]);
  });

  it("answers what became of the recorded sale: synced with its invoice, or failed with the server's text", async () => {
    const shift = await openTestShift();
    const accepted = await recordTestSale(shift);
    const invoice = server.state.sales.find(
      (sale) => sale.client_transaction_id === accepted.payload.client_transaction_id,
    )?.sales_invoice as string;
    expect(accepted.outcome).toEqual<RecordSaleOutcome>({
      kind: "synced",
      result: { sales_invoice: invoice },
      networkOk: true,
    });

    server.refuse("sales.complete_sale", "<b>Cash</b> is not allowed", { status: 417, times: 1 });
    const refused = await recordTestSale(shift);
    expect(refused.outcome).toEqual<RecordSaleOutcome>({
      kind: "failed",
      message: "Cash is not allowed",
      networkOk: true,
    });
  });

  it("a refused opening holds back its shift and every later one until the retry", async () => {
    const early = await openTestShift();
    const late = await openTestShift("Ayesha Khan");
    setApiBaseUrl(offline);
    const earlySale = await recordTestSale(early);
    const lateSale = await recordTestSale(late);
    setApiBaseUrl(server.url);

    server.refuse("shift.open_shift", "Cashier is not on duty", { times: 1 });
    expect(await runSyncPass(credentials)).toEqual({ networkOk: true, heldBack: true });
    expect(sent(server.requests())).toEqual([["shift.open_shift", early.id]]);
    expect(await getLocalShift(early.id)).toMatchObject({
      openSyncStatus: "failed",
      openSyncError: "Cashier is not on duty",
    });

    server.reset();
    expect(await runSyncPass(credentials)).toEqual({ networkOk: true, heldBack: true });
    expect(server.requests()).toEqual([]);
    expect(await saleStatus(earlySale.payload.client_transaction_id)).toBe("pending");
    expect(await saleStatus(lateSale.payload.client_transaction_id)).toBe("pending");

    await retryShiftSync(credentials, await listShiftsNeedingSync());
    expect(sent(server.requests())).toEqual([
      ["shift.open_shift", early.id],
      ["sales.complete_sale", earlySale.payload.client_transaction_id],
      ["shift.open_shift", late.id],
      ["sales.complete_sale", lateSale.payload.client_transaction_id],
    ]);
  });

  it("a refused expense or closing is never re-sent by a pass, the pass goes on, and the closing waits for the retry", async () => {
    const first = await openTestShift();
    const second = await openTestShift("Ayesha Khan");
    setApiBaseUrl(offline);
    const expense = await recordTestExpense(first);
    await closeLocalShift(first.id, { countedCash: 500, closingNote: "end of day", closedBy: "CSH-0001" });
    const secondSale = await recordTestSale(second);
    const closingId = (await getLocalShift(first.id))?.closeClientTransactionId;
    setApiBaseUrl(server.url);

    server.refuse("expenses.record_expense", "Category Utilities is closed", { times: 1 });
    server.refuse("shift.close_shift", "<b>Counted cash</b> does not match", { times: 1 });
    expect(await runSyncPass(credentials)).toEqual({ networkOk: true });
    expect(sent(server.requests())).toEqual([
      ["shift.open_shift", first.id],
      ["expenses.record_expense", expense.id],
      ["shift.close_shift", closingId],
      ["shift.open_shift", second.id],
      ["sales.complete_sale", secondSale.payload.client_transaction_id],
    ]);
    expect(await getLocalShift(first.id)).toMatchObject({
      closeSyncStatus: "failed",
      closeSyncError: "Counted cash does not match",
    });
    expect(await listShiftExpenses(first.id)).toMatchObject([
      { syncStatus: "failed", syncError: "Category Utilities is closed" },
    ]);
    expect(await saleStatus(secondSale.payload.client_transaction_id)).toBe("synced");

    // A sale of the refused-closing shift still waiting goes out with a later
    // pass; the refused expense and closing do not.
    const sentSince = (before: number) => sent(server.requests().slice(before));
    let before = server.requests().length;
    tick();
    const late = salePayload();
    await insertQueuedSale({
      clientTransactionId: late.client_transaction_id,
      payload: late,
      grandTotal: 50,
      cashierName: "Omar Farooq",
      localShiftId: first.id,
      receiptSnapshot: null,
    });
    expect(await runSyncPass(credentials)).toEqual({ networkOk: true });
    expect(await runSyncPass(credentials)).toEqual({ networkOk: true });
    expect(sentSince(before)).toEqual([["sales.complete_sale", late.client_transaction_id]]);
    expect(await saleStatus(late.client_transaction_id)).toBe("synced");

    // "Retry sync now" sends the closing again with its first id; the expense stays refused.
    before = server.requests().length;
    await retryShiftSync(credentials, await listShiftsNeedingSync());
    expect(sentSince(before)).toEqual([["shift.close_shift", closingId]]);
    expect(await getLocalShift(first.id)).toMatchObject({ closeSyncStatus: "synced", closeSyncError: null });
    expect(await listShiftExpenses(first.id)).toMatchObject([{ syncStatus: "failed" }]);
    expect(await listShiftsNeedingSync()).toEqual([]);
  });

  it("a dropped connection leaves the record pending, ends the pass, and the next pass re-sends with the same id", async () => {
    const shift = await openTestShift();
    const later = await openTestShift("Ayesha Khan");
    setApiBaseUrl(offline);
    const sales = [await recordTestSale(shift), await recordTestSale(shift), await recordTestSale(later)] as const;
    await recordTestExpense(shift);
    await closeLocalShift(shift.id, { countedCash: 10, closingNote: "short", closedBy: "CSH-0002" });
    setApiBaseUrl(server.url);

    server.drop("sales.complete_sale", { times: 1 });
    expect(await runSyncPass(credentials)).toEqual({ networkOk: false });
    expect(sent(server.requests())).toEqual([
      ["shift.open_shift", shift.id],
      ["sales.complete_sale", sales[0].payload.client_transaction_id],
    ]);
    for (const { payload } of sales) expect(await saleStatus(payload.client_transaction_id)).toBe("pending");
    expect(await listShiftExpenses(shift.id)).toMatchObject([{ syncStatus: "pending" }]);
    expect((await getLocalShift(shift.id))?.closeSyncStatus).toBe("pending");
    expect((await getLocalShift(later.id))?.openSyncStatus).toBe("pending");

    const before = server.requests().length;
    expect(await runSyncPass(credentials)).toEqual({ networkOk: true });
    const resent = server.requests().slice(before);
    expect(sent(resent).slice(0, 2)).toEqual([
      ["sales.complete_sale", sales[0].payload.client_transaction_id],
      ["sales.complete_sale", sales[1].payload.client_transaction_id],
    ]);
    expect(resent.map((request) => request.outcome)).not.toContain("refused");
    expect(await listShiftsNeedingSync()).toEqual([]);
  });

  it("a closed shift without counted cash or note sends counted_cash 0 and no closing_note", async () => {
    const shift = await openTestShift();
    await closeLocalShift(shift.id, { countedCash: 0, closingNote: null, closedBy: "CSH-0002" });
    const db = await getDb();
    await db.execute("UPDATE local_shifts SET counted_cash = NULL WHERE id = $1", [shift.id]);
    server.reset();
    await runSyncPass(credentials);
    const body = bodyOf(server, "shift.close_shift") as Record<string, unknown>;
    expect(body.counted_cash).toBe(0);
    expect(body).not.toHaveProperty("closing_note");
  });

  it("overlapping passes, a manual retry and a new sale send every record once", async () => {
    const shift = await openTestShift();
    setApiBaseUrl(offline);
    const sales = [await recordTestSale(shift), await recordTestSale(shift), await recordTestSale(shift)] as const;
    await recordTestExpense(shift);
    setApiBaseUrl(server.url);
    // The server holds its answers: the first pass runs until the test
    // releases them, once the others have been asked for.
    server.hold("*");

    // Asked for before it starts, a pass is joined; once it runs, one more follows.
    const first = runSyncPass(credentials);
    expect(runSyncPass(credentials)).toBe(first);
    await eventually(() => expect(server.requests()).toHaveLength(1));
    const second = runSyncPass(credentials);
    const third = runSyncPass(credentials);
    expect(second).not.toBe(first);
    expect(third).toBe(second);
    const retry = retrySale(credentials, sales[1].payload.client_transaction_id);
    const fourth = recordTestSale(shift);
    await eventually(async () => expect(await rowsOf("SELECT client_transaction_id FROM sales")).toHaveLength(4));
    expect(server.requests()).toHaveLength(1);
    server.release();
    const results = await Promise.all([first, second, third, retry, fourth]);
    expect(results[0]).toEqual({ networkOk: true });

    const ids = sent(server.requests()).map(([method, id]) => `${method} ${String(id)}`);
    expect(new Set(ids).size).toBe(ids.length);
    expect(server.requests().map((request) => request.outcome)).not.toContain("repeat");
    expect(ids).toHaveLength(1 + 4 + 1);
    expect(await listShiftsNeedingSync()).toEqual([]);
  });

  it("retrying a refused sale resets it and sends it with its first id and today's posting date", async () => {
    const shift = await openTestShift();
    server.refuse("sales.complete_sale", "Price list changed", { times: 1 });
    const { payload } = await recordTestSale(shift);
    expect(await getQueuedSale(payload.client_transaction_id)).toMatchObject({
      status: "failed",
      errorMessage: "Price list changed",
    });

    vi.setSystemTime(new Date("2025-03-08T10:30:00.000Z"));
    await retrySale(credentials, payload.client_transaction_id);
    const local = new Date("2025-03-08T10:30:00.000Z");
    expect(bodyOf(server, "sales.complete_sale", -1)).toMatchObject({
      client_transaction_id: payload.client_transaction_id,
      shift: (await getLocalShift(shift.id))?.serverName,
      posting_date: `${local.getFullYear()}-03-${String(local.getDate()).padStart(2, "0")}`,
    });
    const stored = await getQueuedSale<typeof payload>(payload.client_transaction_id);
    expect(stored?.status).toBe("synced");
    expect(stored?.payload).toEqual(payload);
  });

  it("a manual retry whose answer can't be stored fails as the till's own storage, not as an unreached server", async () => {
    const shift = await openTestShift();
    server.refuse("sales.complete_sale", "Price list changed", { times: 1 });
    const { payload } = await recordTestSale(shift);
    const id = payload.client_transaction_id;
    const db = await getDb();
    // Only storing the server's answer fails, as a full disk would.
    await db.execute(
      `CREATE TEMP TRIGGER synced_write_fails BEFORE UPDATE ON sales WHEN NEW.status = 'synced' AND OLD.client_transaction_id = '${id}' BEGIN SELECT RAISE(ABORT, 'disk full'); END`,
    );
    try {
      const failure = await retrySale(credentials, id).then(
        () => null,
        (error: unknown) => error,
      );
      expect(isLocalSaveError(failure)).toBe(true);
      expect(String((failure as Error).message)).toBe(
        "The till couldn't save this. Try again; if it keeps happening, call support.",
      );
    } finally {
      await db.execute("DROP TRIGGER synced_write_fails");
    }
    expect(await getQueuedSale(id)).toMatchObject({ status: "pending", salesInvoice: null });
    expect(server.state.sales.filter((sale) => sale.client_transaction_id === id)).toHaveLength(1);
  });

  it("a sale without a shift is left by every pass; its manual retry goes without a shift member", async () => {
    tick();
    const payload = salePayload();
    await insertQueuedSale({
      clientTransactionId: payload.client_transaction_id,
      payload,
      grandTotal: 50,
      cashierName: "Omar Farooq",
      localShiftId: null,
      receiptSnapshot: null,
    });
    expect(await runSyncPass(credentials)).toEqual({ networkOk: true });
    expect(server.requests()).toEqual([]);

    await retrySale(credentials, payload.client_transaction_id);
    expect(bodyOf(server, "sales.complete_sale")).not.toHaveProperty("shift");
    expect(await getQueuedSale(payload.client_transaction_id)).toMatchObject({
      status: "failed",
      errorMessage: "Missing required field: shift",
    });
  });

  it("a manual retry of a sale whose shift the server does not know yet goes without a shift member", async () => {
    const shift = await openTestShift();
    setApiBaseUrl(offline);
    const { payload } = await recordTestSale(shift);
    setApiBaseUrl(server.url);

    await retrySale(credentials, payload.client_transaction_id);
    // Straight to the server: the opening is not sent first.
    expect(server.requests().map((request) => request.method)).toEqual(["sales.complete_sale"]);
    expect(bodyOf(server, "sales.complete_sale")).not.toHaveProperty("shift");
    expect((await getLocalShift(shift.id))?.openSyncStatus).toBe("pending");
  });

  it("every pass tells its end, with whether it called the server at all", async () => {
    const ends: SyncPassEnd[] = [];
    const stop = onSyncPassEnd((end) => ends.push(end));
    try {
      // Nothing waits: nothing is learned of the server.
      await runSyncPass(credentials);
      const shift = await openTestShift();
      setApiBaseUrl(offline);
      await recordTestSale(shift);
      setApiBaseUrl(server.url);
      await runSyncPass(credentials);
      // A listener that throws keeps neither the pass nor the others from their work.
      const stopFaulty = onSyncPassEnd(() => {
        throw new Error("a screen that could not refresh");
      });
      await expect(runSyncPass(credentials)).resolves.toEqual({ networkOk: true });
      stopFaulty();
      expect(ends).toEqual([
        { result: { networkOk: true }, calledServer: false },
        { result: { networkOk: false }, calledServer: true },
        { result: { networkOk: true }, calledServer: true },
        { result: { networkOk: true }, calledServer: false },
      ]);
    } finally {
      stop();
    }
    await runSyncPass(credentials);
    expect(ends).toHaveLength(4);
  });
});

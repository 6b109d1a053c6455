import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { shellBinaryBuilt } from "@/shell/testing/stdio-shell";
import { getDb, runTogether } from "./db";
import {
  countFailedSales,
  countHeldSales,
  countPendingSales,
  takeHeldSale,
  getQueuedSale,
  insertHeldSale,
  listHeldSales,
  listUnsyncedSales,
  logDeviceAction,
  markDeviceActionCompleted,
  markDeviceActionFailed,
  markSaleFailed,
  markSaleSynced,
  resetSaleToPending,
  saleSyncedStatements,
} from "./queue";
import type { NewQueuedSale } from "./records";
import { atTime, clearTables, insertQueuedSale, rowsOf, withShell } from "./testing";

const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const snapshot = { outletName: "Corner", invoiceNumber: null, lines: [{ name: "Bread", qty: 2 }], total: 5 };

function sale(id: string, extra: Partial<NewQueuedSale> = {}): NewQueuedSale {
  return {
    clientTransactionId: id,
    payload: { client_transaction_id: id, items: [{ item_code: "SKU1", qty: 2, rate: 2.5 }] },
    grandTotal: 5,
    cashierName: "Amina",
    localShiftId: "shift-1",
    receiptSnapshot: snapshot,
    ...extra,
  };
}

describe.skipIf(!shellBinaryBuilt())("sales queue, device actions and held sales", () => {
  withShell();

  beforeEach(async () => {
    await clearTables("sales", "device_actions", "held_sales");
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  describe("sales queue", () => {
    it("queues a sale as pending and reads it back whole", async () => {
      atTime("2025-03-01T09:15:30.123Z");
      await insertQueuedSale(sale("s1"));
      expect(await getQueuedSale("s1")).toEqual({
        clientTransactionId: "s1",
        payload: { client_transaction_id: "s1", items: [{ item_code: "SKU1", qty: 2, rate: 2.5 }] },
        status: "pending",
        createdAt: "2025-03-01T09:15:30.123Z",
        syncedAt: null,
        salesInvoice: null,
        errorMessage: null,
        grandTotal: 5,
        cashierName: "Amina",
        receiptSnapshot: snapshot,
        localShiftId: "shift-1",
      });
      expect(await rowsOf("SELECT payload FROM sales")).toEqual([
        { payload: '{"client_transaction_id":"s1","items":[{"item_code":"SKU1","qty":2,"rate":2.5}]}' },
      ]);
      expect(await getQueuedSale("unknown")).toBeNull();
    });

    it("refuses an id already queued and a sale without a total, keeping what is stored", async () => {
      await insertQueuedSale(sale("s1"));
      await expect(insertQueuedSale(sale("s1", { grandTotal: 99 }))).rejects.toBe(
        "error returned from database: (code: 1555) UNIQUE constraint failed: sales.client_transaction_id",
      );
      await expect(insertQueuedSale(sale("s2", { grandTotal: undefined as unknown as number }))).rejects.toBe(
        "error returned from database: (code: 1299) NOT NULL constraint failed: sales.grand_total",
      );
      expect(await rowsOf("SELECT client_transaction_id, grand_total FROM sales")).toEqual([
        { client_transaction_id: "s1", grand_total: 5 },
      ]);
    });

    it("writes the invoice number into the stored snapshot when a sale syncs", async () => {
      await insertQueuedSale(sale("s1", { receiptSnapshot: { outletName: "Corner", total: 5 } }));
      await insertQueuedSale(sale("s2"));
      atTime("2025-03-01T10:00:00.000Z");
      await markSaleSynced("s1", "SINV-0001");
      await markSaleSynced("s2", "SINV-0002");

      const first = await getQueuedSale("s1");
      expect(first).toMatchObject({
        status: "synced",
        salesInvoice: "SINV-0001",
        syncedAt: "2025-03-01T10:00:00.000Z",
        errorMessage: null,
      });
      // Added last when absent, kept in its place when present; nothing else changes.
      expect(await rowsOf("SELECT receipt_snapshot FROM sales ORDER BY client_transaction_id")).toEqual([
        { receipt_snapshot: '{"outletName":"Corner","total":5,"invoiceNumber":"SINV-0001"}' },
        {
          receipt_snapshot:
            '{"outletName":"Corner","invoiceNumber":"SINV-0002","lines":[{"name":"Bread","qty":2}],"total":5}',
        },
      ]);
      expect((await getQueuedSale("s2"))?.receiptSnapshot).toEqual({ ...snapshot, invoiceNumber: "SINV-0002" });
    });

    it("marks listed sales synced together from the snapshots already read, as a mark that reads them writes", async () => {
      await insertQueuedSale(sale("read-with", { receiptSnapshot: { outletName: "Corner", total: 5 } }));
      await insertQueuedSale(sale("read-without", { receiptSnapshot: null }));
      await insertQueuedSale(sale("listed-with", { receiptSnapshot: { outletName: "Corner", total: 5 } }));
      await insertQueuedSale(sale("listed-without", { receiptSnapshot: null }));
      atTime("2025-03-01T10:00:00.000Z");
      const listed = new Map((await listUnsyncedSales()).map((entry) => [entry.clientTransactionId, entry]));
      await markSaleSynced("read-with", "SINV-1");
      await markSaleSynced("read-without", "SINV-2");
      await runTogether(
        ["listed-with", "listed-without"].flatMap((id, index) =>
          saleSyncedStatements(id, `SINV-${index + 1}`, listed.get(id)?.receiptSnapshot),
        ),
      );
      const stored = await rowsOf<{ client_transaction_id: string }>(
        "SELECT client_transaction_id, status, sales_invoice, synced_at, receipt_snapshot FROM sales",
      );
      const byId = new Map(stored.map(({ client_transaction_id: id, ...rest }) => [id, rest]));
      expect(byId.get("listed-with")).toEqual(byId.get("read-with"));
      expect(byId.get("listed-without")).toEqual(byId.get("read-without"));
      expect(byId.get("listed-with")).toEqual({
        status: "synced",
        sales_invoice: "SINV-1",
        synced_at: "2025-03-01T10:00:00.000Z",
        receipt_snapshot: '{"outletName":"Corner","total":5,"invoiceNumber":"SINV-1"}',
      });
      expect(byId.get("listed-without")).toMatchObject({ receipt_snapshot: null, sales_invoice: "SINV-2" });
    });

    it("marks a sale without a snapshot synced, changing only its status columns", async () => {
      await insertQueuedSale(sale("s1", { receiptSnapshot: null, localShiftId: null }));
      const before = await getQueuedSale("s1");
      expect(before?.receiptSnapshot).toBeNull();
      await markSaleFailed("s1", "Stock ran out");
      await markSaleSynced("s1", "SINV-9");
      const after = await getQueuedSale("s1");
      expect(after).toEqual({
        ...before,
        status: "synced",
        salesInvoice: "SINV-9",
        syncedAt: after?.syncedAt,
        errorMessage: null,
      });
      expect(after?.syncedAt).toMatch(/Z$/);
    });

    it("keeps a sale pending with its snapshot when writing the invoice into it fails", async () => {
      await insertQueuedSale(sale("s1"));
      const db = await getDb();
      // A write that fails midway, as a full disk would.
      await db.execute(
        "CREATE TEMP TRIGGER snapshot_write_fails BEFORE UPDATE OF receipt_snapshot ON sales BEGIN SELECT RAISE(ABORT, 'disk full'); END",
      );
      try {
        await expect(markSaleSynced("s1", "SINV-7")).rejects.toThrow("disk full");
      } finally {
        await db.execute("DROP TRIGGER snapshot_write_fails");
      }
      expect(await getQueuedSale("s1")).toMatchObject({
        status: "pending",
        salesInvoice: null,
        receiptSnapshot: snapshot,
      });
      // Sent again later, it lands whole.
      await markSaleSynced("s1", "SINV-7");
      expect(await getQueuedSale("s1")).toMatchObject({
        status: "synced",
        salesInvoice: "SINV-7",
        receiptSnapshot: { ...snapshot, invoiceNumber: "SINV-7" },
      });
    });

    it("marks a sale synced whose stored snapshot no longer parses, leaving that text alone", async () => {
      await insertQueuedSale(sale("s1"));
      await (
        await getDb()
      ).execute("UPDATE sales SET receipt_snapshot = '{\"outletName\":' WHERE client_transaction_id = 's1'");
      await markSaleSynced("s1", "SINV-8");
      expect(await rowsOf("SELECT status, sales_invoice, receipt_snapshot FROM sales")).toEqual([
        { status: "synced", sales_invoice: "SINV-8", receipt_snapshot: '{"outletName":' },
      ]);
    });

    it("reads a stored payload or snapshot that no longer parses as absent, listing every sale still", async () => {
      for (const [index, id] of ["s1", "s2", "s3"].entries()) {
        atTime(`2025-03-01T09:0${index}:00.000Z`);
        await insertQueuedSale(sale(id));
      }
      const db = await getDb();
      await db.execute("UPDATE sales SET payload = '{\"items\":[' WHERE client_transaction_id = 's1'");
      await db.execute("UPDATE sales SET receipt_snapshot = 'null,' WHERE client_transaction_id = 's2'");
      const listed = await listUnsyncedSales();
      expect(listed.map((queued) => [queued.clientTransactionId, queued.payload, queued.receiptSnapshot])).toEqual([
        ["s1", null, snapshot],
        ["s2", sale("s2").payload, null],
        ["s3", sale("s3").payload, snapshot],
      ]);
      expect(await getQueuedSale("s1")).toMatchObject({ payload: null, grandTotal: 5, cashierName: "Amina" });
    });

    it("lists pending and failed sales oldest first, never synced ones, and counts them", async () => {
      expect(await countPendingSales()).toBe(0);
      expect(await countFailedSales()).toBe(0);
      expect(await listUnsyncedSales()).toEqual([]);

      const times = ["2025-03-01T09:00:00.000Z", "2025-03-01T09:01:00.000Z", "2025-03-01T09:02:00.000Z"];
      // Inserted out of time order, so the list's order comes from created_at.
      for (const [id, time] of [
        ["late", times[2]],
        ["early", times[0]],
        ["middle", times[1]],
      ] as const) {
        atTime(time!);
        await insertQueuedSale(sale(id));
      }
      await insertQueuedSale(sale("done"));
      await markSaleSynced("done", "SINV-1");
      await markSaleFailed("early", "Customer is disabled");

      const unsynced = await listUnsyncedSales();
      expect(unsynced.map((queued) => [queued.clientTransactionId, queued.status, queued.errorMessage])).toEqual([
        ["early", "failed", "Customer is disabled"],
        ["middle", "pending", null],
        ["late", "pending", null],
      ]);
      expect(await countPendingSales()).toBe(2);
      expect(await countFailedSales()).toBe(1);

      await resetSaleToPending("early");
      expect((await listUnsyncedSales()).map((queued) => [queued.clientTransactionId, queued.errorMessage])).toEqual([
        ["early", null],
        ["middle", null],
        ["late", null],
      ]);
      expect(await countPendingSales()).toBe(3);
      expect(await countFailedSales()).toBe(0);
    });

    it("changes nothing when an update names an unknown sale", async () => {
      await markSaleSynced("ghost", "SINV-1");
      await markSaleFailed("ghost", "x");
      await resetSaleToPending("ghost");
      expect(await rowsOf("SELECT * FROM sales")).toEqual([]);
    });

    it("reads a stored payload that is not JSON as absent, keeping the rest of the sale", async () => {
      await insertQueuedSale(sale("s1"));
      await (await getDb()).execute("UPDATE sales SET payload = 'not json'");
      expect(await getQueuedSale("s1")).toMatchObject({ payload: null, status: "pending", receiptSnapshot: snapshot });
    });
  });

  describe("device actions", () => {
    const payload = { intent: "void", original_invoice: "SINV-1", approved_by: "MGR-1" };

    it("logs pending, then completes or fails", async () => {
      atTime("2025-03-01T09:00:00.000Z");
      await logDeviceAction({ clientTransactionId: "a1", action: "void_sale", payload });
      await logDeviceAction({ clientTransactionId: "a2", action: "correct_payment_method", payload });
      atTime("2025-03-01T09:05:00.000Z");
      await markDeviceActionCompleted("a1");
      await markDeviceActionFailed("a2", "Invoice already cancelled");
      expect(await rowsOf("SELECT * FROM device_actions ORDER BY client_transaction_id")).toEqual([
        {
          client_transaction_id: "a1",
          action: "void_sale",
          payload: '{"intent":"void","original_invoice":"SINV-1","approved_by":"MGR-1"}',
          status: "completed",
          created_at: "2025-03-01T09:00:00.000Z",
          completed_at: "2025-03-01T09:05:00.000Z",
          error_message: null,
        },
        {
          client_transaction_id: "a2",
          action: "correct_payment_method",
          payload: '{"intent":"void","original_invoice":"SINV-1","approved_by":"MGR-1"}',
          status: "failed",
          created_at: "2025-03-01T09:00:00.000Z",
          completed_at: null,
          error_message: "Invoice already cancelled",
        },
      ]);
    });

    it("replaces the whole row when an id is logged again", async () => {
      const retry = { original_invoice: "SINV-2", lines: [{ item_code: "SKU1", qty: 1 }] };
      await logDeviceAction({ clientTransactionId: "r1", action: "process_return", payload: retry });
      await markDeviceActionFailed("r1", "Server busy");
      atTime("2025-03-02T08:00:00.000Z");
      await logDeviceAction({ clientTransactionId: "r1", action: "process_return", payload: retry });
      expect(await rowsOf("SELECT status, created_at, completed_at, error_message FROM device_actions")).toEqual([
        { status: "pending", created_at: "2025-03-02T08:00:00.000Z", completed_at: null, error_message: null },
      ]);
    });
  });

  describe("held sales", () => {
    const cart = [
      { item: { itemCode: "SKU1", itemName: "Bread", price: 2.5, barcode: null }, qty: 2, discountPercentage: 0 },
    ];

    it("holds carts, lists them oldest first and deletes the resumed one", async () => {
      expect(await countHeldSales()).toBe(0);
      atTime("2025-03-01T09:10:00.000Z");
      const later = await insertHeldSale({ label: null, cart: [], quotationRef: null });
      atTime("2025-03-01T09:00:00.000Z");
      const first = await insertHeldSale({ label: "Table 4", cart, quotationRef: "SAL-QTN-0001" });
      expect(first).toMatch(uuid);
      expect(later).not.toBe(first);

      expect(await countHeldSales()).toBe(2);
      expect(await listHeldSales()).toEqual([
        { id: first, label: "Table 4", cart, quotationRef: "SAL-QTN-0001", createdAt: "2025-03-01T09:00:00.000Z" },
        { id: later, label: null, cart: [], quotationRef: null, createdAt: "2025-03-01T09:10:00.000Z" },
      ]);
      expect(await rowsOf("SELECT cart_json FROM held_sales WHERE id = $1", [first])).toEqual([
        { cart_json: JSON.stringify(cart) },
      ]);

      expect(await takeHeldSale(later)).toBe(true);
      expect(await takeHeldSale(later)).toBe(false);
      expect(await takeHeldSale("unknown")).toBe(false);
      expect(await countHeldSales()).toBe(1);
      expect((await listHeldSales())[0]?.cart).toEqual(cart);
    });

    it("refuses a held sale without a cart", async () => {
      await expect(insertHeldSale({ label: "x", cart: undefined as unknown as [], quotationRef: null })).rejects.toBe(
        "error returned from database: (code: 1299) NOT NULL constraint failed: held_sales.cart_json",
      );
      expect(await countHeldSales()).toBe(0);
    });
  });
});

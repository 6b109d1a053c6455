import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { shellBinaryBuilt } from "@/shell/testing/stdio-shell";
import { markSaleSynced } from "./queue";
import type { LocalShift, NewLocalExpense } from "./records";
import {
  closeLocalShift,
  countShiftsNeedingSync,
  getLocalShift,
  getOpenShift,
  insertLocalExpense,
  listPendingExpenses,
  listShiftExpenses,
  listShiftsNeedingSync,
  markExpenseFailed,
  markExpenseSynced,
  markShiftCloseFailed,
  markShiftCloseSynced,
  markShiftOpenFailed,
  markShiftOpenSynced,
  openLocalShift,
  resetShiftCloseToPending,
  resetShiftOpenToPending,
} from "./shifts";
import { atTime, clearTables, insertQueuedSale, rowsOf, withShell } from "./testing";

const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const opening = { cashierRecordName: "CASH-1", cashierDisplayName: "Amina", openingFloat: 1500 };

async function openAt(time: string, cashier = opening): Promise<LocalShift> {
  atTime(time);
  return openLocalShift(cashier);
}

/** A shift whose opening and closing both reached the server. */
async function settledShift(time: string): Promise<LocalShift> {
  const shift = await openAt(time);
  await markShiftOpenSynced(shift.id, "SHIFT-1");
  await closeLocalShift(shift.id, { countedCash: 1500, closingNote: null, closedBy: "CASH-1" });
  await markShiftCloseSynced(shift.id);
  return shift;
}

function expense(localShiftId: string, extra: Partial<NewLocalExpense> = {}): NewLocalExpense {
  return {
    localShiftId,
    cashierRecordName: "CASH-1",
    approvedByRecordName: "MGR-1",
    category: "Fuel",
    amount: 250.75,
    description: "Generator diesel",
    ...extra,
  };
}

const ids = (shifts: LocalShift[]) => shifts.map((shift) => shift.id);

describe.skipIf(!shellBinaryBuilt())("shifts and expenses", () => {
  withShell();

  beforeEach(async () => {
    await clearTables("local_shifts", "local_expenses", "sales");
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  describe("shifts", () => {
    it("opens a shift and answers the record that was stored", async () => {
      expect(await getOpenShift()).toBeNull();
      const shift = await openAt("2025-03-01T08:00:00.000Z");
      expect(shift).toEqual({
        id: shift.id,
        cashierRecordName: "CASH-1",
        cashierDisplayName: "Amina",
        openingFloat: 1500,
        openedAt: "2025-03-01T08:00:00.000Z",
        status: "open",
        countedCash: null,
        closingNote: null,
        closedBy: null,
        closedAt: null,
        closeClientTransactionId: null,
        serverName: null,
        openSyncStatus: "pending",
        openSyncError: null,
        closeSyncStatus: "not_closed",
        closeSyncError: null,
      });
      expect(shift.id).toMatch(uuid);
      expect(await getLocalShift(shift.id)).toEqual(shift);
      expect(await getOpenShift()).toEqual(shift);
      expect(await getLocalShift("unknown")).toBeNull();
    });

    it("refuses a shift without its cashier or float, writing nothing", async () => {
      await expect(openLocalShift({ ...opening, cashierDisplayName: undefined as unknown as string })).rejects.toBe(
        "error returned from database: (code: 1299) NOT NULL constraint failed: local_shifts.cashier_display_name",
      );
      await expect(openLocalShift({ ...opening, openingFloat: undefined as unknown as number })).rejects.toBe(
        "error returned from database: (code: 1299) NOT NULL constraint failed: local_shifts.opening_float",
      );
      expect(await rowsOf("SELECT id FROM local_shifts")).toEqual([]);
    });

    it("answers the shift opened last when two are open, whoever opened it", async () => {
      const later = await openAt("2025-03-01T09:00:00.000Z", { ...opening, cashierRecordName: "CASH-2" });
      await openAt("2025-03-01T08:00:00.000Z");
      expect((await getOpenShift())?.id).toBe(later.id);
    });

    it("closes a shift with a new closing id each time, kept across a reset", async () => {
      const shift = await openAt("2025-03-01T08:00:00.000Z");
      atTime("2025-03-01T17:30:00.000Z");
      await closeLocalShift(shift.id, { countedCash: 4200.5, closingNote: "Short 20", closedBy: "CASH-2" });
      expect(await getOpenShift()).toBeNull();
      const closed = await getLocalShift(shift.id);
      expect(closed).toMatchObject({
        status: "closed",
        countedCash: 4200.5,
        closingNote: "Short 20",
        closedBy: "CASH-2",
        closedAt: "2025-03-01T17:30:00.000Z",
        closeSyncStatus: "pending",
      });
      expect(closed?.closeClientTransactionId).toMatch(uuid);
      expect(closed?.closeClientTransactionId).not.toBe(shift.id);

      await markShiftCloseFailed(shift.id, "Shift already closed");
      await resetShiftCloseToPending(shift.id);
      const reset = await getLocalShift(shift.id);
      expect(reset).toMatchObject({ closeSyncStatus: "pending", closeSyncError: null });
      expect(reset?.closeClientTransactionId).toBe(closed?.closeClientTransactionId);

      await closeLocalShift(shift.id, { countedCash: 4200.5, closingNote: null, closedBy: "CASH-2" });
      expect((await getLocalShift(shift.id))?.closeClientTransactionId).not.toBe(closed?.closeClientTransactionId);
    });

    it("moves the opening and closing through their sync states", async () => {
      const shift = await openAt("2025-03-01T08:00:00.000Z");
      const states = async () => {
        const row = await getLocalShift(shift.id);
        return [row?.openSyncStatus, row?.openSyncError, row?.serverName, row?.closeSyncStatus, row?.closeSyncError];
      };
      await markShiftOpenFailed(shift.id, "Cashier not found");
      expect(await states()).toEqual(["failed", "Cashier not found", null, "not_closed", null]);
      await resetShiftOpenToPending(shift.id);
      expect(await states()).toEqual(["pending", null, null, "not_closed", null]);
      await markShiftOpenSynced(shift.id, "SHIFT-0007");
      expect(await states()).toEqual(["synced", null, "SHIFT-0007", "not_closed", null]);
      await closeLocalShift(shift.id, { countedCash: 1, closingNote: null, closedBy: "CASH-1" });
      await markShiftCloseFailed(shift.id, "Refused");
      expect(await states()).toEqual(["synced", null, "SHIFT-0007", "failed", "Refused"]);
      await markShiftCloseSynced(shift.id);
      expect(await states()).toEqual(["synced", null, "SHIFT-0007", "synced", null]);

      for (const update of [
        () => markShiftOpenSynced("ghost", "x"),
        () => markShiftOpenFailed("ghost", "x"),
        () => markShiftCloseSynced("ghost"),
        () => markShiftCloseFailed("ghost", "x"),
        () => resetShiftOpenToPending("ghost"),
        () => resetShiftCloseToPending("ghost"),
      ]) {
        await update();
      }
      expect(await rowsOf("SELECT COUNT(*) as count FROM local_shifts")).toEqual([{ count: 1 }]);
    });

    it("lists every shift with something to sync once, oldest first, and counts openings and closings only", async () => {
      expect(await listShiftsNeedingSync()).toEqual([]);
      expect(await countShiftsNeedingSync()).toBe(0);

      await settledShift("2025-03-01T06:00:00.000Z"); // nothing left to sync: never listed
      const withSale = await settledShift("2025-03-01T07:00:00.000Z");
      const withExpense = await settledShift("2025-03-01T05:00:00.000Z");
      const refused = await openAt("2025-03-01T09:00:00.000Z");
      const closing = await openAt("2025-03-01T08:00:00.000Z");
      await markShiftOpenSynced(closing.id, "SHIFT-2");

      await insertQueuedSale({
        clientTransactionId: "sale-1",
        payload: {},
        grandTotal: 1,
        cashierName: "Amina",
        localShiftId: withSale.id,
        receiptSnapshot: null,
      });
      // A second pending sale and an expense must not list the shift twice.
      await insertQueuedSale({
        clientTransactionId: "sale-2",
        payload: {},
        grandTotal: 1,
        cashierName: "Amina",
        localShiftId: withSale.id,
        receiptSnapshot: null,
      });
      await insertLocalExpense(expense(withSale.id));
      await insertLocalExpense(expense(withExpense.id));
      await markShiftOpenFailed(refused.id, "Cashier not found");
      await closeLocalShift(closing.id, { countedCash: 1, closingNote: null, closedBy: "CASH-1" });

      expect(ids(await listShiftsNeedingSync())).toEqual([withExpense.id, withSale.id, closing.id, refused.id]);
      expect(await countShiftsNeedingSync()).toBe(2);

      // Synced sales, synced or failed expenses and a synced closing no longer count.
      await markSaleSynced("sale-1", "SINV-1");
      await markSaleSynced("sale-2", "SINV-2");
      for (const pending of await listShiftExpenses(withSale.id)) await markExpenseSynced(pending.id, "EXP-1");
      for (const pending of await listShiftExpenses(withExpense.id)) await markExpenseFailed(pending.id, "No");
      await markShiftCloseSynced(closing.id);
      expect(ids(await listShiftsNeedingSync())).toEqual([refused.id]);
      expect(await countShiftsNeedingSync()).toBe(1);

      await resetShiftOpenToPending(refused.id);
      expect(ids(await listShiftsNeedingSync())).toEqual([refused.id]);
      await markShiftOpenSynced(refused.id, "SHIFT-3");
      expect(await listShiftsNeedingSync()).toEqual([]);
      expect(await countShiftsNeedingSync()).toBe(0);
    });
  });

  describe("expenses", () => {
    it("records an expense and answers the record that was stored", async () => {
      atTime("2025-03-01T10:00:00.000Z");
      const recorded = await insertLocalExpense(expense("shift-1"));
      expect(recorded).toEqual({
        id: recorded.id,
        localShiftId: "shift-1",
        cashierRecordName: "CASH-1",
        approvedByRecordName: "MGR-1",
        category: "Fuel",
        amount: 250.75,
        description: "Generator diesel",
        recordedAt: "2025-03-01T10:00:00.000Z",
        serverName: null,
        syncStatus: "pending",
        syncError: null,
      });
      expect(recorded.id).toMatch(uuid);
      expect(await listShiftExpenses("shift-1")).toEqual([recorded]);
    });

    it.each([
      "localShiftId",
      "cashierRecordName",
      "approvedByRecordName",
      "category",
      "amount",
      "description",
    ] as const)("refuses an expense without %s, writing nothing", async (field) => {
      await expect(insertLocalExpense(expense("shift-1", { [field]: undefined }))).rejects.toMatch(
        /^error returned from database: \(code: 1299\) NOT NULL constraint failed: local_expenses\./,
      );
      expect(await rowsOf("SELECT id FROM local_expenses")).toEqual([]);
    });

    it("lists a shift's expenses of every status and the pending ones of every shift, oldest first", async () => {
      const at = async (time: string, shiftId: string, category: string) => {
        atTime(time);
        return insertLocalExpense(expense(shiftId, { category }));
      };
      const synced = await at("2025-03-01T10:03:00.000Z", "shift-1", "synced");
      const failed = await at("2025-03-01T10:01:00.000Z", "shift-1", "failed");
      const pending = await at("2025-03-01T10:02:00.000Z", "shift-1", "pending");
      const otherShift = await at("2025-03-01T10:00:00.000Z", "shift-2", "other");
      await markExpenseSynced(synced.id, "EXP-0001");
      await markExpenseFailed(failed.id, "Category closed");

      const ofShift = await listShiftExpenses("shift-1");
      expect(ofShift.map((found) => [found.category, found.syncStatus, found.serverName, found.syncError])).toEqual([
        ["failed", "failed", null, "Category closed"],
        ["pending", "pending", null, null],
        ["synced", "synced", "EXP-0001", null],
      ]);
      expect((await listPendingExpenses()).map((found) => found.id)).toEqual([otherShift.id, pending.id]);

      await markExpenseFailed("ghost", "x");
      await markExpenseSynced("ghost", "x");
      expect(await rowsOf("SELECT COUNT(*) as count FROM local_expenses")).toEqual([{ count: 4 }]);
    });
  });
});

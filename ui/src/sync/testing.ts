// Test tooling for the outbox: sales, shifts and expenses as the till stores
// them, and a clock that moves on so stored order is certain.
import { afterAll, beforeAll, vi } from "vitest";
import { postingDateTime, setApiBaseUrl, type SalePayload } from "@/api";
import { insertLocalExpense, openLocalShift, type LocalExpense, type LocalShift } from "@/data";
import { insertQueuedSale } from "@/data/testing";
import type { ReceiptSnapshot } from "@/printing";
import { closedPort } from "@/printing/printer-listener.testing";
import { startStdioShell, type StdioShell } from "@/shell/testing/stdio-shell";
import { SEED_DEVICE, startFakeServer, type FakeServer } from "../../../tests/fake-server/server.mjs";

export const credentials = { apiKey: SEED_DEVICE.api_key, apiSecret: SEED_DEVICE.api_secret };

export interface ShellAndServer {
  server: () => FakeServer;
  /** An address on this machine where nothing listens: a server that is down. */
  unreachableUrl: () => string;
}

/** One real shell and one test double for a test file's tests. */
export function withShellAndServer(): ShellAndServer {
  let shell: StdioShell;
  let server: FakeServer;
  let unreachableUrl = "";
  beforeAll(async () => {
    shell = startStdioShell();
    server = await startFakeServer();
    unreachableUrl = `http://127.0.0.1:${await closedPort()}`;
  });
  afterAll(async () => {
    await server.stop();
    await shell.stop();
    setApiBaseUrl("http://127.0.0.1:8000");
  });
  return { server: () => server, unreachableUrl: () => unreachableUrl };
}

/** Freezes Date at a known moment (timers keep running). */
export function startClock(iso = "2025-03-07T09:00:00.000Z"): void {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(iso));
}

/** Moves the frozen clock on by a second, so the next row sorts after the last. */
export function tick(): void {
  vi.setSystemTime(new Date(Date.now() + 1000));
}

/** A sale of `qty` of one item (a non-stock service unless said otherwise). */
export function salePayload(options: { itemCode?: string; qty?: number; rate?: number } = {}): SalePayload {
  const { itemCode = "GIFT-WRAP", qty = 1, rate = 50 } = options;
  return {
    client_transaction_id: crypto.randomUUID(),
    ...postingDateTime(),
    cashier: "CSH-0002",
    items: [{ item_code: itemCode, qty, rate, discount_percentage: 0 }],
    payments: [{ mode_of_payment: "Cash", amount: qty * rate }],
  };
}

export function receiptSnapshot(total: number): ReceiptSnapshot {
  return {
    outletName: "Quorvanta Demo Store",
    currency: "PKR",
    cashierName: "Omar Farooq",
    soldAt: "2025-03-07 14:00",
    lines: [
      { name: "Gift Wrapping", itemCode: "GIFT-WRAP", qty: 1, rate: total, amount: total, discountPercentage: 0 },
    ],
    subtotal: total,
    discountPercentage: 0,
    discountApprovedBy: null,
    tax: 0,
    total,
    paymentMethod: "Cash",
    amountPaid: total,
    change: 0,
    invoiceNumber: null,
  };
}

/** A sale of `grandTotal` stored in the outbox, pending; answers its payload. */
export async function queueTestSale(
  shift: LocalShift | null,
  grandTotal = 50,
  cashierName = "Omar Farooq",
): Promise<SalePayload> {
  const payload = salePayload({ rate: grandTotal });
  await insertQueuedSale({
    clientTransactionId: payload.client_transaction_id,
    payload,
    grandTotal,
    cashierName,
    localShiftId: shift?.id ?? null,
    receiptSnapshot: receiptSnapshot(grandTotal),
  });
  return payload;
}

export function openTestShift(cashierDisplayName = "Omar Farooq"): Promise<LocalShift> {
  tick();
  return openLocalShift({ cashierRecordName: "CSH-0002", cashierDisplayName, openingFloat: 500 });
}

export function recordTestExpense(shift: LocalShift, amount = 150): Promise<LocalExpense> {
  tick();
  return insertLocalExpense({
    localShiftId: shift.id,
    cashierRecordName: "CSH-0002",
    approvedByRecordName: "CSH-0001",
    category: "Utilities",
    amount,
    description: "Electricity",
  });
}
